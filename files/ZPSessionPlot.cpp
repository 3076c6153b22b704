// The session's plot settings "PLT_" and the stereogram sections: the pane's
// settings "STG_" and the pole list "STD_".
#include "files/ZPSessionFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

#include "framework-core/FileExceptions.h"
#include "records/PlotSettings.h"
#include "records/SettingCheck.h"
#include "records/WindowState.h"

namespace {

// Carries the plot settings, the stereogram pane's settings and the pole list between the records
// and a session's tagged chunks. Writers frame their chunks with BeginSection and EndSection;
// readers let WalkSection split the section and store each payload. The plot chunks come from one
// table, expanded once with writers and once with readers, which keeps both directions in step.
// The plot section resets the settings, poles included, so it has to be read before the pole
// section.
constexpr std::uint32_t T(const char (&t)[5]) { return CZPSessionFile::Tag(t); }

// Each pole takes at least "hkl " with its 12 bytes.
constexpr std::uint64_t kPoleBytes = 20;

// A table row's tag: four characters, or none ("").
template <std::size_t N>
constexpr bool Names(std::uint32_t tag, const char (&text)[N])
{
    // T takes exactly five chars, terminator included, so T("") would not compile; the constant
    // test drops that branch for an untagged row, which then matches no tag.
    if constexpr (N == 5) return tag == T(text);
    else return false;
}

// Stores the value when the test accepts it; otherwise the field keeps the
// preference default the section started from.
template <class V, class F>
void Accept(V& field, V value, F&& valid)
{
    if (valid(value)) field = value;
}

} // namespace

// ---------------------------------------------------------------- plot settings "PLT_"

// The chunks are the rows of the plot settings' table, in its order; each
// chunk form of the table has its writer and its reader here.
void CZPSessionFile::WritePlotSection()
{
    const CPlotSettings& p = *outSettings_;
    const std::uint64_t section = BeginSection(T("PLT_"));
    const auto putNone = [](const auto&, const auto&) {};
    const auto putBool = [this](const auto& tag, bool v) { WriteBoolChunk(T(tag), v); };
    const auto putEnum16 = [this](const auto& tag, auto v) {
        WriteU16Chunk(T(tag), static_cast<std::uint16_t>(std::int32_t(v)));
    };
    const auto putFloat = [this](const auto& tag, float v) { WriteFloatChunk(T(tag), v); };
    const auto putScale = putFloat;
    const auto putColor16 = [this](const auto& tag, QVGraphics::CColor c) { WriteColor16Chunk(T(tag), c); };
    const auto putScreenPoint = [this](const auto& tag, const QVGraphics::CQVPoint& v) {
        WriteScreenPointChunk(T(tag), v);
    };
    const auto putFontName = [this](const auto& tag, const std::u16string& face) {
        // The length is in bytes, two for each UTF-16 unit: a face of 5 units gives 10. An empty
        // face gives 0, which the reader ignores.
        WriteChunkHeader(T(tag), 2ull * face.size());
        WriteWideChars(face);
    };
    // Whole points.
    const auto putFontSize = [this](const auto& tag, float points) {
        // Clamping comes before the rounding so that the cast to 16 bits cannot wrap: 70000 is
        // stored as 65535 and -3 as 0. std::clamp would let a NaN through, hence the separate
        // test.
        const float size = std::isfinite(points) ? std::clamp(points, 0.0f, 65535.0f) : 0.0f;
        WriteU16Chunk(T(tag), static_cast<std::uint16_t>(QVGraphics::RoundToInt(size)));
    };
    const auto putLaueRange = [this, &p](const auto& tag, float) {
        WriteChunkHeader(T(tag), 8);
        WriteFloat(p.lambdaLaueMin);
        WriteFloat(p.lambdaLaueMax);
    };
    // One flag byte and a 32-bit cap make 5 bytes. The cap is written even while the restriction
    // is off, so it survives a save.
    const auto putReflexionLimit = [this, &p](const auto& tag, bool) {
        WriteChunkHeader(T(tag), 5);
        WriteBool(p.restrictNumRefs);
        Write32(p.maxNumRefs);
    };
// The chunk form named in a row is pasted onto put, so a Float row calls putFloat with its tag and
// member. A new form in the table needs a put lambda here and a get lambda in ReadPlotSection.
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag_, chunk, check) put##chunk(tag_, p.member);
#define ZP_PLOT_CARRIED(Type, member, factory, tag_, chunk) put##chunk(tag_, p.member);
#define ZP_PLOT_CHUNK(path, tag_, chunk, check) put##chunk(tag_, p.path);
#include "records/PlotSettings.inc"
    EndSection(T("PLT_"), section);
}

