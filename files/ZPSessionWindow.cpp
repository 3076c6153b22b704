// The session's window section "WIN_" and the background picture "PIC_"
// with its image embedded as PNG bytes.
#include "files/ZPSessionFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework-core/FileExceptions.h"
#include "records/PlotSettings.h"
#include "records/RecordDefaults.h"
#include "records/SettingCheck.h"
#include "records/ToolFlat.h"
#include "records/WindowState.h"

namespace {

constexpr std::uint32_t T(const char (&t)[5]) { return CZPSessionFile::Tag(t); }

// The current mouse tool travels as its number in this list.
constexpr std::uint32_t kToolCodes[] = {
    0x6E756C6Cu, // 'null'
    0x726F7461u, // 'rota'
    0x61727277u, // 'arrw'
    0x6D6F7665u, // 'move'
    0x64697374u, // 'dist'
    0x616E676Cu, // 'angl'
};

constexpr std::uint32_t kPngTag = 0x504E4766u; // "PNGf"
constexpr std::uint64_t kImageHeader = 16;     // "PNGf", size, width, height

std::uint32_t BigEndian32(const std::uint8_t* b)
{
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// The size a PNG's header gives; false for bytes that are not a PNG.
bool PngSize(const std::vector<std::uint8_t>& png, std::uint32_t& width, std::uint32_t& height)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 24 || std::memcmp(png.data(), signature, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return false;
    width = BigEndian32(png.data() + 16);
    height = BigEndian32(png.data() + 20);
    return true;
}

} // namespace

// ---------------------------------------------------------------- window "WIN_"

void CZPSessionFile::WriteWindowSection()
{
    const std::uint64_t section = BeginSection(T("WIN_"));
    WriteWindowChunks(T("WIN_"));
    EndSection(T("WIN_"), section);
}

void CZPSessionFile::ReadWindowSection()
{
    WalkSection(EndTag(T("WIN_")), [&](std::uint32_t tag, std::uint32_t) { ReadWindowChunk(T("WIN_"), tag); });
}

// The window state's chunks are the rows of its table (WindowState.inc);
// each chunk form of the table has its writer and its reader here.
void CZPSessionFile::WriteWindowChunks(std::uint32_t section)
{
    const CWindowState& w = *outWindow_;
    const auto putBool = [this](std::uint32_t tag, bool v) { WriteBoolChunk(tag, v); };
    const auto putColor16 = [this](std::uint32_t tag, QVGraphics::CColor c) { WriteColor16Chunk(tag, c); };
    const auto putPaneWidth = [this](std::uint32_t tag, std::int32_t v) {
        WriteU16Chunk(tag, static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, 0, 0xFFFF)));
    };
    const auto putFrameRect = [this](std::uint32_t tag, const QVGraphics::CQVRect& r) {
        WriteChunkHeader(tag, 8);
        WriteRect(r);
    };
    const auto putToolNumber = [this](std::uint32_t tag, std::uint32_t code) {
        std::uint16_t number = 0;
        for (std::uint16_t i = 0; i < std::size(kToolCodes); ++i)
            if (kToolCodes[i] == code) number = i;
        WriteU16Chunk(tag, number);
    };
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory, group, section_, tag_, chunk, check)                        \
    if (section == T(section_)) put##chunk(T(tag_), w.member);
#define ZP_WINDOW_STORE_SETTING(Type, member, PrefName, factory, section_, tag_, chunk)                                \
    if (section == T(section_)) put##chunk(T(tag_), w.member);
#include "records/WindowState.inc"
}

bool CZPSessionFile::ReadWindowChunk(std::uint32_t section, std::uint32_t tag)
{
    CWindowState& w = *window_;
    // A value the row's check refuses leaves the field as it was.
    const auto getBool = [this](bool& field, auto) { field = GetBool(); };
    const auto getColor16 = [this](QVGraphics::CColor& field, auto) { field = GetColor16(); };
    const auto getPaneWidth = [this](std::int32_t& field, auto check) {
        const std::int32_t v = Get16();
        if (check(v)) field = v;
    };
    const auto getFrameRect = [this](QVGraphics::CQVRect& field, auto check) {
        Need(8);
        QVGraphics::CQVRect rect;
        ReadRect(rect);
        // Edges in the wrong order are damage to the preference's stored
        // form too; 16-bit edges are all well inside its farthest edge.
        if (rect.right >= rect.left && rect.bottom >= rect.top && check(rect)) field = rect;
    };
    const auto getToolNumber = [this](std::uint32_t& field, auto check) {
        const std::uint16_t number = Get16();
        const std::uint32_t code = number < std::size(kToolCodes) ? kToolCodes[number] : CWindowState::kNoTool;
        if (check(code)) field = code;
    };
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory, group, section_, tag_, chunk, check)                        \
    if (section == T(section_) && tag == T(tag_)) return get##chunk(w.member, SettingCheck::check), true;
