/*
 * Runs the input through the session reader by way of an in-memory file and checks what comes out.
 * The records are filled with marker values first, so a failed read can be shown to have left them
 * alone. After a successful read they must pass the range and index rules in Sound, then survive
 * an Export to a second memory file and an Import from it. A broken promise traps, while an input
 * that is merely refused returns false.
 */
#include "fuzz/SessionFileFuzz.h"

#include <cmath>
#include <string>

#include "crystallography/Crystal.h"
#include "framework-core/FileExceptions.h"
#include "records/PlotSettings.h"
#include "framework-core/Report.h"
#include "framework-core/TextConvert.h"
#include "records/ToolFlat.h"
#include "records/WindowState.h"
#include "files/ZPSessionFile.h"
#include "fuzz/MemoryFile.h"

namespace {

struct Document {
    CCrystal crystal;
    CPlotSettings settings{true};
    CWindowState window{true};
};

// A document that is recognisably not what any input holds.
void MakeMarker(Document& d)
{
    // A cell the readers accept, so that a file without a crystal section
    // (which leaves the crystal as it was) writes a file that reads again.
    d.crystal.a = 1.25f;
    d.crystal.b = d.crystal.c = 2.0f;
    d.crystal.alpha = d.crystal.beta = d.crystal.gamma = 90.0f;
    d.crystal.sites = AllocSites(1);
    // With no positions, Sound does not look at this site's firstPosition.
    d.crystal.sites[0].positionCount = 0;
    d.crystal.status = 1;
    d.settings.tools.clear();
    d.settings.scale = 123.0f;
    d.settings.poles.clear();
    d.window.title = u"marker";
}

bool SameAsMarker(const Document& d)
{
    // MakeMarker does not set electronConvergence, so its 1.0 has to come from the CPlotSettings
    // constructor. Exact float comparison is right here, because an untouched field still holds
    // the very value it was given.
    return d.crystal.a == 1.25f && d.crystal.sites.size() == 1 && d.crystal.status == 1 && d.settings.tools.empty() &&
           d.settings.scale == 123.0f && d.settings.poles.empty() && d.window.title == u"marker" &&
           d.settings.electronConvergence == 1.0f;
}

bool Finite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The rules every document read must keep.
bool Sound(const Document& d)
{
    const CCrystal& c = d.crystal;
    for (const CCrystal::SiteRec& s : c.sites) {
        if (s.positionCount < 0) return false;
        // The sum is taken in 64 bits, since a firstPosition near the 32-bit maximum would
        // overflow before the comparison. A site with firstPosition 4 and positionCount 3 uses
        // positions 4 to 6 and needs a PositionCount of at least 7. A site without positions may
        // hold any firstPosition.
        if (s.positionCount > 0 &&
            (s.firstPosition < 0 || static_cast<std::int64_t>(s.firstPosition) + s.positionCount > c.PositionCount()))
            return false;
        // A type the program does not know is kept, with no tensor.
        if (s.displacementType < 0 || (s.displacementType > 3 && (s.U11 != 0 || s.U22 != 0 || s.U33 != 0 ||
                                                                  s.U12 != 0 || s.U13 != 0 || s.U23 != 0)))
            return false;
        if (!Finite({s.x, s.y, s.z, s.B, s.b11, s.b22, s.b33, s.b12, s.b13, s.b23})) return false;
    }
    for (const CCrystal::ReflexionRec& x : c.reflexions) {
        if (x.status < kReflexionOrigin || x.status > kReflexionOtherAbsence) return false;
        if (!Finite({x.dStar, x.intensity, x.fReal, x.fImag, x.gx, x.gy, x.gz})) return false;
    }
    const std::int32_t n = c.ReflexionCount();
    // -1 means no reflexion. With n = 5, the values -1 to 4 pass and 5 fails.
    auto index = [n](std::int32_t i) { return i == -1 || (i >= 0 && i < n); };
    // An empty list also allows 0 here, an exception the marks below do not get.
    if (!index(c.strongestReflexion) && !(n == 0 && c.strongestReflexion == 0)) return false;
    for (const CCrystal::VectorMarkRec& m : c.vectorMarks)
        if (!index(m.first) || !index(m.second)) return false;
    for (const CCrystal::AngleMarkRec& m : c.angleMarks)
        if (!index(m.first) || !index(m.second) || !index(m.third)) return false;
    if (c.layer < 0 || c.layer > 3) return false;
    if (!Finite({c.a, c.b, c.c, c.alpha, c.beta, c.gamma, c.volume, c.density, c.maxIntensity})) return false;
    if (c.spaceGroup.GetOperators().size() > 48) return false;

    const CPlotSettings& p = d.settings;
    auto in = [](auto v, int low, int high) { return int(v) >= low && int(v) <= high; };
    // Infinity is greater than zero too, so the sign test alone would let it through.
    auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
    if (!in(p.mode, 1, 7) || !in(p.radiation, 1, 3) || !in(p.reflexionColor, 0, 3) || !in(p.peakProfile, 1, 3) ||
        !in(p.exportSortType, 1, 4))
        return false;
    for (float v : {p.dMin, p.scale, p.lambdaXRay, p.lambdaElectron, p.lambdaLaueMin, p.lambdaLaueMax, p.gamma,
                    p.spotWidth, p.saturation, p.crystalThickness, p.labelFontSize})
        if (!positive(v)) return false;
    // The loop above has already refused a scale that is not finite, so plain comparisons are
    // enough here.
    if (p.scale < CPlotSettings::kMinScale || p.scale > CPlotSettings::kMaxScale) return false;
    if (p.lambdaLaueMin > p.lambdaLaueMax) return false;
    if (p.maxNumRefs < 1 || p.maxNumRefs > 0x7FFFFFFFu) return false;
    if (!Finite({p.plotOffset.fx, p.plotOffset.fy, p.tiltStep, p.electronConvergence, p.intyLabelThreshold}))
        return false;

    for (const auto& tool : p.tools) {
        // An empty slot in the tool list is allowed and has nothing to check.
        if (!tool) continue;
        // Written as a negated range so that NaN, which fails every comparison, is refused as
        // well. A bearing of 0 passes and 360 does not.
        if (!(tool->bearing >= 0.0f && tool->bearing < 360.0f)) return false;
        if (!Finite({tool->position.fx, tool->position.fy})) return false;
        // Kind alone picks the static_cast, which checks nothing at run time, so it must agree
        // with the object's real type.
        switch (tool->Kind()) {
        case ToolKind::Grid: {
            const auto& g = static_cast<const CGridFlatRec&>(*tool);
            if (g.numDivisionsX < 1 || g.numDivisionsY < 1) return false;
            if (!positive(g.lengthX) || !positive(g.lengthY) || !Finite({g.beta})) return false;
            break;
        }
        case ToolKind::Protractor: {
            const auto& t = static_cast<const CProtractorFlatRec&>(*tool);
            if (!positive(t.lengthLeft) || !positive(t.lengthRight) || !(t.angle >= 0.0f && t.angle <= 180.0f))
                return false;
            break;
        }
        case ToolKind::Ruler: {
            const auto& r = static_cast<const CRulerFlatRec&>(*tool);
            if (r.numDivisions < 1 || !positive(r.length) || !in(r.units, 1, 5) || !in(r.display, 1, 2)) return false;
            break;
        }
        case ToolKind::Crosshairs: break;
        }
    }
    const CBackgroundPictureFlatRec& pic = p.picture;
    if (!positive(pic.scale) || !(pic.opacity >= 0.0f && pic.opacity <= 1.0f)) return false;
    if (!Finite({pic.offset.fx, pic.offset.fy, pic.angle})) return false;
    return true;
}

// A file that does not open, a reader that returns false and a CQVXZPFile all count as a failed
// read. An exception of another type is not caught here and leaves the function.
bool Import(const std::u16string& path, Document& d)
{
    CZPSessionFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return false;
    try {
        return file.Import(&d.crystal, &d.settings, &d.window, 0);
    } catch (const CQVXZPFile&) {
        return false;
    }
}

} // namespace

