/*
 * Checks the about box through its controls: their texts, fonts and ids, the painted pixels of the
 * logo, the box's place over the main window, and where its two buttons lead. Each test builds its
 * own dialog on the stack. The last two also change state shared by the whole process, namely the
 * main window pointer and the shell opener, and put it back at their end.
 */
#include "app/AboutDlg.h"
#include "app/HelpPages.h"
#include "framework/DocWnd.h"
#include "platform/ResString.h"
#include "toolkit/ControlId.h"
#include "toolkit/QVHelpViewer.h"

#include "QtTestApp.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ZPVersion.h"

namespace {

// The weights add up to 1000, so the result stays within 0 to 255: white gives 1000 * 255 / 1000 =
// 255.
int Luma(QRgb c) { return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000; }

TEST(AboutDlg, NameVersionAndFonts)
{
    CQVAboutDlg about;
    EXPECT_EQ(about.ProductName()->text(), QStringLiteral("Zephyrolancia"));
    // The fourth version number, 300 for a release without a build number.
    const QString tweak = QStringLiteral(ZP_VERSION_TWEAK_TEXT);
    const QString build = tweak.isEmpty() ? QStringLiteral("300") : tweak;
    EXPECT_EQ(about.Version()->text(), QStringLiteral("version %1 (%2)").arg(QStringLiteral(ZP_VERSION_TEXT), build));
    // The number kept for the program must agree with the one shown in brackets, so both are held
    // against the same text.
    EXPECT_EQ(GetFileBuildNumber(), build.toInt());
    EXPECT_TRUE(about.ProductName()->font().bold());
    EXPECT_DOUBLE_EQ(about.ProductName()->font().pointSizeF(), 12.0);
    EXPECT_TRUE(about.Version()->font().bold());
    EXPECT_DOUBLE_EQ(about.Version()->font().pointSizeF(), 10.0);
    // The controls answer to their ids.
    EXPECT_EQ(QVFindControl(&about, CQVAboutDlg::kIdProductName), about.ProductName());
    EXPECT_EQ(QVFindControl(&about, CQVAboutDlg::kIdVersion), about.Version());
    EXPECT_EQ(QVFindControl(&about, CQVAboutDlg::kIdLogo), about.Logo());
    EXPECT_EQ(QVFindControl(&about, CQVAboutDlg::kIdCredits), about.CreditsButton());
    EXPECT_EQ(QVFindControl(&about, CQVAboutDlg::kIdWebsite), about.WebsiteButton());
    EXPECT_EQ(about.CreditsButton()->text(), QStringLiteral("Credits"));
    EXPECT_EQ(about.WebsiteButton()->text(), QStringLiteral("Website"));
}

TEST(AboutDlg, LogoIsDrawnSquareOnWhite)
{
    CQVAboutDlg about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    ASSERT_TRUE(about.HasLogo());
    QWidget* logo = about.Logo();
    // One scale, `unit`, serves both axes below, which holds only for a square logo.
    ASSERT_EQ(logo->width(), logo->height());
    const QImage shot = about.grab().toImage();
    // The logo's art is 256 units wide: its rounded plate spans 8 to 248, the
    // beam spot sits at the centre, and the corner outside the plate is empty.
    const double unit = logo->width() / 256.0;
    // Turns a point of the art into a pixel of the dialog's picture. With a logo 128 pixels wide,
    // unit is 0.5 and (128, 22) lands 64 right of and 11 below the logo's corner.
    auto at = [&](double x, double y) { return shot.pixel(logo->x() + int(x * unit), logo->y() + int(y * unit)); };
    EXPECT_GT(Luma(at(2, 2)), 245) << "the logo's corner shows the white background";
    EXPECT_LT(Luma(at(128, 22)), 90) << "the dark plate";
    EXPECT_GT(Luma(at(128, 128)), 230) << "the bright beam spot";
    // White around the controls.
    EXPECT_EQ(shot.pixel(2, 2), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(shot.width() - 3, shot.height() / 2), qRgb(255, 255, 255));
}

TEST(AboutDlg, CentredOnTheMainWindow)
{
    QWidget main;
    main.setGeometry(100, 80, 900, 700);
    main.show();
    SetMainWnd(&main);
    CQVAboutDlg about(&main);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    const QPoint offset = about.frameGeometry().center() - main.frameGeometry().center();
    // QRect::center() halves whole numbers, so a centred box may be off by a pixel on each axis.
    EXPECT_LE(offset.manhattanLength(), 2);
    // `main` is a local, so the pointer must not outlive it.
    SetMainWnd(nullptr);
}

TEST(AboutDlg, CreditsShowTheGuidesPageAndWebsiteGoesToTheDesktop)
{
    QStringList opened;
    // The opener holds `opened` by reference, so the old one has to be back before this test
    // returns.
    const auto old = HelpPages::SetShellOpener([&](const QString& target) {
        opened << target;
        return false; // no error report for the web site either way
    });
    CQVHelpViewer::SetHelpFolder(HelpPages::FindHelpFolder());
    CQVAboutDlg about;
    about.show();
    QTest::mouseClick(about.WebsiteButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], Res(1139));
    QTest::mouseClick(about.CreditsButton(), Qt::LeftButton);
    ASSERT_NE(CQVHelpViewer::Instance(), nullptr);
    EXPECT_TRUE(CQVHelpViewer::Instance()->CurrentUrl().endsWith(QLatin1String("pages/Credits.html")));
    // Still one: the credits page went to the viewer, not through the shell opener.
    EXPECT_EQ(opened.size(), 1);
    HelpPages::SetShellOpener(old);
    CQVHelpViewer::Instance()->hide();
}

} // namespace