// A chunk missing from the section leaves the preference in place. The get lambdas share one
// parameter list (field, check, payload length) because the table's rows call them all alike.
void CZPSessionFile::ReadPlotSection()
{
    CPlotSettings& p = *settings_;
    // Tools, picture and poles start again from the preferences too; the
    // sections that follow restore them.
    p.Reset();
    // A value the row's check refuses leaves the field at the preference.
    const auto getNone = [](auto&, auto, std::uint32_t) {};
    const auto getBool = [this](bool& field, auto, std::uint32_t) { field = GetBool(); };
    const auto getEnum16 = [this](auto& field, auto check, std::uint32_t) {
        using E = std::remove_reference_t<decltype(field)>;
        const E code = E(std::int32_t(Get16()));
        if (check(code)) field = code;
    };
    const auto getFloat = [this](float& field, auto check, std::uint32_t) { Accept(field, GetFloat(), check); };
    const auto getScale = [this](float& field, auto check, std::uint32_t) {
        const float v = GetFloat();
        // A value the check passes but that lies beyond the limits is moved to the nearer one
        // instead of being dropped.
        if (check(v)) field = std::clamp(v, CPlotSettings::kMinScale, CPlotSettings::kMaxScale);
    };
    const auto getColor16 = [this](QVGraphics::CColor& field, auto, std::uint32_t) { field = GetColor16(); };
    const auto getScreenPoint = [this](QVGraphics::CQVPoint& field, auto, std::uint32_t) { GetScreenPoint(field); };
    const auto getFontName = [this](std::u16string& field, auto, std::uint32_t length) {
        if (length == 0) return;
        std::u16string face = ReadWideChars(length / 2);
        const FontResolver& resolve = GetFontResolver();
        if (!writtenOnWindows && resolve) face = resolve(face);
        field = std::move(face);
    };
    const auto getFontSize = [this](float& field, auto check, std::uint32_t) {
        const float points = Get16();
        if (check(points)) field = points;
    };
    const auto getLaueRange = [this, &p](float&, auto check, std::uint32_t) {
        const float low = GetFloat();
        const float high = GetFloat();
        // The bounds are taken as a pair or not at all: 2.5 followed by 0.5 is in the wrong order,
        // so both keep their preferences. Equal bounds pass.
        if (check(low) && check(high) && low <= high) {
            p.lambdaLaueMin = low;
            p.lambdaLaueMax = high;
        }
    };
    const auto getReflexionLimit = [this, &p](bool& field, auto, std::uint32_t) {
        field = GetBool();
        const std::uint32_t cap = Get32();
        if (SettingCheck::ReflexionCap(cap)) p.maxNumRefs = cap;
    };
    WalkSection(EndTag(T("PLT_")), [&](std::uint32_t tag, std::uint32_t length) {
        if (tag == T("*ABS")) { // the single absence flag of older sessions
            p.showLatticeAbsences = p.showSpacegroupAbsences = p.showOtherAbsences = GetBool();
            return;
        }
// Each row becomes a test that returns on a match, so the first row naming the tag wins.
// WalkSection steps over the payload of a tag no row names.
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag_, chunk, check)                                    \
    if (Names(tag, tag_)) return get##chunk(p.member, SettingCheck::check, length);
#define ZP_PLOT_CARRIED(Type, member, factory, tag_, chunk)                                                            \
    if (Names(tag, tag_)) return get##chunk(p.member, SettingCheck::Any, length);
#define ZP_PLOT_CHUNK(path, tag_, chunk, check)                                                                        \
    if (Names(tag, tag_)) return get##chunk(p.path, SettingCheck::check, length);
#include "records/PlotSettings.inc"
    });
}

// ---------------------------------------------------------------- stereogram settings "STG_"

void CZPSessionFile::WriteStereogramSection()
{
    const std::uint64_t section = BeginSection(T("STG_"));
    WriteWindowChunks(T("STG_"));
    EndSection(T("STG_"), section);
}