#define ZP_WINDOW_STORE_SETTING(Type, member, PrefName, factory, section_, tag_, chunk)                                \
    if (section == T(section_) && tag == T(tag_)) return get##chunk(w.member, SettingCheck::Any), true;
#include "records/WindowState.inc"
    return false;
}

// ---------------------------------------------------------------- picture "PIC_"

void CZPSessionFile::WritePictureSection()
{
    const CBackgroundPictureFlatRec& pic = outSettings_->picture;
    const std::uint64_t section = BeginSection(T("PIC_"));
    for (auto [tag, v] : {std::pair{T("*Pic"), pic.show}, {T("Invt"), pic.invert}, {T("AScl"), pic.autoScale}})
        WriteBoolChunk(tag, v);
    WriteFloatChunk(T("Scal"), pic.scale);
    WriteScreenPointChunk(T("Offs"), pic.offset);
    WriteFloatChunk(T("Opcy"), pic.opacity);
    WriteFloatChunk(T("Rotn"), FoldDegrees(-pic.angle));
    if (!pic.image.empty()) WriteEmbeddedImage(pic);
    EndSection(T("PIC_"), section);
}

void CZPSessionFile::WriteEmbeddedImage(const CBackgroundPictureFlatRec& picture)
{
    // Bytes that are not a PNG, or too many for the length field, are left
    // out; the section is complete without them.
    std::uint32_t width = 0, height = 0;
    if (!PngSize(picture.image, width, height)) return;
    const std::uint64_t n = picture.image.size();
    if (n + kImageHeader > 0xFFFFFFFFu) return;
    WriteChunkHeader(T("PICT"), n + kImageHeader);
    Write32BE(kPngTag);
    Write32(static_cast<std::uint32_t>(n));
    Write32(width);
    Write32(height);
    CQVFile::Write(picture.image.data(), picture.image.size());
}

std::vector<std::uint8_t> CZPSessionFile::ReadEmbeddedImage()
{
    auto refuse = [this] {
        pendingAlerts_.push_back(CQVXBackgroundPic(2, 0, __LINE__));
        return std::vector<std::uint8_t>();
    };
    if (Remaining() < 4) return refuse();
    if (Read32BE() != kPngTag) return {}; // another format: passed over
    if (Remaining() < 12) return refuse();
    const std::uint32_t n = Read32();
    Read32(); // width and height: the image says them itself
    Read32();
    if (n == 0) return {};
    // The byte count is checked against the chunk before anything is allocated.
    if (n > Remaining()) return refuse();
    std::vector<std::uint8_t> bytes(n);
    ReadBytes(n, bytes.data());
    const PictureDecoder& decode = GetPictureDecoder();
    if (decode && !decode(bytes)) return refuse();
    return bytes;
}

void CZPSessionFile::ReadPictureSection()
{
    const CBackgroundPictureFlatRec builtIn;
    const std::shared_ptr<const CRecordDefaults> source = GetRecordDefaults();
    const CBackgroundPictureFlatRec preference = CBackgroundPictureFlatRec::FromPrefs(source.get());
    CBackgroundPictureFlatRec rec;
    WalkSection(EndTag(T("PIC_")), [&](std::uint32_t tag, std::uint32_t) {
        switch (tag) {
        case T("*Pic"): rec.show = GetBool(); break;
        case T("Invt"): rec.invert = GetBool(); break;
        case T("AScl"): rec.autoScale = GetBool(); break;
        case T("Scal"): {
            // The scale divides and multiplies picture coordinates: above 0.
            const float v = GetFloat();
            if (std::isfinite(v) && v > 0.0f) rec.scale = v;
            else
                rec.scale = std::isfinite(preference.scale) && preference.scale > 0.0f ? preference.scale : builtIn.scale;
            break;
        }
        case T("Offs"): GetScreenPoint(rec.offset); break;
        case T("Opcy"): {
            const float v = GetFloat();
            const float fallback = std::isnan(preference.opacity) ? builtIn.opacity : preference.opacity;
            rec.opacity = std::clamp(std::isnan(v) ? fallback : v, 0.0f, 1.0f);
            break;
        }
        case T("Rotn"): {
            const float v = GetFloat();
            if (std::isfinite(v)) rec.angle = FoldDegrees(-v);
            break;
        }
        case T("PICT"):
            rec.path.clear();
            rec.image = ReadEmbeddedImage();
            break;
        default: break;
        }
    });
    // The back colour belongs to the plot settings' "BCOL".
    rec.backColor = settings_->picture.backColor;
    settings_->picture = std::move(rec);
}
