// Every number a session holds has the range its uses can hold, checked as
// it is read: a value outside it refuses the file (the document stays as it
// was) or is replaced by one inside it (clamped, or the preference's), never
// used as it is. The saved document of every field is walked chunk by chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "records/SettingCheck.h"
#include "records/ToolFlat.h"
#include "ZPSessionTestSupport.h"

using namespace session;

namespace {

// Where each sub-chunk's payload lies: "SECT/TAG" for a section's chunks,
// "/TAG" for the chunks between the sections.
struct ChunkPlace {
    // The key is built from four-character tags taken as they stand, so a trailing blank belongs
    // to it: "STD_/hkl " has one, and a row that drops it finds no chunk.
    std::string key;
    // Index into the whole file of the first byte after the chunk's tag and length, so a row's
    // offset can be added to it directly.
    std::size_t payload = 0;
};

// Walks a session by its chunk lengths and returns the places in file order, repeated keys
// included. The bytes must be well formed: lengths are followed without a check, and within a
// section only the closing tag ends the walk. It is therefore given the session as saved, not a
// patched copy.
std::vector<ChunkPlace> ChunkPlaces(const Bytes& b)
{
    // Needs four bytes from i on; the main loop makes sure of eight before it calls this.
    const auto tagAt = [&](std::size_t i) { return std::string(reinterpret_cast<const char*>(&b[i]), 4); };
    // Lengths are stored with the high byte first: 00 00 01 02 is 258. The casts come before the
    // shifts because a byte promoted to int could be shifted into the sign bit.
    const auto u32At = [&](std::size_t i) {
        return std::uint32_t(b[i]) << 24 | std::uint32_t(b[i + 1]) << 16 | std::uint32_t(b[i + 2]) << 8 | b[i + 3];
    };
    // From here on i stands at the start of a chunk: four bytes of tag, four of length, then the
    // payload.
    std::size_t i = 0;
    // A length counts the payload alone, so the 8 bytes of tag and length are added to reach the
    // next chunk.
    for (int header = 0; header < 3; ++header) i += 8 + u32At(i + 4); // "VeVO", "PROG", "FILE"
    std::vector<ChunkPlace> out;
    // The size test comes first, so that the tag is read only when a whole chunk head is left.
    while (i + 8 <= b.size() && tagAt(i) != "STOP") {
        const std::string tag = tagAt(i);
        const std::size_t payload = i + 8;
        // A trailing underscore marks a section, whose payload is itself a run of chunks.
        if (tag.back() == '_') {
            // The closing tag has the underscore moved to the front: "PLT_" ends at "_PLT".
            const std::string end = "_" + tag.substr(0, 3);
            // j moves over the sub-chunks as i does over the outer chunks; the closing tag itself
            // is not recorded.
            for (std::size_t j = payload; tagAt(j) != end; j += 8 + u32At(j + 4))
                out.push_back({tag + "/" + tagAt(j), j + 8});
        } else {
            // The section part is left empty, so a chunk outside the sections cannot share a key
            // with one inside.
            out.push_back({"/" + tag, payload});
        }
        // A section's length spans its sub-chunks, so the same step passes over a plain chunk and
        // a whole section.
        i = payload + u32At(i + 4);
    }
    return out;
}

// These four give a value as the bytes to lay over the saved file. The width has to be that of the
// stored field: a wider value would also overwrite the field after it.
Bytes U8(unsigned v) { return Out().u8(v).b; }
Bytes U16(unsigned v) { return Out().u16(v).b; }
Bytes U32(std::uint32_t v) { return Out().u32(v).b; }
Bytes F32(float v) { return Out().f32(v).b; }

// The two ends of a signed 32-bit integer. They are also used on float fields, where the same four
// bytes mean something else.
const Bytes kIntMin = U32(0x80000000u), kIntMax = U32(0x7FFFFFFFu);
// As a float, INT_MIN's bits are -0 and INT_MAX's a NaN.
const Bytes kMinus0 = kIntMin, kNaN = kIntMax;
// Infinities pass a test of sign alone, so they are tried apart from NaN, which fails every
// ordered comparison.
const Bytes kInf = F32(INFINITY), kMinusInf = F32(-INFINITY);

using InRange = std::function<bool(const Records&)>;

// Makes a row's check from one plot setting and a predicate. Both are captured by value, because
// the returned function is called long after this call has ended.
template <class V, class F>
InRange Plot(V CPlotSettings::*member, F check)
{
    return [=](const Records& r) { return check(r.settings.*member); };
}

// Does the same for a field of a screen tool. A missing tool fails the check, so a read that loses
// the tool does not pass unnoticed. The cast is not checked at run time: kind must name a tool
// whose record really is an R. For a field declared in CToolFlatRec, such as position, R is that
// base and fits each kind.
template <class R, class V, class F>
InRange Tool(ToolKind kind, V R::*member, F check)
{
    return [=](const Records& r) {
        const CToolFlatRec* tool = r.settings.FindTool(kind);
        return tool && check(static_cast<const R&>(*tool).*member);
    };
}

// The range is half open: 0 is in it and 360 is not. NaN fails as well, since both comparisons are
// then false.
const auto kBearing = [](float v) { return v >= 0.0f && v < 360.0f; };
// Looks at both coordinates, although a row patches one, so damage that spreads to the other is
// seen too.
const auto kFinitePoint = [](const QVGraphics::CQVPoint& p) { return std::isfinite(p.fx) && std::isfinite(p.fy); };

// One number of the saved document: where it lies (the first chunk of the
// key, the byte within its payload), values that refuse the file (with one
// of `codes`), and values read in range (`inRange` holds afterwards).
struct Row {
    // Has to match a key from ChunkPlaces exactly; the test reports a listed key that the saved
    // session lacks.
    std::string key;
    // Counted in bytes, not fields: in "XTL_/ADPs" the count takes bytes 0 to 3 and the first
    // site's type bytes 4 and 5, so its B is at 6.
    std::size_t offset;
    // Each value is tried in a file of its own, with the rest of the document intact.
    std::vector<Bytes> refused;
    // May be filled along with the refused values, to show both sides of a limit: a level of 3 is
    // read and 4 is refused.
    std::vector<Bytes> used;
    // The default holds only for a row that stops before this field. A row that writes {} here to
    // reach the codes gets an empty function instead, which must not be called.
    InRange inRange = [](const Records&) { return true; };
    // Several codes may be listed where the bad value can be caught at more than one point of the
    // read; one of them is enough.
    std::vector<std::uint32_t> codes = {CQVXFileSessionInvalid::kCode};
};

// A float every finite value of which the crystal section takes: the others
// are damage.
Row FiniteCrystalFloat(std::string key, std::size_t offset)
{
    // Minus zero is finite, so it must be read. It shows that the reader refuses what is not a
    // number and not merely an unusual bit pattern.
    return {std::move(key), offset, {kNaN, kInf, kMinusInf}, {kMinus0}};
}

// A number every value of which is harmless, and why; its edge values are
// read all the same, to show it.
struct Open {
    std::string key;
    std::size_t offset;
    std::vector<Bytes> values;
    // Also printed in the trace of a failure, so it should read well there.
    const char* why;
};

} // namespace

