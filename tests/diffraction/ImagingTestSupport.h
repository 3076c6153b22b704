// A frame showing a crystal down a zone axis, with a toolbar that carries the
// mouse tools and targets, and helpers to click, drag and wheel over the
// imaging pane's reflexions.
#pragma once
#include "DiffractionFixture.h"
#include "StubToolbar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <vector>

#include "diffraction/GraphicsPane.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/PatternRenderer.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/QVToolbar.h"

// The tool and target groups with a shortcut letter each, for a frame
// that has no toolbar of its own.
class TestToolsBar : public CStubToolbar {
public:
    // A shortcut of 0 leaves the item without a letter.
    struct Item {
        std::uint32_t code;
        char shortcut;
        std::uint32_t group;
    };
    static const std::vector<Item>& ItemList()
    {
        static const std::vector<Item> items = {{QVFourCC("arrw"), 'A', 2818}, {QVFourCC("move"), 'V', 2818},
                                                {QVFourCC("rota"), 'H', 2818}, {QVFourCC("dist"), 'D', 2818},
                                                {QVFourCC("angl"), 'G', 2818}, {QVFourCC("simu"), 'S', 2816},
                                                {QVFourCC("pict"), 0, 2816},   {QVFourCC("both"), 0, 2816}};
        return items;
    }
    // The lists come from static functions because the base constructor runs before this object's
    // own part exists.
    TestToolsBar() : CStubToolbar(Descs(), Items()) {}

private:
    // Radio buttons all, in two groups.
    static std::vector<ItemDesc> Descs()
    {
        std::vector<ItemDesc> descs;
        // Control ids count up in list order: arrw gets 2350 and both, the eighth item, gets 2357.
        // An item inserted earlier shifts the ids after it.
        int control = 2350;
        for (const Item& i : ItemList()) {
            ItemDesc d;
            d.code = i.code;
            d.shortcut = std::uint32_t(i.shortcut);
            d.radio = 1;
            d.group = i.group;
            d.imageId = 3302;
            d.controlId = control++;
            descs.push_back(d);
        }
        return descs;
    }
    static std::vector<InitRec> Items()
    {
        std::vector<InitRec> recs;
        for (const Item& i : ItemList()) recs.push_back({i.code, 1});
        return recs;
    }
};

// pane and crystal stay null until OpenZoneAxis has run, and helpers such as Repaint and Find use
// them unchecked. An ASSERT that fails in a helper leaves the helper, not the test that called it.
class ImagingPaneTest : public DiffractionTest {
protected:
    void TearDown() override
    {
        // These handlers outlive a single test, so they are reset here. The one from CaptureAlerts
        // may refer to a vector local to the test body, which is gone by now.
        SetAlertHandler(nullptr);
        SetQuietMode(true);
        CImagingPane::SoundPlayer() = nullptr;
        CImagingPane::PicturePrompt() = nullptr;
        DiffractionTest::TearDown();
    }

