/*
 * Drives the row of caption buttons on a document frame and checks that their texts agree with the
 * plot settings and the crystal. Changes come in as messages, delivered at once or posted, and as
 * menu entries that Choose picks through a real popup. LargestOne and ReciprocalMetric work out
 * expected views independently of the bar. The fixture shows the frame before a test body runs,
 * and a test that needs a crystal opens a sample first. Further tests cover visibility at a given
 * width and the source of a tooltip.
 */
#include "DiffractionFixture.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "crystallography/Crystal.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/InfoBar.h"
#include "framework-core/StringTable.h"
#include "framework/Message.h"
#include "platform/FloatPayload.h"
#include "platform/ThreadQueue.h"
#include "records/PlotSettings.h"

namespace {

// The caption of a direction off every zone axis: its largest index 1, and
// a component that prints as zero without a sign.
QString LargestOne(const Vector3& v)
{
    // The largest index comes out as 1 or -1: {1, 2, -4} gives [ 0.25 0.50 -1.00 ]. The vector
    // must not be zero, as that would divide 0 by 0.
    const double m = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    // 0.005 is half of the last printed place: -0.0004 would print as -0.00 and becomes a plain 0,
    // while -0.05 keeps its sign.
    auto shown = [m](float x) { return std::fabs(x / m) < 0.005 ? 0.0 : x / m; };
    return QString::asprintf("[ %.2f %.2f %.2f ]", shown(v[0]), shown(v[1]), shown(v[2]));
}

class InfoBarTest : public DiffractionTest {
protected:
    void SetUp() override
    {
        DiffractionTest::SetUp();
        bar = frame->GetInfoBar();
        ASSERT_NE(bar, nullptr);
        ShowFrame();
    }
    void OpenSample(const char* name)
    {
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample(name)), nullptr);
        QCoreApplication::processEvents();
    }
    // Opens the button's menu with a click and picks the entry with `text`
    // from the keyboard, as a user would.
    void Choose(CAlphaButton& button, const QString& text)
    {
        bool found = false;
        // The timer is set before the click because the popup may run its own event loop inside
        // mouseClick, and the callback can then fire within that loop. It captures locals by
        // reference, so it has to run before Choose returns.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (a->text() == text) {
                    menu->setActiveAction(a);
                    found = true;
                }
            // Escape closes the menu when no entry matches, so a wrong text ends in a failed
            // EXPECT and not in a popup left open.
            QTest::keyClick(menu, found ? Qt::Key_Return : Qt::Key_Escape);
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(found) << text.toStdString();
    }
    CInfoBar* bar = nullptr;
};

TEST_F(InfoBarTest, WithoutACrystalTheViewAndCounterAreOffAndTheViewIsDownTheZAxis)
{
    EXPECT_EQ(bar->ViewButton().text(), QStringLiteral("[ 0.00 0.00 1.00 ]"));
    EXPECT_EQ(bar->CounterButton().text(), QStringLiteral("0.00° 0.00° 0.00°"));
    EXPECT_FALSE(bar->ViewButton().isEnabled());
    EXPECT_FALSE(bar->CounterButton().isEnabled());
    EXPECT_TRUE(bar->MagButton().isEnabled());
    EXPECT_TRUE(bar->SatButton().isEnabled());
    EXPECT_TRUE(bar->SpotSizeButton().isEnabled());
    EXPECT_TRUE(bar->TiltButton().isEnabled());
    // The other four show the document's values.
    EXPECT_EQ(bar->MagButton().text(), QString::asprintf("%.0f pixel/Å⁻¹", double(doc->plot.scale)));
    EXPECT_EQ(bar->TiltButton().text(), QString::asprintf("%.2f°", double(doc->plot.tiltStep)));

    OpenSample("Quartz.qvdf");
    EXPECT_TRUE(bar->ViewButton().isEnabled());
    EXPECT_TRUE(bar->CounterButton().isEnabled());
    EXPECT_EQ(bar->ViewButton().text(), QStringLiteral("[ 0.00 0.00 1.00 ]"));
}