// Saves one filled document, checks that the tables below account for each of its chunks, then
// patches one value at a time into a copy and imports it. A new chunk in the format makes this
// test fail until it is given a row, an open entry or a place among the chunks without numbers.
TEST(SessionRanges, EveryNumberOutsideItsRangeIsRefusedOrClamped)
{
    LoadElements();
    // The end-of-file code is accepted for counts, as a count too large for its data can make the
    // read run out of bytes before any range check sees it.
    const std::uint32_t invalid = CQVXFileSessionInvalid::kCode, eof = CQVXFileEOF::kCode;
    // Taken as signed 16-bit numbers these are -32768, 32767 and -1.
    const Bytes u16Ends[] = {U16(0x8000), U16(0x7FFF), U16(0xFFFF)};
    // Values around a code list that runs from first to last. known(1, 3) adds 0 and 4, the
    // nearest on either side, to the three ends. With first at 0 the subtraction wraps, and its
    // low 16 bits are 0xFFFF, which is among the ends already.
    const auto known = [&](unsigned first, unsigned last) {
        return std::vector<Bytes>{u16Ends[0], u16Ends[1], u16Ends[2], U16(first - 1), U16(last + 1)};
    };
    // Both zeros are here because the settings tried with this list are checked to be above zero,
    // not just non-negative.
    const std::vector<Bytes> positive = {kMinus0, kNaN, kInf, F32(-1.0f), F32(0.0f)};
    const std::vector<Bytes> finite = {kNaN, kInf, kMinusInf};
    // Zero is included since a count of divisions is of no use at 0.
    const std::vector<Bytes> divisions = {U16(0), u16Ends[0], u16Ends[1], u16Ends[2]};
    // FLT_MAX is finite and may stay as a coordinate, but as a bearing it has to end up within 0
    // to 360, so the one list serves both kinds of row.
    const std::vector<Bytes> point = {kMinus0, kNaN, kInf, F32(FLT_MAX)};
    using SettingCheck::Known;
    // A mark is an index into the filled document's ten reflexions, or -1 for none. So 9 and
    // 0xFFFFFFFF are read, while 10 and 0xFFFFFFFE, which is -2, are refused. Changing the number
    // of reflexions in FilledRecords moves these limits.
    const auto markRow = [&](std::string key, std::size_t offset) {
        return Row{std::move(key), offset, {kIntMin, kIntMax, U32(10), U32(0xFFFFFFFEu)}, {U32(0xFFFFFFFFu), U32(9)}};
    };
    // Equal edges pass: a frame may be empty but not inside out.
    const auto frameInOrder = [](const Records& r) {
        return r.window.frame.right >= r.window.frame.left && r.window.frame.bottom >= r.window.frame.top;
    };
    // All three indices are checked whichever was patched. The rows put the limits at 32767 and
    // -32767; 0xFFFF8000, which is -32768, is refused although it fits 16 bits. at() throws if the
    // read left no pole, so an empty list fails the test.
    const auto firstPoleIn = [](const Records& r) {
        const auto& p = r.settings.poles.at(0);
        return SettingCheck::PoleIndex(p.h) && SettingCheck::PoleIndex(p.k) && SettingCheck::PoleIndex(p.l);
    };

    // Offsets and limits fit the document that FilledRecords makes: "XTL_/REFT" refuses counts of
    // 9 and 11 because there are ten reflexions. Offset 12 in "XTL_/DCEL" is the fourth float,
    // past the three lengths. Where a limit is a float, nextafter gives the closest value beyond
    // it, so a check that is loose by one step is caught.
    const Row rows[] = {
        // Window: an edge past its opposite one leaves the window's frame.
        {"WIN_/RECT", 0, {}, {U16(0x8000), U16(0x7FFF)}, frameInOrder}, // top
        {"WIN_/RECT", 6, {}, {U16(0x8000), U16(0x7FFF)}, frameInOrder}, // right
        {"WIN_/WTl#", 0, {}, known(0, 5), [](const Records& r) { return r.window.tool == CWindowState::kNoTool; }},
        {"STG_/Wdth",
         0,
         {},
         {U16(0), u16Ends[0], u16Ends[2]},
         [](const Records& r) { return SettingCheck::PaneWidth(r.window.stereoWidth); }},
        // Plot settings: a value its check refuses leaves the preference.
        {"PLT_/PLT#", 0, {}, known(1, 7), Plot(&CPlotSettings::mode, Known)},
        {"PLT_/RAD#", 0, {}, known(1, 3), Plot(&CPlotSettings::radiation, Known)},
        {"PLT_/COL#", 0, {}, {u16Ends[0], u16Ends[1], u16Ends[2], U16(4)}, Plot(&CPlotSettings::reflexionColor, Known)},
        {"PLT_/PRO#", 0, {}, known(1, 3), Plot(&CPlotSettings::peakProfile, Known)},
        {"PLT_/XSRT", 0, {}, known(1, 4), Plot(&CPlotSettings::exportSortType, Known)},
        {"PLT_/LSIZ",
         0,
         {},
         {U16(0), u16Ends[0], u16Ends[1], u16Ends[2], U16(513), U16(512)},
         Plot(&CPlotSettings::labelFontSize, SettingCheck::FontSize)},
        {"PLT_/RSIZ",
         0,
         {},
         {kMinus0, kNaN, kInf, F32(-1.0f), F32(std::nextafter(0.2f, 1.0f))},
         Plot(&CPlotSettings::spotWidth, SettingCheck::SpotWidth)},
        {"PLT_/CTEM",
         0,
         {},
         {kMinus0, kNaN, kInf, F32(-0.001f), F32(std::nextafter(5.0f, 6.0f))},
         Plot(&CPlotSettings::electronConvergence, SettingCheck::Convergence)},
        {"PLT_/SCAL",
         0,
         {},
         {kMinus0, kNaN, kInf, F32(-1.0f), F32(FLT_MAX), F32(1e-30f)},
         Plot(&CPlotSettings::scale,
              [](float v) { return v >= CPlotSettings::kMinScale && v <= CPlotSettings::kMaxScale; })},
        {"PLT_/OFFS", 0, {}, point, Plot(&CPlotSettings::plotOffset, kFinitePoint)},
        {"PLT_/OFFS", 4, {}, point, Plot(&CPlotSettings::plotOffset, kFinitePoint)},
        {"PLT_/ISAT", 0, {}, positive, Plot(&CPlotSettings::saturation, SettingCheck::Positive)},
        {"PLT_/ANGL", 0, {}, {kMinus0, kNaN, kInf, kMinusInf}, Plot(&CPlotSettings::tiltStep, SettingCheck::Finite)},
        {"PLT_/WXRD", 0, {}, positive, Plot(&CPlotSettings::lambdaXRay, SettingCheck::Positive)},
        {"PLT_/WTEM", 0, {}, positive, Plot(&CPlotSettings::lambdaElectron, SettingCheck::Positive)},
        {"PLT_/WLAU", 0, {}, positive, Plot(&CPlotSettings::lambdaLaueMin, SettingCheck::Positive)},
        {"PLT_/WLAU",
         4,
         {},
         positive,
         [](const Records& r) {
             // The upper wavelength is also compared with the lower one, because a value that is
             // positive by itself could still turn the range around.
             return SettingCheck::Positive(r.settings.lambdaLaueMax) &&
                    r.settings.lambdaLaueMin <= r.settings.lambdaLaueMax;
         }},
        {"PLT_/DMIN", 0, {}, positive, Plot(&CPlotSettings::dMin, SettingCheck::Positive)},
        {"PLT_/NMAX",
         1,
         {},
         {kIntMin, kIntMax, U32(0), U32(0xFFFFFFFFu)},
         Plot(&CPlotSettings::maxNumRefs, SettingCheck::ReflexionCap)},
        {"PLT_/THCK", 0, {}, positive, Plot(&CPlotSettings::crystalThickness, SettingCheck::Positive)},
        {"PLT_/LMIN",
         0,
         {},
         {kMinus0, kNaN, kInf, F32(-0.001f)},
         Plot(&CPlotSettings::intyLabelThreshold, SettingCheck::NonNegative)},
        {"PLT_/GAMM", 0, {}, positive, Plot(&CPlotSettings::gamma, SettingCheck::Positive)},
        // Screen tools: a value its setting's check refuses leaves the tool's preference.
        {"SGR_/xCen", 0, {}, point, Tool(ToolKind::Grid, &CToolFlatRec::position, kFinitePoint)},
        {"SGR_/LenX", 0, {}, positive, Tool(ToolKind::Grid, &CGridFlatRec::lengthX, SettingCheck::Positive)},
        {"SGR_/LenY", 0, {}, positive, Tool(ToolKind::Grid, &CGridFlatRec::lengthY, SettingCheck::Positive)},
        {"SGR_/AngX", 0, {}, point, Tool(ToolKind::Grid, &CToolFlatRec::bearing, kBearing)},
        {"SGR_/Beta", 0, {}, point, Tool(ToolKind::Grid, &CGridFlatRec::beta, SettingCheck::Finite)},
        {"SGR_/DivX", 0, {}, divisions, Tool(ToolKind::Grid, &CGridFlatRec::numDivisionsX, SettingCheck::Divisions)},
        {"SGR_/DivY", 0, {}, divisions, Tool(ToolKind::Grid, &CGridFlatRec::numDivisionsY, SettingCheck::Divisions)},
        {"SPR_/xCen", 0, {}, point, Tool(ToolKind::Protractor, &CToolFlatRec::position, kFinitePoint)},
        {"SPR_/LenL", 0, {}, positive, Tool(ToolKind::Protractor, &CProtractorFlatRec::lengthLeft, SettingCheck::Positive)},
        {"SPR_/LenR", 0, {}, positive, Tool(ToolKind::Protractor, &CProtractorFlatRec::lengthRight, SettingCheck::Positive)},
        {"SPR_/AngL", 0, {}, point, Tool(ToolKind::Protractor, &CToolFlatRec::bearing, kBearing)},
        {"SPR_/AngR",
         0,
         {},
         point,
         Tool(ToolKind::Protractor, &CProtractorFlatRec::angle, [](float v) { return v >= 0.0f && v <= 180.0f; })},
        {"SRU_/xCen", 0, {}, point, Tool(ToolKind::Ruler, &CToolFlatRec::position, kFinitePoint)},
        {"SRU_/RLen", 0, {}, positive, Tool(ToolKind::Ruler, &CRulerFlatRec::length, SettingCheck::Positive)},
        {"SRU_/Angl", 0, {}, point, Tool(ToolKind::Ruler, &CToolFlatRec::bearing, kBearing)},
        {"SRU_/NDiv", 0, {}, divisions, Tool(ToolKind::Ruler, &CRulerFlatRec::numDivisions, SettingCheck::Divisions)},
        {"SRU_/Uni?",
         0,
         {},
         {U8(0), U8(6), U8(0x7F), U8(0x80), U8(0xFF)},
         Tool(ToolKind::Ruler, &CRulerFlatRec::units, Known)},
        {"SRU_/Dsp?",
         0,
         {},
         {U8(0), U8(3), U8(0x7F), U8(0x80), U8(0xFF)},
         Tool(ToolKind::Ruler, &CRulerFlatRec::display, Known)},
        // Background picture.
        {"PIC_/Scal", 0, {}, positive, [](const Records& r) { return SettingCheck::Positive(r.settings.picture.scale); }},
        {"PIC_/Offs", 0, {}, point, [](const Records& r) { return kFinitePoint(r.settings.picture.offset); }},
        {"PIC_/Opcy",
         0,
         {},
         {kMinus0, kNaN, kInf, F32(-0.001f), F32(1.001f)},
         [](const Records& r) { return r.settings.picture.opacity >= 0.0f && r.settings.picture.opacity <= 1.0f; }},
        {"PIC_/Rotn", 0, {}, point, [](const Records& r) { return kBearing(r.settings.picture.angle); }},
        // A byte count past the chunk leaves the picture out, with an alert.
        {"PIC_/PICT",
         4,
         {},
         {kIntMin, kIntMax, U32(0xFFFFFFFFu)},
         [](const Records& r) { return r.settings.picture.image.empty(); }},
        // Crystal: indices must point into their lists, codes name what the
        // program knows, floats must be numbers.
        {"XTL_/LTYP", 0, {U8(0x7F), U8(0x80), U8(0xFF), U8('Q')}, {U8(0)}},
        {"XTL_/SYMM", 0, {u16Ends[0], u16Ends[1], u16Ends[2], U16(193)}, {}},
        FiniteCrystalFloat("XTL_/OSHF", 0),
        {"XTL_/DCEL", 0, {kMinus0, kNaN, kInf, F32(-1.0f)}, {}, {}, {invalid, CQVXFileBadCell::kCode}},
        {"XTL_/DCEL", 12, {kMinus0, kNaN, F32(180.0f)}, {}, {}, {invalid, CQVXFileBadCell::kCode}},
        FiniteCrystalFloat("XTL_/RCEL", 0),
        FiniteCrystalFloat("XTL_/DVOL", 0),
        FiniteCrystalFloat("XTL_/DENS", 0),
        {"XTL_/AUNI", 0, {kIntMin, kIntMax, U32(0), U32(3)}, {}, {}, {invalid, eof}},
        {"XTL_/AUNI", 4, {u16Ends[0], u16Ends[1], u16Ends[2]}, {}, {}, {eof}},             // species of the first site
        FiniteCrystalFloat("XTL_/AUNI", 8),                                                // its first occupancy
        FiniteCrystalFloat("XTL_/AUNI", 28),                                               // its x
        {"XTL_/AUNI", 40, {kIntMin, kIntMax, U32(0xFFFFFFFFu), U32(5)}, {U32(4)}},         // its first position
        {"XTL_/AUNI", 48, {kIntMin, kIntMax, U32(0xFFFFFFFFu), U32(9)}, {U32(0), U32(8)}}, // its position count
        {"XTL_/ADPs", 0, {kIntMin, kIntMax, U32(1), U32(3)}, {}, {}, {CQVXFileSessionSiteMismatch::kCode}},
        FiniteCrystalFloat("XTL_/ADPs", 6), // the first site's B
        {"XTL_/ATOM", 0, {kIntMin, kIntMax, U32(0), U32(9)}, {}, {}, {invalid, eof}},
        FiniteCrystalFloat("XTL_/ATOM", 4),
        {"XTL_/REFS", 0, {kIntMin, kIntMax, U32(0), U32(11)}, {}, {}, {invalid, eof}},
        FiniteCrystalFloat("XTL_/REFS", 10), // the first reflexion's d*
        {"XTL_/REFT", 0, {kIntMin, kIntMax, U32(9), U32(11)}, {}},
        {"XTL_/REFT", 4, {U8(0), U8(6), U8(0x7F), U8(0x80), U8(0xFF)}, {}},
        markRow("XTL_/IMAX", 0),
        FiniteCrystalFloat("XTL_/IMAX", 4),
        FiniteCrystalFloat("XTL_/VIEW", 0),
        {"XTL_/LVL#", 0, {u16Ends[0], u16Ends[1], u16Ends[2], U16(4)}, {U16(0), U16(3)}},
        FiniteCrystalFloat("XTL_/DMTR", 0),
        FiniteCrystalFloat("XTL_/RMTR", 0),
        FiniteCrystalFloat("XTL_/DOMX", 0),
        FiniteCrystalFloat("XTL_/ROMX", 0),
        FiniteCrystalFloat("XTL_/XROT", 0),
        {"XTL_/VECS", 0, {kIntMin, kIntMax, U32(3)}, {U32(0), U32(1)}, {}, {eof}},
        markRow("XTL_/VECS", 4),
        {"XTL_/ANGS", 0, {kIntMin, kIntMax, U32(3)}, {U32(0), U32(1)}, {}, {eof}},
        markRow("XTL_/ANGS", 4),
        // Poles: more than the count says refuse the file; indices no
        // crystal's pole can have, or (000), are damage.
        {"STD_/nPOL", 0, {U32(0), U32(3)}, {kIntMin, kIntMax, U32(0xFFFFFFFFu)}, {}, {CQVXFileNumPolesErr::kCode}},
        {"STD_/hkl ", 0, {kIntMin, kIntMax, U32(0x8000), U32(0xFFFF8000u)}, {U32(0x7FFF), U32(0xFFFF8001u)}, firstPoleIn},
        {"STD_/hkl ", 4, {kIntMin, kIntMax, U32(0x8000)}, {U32(0x7FFF)}, firstPoleIn},
        {"STD_/hkl ", 8, {kIntMin, kIntMax, U32(0xFFFF8000u)}, {U32(0xFFFF8001u)}, firstPoleIn},
        {"STD_/hkl ", 0, {Out().zeros(12).b}, {}},
    };
    // Here the reader may take or refuse the value, so no outcome is fixed in advance; the last
    // loop asks only that the document be sound or unchanged.
    const Open open[] = {
        {"/nPAT", 0, {kIntMin, kIntMax}, "read and dropped"},
        {"XTL_/#ORG", 0, {U8(0x7F), U8(0x80), U8(0xFF)}, "an origin the table lacks names no entry: the operators decide"},
        {"XTL_/SYMM",
         2,
         {kIntMin, kIntMax, U32(0xFFFFFFFFu)},
         "24 bits spell an operator's text, which the group's parser takes or refuses as damage"},
        {"XTL_/AUNI",
         6,
         {u16Ends[0], u16Ends[1], u16Ends[2]},
         "an element code the table lacks is reported, and the site scatters nothing"},
        {"XTL_/AUNI", 24, {U8(0x7F), U8(0xFF)}, "a label's length, bounded by its chunk"},
        {"XTL_/AUNI", 44, {kIntMin, kIntMax}, "carried for the crystal file's writer; nothing reads it"},
        {"XTL_/ADPs", 4, {u16Ends[0], u16Ends[1], u16Ends[2]}, "a type this program does not know has no tensor"},
        {"XTL_/REFS", 4, {u16Ends[0], u16Ends[1]}, "16-bit indices, taken in int wherever they are used"},
        {"SXH_/Colr", 0, {kNaN, kInf, F32(-1.0f)}, "fractions, each clamped to a channel as read"},
        {"SGR_/Colr", 0, {kNaN, kMinusInf}, "fractions, each clamped to a channel as read"},
        {"SPR_/Colr", 0, {kNaN, kInf}, "fractions, each clamped to a channel as read"},
        {"SRU_/Colr", 0, {kNaN, kInf}, "fractions, each clamped to a channel as read"},
        {"PIC_/PICT", 8, {kIntMin, kIntMax}, "the picture's size: the image says its own"},
    };
    // Chunks that hold no number: flags (one byte, any value is true or
    // false), colours (16 bits a channel) and texts.
    const std::set<std::string> notNumbers = {
        "/TITL",     "WIN_/*TBr", "STG_/VIS?", "STG_/*NET", "STG_/*Sth", "STG_/LSth", "STG_/*RLv",
        "STG_/*RLt", "STG_/cXst", "STG_/cYst", "STG_/cZst", "PLT_/*HKL", "PLT_/*LAB", "PLT_/*SAB",
        "PLT_/*OAB", "PLT_/LABS", "PLT_/*MIN", "PLT_/LFON", "PLT_/OUTL", "PLT_/BCOL", "PLT_/RCOL",
        "PLT_/SCOL", "PLT_/LCOL", "PLT_/OCOL", "PLT_/LPOL", "SXH_/*XHs", "SGR_/*Grd", "SPR_/*Pro",
        "SPR_/Lock", "SRU_/*Rul", "SRU_/Lock", "PIC_/*Pic", "PIC_/Invt", "PIC_/AScl", "XTL_/SPGR",
        "XTL_/ASYM", "XTL_/ADP?", "STD_/Vec?", "STD_/*Pol", "STD_/*Trc", "STD_/*Lbl", "STD_/pCol",
    };

    // The document has to fill each optional part, since a chunk that is not written cannot be
    // patched and its row would test nothing.
    const Records doc = FilledRecords();
    const Bytes saved = WriteSession(doc.crystal, doc.settings, doc.window);
    // emplace leaves an existing key alone, so of several chunks with one key, such as the poles'
    // "STD_/hkl ", the first in the file is kept.
    std::map<std::string, std::size_t> first;
    for (const ChunkPlace& place : ChunkPlaces(saved)) first.emplace(place.key, place.payload);

    // The saved document's every chunk is a row, open or no number.
    {
        // Only listed starts as a copy of notNumbers; inFile starts empty.
        std::set<std::string> listed = notNumbers, inFile;
        for (const Row& row : rows) listed.insert(row.key);
        for (const Open& o : open) listed.insert(o.key);
        for (const auto& [key, at] : first) inFile.insert(key);
        // The keys are gathered into text so that one failure names all of them at once.
        std::string unlisted, absent;
        for (const std::string& key : inFile)
            if (!listed.count(key)) unlisted += "'" + key + "' ";
        // The other direction catches a mistyped key or a chunk no longer written, whose row the
        // loops below would pass over in silence.
        for (const std::string& key : listed)
            if (!inFile.count(key)) absent += "'" + key + "' ";
        // These expectations do not end the test, so the values of the chunks that were found are
        // still tried.
        EXPECT_EQ(unlisted, "") << "numbers of the session with no range and not listed as open";
        EXPECT_EQ(absent, "") << "listed chunks the saved session does not hold";
    }

    // Starts from the saved bytes each time, so patches never add up. The value replaces bytes in
    // place, and the chunk lengths stay true. Nothing checks that it fits the payload, and at()
    // throws for an unknown key, so callers look the key up first.
    const auto patched = [&](const std::string& key, std::size_t offset, const Bytes& value) {
        Bytes bytes = saved;
        std::copy(value.begin(), value.end(), bytes.begin() + std::ptrdiff_t(first.at(key) + offset));
        return bytes;
    };
    const auto hex = [](const Bytes& value) {
        std::string s;
        // Room for two digits and the closing zero; a byte never needs more.
        char b[4];
        // The comma makes both steps the loop's body: each byte is printed to b, then added to the
        // text.
        for (std::uint8_t v : value) std::snprintf(b, sizeof b, "%02X", v), s += b;
        return s;
    };
    const Records shown; // what the document held before each read
    for (const Row& row : rows) {
        // A key that is absent was reported above; going on with it would make patched throw and
        // end the whole test.
        if (!first.count(row.key)) continue;
        for (const Bytes& value : row.refused) {
            SCOPED_TRACE(row.key + " @" + std::to_string(row.offset) + " = " + hex(value) + " (refused)");
            // A new copy for each value, so one import cannot hide or cause a difference in the
            // next.
            Records r = shown;
            const Outcome out = ImportBytes(patched(row.key, row.offset, value), r);
            EXPECT_FALSE(out.ok);
            // The failure must be one the row expects: a file refused for some unrelated reason
            // would not show that this value was checked.
            EXPECT_NE(std::find(row.codes.begin(), row.codes.end(), out.Failure()), row.codes.end())
                << "failure " << out.Failure();
            // Compares the whole document, not just the patched field, as a reader that stops half
            // way could have changed what it read before the damage.
            EXPECT_EQ(Differences(shown, r), "");
        }
        for (const Bytes& value : row.used) {
            SCOPED_TRACE(row.key + " @" + std::to_string(row.offset) + " = " + hex(value) + " (used)");
            Records r = shown;
            const Outcome out = ImportBytes(patched(row.key, row.offset, value), r);
            EXPECT_TRUE(out.ok) << "failure " << out.Failure();
            // Looks for unsound values throughout the document, as a number taken wrongly may do
            // its harm in another field; the row's own check then covers the range of this one.
            EXPECT_EQ(Invalidities(r), "");
            // The first test guards against the empty function of rows that pass {} for the check,
            // as calling one throws.
            EXPECT_TRUE(!row.inRange || row.inRange(r));
        }
    }
    for (const Open& o : open) {
        if (!first.count(o.key)) continue;
        for (const Bytes& value : o.values) {
            SCOPED_TRACE(o.key + " @" + std::to_string(o.offset) + " = " + hex(value) + " (open: " + o.why + ")");
            Records r = shown;
            const Outcome out = ImportBytes(patched(o.key, o.offset, value), r);
            // A value that was read must leave a sound document, and one that was refused must
            // leave the old one unchanged. Both helpers return an empty text when nothing is
            // wrong, so one comparison covers the two cases.
            EXPECT_EQ(out.ok ? Invalidities(r) : Differences(shown, r), "");
        }
    }
}
