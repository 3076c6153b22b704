#include "framework/Alert.h"

#include "framework/DocWnd.h"
#include "framework-core/Exception.h"
#include "framework/FrameworkStatics.h"
#include "framework-core/Report.h"
#include "framework-core/Status.h"
#include "platform/MessageEvent.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <stdexcept>

namespace {

// A font from a face name; a name such as "Arial Bold" is the family in
// its bold weight.
QFont FaceFont(const QString& face, double points)
{
    static const QLatin1String kBold(" Bold");
    const bool bold = face.endsWith(kBold);
    QFont f(bold ? face.chopped(kBold.size()) : face);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Text widths of the template: the message and advice columns are 192 dialog
// units wide at 8-point text, about 1.5 pixels per unit.
constexpr int kTextWidth = 288;

} // namespace

CQVAlert::CQVAlert(bool* suppressFlag, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      suppressFlag_(suppressFlag)
{
    setWindowTitle(QStringLiteral("Alert"));
    icon_ = new QLabel(this);
    icon_->setFixedSize(32, 32);
    message_ = new QLabel(this);
    const QVAlertFontSet& fonts = QVAlertFonts();
    message_->setFont(FaceFont(fonts.bold, 10.0));
    advice_ = new QLabel(this);
    advice_->setFont(FaceFont(fonts.regular, 9.0));
    for (QLabel* l : {message_, advice_}) {
        l->setWordWrap(true);
        l->setFixedWidth(kTextWidth);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    check_ = new QCheckBox(QStringLiteral("Don't show this again"), this);
    code_ = new QLabel(QStringLiteral("0000:0000:0000"), this);
    code_->setFont(FaceFont(fonts.code, 7.5));
    code_->setEnabled(false);
    second_ = new QPushButton(QStringLiteral("Cancel"), this);
    first_ = new QPushButton(QStringLiteral("OK"), this);
    connect(first_, &QPushButton::clicked, this, &CQVAlert::accept);
    connect(second_, &QPushButton::clicked, this, &CQVAlert::reject);

    auto grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize); // the box shrinks around its texts
    grid->addWidget(icon_, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(message_, 0, 1);
    grid->addWidget(advice_, 1, 1);
    grid->addWidget(check_, 2, 0, 1, 2);
    auto bottom = new QHBoxLayout;
    bottom->addWidget(code_);
    bottom->addStretch(1);
    bottom->addWidget(second_);
    bottom->addWidget(first_);
    grid->addLayout(bottom, 3, 0, 1, 2);
}

CQVAlert::~CQVAlert() = default;

void CQVAlert::SetAlert(int kind, const std::array<QString, 6>& fields, const QString& codeLine)
{
    kind_ = kind;
    fields_ = fields;
    codeLine_ = codeLine;
}

void CQVAlert::Prepare()
{
    setWindowTitle(fields_[0]);
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxCritical;
    if (kind_ == 0) pixmap = QStyle::SP_MessageBoxInformation;
    else if (kind_ == 1) pixmap = QStyle::SP_MessageBoxWarning;
    icon_->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(32, 32));
    // A warning asks; so does any alert given a label for its second button.
    const bool twoButtons = kind_ == 1 || !fields_[4].isEmpty();
    second_->setVisible(twoButtons);
    check_->setVisible(suppressFlag_ != nullptr);
    message_->setText(fields_[1]);
    advice_->setText(fields_[2]);
    advice_->setVisible(!fields_[2].isEmpty());
    code_->setText(codeLine_);
    if (!fields_[3].isEmpty()) first_->setText(fields_[3]);
    if (!fields_[4].isEmpty()) second_->setText(fields_[4]);
    setWindowIcon(QApplication::windowIcon());

    // The second button is the default only where it is shown: Enter must
    // never answer a button the user cannot see.
    const bool firstIsDefault = !twoButtons || (!fields_[5].isEmpty() && fields_[5] == fields_[3]);
    QPushButton* def = firstIsDefault ? first_ : second_;
    QPushButton* other = firstIsDefault ? second_ : first_;
    other->setDefault(false);
    other->setAutoDefault(false);
    def->setAutoDefault(true);
    def->setDefault(true);
    def->setFocus(Qt::OtherFocusReason);
    adjustSize();

    // Centred over the parent, else the main window, else the screen.
    QWidget* over = parentWidget() ? parentWidget() : GetMainWnd();
    QRect area;
    if (over && over->isVisible()) area = over->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
    if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

int CQVAlert::DoModal()
{
    if (QuietMode()) {
        WriteQuietAlert(codeLine_.toStdU16String(), fields_[1].toStdU16String(), fields_[2].toStdU16String());
        return 1;
    }
    if (suppressFlag_ && *suppressFlag_) return 1;
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    // The status window hides while the alert is up, even on a thread whose
    // status is suspended.
    CStatusEnabler enabler;
    CStatus hide(u"");
    Prepare();
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
        if (QPushButton* def = first_->isDefault() ? first_ : second_) def->setFocus(Qt::ActiveWindowFocusReason);
    });
    return exec();
}

void CQVAlert::accept()
{
    if (suppressFlag_) *suppressFlag_ = check_->isChecked();
    done(1);
}

void CQVAlert::reject() { done(2); }

namespace {

int ShowOnThisThread(int kind, const CQVException& e)
{
    CQVAlert alert(e.suppressFlag);
    std::array<QString, 6> fields;
    for (int i = 0; i < 6; ++i) fields[i] = QString::fromStdU16String(e.fields[i]);
    alert.SetAlert(kind, fields, QString::fromStdU16String(e.codeLine));
    return alert.DoModal();
}

} // namespace

void InstallAlertBox()
{
    SetAlertHandler([](int kind, const CQVException& e) {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app) throw std::runtime_error("no user interface for the alert box");
        if (QThread::currentThread() == app->thread()) return ShowOnThisThread(kind, e);
        // Shown by the user-interface thread while this one waits, the way a
        // sent message is handled: this thread goes on handling what the
        // user-interface thread sends it meanwhile, and a user-interface
        // thread that is waiting in a send to this thread shows the alert from
        // there, so neither waits for the other for ever.
        int answer = 2;
        if (!QVCallOnThread(app, [&answer, kind, &e] { answer = ShowOnThisThread(kind, e); }))
            throw std::runtime_error("the user interface ended before the alert was shown");
        return answer;
    });
    SetAlertBeep([] { QApplication::beep(); });
}