TEST_F(InfoBarTest, CaptionsFollowTheChangeMessages)
{
    OpenSample("Quartz.qvdf");
    struct Case {
        const CQVRegisteredMessage* message;
        float value;
        CAlphaButton* button;
        const char* caption;
    };
    // The rows run in order on one document. A refused value expects the caption left by the row
    // before it, so a saturation of 0 still reads 1000000 and a spot size of -1 still reads
    // 0.0500. Keep such pairs together.
    const Case cases[] = {
        {&QVMsgChangeScale, 300.0f, &bar->MagButton(), "300 pixel/Å⁻¹"},
        {&QVMsgChangeScale, 5.0f, &bar->MagButton(), "10 pixel/Å⁻¹"}, // the frame keeps at least 10
        {&QVMsgChangeSaturation, 1.0e6f, &bar->SatButton(), "1000000"},
        {&QVMsgChangeSaturation, 0.0f, &bar->SatButton(), "1000000"}, // refused: unchanged
        {&QVMsgChangeSpotSize, 0.05f, &bar->SpotSizeButton(), "0.0500 1/Å"},
        {&QVMsgChangeSpotSize, -1.0f, &bar->SpotSizeButton(), "0.0500 1/Å"},
        {&QVMsgChangeTiltAngle, 0.25f, &bar->TiltButton(), "0.25°"},
        {&QVMsgChangeTiltAngle, -2.0f, &bar->TiltButton(), "-2.00°"},
        {&QVMsgChangeTiltAngle, -0.001f, &bar->TiltButton(), "0.00°"}, // no "-0.00"
    };
    for (const Case& c : cases) {
        // The float travels packed in the message parameter. The caption is checked as soon as
        // Deliver returns, with no turn of the event loop, unlike the posted form below.
        CQVMsgGeneral(c.message->id, QVPackFloat(c.value), 0, false).Deliver();
        EXPECT_EQ(c.button->text(), QString::fromUtf8(c.caption)) << c.value;
    }
    // The posted form reaches them too.
    CQVMsgGeneral(QVMsgChangeScale.async, QVPackFloat(400.0f), 0, false).Deliver();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->MagButton().text(), QStringLiteral("400 pixel/Å⁻¹"));

    // A turn of the crystal updates the counter and the view.
    CCrystal* crystal = frame->GetCrystal();
    crystal->Rotate(10.0f, 20.0f, 30.0f);
    CQVMsgGeneral(QVMsgPlotMoved.id, QVLParam(crystal->rotationAngles.data()), 0, false).Deliver();
    EXPECT_EQ(bar->CounterButton().text(), QStringLiteral("10.00° 20.00° 30.00°"));
    EXPECT_EQ(bar->ViewButton().text(), LargestOne(crystal->viewDirection));

    // Components that print as zero read without a sign, and only those.
    const float nearlyAxis[3] = {-0.0004f, 0.3f, 1.0f};
    // The parameter is an address, so the array has to live until Deliver returns. Its largest
    // component is 1, so the others print unscaled.
    CQVMsgGeneral(QVMsgChangeViewDir.id, QVLParam(nearlyAxis), 1, false).Deliver();
    EXPECT_EQ(bar->ViewButton().text(), QStringLiteral("[ 0.00 0.30 1.00 ]"));
    const float offAxis[3] = {-0.05f, 0.3f, 1.0f};
    CQVMsgGeneral(QVMsgChangeViewDir.id, QVLParam(offAxis), 1, false).Deliver();
    EXPECT_EQ(bar->ViewButton().text(), QStringLiteral("[ -0.05 0.30 1.00 ]"));
}

// The view shows the line of sight as the fit's banner names it, whatever
// length a turn leaves the crystal's vector at: a turn about the line of sight
// (Shift+arrow over the pattern) keeps [0 0 1] reading [0 0 1], and a zone
// axis reads in lowest terms.
TEST_F(InfoBarTest, TheViewReadsAsTheZoneAxisAfterATurnAboutIt)
{
    OpenSample("Silicon.qvdf");
    CCrystal* crystal = frame->GetCrystal();
    QWidget* pane = frame->GetImagingPane();
    ASSERT_NE(pane, nullptr);
    struct Case {
        float u, v, w;
        const char* caption;
    };
    const Case cases[] = {
        {0, 0, 1, "[ 0.00 0.00 1.00 ]"}, {0, 0, -2, "[ 0.00 0.00 -1.00 ]"}, {2, 2, 0, "[ 1.00 1.00 0.00 ]"},
        {1, 1, 2, "[ 1.00 1.00 2.00 ]"}, {3, 1, 0, "[ 3.00 1.00 0.00 ]"},
    };
    // A common factor is divided out and the sign kept: {2, 2, 0} reads 1 1 0 and {0, 0, -2} reads
    // 0 0 -1. {3, 1, 0} has no common factor and stays, though its largest index is not 1.
    for (const Case& c : cases) {
        const float uvw[3] = {c.u, c.v, c.w};
        CQVMsgGeneral(QVMsgChangeViewDir.id, QVLParam(uvw), 1, false).Deliver();
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_Left, Qt::ShiftModifier);
        // The crystal's own vector has the length the turn gives it.
        const Vector3& v = crystal->viewDirection;
        // The sums of absolute components are compared, 4 for {2, 2, 0}. A gap above 0.1 shows
        // that the turn changed the vector, so the caption check below cannot pass by echoing the
        // stored numbers.
        EXPECT_GT(std::fabs(std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) -
                            (std::fabs(c.u) + std::fabs(c.v) + std::fabs(c.w))),
                  0.1)
            << c.caption;
        EXPECT_EQ(bar->ViewButton().text(), QString::fromLatin1(c.caption));
    }
    // Off every zone axis the largest index reads 1.
    QTest::keyClick(pane, Qt::Key_Up);
    EXPECT_EQ(bar->ViewButton().text(), LargestOne(crystal->viewDirection));
}

TEST_F(InfoBarTest, MenuPresetsChangeTheDocument)
{
    OpenSample("Quartz.qvdf");
    // Presets are checked in the document and in the caption, so a menu that changes just one of
    // them fails.
    Choose(bar->MagButton(), QStringLiteral("300 pixel/Å⁻¹"));
    EXPECT_FLOAT_EQ(doc->plot.scale, 300.0f);
    EXPECT_EQ(bar->MagButton().text(), QStringLiteral("300 pixel/Å⁻¹"));

    Choose(bar->SatButton(), QStringLiteral("1M"));
    EXPECT_FLOAT_EQ(doc->plot.saturation, 1.0e6f);
    EXPECT_EQ(bar->SatButton().text(), QStringLiteral("1000000"));

    Choose(bar->SpotSizeButton(), QStringLiteral("0.005"));
    EXPECT_FLOAT_EQ(doc->plot.spotWidth, 0.005f);
    EXPECT_EQ(bar->SpotSizeButton().text(), QStringLiteral("0.0050 1/Å"));

    Choose(bar->TiltButton(), QStringLiteral("0.25°"));
    EXPECT_FLOAT_EQ(doc->plot.tiltStep, 0.25f);
    EXPECT_EQ(bar->TiltButton().text(), QStringLiteral("0.25°"));

    // The tilt menu begins with its dialog.
    QMenu* tiltMenu = bar->TiltButton().GetMenu();
    ASSERT_NE(tiltMenu, nullptr);
    QMenu* popup = tiltMenu->actions().first()->menu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions().first()->text(), QStringLiteral("Tilt Angle..."));
    EXPECT_TRUE(popup->actions().at(1)->isSeparator());
    // The count includes the dialog entry and the separator, which leaves 19 further actions.
    EXPECT_EQ(popup->actions().size(), 21);

    // Zero Tilt Counter clears the crystal's angles at once.
    CCrystal* crystal = frame->GetCrystal();
    crystal->Rotate(5.0f, 0.0f, 350.0f);
    // The crystal was turned by a direct call, so the bar is told to read it again. An angle of
    // 350 is shown as such, not as -10.
    bar->RefreshCaptions();
    EXPECT_EQ(bar->CounterButton().text(), QStringLiteral("5.00° 0.00° 350.00°"));
    Choose(bar->CounterButton(), QStringLiteral("Zero Tilt Counter"));
    EXPECT_EQ(bar->CounterButton().text(), QStringLiteral("0.00° 0.00° 0.00°"));
    EXPECT_EQ(crystal->rotationAngles[0], 0.0f);
    EXPECT_EQ(crystal->rotationAngles[2], 0.0f);
}

// The direct metric tensor of a cell and its inverse, written out here.
void ReciprocalMetric(double a, double b, double c, double al, double be, double ga, double out[9])
{
    const double d = M_PI / 180.0;
    // Row by row, with squared edges on the diagonal and elsewhere two edges times the cosine of
    // the angle between them. The angles come in degrees, hence the factor d.
    const double G[9] = {a * a, a * b * std::cos(ga * d), a * c * std::cos(be * d), a * b * std::cos(ga * d),
                         b * b, b * c * std::cos(al * d), a * c * std::cos(be * d), b * c * std::cos(al * d),
                         c * c};
    // This is the square of the cell volume, so it is above zero for a real cell. A flat cell
    // would divide by zero below.
    const double det = G[0] * (G[4] * G[8] - G[5] * G[7]) - G[1] * (G[3] * G[8] - G[5] * G[6]) +
                       G[2] * (G[3] * G[7] - G[4] * G[6]);
    // Cofactors over the determinant. For a cube of edge 2 the diagonal of G is 4 and det is 64,
    // so out[0] is 16 / 64 = 0.25, which is 1 / (a * a).
    out[0] = (G[4] * G[8] - G[5] * G[7]) / det;
    out[1] = (G[2] * G[7] - G[1] * G[8]) / det;
    out[2] = (G[1] * G[5] - G[2] * G[4]) / det;
    out[3] = (G[5] * G[6] - G[3] * G[8]) / det;
    out[4] = (G[0] * G[8] - G[2] * G[6]) / det;
    out[5] = (G[2] * G[3] - G[0] * G[5]) / det;
    out[6] = (G[3] * G[7] - G[4] * G[6]) / det;
    out[7] = (G[1] * G[6] - G[0] * G[7]) / det;
    out[8] = (G[0] * G[4] - G[1] * G[3]) / det;
}

