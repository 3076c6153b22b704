// Helpers for the session file tests: a byte builder that lays out chunks
// and sections by hand (so the reader is never checked against our own
// writer alone), field-by-field comparison of the document's records, and an
// Import that records what it reported or let through.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "AlertRecorder.h"
#include "ByteBuilder.h"
#include "crystallography/Crystal.h"
#include "framework-core/FileExceptions.h"
#include "records/PlotSettings.h"
#include "framework-core/Report.h"
#include "crystallography/ScatteringFactors.h"
#include "framework-core/TextConvert.h"
#include "records/WindowState.h"
#include "files/ZPSessionFile.h"

namespace session {

using bytes::Bytes;
using bytes::Out;

// A chunk: tag, stated length (the payload's size unless given), payload.
inline Bytes Chunk(std::string_view tag, const Bytes& payload, std::optional<std::uint32_t> length = {})
{
    // The optional is tested for presence, not for its value, so a stated length of 0 is written
    // as 0. The payload is written whole in any case, which lets a test announce more or fewer
    // bytes than follow.
    return Out().tag(tag).u32(length ? *length : static_cast<std::uint32_t>(payload.size())).raw(payload).b;
}

// A section: tag, length (everything after it, end tag included), the
// sub-chunks, the end tag "_" + first three characters.
inline Bytes Section(std::string_view tag, std::initializer_list<Bytes> parts)
{
    // The parts are joined first because the section's length has to be known before its content
    // is written.
    Bytes body;
    for (const Bytes& p : parts) body.insert(body.end(), p.begin(), p.end());
    const std::string end = "_" + std::string(tag.substr(0, 3));
    // The 4 is the end tag. An empty "PLT_" section gets length 4 and ends in "_PLT"; with one
    // chunk of 4 + 4 + 1 bytes inside, the length is 13.
    return Out().tag(tag).u32(static_cast<std::uint32_t>(body.size() + 4)).raw(body).tag(end).b;
}

// Builds the three chunks that open a session file. The parameters let a test pose as another
// program version, platform or file level; the defaults give a header the reader accepts.
inline Bytes Header(std::string_view version = "1.0.0", char platform = 'W', unsigned level = 1)
{
    Out o;
    // The length 39 is the 38 characters of the text plus the zero byte behind it. Changing the
    // text means changing this number.
    o.tag("VeVO").u32(39).text("Zephyrolancia for Windows Session File").u8(0);
    o.tag("PROG").u32(11);
    // The version fills exactly ten bytes: "1.0.0" is followed by five zeros, and anything past
    // ten characters is cut. With the platform letter this makes the 11 bytes announced above.
    for (std::size_t i = 0; i < 10; ++i) o.u8(i < version.size() ? static_cast<unsigned char>(version[i]) : 0);
    o.u8(static_cast<unsigned char>(platform));
    o.tag("FILE").u32(2).u16(level);
    return o.b;
}

// The length counts bytes, two for each UTF-16 unit, so "Doc" is announced as 6. No terminating
// zero is written.
inline Bytes Title(std::u16string_view title) { return Out().tag("TITL").u32(2 * title.size()).wide(title).b; }

// Header, title, the chunks given, "STOP".
inline Bytes Session(std::initializer_list<Bytes> chunks, std::u16string_view title = u"Doc")
{
    // Gives a complete file around the chunks under test. Tests that need another header or a
    // damaged end put the parts together with Cat() instead.
    Bytes out = Header();
    const Bytes t = Title(title);
    out.insert(out.end(), t.begin(), t.end());
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    // The closing tag stands alone, with neither length nor payload.
    const Bytes stop = Out().tag("STOP").b;
    out.insert(out.end(), stop.begin(), stop.end());
    return out;
}

// Joins the parts and adds nothing of its own, which makes it the tool for irregular files and
// payloads.
inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---------------------------------------------------------------- files

inline std::filesystem::path TestFolder()
{
    // The environment variable chooses the root; without it /tmp is used.
    const char* root = std::getenv("ZP_TEST_TMP");
    // Outside a running test this is null, and the folder gets the name "x.y" with the process
    // number. Inside a test, repeated calls give the same folder, while the process number keeps
    // test runs side by side from sharing files.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") / "session" /
                                (std::string(info ? info->test_suite_name() : "x") + "." + (info ? info->name() : "y") +
                                 "-" + std::to_string(::getpid()));
    // Does nothing when the folder already exists, so the function can be called as often as
    // needed.
    std::filesystem::create_directories(dir);
    return dir;
}

// Replaces any earlier file of that name. With the default name, each import in a test overwrites
// the bytes of the one before.
inline std::filesystem::path WriteFile(const Bytes& bytes, const std::string& name = "s.zpdf")
{
    const std::filesystem::path path = TestFolder() / name;
    // The stream is closed when the function returns, so the data is on its way to the file before
    // the caller opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline Bytes ReadFile(const std::filesystem::path& path)
{
    // Reads through stream buffer iterators, which take every byte as it is; formatted extraction
    // would skip white space. A file that cannot be opened gives an empty result.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The element table, so that atom types resolve as in the program.
inline void LoadElements()
{
    // A static local, so the table is loaded once per process and later calls just check the
    // remembered result. ZP_SOURCE_DIR has to be defined by the build.
    static const bool loaded = LoadScatteringFactors(Utf8ToUtf16(std::string(ZP_SOURCE_DIR) + "/resources/ASF.dat"));
    ASSERT_TRUE(loaded);
}

// The records a session is read into.
struct Records {
    CCrystal crystal;
    CPlotSettings settings{true};
    CWindowState window{true};
};

// What an Import did.
struct Outcome {
    // Import's return value. It stays false when Import throws, because the assignment is then
    // never completed.
    bool ok = false;
    // The codes of the alerts shown during the import, in their order. A successful import can
    // have some too, for example for a picture that could not be used.
    std::vector<std::uint32_t> reported;
    std::vector<std::u16string> advice;
    // Set when the import ended in a CQVException, empty otherwise.
    std::optional<std::uint32_t> thrown;
    std::u16string thrownAdvice;

    // The code of the failure, reported or thrown; 0 for none.
    std::uint32_t Failure() const
    {
        // A thrown error takes precedence. Otherwise alerts count as a failure only if Import
        // returned false: a picture alert in a file that was read gives 0. Of several alerts the
        // last one is taken, and a false return without any alert also gives 0.
        if (thrown) return *thrown;
        return ok || reported.empty() ? 0 : reported.back();
    }
};

// Runs one import on a file and turns every way it can end into an Outcome. The records are the
// caller's, so a test can check what a failed import left in them.
inline Outcome ImportPath(const std::filesystem::path& path, Records& r)
{
    Outcome out;
    // Has to exist before the import starts, since it collects the alerts raised while it is
    // alive.
    AlertRecorder alerts;
    CZPSessionFile file;
    EXPECT_TRUE(file.Open(Utf8ToUtf16(path.string()), CFile::modeRead | CFile::shareDenyWrite));
    // Catches the program's own exceptions alone. Any other type passes through, and gtest reports
    // it as a failure of the test.
    try {
        out.ok = file.Import(&r.crystal, &r.settings, &r.window, 0);
    } catch (const CQVException& e) {
        out.thrown = e.code;
        out.thrownAdvice = e.Advice();
    }
    // Copied after the try block, so that alerts raised before an exception are kept as well.
    out.reported = alerts.codes;
    out.advice = alerts.advice;
    return out;
}

// Goes through a real file, so opening it and reaching its end are part of what is tested.
inline Outcome ImportBytes(const Bytes& bytes, Records& r) { return ImportPath(WriteFile(bytes), r); }

// Writes the records with the session writer into a file and returns its bytes.
inline Bytes WriteSession(const CCrystal& c, const CPlotSettings& s, const CWindowState& w,
                          const std::string& name = "out.zpdf")
{
    // The default name differs from the one WriteFile() uses, so importing the returned bytes does
    // not overwrite the written file.
    const std::filesystem::path path = TestFolder() / name;
    CZPSessionFile file;
    EXPECT_TRUE(file.Open(Utf8ToUtf16(path.string()), CFile::modeCreate | CFile::modeWrite));
    EXPECT_TRUE(file.Export(&c, &s, &w, 0));
    // Closing comes before reading the file back; bytes still held by the open file could
    // otherwise be missing from the result.
    file.Close();
    return ReadFile(path);
}

// ---------------------------------------------------------------- comparison

// Collects the names of fields that differ.
class Diff {
public:
    // Needs nothing but operator==, so it serves numbers, strings, enumerations and whole vectors.
    // For a vector just the one name is noted, not the element.
    template <class T>
    void Field(const std::string& name, const T& a, const T& b)
    {
        if (!(a == b)) names_.push_back(name);
    }
    // Compares without tolerance: a value that is stored and read has to come back equal. NaN on
    // both sides counts as equal, NaN on one side as a difference.
    void Float(const std::string& name, float a, float b)
    {
        if (!(a == b) && !(std::isnan(a) && std::isnan(b))) names_.push_back(name);
    }
    // Both arrays share the size N, so arrays of different length do not compile. Each differing
    // element is named on its own, for example "G[4]".
    template <std::size_t N>
    void Floats(const std::string& name, const std::array<float, N>& a, const std::array<float, N>& b)
    {
        for (std::size_t i = 0; i < N; ++i) Float(name + "[" + std::to_string(i) + "]", a[i], b[i]);
    }
    // Compares the floating and the whole-number coordinates separately. A point whose floats were
    // set without updating the others is reported under ".x" or ".y" even if ".fx" and ".fy"
    // agree.
    void Point(const std::string& name, const QVGraphics::CQVPoint& a, const QVGraphics::CQVPoint& b)
    {
        Float(name + ".fx", a.fx, b.fx);
        Float(name + ".fy", a.fy, b.fy);
        Field(name + ".x", a.x, b.x);
        Field(name + ".y", a.y, b.y);
        Field(name + ".x2", a.x2, b.x2);
        Field(name + ".y2", a.y2, b.y2);
    }
    // By the value's type: floats equal when both are NaN, points and
    // arrays element by element.
    template <class T>
    void Value(const std::string& name, const T& a, const T& b)
    {
        // The choice is made at compile time, and the branches not taken are not instantiated.
        // That is what allows calls such as Floats() in here, which would not compile for most
        // types.
        if constexpr (std::is_same_v<T, float>) Float(name, a, b);
        else if constexpr (std::is_same_v<T, QVGraphics::CQVPoint>) Point(name, a, b);
        else if constexpr (std::is_same_v<T, QVGraphics::CQVRect>) {
            // Compares the four edges and leaves out the width.
            Field(name + ".left", a.left, b.left);
            Field(name + ".top", a.top, b.top);
            Field(name + ".right", a.right, b.right);
            Field(name + ".bottom", a.bottom, b.bottom);
        } else if constexpr (std::is_same_v<T, CPlotSettings::ExtraFloats>) Floats(name, a, b);
        else Field(name, a, b);
    }
    // Each name is followed by a space, and the text is empty when there was no difference. Tests
    // compare it with "" so that a failure prints the names.
    std::string Text() const
    {
        std::ostringstream s;
        for (const std::string& n : names_) s << n << ' ';
        return s.str();
    }
    bool Empty() const { return names_.empty(); }

private:
    // Holds the names in the order of the comparisons, which follows the order of the records.
    std::vector<std::string> names_;
};

// Compares two crystals field by field. For each list the sizes are compared first and then the
// elements both have, so a missing element gives a size difference instead of an access past the
// end.
inline void CompareCrystals(Diff& d, const CCrystal& a, const CCrystal& b)
{
    d.Field("status", a.status, b.status);
    d.Field("siteCount", a.sites.size(), b.sites.size());
    for (std::size_t i = 0; i < std::min(a.sites.size(), b.sites.size()); ++i) {
        const auto& s = a.sites[i];
        const auto& t = b.sites[i];
        const std::string p = "site" + std::to_string(i) + ".";
        for (int j = 0; j < 3; ++j) {
            // Atom types are compared by their code. They mean the same only if the element table
            // was loaded before both crystals were filled.
            d.Field(p + "type" + std::to_string(j), s.species[j].type.Code(), t.species[j].type.Code());
            d.Float(p + "occ" + std::to_string(j), s.species[j].occupancy, t.species[j].occupancy);
        }
        d.Field(p + "label", std::u16string(s.label.text), std::u16string(t.label.text));
        d.Field(p + "labelLength", s.label.length, t.label.length);
        d.Float(p + "x", s.x, t.x);
        d.Float(p + "y", s.y, t.y);
        d.Float(p + "z", s.z, t.z);
        d.Field(p + "adpType", s.displacementType, t.displacementType);
        d.Float(p + "B", s.B, t.B);
        // The names and value pairs are spelled out, so a swap between U and b terms, or between
        // 12 and 13, is reported under the exact name.
        for (auto [n, u, v] : {std::tuple{"U11", s.U11, t.U11},
                               {"U22", s.U22, t.U22},
                               {"U33", s.U33, t.U33},
                               {"U12", s.U12, t.U12},
                               {"U13", s.U13, t.U13},
                               {"U23", s.U23, t.U23},
                               {"b11", s.b11, t.b11},
                               {"b22", s.b22, t.b22},
                               {"b33", s.b33, t.b33},
                               {"b12", s.b12, t.b12},
                               {"b13", s.b13, t.b13},
                               {"b23", s.b23, t.b23}})
            d.Float(p + n, u, v);
        // These fields tie a site to its stretch of the position list, compared below.
        d.Field(p + "first", s.firstPosition, t.firstPosition);
        d.Field(p + "word", s.fileWord, t.fileWord);
        d.Field(p + "count", s.positionCount, t.positionCount);
        d.Field(p + "included", s.included, t.included);
    }
    d.Field("positionCount", a.positions.size(), b.positions.size());
    for (std::size_t i = 0; i < std::min(a.positions.size(), b.positions.size()); ++i) {
        d.Float("pos" + std::to_string(i) + ".x", a.positions[i].x, b.positions[i].x);
        d.Float("pos" + std::to_string(i) + ".y", a.positions[i].y, b.positions[i].y);
        d.Float("pos" + std::to_string(i) + ".z", a.positions[i].z, b.positions[i].z);
    }
    d.Field("reflexionCount", a.reflexions.size(), b.reflexions.size());
    for (std::size_t i = 0; i < std::min(a.reflexions.size(), b.reflexions.size()); ++i) {
        const auto& r = a.reflexions[i];
        const auto& s = b.reflexions[i];
        const std::string p = "ref" + std::to_string(i) + ".";
        // Status, indices and the selection are compared as integers or flags, the remaining
        // values as floats with the NaN rule.
        d.Field(p + "status", r.status, s.status);
        d.Field(p + "h", r.h, s.h);
        d.Field(p + "k", r.k, s.k);
        d.Field(p + "l", r.l, s.l);
        d.Float(p + "dStar", r.dStar, s.dStar);
        d.Float(p + "I", r.intensity, s.intensity);
        d.Float(p + "re", r.fReal, s.fReal);
        d.Float(p + "im", r.fImag, s.fImag);
        d.Float(p + "gx", r.gx, s.gx);
        d.Float(p + "gy", r.gy, s.gy);
        d.Float(p + "gz", r.gz, s.gz);
        d.Field(p + "selected", r.selected, s.selected);
    }
    d.Field("adpFlag", a.applyDisplacementFactors, b.applyDisplacementFactors);
    // The space group is compared by what it answers: table row, origin choice, lattice type and
    // operators.
    d.Field("group.inTable", a.spaceGroup.IsInTable(), b.spaceGroup.IsInTable());
    d.Field("group.row", a.spaceGroup.GetTableIndex(), b.spaceGroup.GetTableIndex());
    d.Field("group.origin", a.spaceGroup.GetOriginChoice(), b.spaceGroup.GetOriginChoice());
    d.Field("group.lattice", a.spaceGroup.GetLatticeType(), b.spaceGroup.GetLatticeType());
    // Operators are compared by their parsed codes, so two entries written differently but parsed
    // to the same code are equal. Their order still counts, since the codes are kept in a list.
    std::vector<std::uint32_t> ca, cb;
    for (const SymOpEntry& e : a.spaceGroup.GetOperators()) ca.push_back(ParseOperatorCode(e));
    for (const SymOpEntry& e : b.spaceGroup.GetOperators()) cb.push_back(ParseOperatorCode(e));
    d.Field("group.ops", ca, cb);
    d.Floats("originShift", a.originShift, b.originShift);
    for (auto [n, u, v] : {std::tuple{"a", a.a, b.a},
                           {"b", a.b, b.b},
                           {"c", a.c, b.c},
                           {"alpha", a.alpha, b.alpha},
                           {"beta", a.beta, b.beta},
                           {"gamma", a.gamma, b.gamma},
                           {"a*", a.aStar, b.aStar},
                           {"b*", a.bStar, b.bStar},
                           {"c*", a.cStar, b.cStar},
                           {"alpha*", a.alphaStar, b.alphaStar},
                           {"beta*", a.betaStar, b.betaStar},
                           {"gamma*", a.gammaStar, b.gammaStar},
                           {"volume", a.volume, b.volume},
                           {"density", a.density, b.density},
                           {"Imax", a.maxIntensity, b.maxIntensity}})
        d.Float(n, u, v);
    d.Field("strongest", a.strongestReflexion, b.strongestReflexion);
    d.Floats("view", a.viewDirection, b.viewDirection);
    d.Floats("G", a.G, b.G);
    d.Floats("G*", a.GStar, b.GStar);
    d.Floats("U", a.U, b.U);
    d.Floats("UG*", a.UGStar, b.UGStar);
    d.Floats("rotation", a.rotationAngles, b.rotationAngles);
    d.Field("layer", a.layer, b.layer);
    // Marks are compared by the reflexion numbers they hold. An end that is not set is -1 and has
    // to match as well.
    d.Field("vectorMarks", a.vectorMarks.size(), b.vectorMarks.size());
    for (std::size_t i = 0; i < std::min(a.vectorMarks.size(), b.vectorMarks.size()); ++i) {
        d.Field("vec" + std::to_string(i) + ".1", a.vectorMarks[i].first, b.vectorMarks[i].first);
        d.Field("vec" + std::to_string(i) + ".2", a.vectorMarks[i].second, b.vectorMarks[i].second);
    }
    d.Field("angleMarks", a.angleMarks.size(), b.angleMarks.size());
    for (std::size_t i = 0; i < std::min(a.angleMarks.size(), b.angleMarks.size()); ++i) {
        d.Field("ang" + std::to_string(i) + ".1", a.angleMarks[i].first, b.angleMarks[i].first);
        d.Field("ang" + std::to_string(i) + ".2", a.angleMarks[i].second, b.angleMarks[i].second);
        d.Field("ang" + std::to_string(i) + ".3", a.angleMarks[i].third, b.angleMarks[i].third);
    }
}

// Compares the tools place by place, so the same tools in another order count as different. Each
// entry is dereferenced, and neither list may contain a null pointer.
inline void CompareTools(Diff& d, const CPlotSettings& a, const CPlotSettings& b)
{
    d.Field("toolCount", a.tools.size(), b.tools.size());
    for (std::size_t i = 0; i < std::min(a.tools.size(), b.tools.size()); ++i) {
        const CToolFlatRec& s = *a.tools[i];
        const CToolFlatRec& t = *b.tools[i];
        const std::string p = "tool" + std::to_string(i) + ".";
        d.Field(p + "kind", s.Kind(), t.Kind());
        // Different kinds are different classes. The casts below would be wrong for one of the
        // two, so the kind alone is reported.
        if (s.Kind() != t.Kind()) continue;
        d.Point(p + "position", s.position, t.position);
        d.Field(p + "color", s.color, t.color);
        d.Float(p + "bearing", s.bearing, t.bearing);
        d.Field(p + "visible", s.visible, t.visible);
        d.Field(p + "locked", s.locked, t.locked);
        // Has a case for each kind and no default, so a compiler that checks switches over
        // enumerations can point here when a kind is added.
        switch (s.Kind()) {
        case ToolKind::Grid: {
            const auto& g = static_cast<const CGridFlatRec&>(s);
            const auto& h = static_cast<const CGridFlatRec&>(t);
            d.Float(p + "beta", g.beta, h.beta);
            d.Float(p + "lengthX", g.lengthX, h.lengthX);
            d.Float(p + "lengthY", g.lengthY, h.lengthY);
            d.Field(p + "divX", g.numDivisionsX, h.numDivisionsX);
            d.Field(p + "divY", g.numDivisionsY, h.numDivisionsY);
            break;
        }
        case ToolKind::Protractor: {
            const auto& g = static_cast<const CProtractorFlatRec&>(s);
            const auto& h = static_cast<const CProtractorFlatRec&>(t);
            d.Float(p + "lengthLeft", g.lengthLeft, h.lengthLeft);
            d.Float(p + "lengthRight", g.lengthRight, h.lengthRight);
            d.Float(p + "angle", g.angle, h.angle);
            break;
        }
        case ToolKind::Ruler: {
            const auto& g = static_cast<const CRulerFlatRec&>(s);
            const auto& h = static_cast<const CRulerFlatRec&>(t);
            d.Float(p + "length", g.length, h.length);
            d.Field(p + "divisions", g.numDivisions, h.numDivisions);
            d.Field(p + "units", g.units, h.units);
            d.Field(p + "display", g.display, h.display);
            break;
        }
        // Crosshairs have no fields beyond the common ones compared above.
        case ToolKind::Crosshairs: break;
        }
    }
}

// Every field of the settings' tables, the poles, tools and picture.
inline void ComparePlotSettings(Diff& d, const CPlotSettings& a, const CPlotSettings& b)
{
// The table is expanded into one comparison per row, so a setting added there is covered without a
// change here. The rows' other columns are accepted and ignored.
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check) d.Value(#member, a.member, b.member);
#define ZP_PLOT_CARRIED(Type, member, factory, tag, chunk) d.Value(#member, a.member, b.member);
#include "records/PlotSettings.inc"
    d.Field("poles", a.poles, b.poles);
    CompareTools(d, a, b);
    // The picture's fields are listed by hand, unlike the table rows. A field added to that record
    // is not compared until it gets a line here.
    const CBackgroundPictureFlatRec& p = a.picture;
    const CBackgroundPictureFlatRec& q = b.picture;
    d.Field("picture.show", p.show, q.show);
    d.Field("picture.invert", p.invert, q.invert);
    d.Field("picture.autoScale", p.autoScale, q.autoScale);
    d.Point("picture.offset", p.offset, q.offset);
    d.Float("picture.scale", p.scale, q.scale);
    d.Float("picture.opacity", p.opacity, q.opacity);
    d.Float("picture.angle", p.angle, q.angle);
    d.Field("picture.backColor", p.backColor, q.backColor);
    d.Field("picture.path", p.path, q.path);
    d.Field("picture.image", p.image, q.image);
}

inline void CompareWindows(Diff& d, const CWindowState& a, const CWindowState& b)
{
    // Compared on its own; the remaining window fields come from the table.
    d.Field("title", a.title, b.title);
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory, group, section, tag, chunk, check)                          \
    d.Value(#member, a.member, b.member);
#define ZP_WINDOW_STORE_SETTING(Type, member, PrefName, factory, section, tag, chunk)                                  \
    d.Value(#member, a.member, b.member);
#include "records/WindowState.inc"
}

// Empty when the records are equal in every field the comparison knows.
inline std::string Differences(const Records& a, const Records& b)
{
    Diff d;
    // One Diff collects all three parts, so a single failure message names every difference in the
    // document.
    CompareCrystals(d, a.crystal, b.crystal);
    ComparePlotSettings(d, a.settings, b.settings);
    CompareWindows(d, a.window, b.window);
    return d.Text();
}

// ---------------------------------------------------------------- documents

// Encoded picture bytes: a PNG signature and header of the given size, and
// a little of what would follow (the reader hands them on unchanged).
inline Bytes FakePng(std::uint32_t width, std::uint32_t height)
{
    // The result is 45 bytes long: 8 for the signature, 25 for the header chunk and 12 for the end
    // chunk. There is no chunk with pixels, so it suits tests that pass the bytes on or use a
    // decoder of their own.
    Out o;
    o.u8(0x89).text("PNG\r\n").u8(0x1A).u8('\n');
    // The 13 is the header chunk's data: two sizes of four bytes and five single bytes.
    o.u32(13).tag("IHDR").u32(width).u32(height).u8(8).u8(6).u8(0).u8(0).u8(0).u32(0x12345678);
    o.u32(0).tag("IEND").u32(0xAE426082);
    return o.b;
}

// A document with a value other than the default in every field the
// session stores.
inline Records FilledRecords()
{
    Records r;
    CCrystal& c = r.crystal;
    // The group is parsed first, by the program's own parser, so its operators are consistent with
    // each other.
    EXPECT_TRUE(c.spaceGroup.Parse(u"P 1 21/c 1", 0, 0, 5, 6, 7));
    c.status = 0;
    c.originShift = {0.125f, 0.25f, 0.375f};
    c.a = 5.5f, c.b = 6.25f, c.c = 7.125f, c.alpha = 90, c.beta = 101.5f, c.gamma = 90;
    // Filled in independently of the cell: a* would come to about 0.186 if worked out from it, not
    // 0.19. Since the round trip expects 0.19 back, a reader that recalculated these values would
    // be noticed.
    c.aStar = 0.19f, c.bStar = 0.16f, c.cStar = 0.14f, c.alphaStar = 90, c.betaStar = 78.5f, c.gammaStar = 90;
    c.volume = 240.5f, c.density = 3120.25f;
    c.applyDisplacementFactors = true;
    c.sites = AllocSites(2);
    for (int i = 0; i < 2; ++i) {
        CCrystal::SiteRec& s = c.sites[i];
        s.species[0].type = CAtomType(i == 0 ? u"Fe" : u"O");
        s.species[0].occupancy = 0.5f;
        s.species[1].type = CAtomType(u"Mn");
        s.species[1].occupancy = 0.25f;
        s.species[2].type = CAtomType(u"Ni");
        s.species[2].occupancy = 0.125f;
        SetSiteLabel(s.label, i == 0 ? u"M1" : u"Ox2a");
        // The second site's x is 1.1. It has to come back as it is, not reduced to the range 0 to
        // 1.
        s.x = 0.1f + i, s.y = 0.2f, s.z = 0.3f;
        // The sites own positions 0 to 3 and 4 to 7. Together with the count of 4 this covers
        // exactly the eight positions allocated below; changing one of these numbers requires the
        // others to follow.
        s.firstPosition = 4 * i;
        s.fileWord = 17 + i;
        s.positionCount = 4;
        s.included = i == 0;
    }
    // The two sites have different displacement types, so the file has to carry B alone for one
    // and the six b terms for the other.
    c.sites[0].displacementType = 1;
    c.sites[0].B = 0.85f;
    c.sites[0].U11 = c.sites[0].U22 = c.sites[0].U33 = 0; // not stored for an isotropic site
    c.sites[1].displacementType = 3;
    c.sites[1].B = 0.5f;
    c.sites[1].b11 = 0.01f, c.sites[1].b22 = 0.02f, c.sites[1].b33 = 0.03f;
    c.sites[1].b23 = 0.004f, c.sites[1].b13 = 0.005f, c.sites[1].b12 = 0.006f;
    c.positions = AllocPositions(8);
    for (int i = 0; i < 8; ++i) c.positions[i] = {0.1f * i, 0.5f - 0.05f * i, 0.25f};
    for (int i = 0; i < 10; ++i) {
        CCrystal::ReflexionRec x;
        // Runs through 1 to 5 twice, the whole range that Invalidities() accepts.
        x.status = 1 + i % 5;
        // The indices cover both signs: h goes from -4 to 5 and l down to -9.
        x.h = i - 4, x.k = 2 * i, x.l = -i;
        x.dStar = 0.1f * i, x.intensity = 3.5f * i, x.fReal = 1.5f - i, x.fImag = 0.25f * i;
        x.gx = 0.5f * i, x.gy = -0.5f * i, x.gz = 0.125f;
        x.selected = i % 3 == 0;
        c.reflexions.push_back(x);
    }
    // Index and maximum belong together: reflexion 9 is the last one and has intensity 3.5 * 9 =
    // 31.5.
    c.strongestReflexion = 9;
    c.maxIntensity = 31.5f;
    c.viewDirection = {1, 1, 0};
    c.layer = 2;
    for (int i = 0; i < 9; ++i) {
        // The four matrices start at 1, 2, 3 and 4, so two of them exchanged on the way differ in
        // every element.
        c.G[i] = 1.0f + i;
        c.GStar[i] = 2.0f + i;
        c.U[i] = 3.0f + i;
        c.UGStar[i] = 4.0f + i;
    }
    c.rotationAngles = {10, 20, 30};
    // The numbers refer to the ten reflexions above, 0 to 9. The -1 entries cover marks that are
    // not finished yet.
    c.vectorMarks = {{1, 2}, {3, -1}};
    c.angleMarks = {{4, 5, 6}, {7, -1, -1}};

    CPlotSettings& p = r.settings;
    // From here on each setting gets a value unlike its factory one, and one the reader accepts. A
    // refused value would be replaced on reading and break the round trip.
    p.mode = QVTypes::DiffractionMode::LaueBackPlate;
    p.radiation = QVTypes::RadiationType::XRays;
    p.showHKL = true;
    p.showLatticeAbsences = true;
    p.showSpacegroupAbsences = true;
    p.showOtherAbsences = true;
    p.labelForbidden = true;
    p.showDMin = false;
    p.reflexionColor = QVTypes::ReflexionColorType::Intensity;
    p.peakProfile = QVTypes::PeakProfileType::PseudoVoigt;
    p.labelFontName = u"Courier New";
    // A whole number, because the file keeps no fraction: 11.5 would come back as 12.
    p.labelFontSize = 11.0f;
    p.outlineLabels = false;
    p.spotColor = QVGraphics::CColor(0xFF112233u);
    p.selectionColor = QVGraphics::CColor(0xFF445566u);
    p.labelColor = QVGraphics::CColor(0xFF778899u);
    p.labelOutlineColor = QVGraphics::CColor(0xFFAABBCCu);
    // Stays below the limit for spot widths; 0.2001 is already refused.
    p.spotWidth = 0.05f;
    p.electronConvergence = 0.5f;
    p.scale = 800.0f;
    p.saturation = 50.0f;
    p.tiltStep = 0.5f;
    p.plotOffset = QVGraphics::CQVPoint(12.5f, -7.25f);
    p.lambdaElectron = 0.025f;
    p.lambdaXRay = 0.7107f;
    // The lower end of the band has to be below the upper one, as a reversed band is refused.
    p.lambdaLaueMin = 0.3f;
    p.lambdaLaueMax = 2.5f;
    p.lauePolarized = true;
    p.dMin = 0.8f;
    p.restrictNumRefs = false;
    p.maxNumRefs = 5000;
    p.crystalThickness = 250.0f;
    p.intyLabelThreshold = 0.1f;
    p.exportSortType = QVTypes::ReflexionSortType::IntensityDescending;
    p.gamma = 1.8f;
    p.poles.clear();
    // Each display flag is off in a different pole, 1, 2 and 3, and pole 0 has all three on. Flags
    // mixed up by the reader or writer would therefore show.
    for (int i = 0; i < 4; ++i) {
        CPlotSettings::StereoPole pole;
        pole.h = i - 1, pole.k = 2 - i, pole.l = i;
        pole.isDirection = i % 2 == 1;
        pole.showPole = i != 1;
        pole.showTrace = i != 2;
        pole.showLabel = i != 3;
        // Gives each pole its own opaque colour: 0xFF010203, then 0xFF020406, 0xFF030609 and
        // 0xFF04080C.
        pole.color = 0xFF000000u | (0x10203u * (i + 1));
        p.poles.push_back(pole);
    }
    p.tools.clear();
    // The base class itself serves as the crosshairs record, as that tool has no fields of its
    // own.
    auto xh = std::make_unique<CToolFlatRec>();
    xh->visible = true;
    // The tools' colours have top bytes other than 0xFF, so a reader or writer that dropped that
    // byte would be caught.
    xh->color = 0x80FF8040u;
    auto grid = std::make_unique<CGridFlatRec>();
    grid->visible = true;
    grid->position = QVGraphics::CQVPoint(-30.5f, 40.25f);
    grid->color = 0x66123456u;
    grid->bearing = 15;
    grid->beta = 75;
    grid->lengthX = 120, grid->lengthY = 140;
    grid->numDivisionsX = 6, grid->numDivisionsY = 3;
    auto protractor = std::make_unique<CProtractorFlatRec>();
    protractor->visible = true;
    protractor->locked = true;
    protractor->position = QVGraphics::CQVPoint(5.5f, 6.5f);
    protractor->color = 0x99ABCDEFu;
    // Stored as arm directions: the left arm at 360 - 30 = 330, the right one at 60 - 30 = 30.
    protractor->bearing = 30;
    protractor->angle = 60;
    protractor->lengthLeft = 150, protractor->lengthRight = 170;
    auto ruler = std::make_unique<CRulerFlatRec>();
    ruler->visible = true;
    ruler->locked = true;
    ruler->position = QVGraphics::CQVPoint(-1.5f, 2.5f);
    ruler->color = 0xCC010203u;
    ruler->bearing = 200;
    ruler->length = 333;
    ruler->numDivisions = 8;
    ruler->units = QVTypes::RulerUnits::Inches;
    ruler->display = QVTypes::RulerDisplay::DivisionLength;
    // In the order the plot section's reset builds them: the reader updates
    // the tools in place, so the list's order does not travel.
    p.tools.push_back(std::move(grid));
    p.tools.push_back(std::move(protractor));
    p.tools.push_back(std::move(ruler));
    p.tools.push_back(std::move(xh));
    CBackgroundPictureFlatRec& pic = p.picture;
    pic.show = false;
    pic.invert = true;
    pic.autoScale = false;
    pic.offset = QVGraphics::CQVPoint(3.5f, -4.5f);
    pic.scale = 2.5f;
    pic.opacity = 0.75f;
    // Written as 360 - 90 = 270 and turned back on reading.
    pic.angle = 90.0f;
    pic.backColor = QVGraphics::CColor(0xFF203040u);
    // Needs the PNG signature, since the writer leaves out picture bytes without it.
    pic.image = FakePng(3, 2);

    CWindowState& w = r.window;
    // The accented letter lies outside ASCII, so a title squeezed through a narrow encoding would
    // not come back.
    w.title = u"Filled \u00e9 document";
    w.frame.SetRECT(QVGraphics::Edges{10, 20, 810, 620});
    // This tool has a code in the file's table. One without a code is written as 0 and would be
    // lost.
    w.tool = 0x64697374u; // 'dist'
    w.toolbarShown = true;
    w.stereoShown = false;
    w.showStereonet = false;
    w.showSouthProjections = false;
    w.labelSouthProjections = false;
    w.plotVectors = false;
    w.plotTraces = true;
    w.stereoWidth = 280;
    // Three different colours, so axes exchanged on the way are noticed.
    w.xAxisColor = QVGraphics::CColor(0xFF010101u);
    w.yAxisColor = QVGraphics::CColor(0xFF020202u);
    w.zAxisColor = QVGraphics::CColor(0xFF030303u);
    return r;
}

// What a document read from any file must satisfy; empty when it does.
inline std::string Invalidities(const Records& r)
{
    // Collects a short remark for each broken rule and goes on, so one call shows everything that
    // is wrong.
    std::string out;
    const CCrystal& c = r.crystal;
    for (const auto& s : c.sites) {
        if (s.positionCount < 0) out += "negative count; ";
        // The sum is formed in 64 bits: a start of 2147483647 with a count of 1 would overflow 32
        // bits and could seem to lie inside the list. Sites without positions are not checked,
        // whatever their start.
        if (s.positionCount > 0 &&
            (s.firstPosition < 0 || std::int64_t(s.firstPosition) + s.positionCount > c.PositionCount()))
            out += "site range; ";
        // A type this program does not know is kept, with no tensor.
        if (s.displacementType < 0 || (s.displacementType > 3 && (s.U11 != 0 || s.U22 != 0 || s.U33 != 0 ||
                                                                  s.U12 != 0 || s.U13 != 0 || s.U23 != 0)))
            out += "ADP type; ";
        for (float v : {s.x, s.y, s.z, s.B, s.b11, s.b22, s.b33, s.b12, s.b13, s.b23})
            if (!std::isfinite(v)) out += "site value; ";
    }
    for (const auto& x : c.reflexions) {
        if (x.status < 1 || x.status > 5) out += "status; ";
        for (float v : {x.dStar, x.intensity, x.fReal, x.fImag, x.gx, x.gy, x.gz})
            if (!std::isfinite(v)) out += "reflexion value; ";
    }
    const auto n = c.ReflexionCount();
    // Accepts -1 for "none" and 0 to n - 1. With an empty list nothing but -1 passes.
    auto index = [n](std::int32_t i) { return i == -1 || (i >= 0 && i < n); };
    // With no reflexions an index of 0 is accepted as well, although it points at nothing.
    if (!index(c.strongestReflexion) && !(n == 0 && c.strongestReflexion == 0)) out += "Imax index; ";
    for (const auto& m : c.vectorMarks)
        if (!index(m.first) || !index(m.second)) out += "distance mark; ";
    for (const auto& m : c.angleMarks)
        if (!index(m.first) || !index(m.second) || !index(m.third)) out += "angle mark; ";
    if (c.layer < 0 || c.layer > 3) out += "layer; ";
    for (float v : {c.a, c.b, c.c, c.alpha, c.beta, c.gamma, c.volume, c.density, c.maxIntensity})
        if (!std::isfinite(v)) out += "cell value; ";
    if (c.spaceGroup.GetOperators().size() > 48) out += "operators; ";
    const CPlotSettings& p = r.settings;
    // Inclusive at both ends. The conversion to int lets it take enumerations and plain numbers
    // alike.
    auto in = [](auto v, int low, int high) { return int(v) >= low && int(v) <= high; };
    // NaN and infinity both fail the first test, so a positive result means a number that can be
    // used for division or scaling.
    auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
    if (!in(p.mode, 1, 7) || !in(p.radiation, 1, 3) || !in(p.reflexionColor, 0, 3) || !in(p.peakProfile, 1, 3) ||
        !in(p.exportSortType, 1, 4))
        out += "plot enumeration; ";
    for (float v : {p.dMin, p.scale, p.lambdaXRay, p.lambdaElectron, p.lambdaLaueMin, p.lambdaLaueMax, p.gamma,
                    p.spotWidth, p.saturation, p.crystalThickness, p.labelFontSize})
        if (!positive(v)) out += "plot value; ";
    if (p.maxNumRefs < 1) out += "reflexion cap; ";
    // The range is written as a negated "inside" test. NaN makes both comparisons false and is
    // reported, which a test for "below 0 or above 1" would miss.
    if (!positive(p.picture.scale) || !(p.picture.opacity >= 0.0f && p.picture.opacity <= 1.0f)) out += "picture; ";
    for (const auto& tool : r.settings.tools) {
        // Empty entries are passed over, not reported.
        if (!tool) continue;
        if (tool->Kind() == ToolKind::Ruler) {
            // The cast is valid because the kind has just been checked; the same holds for the
            // protractor and the grid below.
            const auto& t = static_cast<const CRulerFlatRec&>(*tool);
            if (t.numDivisions < 1 || !positive(t.length) || !in(t.units, 1, 5) || !in(t.display, 1, 2))
                out += "ruler; ";
        }
        if (tool->Kind() == ToolKind::Protractor) {
            const auto& t = static_cast<const CProtractorFlatRec&>(*tool);
            // The upper limit of 180 matches the reader, which cuts a larger opening to that
            // angle.
            if (!positive(t.lengthLeft) || !positive(t.lengthRight) || !(t.angle >= 0.0f && t.angle <= 180.0f))
                out += "protractor; ";
        }
        // The range is half open: 0 is valid and 360 is not, so a full turn has to be stored as 0.
        if (!std::isfinite(tool->bearing) || tool->bearing < 0 || tool->bearing >= 360) out += "bearing; ";
        if (tool->Kind() == ToolKind::Grid) {
            const auto& g = static_cast<const CGridFlatRec&>(*tool);
            if (g.numDivisionsX < 1 || g.numDivisionsY < 1) out += "grid divisions; ";
            // Negated comparisons again, so NaN counts as not positive; infinity needs the
            // separate tests.
            if (!(g.lengthX > 0) || !(g.lengthY > 0) || !std::isfinite(g.lengthX) || !std::isfinite(g.lengthY))
                out += "grid lengths; ";
            if (!std::isfinite(g.beta)) out += "grid beta; ";
        }
    }
    return out;
}

} // namespace session
