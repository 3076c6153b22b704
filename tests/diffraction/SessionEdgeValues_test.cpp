// Sessions with numbers at the ends of their ranges, and past them, opened
// the way the user opens them: the values used at start reach the frame,
// the stereogram and the screen tools, and are drawn.
#include "DiffractionFixture.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <climits>

#include "AlertRecorder.h"
#include "files/ZPSessionFile.h"
#include "framework-core/FileExceptions.h"
#include "records/SettingCheck.h"
#include "records/ToolFlat.h"
#include "tools/StereogramPane.h"

namespace {

class SessionEdgeValues : public DiffractionTest {
protected:
    // The shown document, as a session at `name`, after `edit`.
    template <class F>
    QString SaveEdited(const char* name, F&& edit)
    {
        CCrystal crystal = doc->crystal;
        CPlotSettings plot = doc->plot;
        CWindowState window = doc->window;
        edit(crystal, plot, window);
        const QString path = InFolder(QString::fromLatin1(name));
        EXPECT_TRUE(CZPSessionFile::SaveSession(path.toStdU16String(), crystal, plot, window));
        return path;
    }
};

} // namespace

// The pole no crystal can have refuses the file before the stereogram sees it.
TEST_F(SessionEdgeValues, APoleOutsideTheIndicesACrystalCanHaveIsRefused)
{
    ShowFrame();
    ASSERT_EQ(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), doc);
    const std::vector<CPlotSettings::StereoPole> shownPoles = doc->plot.poles;
    const int reflexions = doc->crystal.ReflexionCount();
    const QString title = frame->windowTitle();
    CPlotSettings::StereoPole far;
    far.h = far.k = far.l = INT_MIN;
    const std::int32_t past = SettingCheck::kMaxPoleIndex + 1;
    CPlotSettings::StereoPole beyond;
    beyond.h = 1, beyond.k = -past, beyond.l = 0;
    for (const auto& [name, edited] : {std::pair{"far.zps", far}, {"beyond.zps", beyond}}) {
        SCOPED_TRACE(name);
        const CPlotSettings::StereoPole pole = edited; // clang 14 captures no structured binding
        const QString path = SaveEdited(
            name, [&](CCrystal&, CPlotSettings& plot, CWindowState&) { plot.poles.insert(plot.poles.begin(), pole); });
        AlertRecorder alerts;
        EXPECT_EQ(CZeltaDoc::OpenDocumentOrPicture(0, path), nullptr);
        EXPECT_EQ(alerts.codes, std::vector<std::uint32_t>{CQVXFileSessionInvalid::kCode});
        EXPECT_EQ(doc->plot.poles, shownPoles);
        EXPECT_EQ(doc->crystal.ReflexionCount(), reflexions);
        EXPECT_EQ(frame->windowTitle(), title);
        frame->grab();
    }
}

// The largest values the reader takes, drawn: poles and their picker, the
// pane's width, the frame's edges, tools with the most divisions, and
// reflexions' labels with 16-bit indices.
TEST_F(SessionEdgeValues, TheLargestValuesTakenOpenAndAreDrawn)
{
    ShowFrame();
    ASSERT_EQ(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), doc);
    const std::int32_t most = SettingCheck::kMaxPoleIndex;
    const QString path = SaveEdited("edges.zps", [&](CCrystal& crystal, CPlotSettings& plot, CWindowState& window) {
        CPlotSettings::StereoPole pole;
        pole.h = most, pole.k = -most, pole.l = most;
        pole.showTrace = true;
        plot.poles.push_back(pole);
        pole.isDirection = true;
        pole.h = -most, pole.k = 1, pole.l = 0;
        plot.poles.push_back(pole);
        plot.showHKL = true;
        plot.maxNumRefs = 0x7FFFFFFFu;
        for (auto& tool : plot.tools) {
            tool->visible = true;
            if (tool->Kind() == ToolKind::Ruler)
                static_cast<CRulerFlatRec&>(*tool).numDivisions = SettingCheck::kMaxDivisions;
        }
        crystal.reflexions.at(0).h = INT16_MIN;
        crystal.reflexions.at(1).k = INT16_MAX;
        window.stereoWidth = 0xFFFF;
        window.frame.SetRECT(QVGraphics::Edges{INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX});
    });
    AlertRecorder alerts;
    ASSERT_EQ(CZeltaDoc::OpenDocumentOrPicture(0, path), doc);
    EXPECT_EQ(alerts.codes, std::vector<std::uint32_t>{});
    ASSERT_GE(doc->plot.poles.size(), 2u);
    EXPECT_EQ(doc->plot.poles.back().h, -most);
    EXPECT_FALSE(frame->GetStereoPane()->PickerMenu()->isEmpty());
    // The frame's 16-bit edges were fitted to the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(frame->geometry())) << frame->width() << " x " << frame->height();
    EXPECT_FALSE(frame->grab().isNull());
}