bool FuzzSessionFile(const std::uint8_t* data, std::size_t size)
{
    // The initializer of a static local runs once per process, so the handler is set on the first
    // input and serves the later ones.
    static const bool silent = [] {
        // Alerts are answered at once and shown nowhere.
        SetAlertHandler([](int, const CQVException&) { return 1; });
        SetQuietMode(false);
        return true;
    }();
    (void)silent;

    MemoryFile input("zp-fuzz-session");
    // Failing to set up the memory file says nothing about the reader, so it ends the run without
    // a trap.
    if (!input.Fill(data, size)) return false;
    Document doc;
    MakeMarker(doc);
    const bool read = Import(input.Path(), doc);
    if (!read) {
        // Import may fail after reading part of the file, and even then no marker value may have
        // changed.
        if (!SameAsMarker(doc)) __builtin_trap();
        return false;
    }
    if (!Sound(doc)) __builtin_trap();

    // What was read must be written so that it reads again.
    MemoryFile output;
    // The input has been read and found sound by now, so lacking an output file skips the write
    // check and still reports success.
    if (!output.ok()) return true;
    {
        // The block ends the writer's lifetime before Import opens the same path for reading.
        CZPSessionFile file;
        if (!file.Open(output.Path(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite)) return true;
        if (!file.Export(&doc.crystal, &doc.settings, &doc.window, 0)) __builtin_trap();
        file.Close();
    }
    // This document gets no marker, as a failed read traps at once. The second reading is held to
    // the rules of Sound, not compared with the first.
    Document again;
    if (!Import(output.Path(), again) || !Sound(again)) __builtin_trap();
    return true;
}