TEST_F(InfoBarTest, PlaneNormalPresetsAreTurnedIntoADirectionOnce)
{
    // A monoclinic cell: the normal of (100) is not along a.
    OpenSample("CaTschermak.qvdf");
    const CCrystal* crystal = frame->GetCrystal();
    // With beta at 90 in such a cell, a* would run along a, and the test could not tell a plane
    // normal from a direction.
    ASSERT_GT(std::fabs(crystal->beta - 90.0f), 1.0f);
    double gs[9];
    ReciprocalMetric(crystal->a, crystal->b, crystal->c, crystal->alpha, crystal->beta, crystal->gamma, gs);

    // The indices name a plane where normal is true and a lattice direction otherwise.
    struct Case {
        const char* entry;
        double h, k, l;
        bool normal;
    };
    const Case cases[] = {
        {"a*", 1, 0, 0, true}, {"c*", 0, 0, 1, true},       {"b*", 0, 1, 0, true},
        {"a", 1, 0, 0, false}, {"[1 1 1]", 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        double want[3] = {c.h, c.k, c.l};
        // Row i of the inverse metric times (h k l) gives the normal along the cell edges; for a*
        // that is gs[0], gs[3] and gs[6]. For a* and c*, a conversion left out or done twice would
        // give another direction.
        if (c.normal)
            for (int i = 0; i < 3; ++i) want[i] = gs[3 * i] * c.h + gs[3 * i + 1] * c.k + gs[3 * i + 2] * c.l;
        Choose(bar->ViewButton(), QString::fromUtf8(c.entry));
        const auto& v = crystal->viewDirection;
        const double lv = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        const double lw = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
        // Both vectors are scaled to length 1, since the direction and its sign matter here but
        // not the length.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i] / lv, want[i] / lw, 1e-4) << c.entry << " " << i;
        // The caption shows the direction the crystal now has.
        EXPECT_EQ(bar->ViewButton().text(), LargestOne(v)) << c.entry;
    }
}

TEST_F(InfoBarTest, ButtonsThatDoNotFitAreHidden)
{
    CAlphaButton* const order[] = {&bar->ViewButton(),     &bar->MagButton(),  &bar->SatButton(),
                                   &bar->SpotSizeButton(), &bar->TiltButton(), &bar->CounterButton()};
    // Left to right, each after the one before.
    for (int i = 1; i < 6; ++i) EXPECT_GT(order[i]->geometry().left(), order[i - 1]->geometry().right());
    // QRect::right() is left + width - 1, so one more is the smallest width that holds the last
    // button in full.
    const int full = order[5]->geometry().right() + 1;
    bar->resize(full, bar->height());
    for (CAlphaButton* b : order) EXPECT_TRUE(b->isVisible());
    // Narrower than each right edge: that button and those after it go.
    for (int cut = 5; cut >= 0; --cut) {
        // A width equal to right() cuts off the button's last pixel column, which is enough to
        // hide it. With cut = 2 buttons 0 and 1 stay, and with cut = 0 none do.
        bar->resize(order[cut]->geometry().right(), bar->height());
        for (int i = 0; i < 6; ++i) EXPECT_EQ(order[i]->isVisible(), i < cut) << cut << " " << i;
    }
    bar->resize(full + 50, bar->height());
    for (CAlphaButton* b : order) EXPECT_TRUE(b->isVisible());
    // The frame's own width decides it.
    frame->resize(frame->minimumWidth(), frame->height());
    // Pending layout events have to be handled before the visibility is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->CounterButton().isVisible());
    EXPECT_TRUE(bar->ViewButton().isVisible());
}

TEST_F(InfoBarTest, TooltipsAreTheControlsStrings)
{
    CToolTipHelper::Request request;
    // The request goes in with just the tool set; the control id and the text are filled in by the
    // call.
    request.tool = &bar->SatButton();
    ASSERT_TRUE(bar->GetToolTipText(request));
    EXPECT_EQ(request.controlId, 1851);
    // The string id is the control id plus 8500, here 10351.
    EXPECT_EQ(request.text.toStdU16String(), LoadResString(1851 + 8500));
}

} // namespace