void CZPSessionFile::ReadStereogramSection()
{
    // The result is ignored: a tag the window table does not name is simply skipped.
    WalkSection(EndTag(T("STG_")), [&](std::uint32_t tag, std::uint32_t) { ReadWindowChunk(T("STG_"), tag); });
}

// ---------------------------------------------------------------- stereogram poles "STD_"

void CZPSessionFile::WritePoleSection()
{
    const std::vector<CPlotSettings::StereoPole>& poles = outSettings_->poles;
    const std::uint64_t section = BeginSection(T("STD_"));
    WriteChunkHeader(T("nPOL"), 4);
    // The count goes first because the reader refuses a pole beyond the count it has seen, and
    // that starts at 0.
    Write32(static_cast<std::uint32_t>(poles.size()));
    for (const CPlotSettings::StereoPole& pole : poles) {
        WriteChunkHeader(T("hkl "), 12);
        // Negative indices go out as two's complement: -1 becomes 0xFFFFFFFF, and the reader's
        // cast brings -1 back.
        Write32(static_cast<std::uint32_t>(pole.h));
        Write32(static_cast<std::uint32_t>(pole.k));
        Write32(static_cast<std::uint32_t>(pole.l));
        for (auto [tag, v] : {std::pair{T("Vec?"), pole.isDirection},
                              {T("*Pol"), pole.showPole},
                              {T("*Trc"), pole.showTrace},
                              {T("*Lbl"), pole.showLabel}})
            WriteBoolChunk(tag, v);
        WriteColor16Chunk(T("pCol"), QVGraphics::CColor(pole.color));
    }
    EndSection(T("STD_"), section);
}

void CZPSessionFile::ReadPoleSection()
{
    std::vector<CPlotSettings::StereoPole>& poles = settings_->poles;
    // Taken before the walk, because inside the handler limit_ is the end of the sub-chunk, not of
    // the section.
    const std::uint64_t sectionEnd = limit_;
    std::uint64_t expected = 0;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t current = kNone; // the pole the attributes apply to
    WalkSection(EndTag(T("STD_")), [&](std::uint32_t tag, std::uint32_t) {
        switch (tag) {
        case T("nPOL"): {
            expected = Get32();
            // Poles present until now, such as those from the preferences, go only when a count
            // arrives; a second count starts the list afresh.
            poles.clear();
            current = kNone;
            // The count is the file's word: room only for what the section can hold.
            const std::uint64_t pos = GetPosition();
            // A count of 4294967295 with 2000 bytes left reserves room for 2000 / 20 = 100 poles.
            // Get32 stayed within the chunk, so pos cannot lie beyond sectionEnd.
            poles.reserve(static_cast<std::size_t>(std::min(expected, (sectionEnd - pos) / kPoleBytes)));
            break;
        }
        case T("hkl "): {
            // More poles than announced is an error, as is a pole before any count; fewer are
            // accepted.
            if (poles.size() >= expected) QVThrow<CQVXFileNumPolesErr>(2, 0, __LINE__);
            Need(12);
            CPlotSettings::StereoPole pole;
            pole.isDirection = false;
            pole.showPole = pole.showTrace = pole.showLabel = true;
            pole.color = 0xFF0000FFu;
            pole.h = static_cast<std::int32_t>(Read32());
            pole.k = static_cast<std::int32_t>(Read32());
            pole.l = static_cast<std::int32_t>(Read32());
            // Indices no crystal's pole can have, or none at all (000), are damage.
            if (!SettingCheck::PoleIndex(pole.h) || !SettingCheck::PoleIndex(pole.k) ||
                !SettingCheck::PoleIndex(pole.l) || (pole.h == 0 && pole.k == 0 && pole.l == 0))
                Invalid(__LINE__);
            // An index rather than a pointer, as push_back may move the poles; the size before the
            // push is the new pole's index.
            current = poles.size();
            poles.push_back(pole);
            break;
        }
        // Attributes before the first pole have nothing to apply to.
        case T("Vec?"):
            if (current != kNone) poles[current].isDirection = GetBool();
            break;
        case T("*Pol"):
            if (current != kNone) poles[current].showPole = GetBool();
            break;
        case T("*Trc"):
            if (current != kNone) poles[current].showTrace = GetBool();
            break;
        case T("*Lbl"):
            if (current != kNone) poles[current].showLabel = GetBool();
            break;
        case T("pCol"):
            if (current != kNone) poles[current].color = GetColor16().argb;
            break;
        default: break;
        }
    });
}