    // Opens a sample looking down [0 0 1] in the reciprocal-lattice mode, so
    // that the (h k 0) reflexions lie in the plane of the plot.
    void OpenZoneAxis(const char* sample)
    {
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample(sample)), nullptr);
        CImagingPane::SoundPlayer() = [](unsigned) {};
        if (!frame->GetToolbar()) {
            ASSERT_TRUE(frame->CreateToolbar(new TestToolsBar));
        }
        frame->resize(760, 560);
        frame->show();
        QCoreApplication::processEvents();
        pane = frame->GetImagingPane();
        ASSERT_NE(pane, nullptr);
        crystal = frame->GetCrystal();
        ASSERT_NE(crystal, nullptr);
        // Mode, radiation, scale and view are in place before UpdateDiffraction runs, so the
        // reflexions that the helpers look up belong to this view.
        doc->plot.mode = QVTypes::DiffractionMode::ReciprocalLattice;
        doc->plot.radiation = QVTypes::RadiationType::XRays;
        doc->plot.plotOffset = QVGraphics::CQVPoint();
        doc->plot.SetScale(150.0f);
        crystal->viewDirection = {0.0f, 0.0f, 1.0f};
        crystal->layer = 0;
        crystal->UpdateOrientation(true);
        ASSERT_TRUE(UpdateDiffraction(frame));
        ASSERT_TRUE(frame->HasCrystalData());
        UseTarget(CImagingPane::kSimulation);
        UseTool(CImagingPane::kArrow);
        Repaint();
    }

    void Repaint()
    {
        // Pending events go first so that their changes get into the picture. repaint() then
        // paints before it returns, where update() would leave the paint for later.
        QCoreApplication::processEvents();
        pane->InvalidateLayers(CImagingPane::kAllLayers);
        pane->repaint();
    }

    void UseTool(std::uint32_t code)
    {
        if (CQVToolbar* bar = frame->GetToolbar()) bar->SetActiveItem(code, true);
        else frame->currentTool = code;
        ASSERT_EQ(pane->GetMouseTool(), code);
    }
    void UseTarget(std::uint32_t code)
    {
        ASSERT_NE(frame->GetToolbar(), nullptr);
        frame->GetToolbar()->SetActiveItem(code, true);
        ASSERT_EQ(pane->GetTarget(), code);
    }

    int Find(int h, int k, int l) const
    {
        // The first exact match wins, and -1 means that the list has no such reflexion. The index
        // is good until the list is rebuilt.
        for (std::size_t i = 0; i < crystal->reflexions.size(); ++i) {
            const CCrystal::ReflexionRec& r = crystal->reflexions[i];
            if (r.h == h && r.k == k && r.l == l) return int(i);
        }
        return -1;
    }
    // Where the last paint drew the reflexion.
    QPoint ScreenOf(int h, int k, int l)
    {
        const int i = Find(h, k, l);
        // gtest's ASSERT cannot be used in a function that returns a value. A missing reflexion
        // therefore fails the test through EXPECT and yields the point (0, 0).
        EXPECT_GE(i, 0) << h << " " << k << " " << l;
        if (i < 0) return {};
        EXPECT_TRUE(crystal->reflexions[std::size_t(i)].visible) << h << " " << k << " " << l;
        const QVGraphics::CQVPoint p = Pattern::GetScreenPoint(crystal->reflexions[std::size_t(i)]);
        return QPoint(int(std::lround(p.fx)), int(std::lround(p.fy)));
    }
    void ClickReflexion(int h, int k, int l, Qt::KeyboardModifiers mods = {})
    {
        // Painting first brings the position that ScreenOf reads up to date, even if the test has
        // just changed the view.
        Repaint();
        QTest::mouseClick(pane, Qt::LeftButton, mods, ScreenOf(h, k, l));
    }
    // A mouse move with modifiers (QTest's move has none).
    void Move(const QPoint& at, Qt::KeyboardModifiers mods)
    {
        // A move is caused by no button, hence NoButton, while LeftButton as the held state makes
        // it part of a drag.
        QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(pane->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton,
                          mods);
        QApplication::sendEvent(pane, &event);
    }
    void Wheel(int delta, Qt::KeyboardModifiers mods)
    {
        // The pointer sits at the centre of the pane. The delta goes in as the vertical angle
        // delta, where Qt counts 120 for one notch of a common wheel.
        const QPointF at(pane->width() / 2.0, pane->height() / 2.0);
        QWheelEvent event(at, pane->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(pane, &event);
    }
    // A 200 x 100 picture of two halves as the background picture.
    void LoadTestPicture()
    {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved. Columns 0 to 99 become
            // dark blue and 100 to 199 stay white.
            QPainter p(&image);
            p.fillRect(0, 0, 100, 100, Qt::darkBlue);
        }
        const QString path = InFolder("picture.png");
        ASSERT_TRUE(image.save(path));
        doc->LoadPicture(path);
        ASSERT_TRUE(frame->HasBackgroundPicture());
        Repaint();
    }
    void CaptureAlerts(std::vector<std::uint32_t>& codes)
    {
        SetQuietMode(false);
        // The handler keeps a reference to codes, so the vector has to live for as long as alerts
        // can arrive.
        SetAlertHandler([&codes](int, const CQVException& e) {
            codes.push_back(e.code);
            return 1;
        });
    }

    CImagingPane* pane = nullptr;
    CCrystal* crystal = nullptr;
};
