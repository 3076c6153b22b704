/*
 * Asks a modal question with three buttons and returns the answer as the dialog's result code. The
 * constructor builds the controls but leaves the prompt empty; the first show fills it in. Each
 * button ends in done() with its own code, which exec() hands back through DoModal. Cancel gives
 * 2, where QDialog::Rejected is 0, so callers have to compare with the constants of this class.
 */
#include "diffraction/ReplaceDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "framework-core/Utils.h"
#include "platform/ResString.h"
#include "toolkit/ControlId.h"

CReplaceDlg::CReplaceDlg(std::uint32_t promptId, QWidget* parent) : QDialog(parent), promptId_(promptId)
{
    setWindowTitle(Res(kDialogId));
    setModal(true);

    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);

    prompt_ = new QLabel(this);
    QVSetControlId(prompt_, kPromptId);
    prompt_->setWordWrap(true);
    // A wrapping label has no line length of its own; the width of 52 letters keeps the prompt
    // from being squeezed into a narrow column.
    prompt_->setMinimumWidth(prompt_->fontMetrics().horizontalAdvance(QString(52, u'x')));

    ok_ = new QPushButton(Res(kDialogId + 1), this);
    QVSetControlId(ok_, kIDOK);
    newWindow_ = new QPushButton(Res(kDialogId + 2), this);
    QVSetControlId(newWindow_, kNewWindowId);
    cancel_ = new QPushButton(Res(kDialogId + 3), this);
    QVSetControlId(cancel_, kIDCANCEL);
    ok_->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(prompt_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(newWindow_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(ok_, &QPushButton::clicked, this, &CReplaceDlg::accept);
    connect(newWindow_, &QPushButton::clicked, this, [this] { done(kNewWindow); });
    connect(cancel_, &QPushButton::clicked, this, &CReplaceDlg::reject);
}

CReplaceDlg::~CReplaceDlg() = default;

void CReplaceDlg::OnInitDialog()
{
    prompt_->setText(Res(promptId_));
    ok_->setFocus(Qt::OtherFocusReason);
}

void CReplaceDlg::setVisible(bool visible)
{
    // Both show() and exec() come through here. The prompt is set before the base class shows the
    // dialog, so that the fixed-size layout measures the real text, and the flag keeps a later
    // show from moving the focus again.
    if (visible && !initialized_) {
        initialized_ = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
    // A file dropped from another program: the question must not hide behind it.
    if (visible) CUtils::ForceForegroundWindow(this);
}

void CReplaceDlg::accept() { done(kReplace); }

void CReplaceDlg::reject() { done(kCancel); }

int CReplaceDlg::DoModal() { return exec(); }
