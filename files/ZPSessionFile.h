// CZPSessionFile reads and writes the program's session files (".zpdf"): one
// whole document - window state, stereogram settings and poles, plot
// settings, screen tools, background picture and crystal - as a big-endian
// stream of tagged chunks. Sections (tags ending in "_") hold sub-chunks and
// close with their end tag ("XTL_" ... "_XTL"); the stream ends with "STOP".
//
// Reading treats every byte as untrusted: each length and count is bounded
// by the bytes of the chunk that holds it, reading goes on at the end of each
// chunk whatever its handler consumed, and the records handed to Import are
// replaced only once the whole file has been read. Writing goes to a fresh
// file beside the old one, which replaces it only when complete.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/QVFile.h"
#include "records/ClonePtr.h"
#include "records/ToolFlat.h"

class CCrystal;
class CPlotSettings;
class CWindowState;
struct CBackgroundPictureFlatRec;

class CZPSessionFile : public CZeltaFile {
public:
    static constexpr std::int32_t kTypeSession = 16;
    // The level this program writes and the highest it reads.
    static constexpr std::uint16_t kFormatLevel = 1;
    // Payload of "VeVO", without its terminating NUL.
    static constexpr char kSignature[] = "Zephyrolancia for Windows Session File";
    // Width of the version text in "PROG".
    static constexpr std::size_t kVersionWidth = 10;

    // What only the graphics library can do, plugged in at start-up. With
    // none plugged in, embedded picture bytes are kept as they are and font
    // faces are kept unchanged.
    //
    // Tells whether encoded picture bytes (PNG) decode to an image.
    using PictureDecoder = std::function<bool(const std::vector<std::uint8_t>& png)>;
    // The face itself when it is installed, else an installed substitute.
    using FontResolver = std::function<std::u16string(const std::u16string& face)>;
    static void SetPictureDecoder(PictureDecoder decoder);
    static void SetFontResolver(FontResolver resolver);
    static const PictureDecoder& GetPictureDecoder();
    static const FontResolver& GetFontResolver();

    CZPSessionFile();

    bool CanSave() const override { return true; }
    bool IsBigEndian() const override { return true; }

    // A session is never written over in place: a folder that cannot take
    // the new file beside the old one refuses the open (EACCES).
    bool WritesInPlaceWhenFolderIsLocked() const override { return false; }

    // Reads the open file into the three records. They are replaced only when
    // the whole file was read: a file error (CQVXFile family) closes the file,
    // is reported once and gives false; errors of the session's own data
    // (CQVXZPFile family) pass on to the caller; in both cases the records
    // stay as they were. The flag is not used.
    bool Import(CCrystal* crystal, CPlotSettings* settings, CWindowState* window, int flags) override;
    // Writes the three records into the open file and flushes it. A file
    // error is reported and gives false, and the file is abandoned, so the
    // file it was to replace keeps its old contents.
    bool Export(const CCrystal* crystal, const CPlotSettings* settings, const CWindowState* window, int flags) override;

    using CQVFile::Read;
    using CQVFile::Write;
    void Read() override;
    void Write() override;

    // The probe of file detection: "VeVO", a 32-bit length, then the 13
    // bytes "Zephyrolancia". Writes 16 or 0 and answers whether it wrote 16.
    // Reads only those 21 bytes and never raises.
    static bool SniffSessionFile(const std::u16string& path, std::int32_t& type);

    // Checks "VeVO", "PROG" and "FILE" once per object and notes where they end.
    void ReadHeader();
    void WriteHeader();

    // Writes a whole session to `path` (replacing the file there only when
    // the new one is complete). Failures are reported; false then.
    static bool SaveSession(const std::u16string& path, const CCrystal& crystal, const CPlotSettings& settings,
                            const CWindowState& window);

    // The program's version text, as "PROG" carries it.
    static std::u16string ProgramVersionText();

    // Set while reading when the crystal section delivered the reflexion
    // statuses ("REFT"); Import then keeps them.
    bool statusesRead = false;
    // Offset just after the "FILE" chunk.
    std::uint64_t headerEnd = 0;

    // Four characters as the big-endian 32-bit value the stream stores.
    static constexpr std::uint32_t Tag(const char (&t)[5]) { return ZPTag(t); }
    // "_XTL" for "XTL_".
    static constexpr std::uint32_t EndTag(std::uint32_t sectionTag) { return 0x5F000000u | (sectionTag >> 8); }
    static constexpr std::uint32_t kStop = 0x53544F50u; // "STOP"

protected:
    // --- writing (the records given to Export)
    void WriteTitle();
    void WriteWindowSection();
    void WriteStereogramSection();
    void WritePlotSection();
    void WriteToolSections();
    void WriteCrosshairsSection(const CToolFlatRec& tool);
    void WriteGridSection(const CToolFlatRec& tool);
    void WriteProtractorSection(const CToolFlatRec& tool);
    void WriteRulerSection(const CToolFlatRec& tool);
    void WritePictureSection();
    void WriteEmbeddedImage(const CBackgroundPictureFlatRec& picture);
    void WritePatterns();
    void WriteCrystalSection();
    void WriteSiteList();
    void WriteDisplacements();
    void WritePositionList();
    void WriteReflexionList();
    void WritePoleSection();

