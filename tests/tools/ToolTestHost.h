// A stand-in for the pane that shows the screen tools: a plot rectangle, a
// count of redraws, the document's records and the fit list.
#pragma once
#include <QPointF>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "crystallography/Crystal.h"
#include "crystallography/ZoneAxes.h"
#include "records/PlotSettings.h"
#include "records/RecordDefaults.h"
#include "tools/ToolHost.h"

class TestToolHost : public IToolHost {
public:
    TestToolHost(float x = 0, float y = 0, float w = 400, float h = 300) { plot.SetF(x, y, w, h); }

    QWidget* ToolWindow() const override { return const_cast<QWidget*>(&window); }
    QVGraphics::CQVRect ToolPlotRect() const override { return plot; }
    void RedrawToolLayer(bool updateNow) override
    {
        ++redraws;
        if (updateNow) ++redrawsNow;
    }
    CPlotSettings* ToolPlotSettings() const override { return const_cast<CPlotSettings*>(&settings); }
    CCrystal* ToolCrystal() const override { return const_cast<CCrystal*>(&crystal); }
    bool ToolHasCrystalData() const override { return hasData; }
    CZoneAxisList* ToolFitList() const override { return const_cast<CZoneAxisList*>(&fits); }
    void ToolCrystalTurned() override { ++turns; }
    void ShowToolHelp(unsigned id) override { helps.push_back(id); }

    QWidget window;
    QVGraphics::CQVRect plot;
    int redraws = 0, redrawsNow = 0, turns = 0;
    CPlotSettings settings{true};
    CCrystal crystal;
    CZoneAxisList fits;
    bool hasData = true;
    std::vector<unsigned> helps;
};

// Preference values by name, for tools built from the preferences.
class MapDefaults : public CRecordDefaults {
public:
    std::map<std::u16string, bool> bools;
    std::map<std::u16string, std::int32_t> ints;
    std::map<std::u16string, float> floats;
    std::map<std::u16string, std::uint32_t> colors;

    bool GetBool(std::u16string_view n, bool& out) const override { return Find(bools, n, out); }
    bool GetInt(std::u16string_view n, std::int32_t& out) const override { return Find(ints, n, out); }
    bool GetUInt(std::u16string_view, std::uint32_t&) const override { return false; }
    bool GetFloat(std::u16string_view n, float& out) const override { return Find(floats, n, out); }
    bool GetColor(std::u16string_view n, std::uint32_t& out) const override { return Find(colors, n, out); }
    bool GetPoint(std::u16string_view, std::int32_t&, std::int32_t&) const override { return false; }
    bool GetRect(std::u16string_view, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&) const override
    {
        return false;
    }
    bool GetText(std::u16string_view, std::u16string&) const override { return false; }

private:
    template <class M, class T>
    static bool Find(const M& m, std::u16string_view n, T& out)
    {
        const auto it = m.find(std::u16string(n));
        if (it == m.end()) return false;
        out = it->second;
        return true;
    }
};

// Installs a preference source for the scope of a test.
class ScopedDefaults {
public:
    explicit ScopedDefaults(std::shared_ptr<const CRecordDefaults> s) { SetRecordDefaults(std::move(s)); }
    ~ScopedDefaults() { SetRecordDefaults(nullptr); }
};

// A tool of type T over a 400 x 300 plot at the origin, reset and placed, so
// its centre is at (200, 150); drags go from one screen point to another.
template <class T>
struct PlacedTool {
    TestToolHost host;
    T tool{&host};
    PlacedTool()
    {
        tool.Reset();
        tool.EnsurePlaced();
    }
    void DragFromTo(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        ASSERT_TRUE(tool.BeginDrag(QVGraphics::CQVPoint(float(from.x()), float(from.y()))));
        const QPointF d = to - from;
        tool.Drag(QVGraphics::CQVPoint(float(to.x()), float(to.y())), QVGraphics::CQVPoint(float(d.x()), float(d.y())),
                  mods);
    }
};

inline double Dist(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }
