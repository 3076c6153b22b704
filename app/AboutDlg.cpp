/*
 * Builds the about box in one pass in the dialog's constructor: a logo drawn from an SVG resource,
 * labels filled from the version information and string resources, and three buttons. The version
 * line joins the version text with a build number parsed from the version's tweak text. One SVG
 * renderer, owned by the dialog, serves both the window icon and the logo view. The first show
 * centres the box on the main window, and the credits and web site buttons pass on to HelpPages.
 */
#include "app/AboutDlg.h"

#include "app/HelpPages.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"
#include "framework-core/Version.h"
#include "framework/DocWnd.h"
#include "platform/ResString.h"
#include "toolkit/ControlId.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZPVersion.h"
#include "resources/menus/CommandIds.h"

namespace {

// The logo, scaled smoothly into its square.
class LogoView : public QWidget {
public:
    // The renderer is borrowed from the dialog, so the dialog's svg_ must outlive every paint of
    // this view.
    LogoView(QSvgRenderer& svg, QWidget* parent) : QWidget(parent), svg_(svg) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // An unreadable logo leaves the square empty, showing only the background.
        if (!svg_.isValid()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        svg_.render(&painter, QRectF(rect()));
    }

private:
    QSvgRenderer& svg_;
};

// Takes the size in tenths of a point: 120 gives 12.0 points, 105 would give 10.5.
QFont PointFont(int tenths)
{
    // "Arial Bold": the face fontconfig puts in Arial's place, bold.
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(tenths / 10.0);
    font.setBold(true);
    return font;
}

} // namespace

int GetFileBuildNumber()
{
    std::string tweak = ZP_VERSION_TWEAK_TEXT;
    if (tweak.empty()) tweak = "300"; // a release without a build number
    int number = 0;
    // Digits only: "1234" grows through 1, 12 and 123 to 1234, while "12a" gives 0. The range test
    // in each round also keeps the product far from overflowing: "70000" passes at 7000, then
    // fails at 70000 and gives 0.
    for (char c : tweak) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
        if (number > 0xFFFF) return 0;
    }
    return number & 0xFFFF;
}

QString CQVAboutDlg::VersionText()
{
    std::u16string product, legal, version;
    std::uint32_t packed = 0;
    GetVersionInfoStrings(product, legal, version, packed);
    // The arguments must keep the order of the placeholders in string 1153: the text first, then
    // the number.
    return QString::fromStdU16String(CUtils::Format(LoadResString(1153), version, GetFileBuildNumber()));
}

CQVAboutDlg::CQVAboutDlg(QWidget* parent) : QDialog(parent), svg_(QStringLiteral(":/logo/zephyrolancia.svg"))
{
    setObjectName(QStringLiteral("CQVAboutDlg"));
    setWindowTitle(Res(1160));
    if (svg_.isValid()) {
        QPixmap icon(64, 64);
        // A new pixmap starts with undefined pixels, so it is cleared before the logo is drawn
        // over it.
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        svg_.render(&painter, QRectF(icon.rect()));
        // Painting has to end before the pixmap is copied into the icon.
        painter.end();
        setWindowIcon(QIcon(icon));
    }
    // Everything on white.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    // The text colour is fixed together with the background, since a dark desktop palette would
    // otherwise put light text on white.
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setAutoFillBackground(true);

    logo_ = new LogoView(svg_, this);
    QVSetControlId(logo_, kIdLogo);
    // Square: the smaller side for both.
    logo_->setFixedSize(kLogoSide, kLogoSide);

    std::u16string product, legal, version;
    std::uint32_t packed = 0;
    GetVersionInfoStrings(product, legal, version, packed);
    name_ = new QLabel(QString::fromStdU16String(product), this);
    QVSetControlId(name_, kIdProductName);
    name_->setFont(PointFont(120));
    version_ = new QLabel(VersionText(), this);
    QVSetControlId(version_, kIdVersion);
    version_->setFont(PointFont(100));
    auto* blurb = new QLabel(Res(1163), this);
    blurb->setWordWrap(true);
    auto* copyright = new QLabel(QString::fromStdU16String(legal), this);

    credits_ = new QPushButton(Res(1161), this);
    QVSetControlId(credits_, kIdCredits);
    website_ = new QPushButton(Res(1162), this);
    QVSetControlId(website_, kIdWebsite);
    auto* ok = new QPushButton(tr("OK"), this);
    QVSetControlId(ok, 1);
    ok->setDefault(true);
    connect(credits_, &QPushButton::clicked, this, &CQVAboutDlg::OnCredits);
    connect(website_, &QPushButton::clicked, this, &CQVAboutDlg::OnWebsite);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(name_);
    texts->addWidget(version_);
    texts->addSpacing(8);
    texts->addWidget(blurb);
    texts->addWidget(copyright);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(logo_, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(credits_);
    buttons->addWidget(website_);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(top, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

void CQVAboutDlg::showEvent(QShowEvent* event)
{
    // Centred on the main window the first time it shows.
    if (!centred_) {
        // Set before the main window is looked up, so a first show without one also uses up the
        // centring. Later shows keep the place the box has.
        centred_ = true;
        if (QWidget* main = GetMainWnd(); main && main != this) {
            QRect frame = frameGeometry();
            frame.moveCenter(main->frameGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void CQVAboutDlg::OnCredits() { HelpPages::ShowHelpTopicReported(Cmd::kCredits); }

void CQVAboutDlg::OnWebsite() { HelpPages::OpenWithDesktop(Res(1139)); }