    // Section frame: the tag and a length to be patched; EndSection writes
    // the end tag and patches the length. Returns the length field's offset.
    std::uint64_t BeginSection(std::uint32_t tag);
    void EndSection(std::uint32_t tag, std::uint64_t lengthField);
    // A sub-chunk's tag and stated length.
    void WriteChunkHeader(std::uint32_t tag, std::uint64_t length);
    void WriteBool(bool value) { Write8(value ? 0xFF : 0x00); }
    // A screen position: x, then -y (the stored y axis points up).
    void WriteScreenPoint(const QVGraphics::CQVPoint& point);
    void WriteFloats(const float* values, std::size_t count);
    // Whole sub-chunks of one value: header and payload.
    void WriteBoolChunk(std::uint32_t tag, bool value);
    void WriteU16Chunk(std::uint32_t tag, std::uint16_t value);
    void WriteFloatChunk(std::uint32_t tag, float value);
    void WriteColor16Chunk(std::uint32_t tag, QVGraphics::CColor color);
    void WriteColorFloatsChunk(std::uint32_t tag, QVGraphics::CColor color);
    void WriteScreenPointChunk(std::uint32_t tag, const QVGraphics::CQVPoint& point);
    // The window state's chunks of the section (WindowState.inc), in the
    // table's order; a chunk of the section read into the window state,
    // false for a tag the table does not name.
    void WriteWindowChunks(std::uint32_t section);
    bool ReadWindowChunk(std::uint32_t section, std::uint32_t tag);

    // --- reading (the records given to Import, or fresh copies of them)
    void ReadTitle();
    void ReadCrystalSection();
    void ReadGridSection();
    void ReadPatternCount();
    void ReadPictureSection();
    void ReadPlotSection();
    void ReadProtractorSection();
    void ReadRulerSection();
    void ReadStereogramSection();
    void ReadPoleSection();
    void ReadWindowSection();
    void ReadCrosshairsSection();
    // A tool section read: its tool joins the tools read so far.
    void RestoreTool(const CToolFlatRec& state);
    // Once the whole file is read: the tools of the sections, in the file's
    // order, followed by the list's tools of kinds no section named.
    void PlaceReadTools();

    // Calls `handle` for each sub-chunk of the section being read, with the
    // read limit at the sub-chunk's end and the stream at its payload; goes on
    // at each sub-chunk's end. Stops at `endTag`, "STOP" or the section's end.
    // A sub-chunk that claims more bytes than the section holds raises
    // CQVXFileEOF.
    void WalkSection(std::uint32_t endTag, const std::function<void(std::uint32_t tag, std::uint32_t length)>& handle);

    // Reads bounded by the current chunk: a short one raises CQVXFileEOF.
    void Need(std::uint64_t bytes) const;
    std::uint64_t Remaining() const;
    std::uint8_t Get8();
    bool GetBool();
    std::uint16_t Get16();
    std::uint32_t Get32();
    float GetFloat();
    QVGraphics::CColor GetColorFloats();
    QVGraphics::CColor GetColor16();
    // A screen position written by WriteScreenPoint, kept as floats and as
    // integers rounded half away from zero; left alone unless both are numbers.
    void GetScreenPoint(QVGraphics::CQVPoint& point);
    // The picture's bytes from a "PICT" payload; empty when there are none
    // or they cannot be used (an alert then waits for the end of the read).
    std::vector<std::uint8_t> ReadEmbeddedImage();

    // Adds the file's name to an alert about it.
    void NameFile(CQVException& e) const;
    [[noreturn]] void Invalid(int line) const;

    CCrystal* crystal_ = nullptr;
    CPlotSettings* settings_ = nullptr;
    CWindowState* window_ = nullptr;
    const CCrystal* outCrystal_ = nullptr;
    const CPlotSettings* outSettings_ = nullptr;
    const CWindowState* outWindow_ = nullptr;

    // End of the chunk being read: no handler reads past it.
    std::uint64_t limit_ = 0;
    // A crystal section was read: its atom types are looked up once the
    // whole file has been read.
    bool crystalRead_ = false;
    // Alerts about parts of the file that were left out; shown once the whole
    // file has been read.
    std::vector<CQVException> pendingAlerts_;
    // The tools of the tool sections read so far, in the file's order.
    std::vector<CClonePtr<CToolFlatRec>> readTools_;
};
