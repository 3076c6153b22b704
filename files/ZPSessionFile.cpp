// The session container: header, title, the top-level chunk walk, the
// writer's order of chunks, Import and Export.
#include "files/ZPSessionFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "crystallography/Absences.h"
#include "crystallography/Crystal.h"
#include "framework-core/FileExceptions.h"
#include "crystallography/Intensities.h"
#include "files/MacRoman.h"
#include "records/PlotSettings.h"
#include "framework-core/Status.h"
#include "framework-core/StringTable.h"
#include "framework-core/TextConvert.h"
#include "framework-core/Utils.h"
#include "framework-core/WholeFile.h"
#include "records/WindowState.h"
#include "ZPVersion.h"

namespace {

constexpr std::uint32_t kFileNoteId = 1340; // "The file is '%s'."

// A function-local static is made at first use, so a decoder can be set even while other static
// objects are being initialised. There is one slot for the program, shared by all session files.
CZPSessionFile::PictureDecoder& DecoderSlot()
{
    static CZPSessionFile::PictureDecoder decoder;
    return decoder;
}

CZPSessionFile::FontResolver& ResolverSlot()
{
    static CZPSessionFile::FontResolver resolver;
    return resolver;
}

} // namespace

// The new decoder replaces the one before it for every session file, including those already
// constructed, since none keeps a copy here.
void CZPSessionFile::SetPictureDecoder(PictureDecoder decoder) { DecoderSlot() = std::move(decoder); }
void CZPSessionFile::SetFontResolver(FontResolver resolver) { ResolverSlot() = std::move(resolver); }
const CZPSessionFile::PictureDecoder& CZPSessionFile::GetPictureDecoder() { return DecoderSlot(); }
const CZPSessionFile::FontResolver& CZPSessionFile::GetFontResolver() { return ResolverSlot(); }

CZPSessionFile::CZPSessionFile() : CZeltaFile(kTypeSession) {}

std::u16string CZPSessionFile::ProgramVersionText() { return Utf8ToUtf16(std::string_view(ZP_VERSION_TEXT)); }

// The head compared is 4 bytes of magic, 4 of length and 13 of name, 21 in all. The length is
// stepped over without a look. A file shorter than 21 bytes, or one that can't be opened, gives
// type 0 and false; no exception gets out.
bool CZPSessionFile::SniffSessionFile(const std::u16string& path, std::int32_t& type)
{
    type = 0;
    static constexpr char kMagic[] = "VeVO";
    static constexpr char kName[] = "Zephyrolancia";
    unsigned char head[4 + 4 + sizeof kName - 1];
    try {
        CFile file;
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return false;
        const std::size_t got = file.Read(head, sizeof head);
        file.Close();
        if (got == sizeof head && std::memcmp(head, kMagic, 4) == 0 && std::memcmp(head + 8, kName, sizeof kName - 1) == 0)
            type = kTypeSession;
    } catch (...) {
        // What cannot be read is not a session file.
    }
    return type == kTypeSession;
}

// ---------------------------------------------------------------- bounded reads

void CZPSessionFile::Need(std::uint64_t bytes) const
{
    // The limit is the end of the chunk being read, not of the file, so a wrong count can't run on
    // into the next chunk. Asking for exactly what remains is allowed.
    if (bytes > Remaining()) QVThrow<CQVXFileEOF>(2, 0, __LINE__);
}

std::uint64_t CZPSessionFile::Remaining() const
{
    const std::uint64_t pos = GetPosition();
    // A position beyond the limit counts as nothing left; a plain subtraction would wrap to a huge
    // number and let each check pass.
    return pos < limit_ ? limit_ - pos : 0;
}

// The Get functions check before they read and suit single values. Loops over records call Need
// once for a block and then use the unchecked Read functions.
std::uint8_t CZPSessionFile::Get8()
{
    Need(1);
    return Read8();
}

bool CZPSessionFile::GetBool() { return Get8() != 0; }

std::uint16_t CZPSessionFile::Get16()
{
    Need(2);
    return Read16();
}

std::uint32_t CZPSessionFile::Get32()
{
    Need(4);
    return Read32();
}

float CZPSessionFile::GetFloat()
{
    Need(4);
    return ReadFloat();
}

QVGraphics::CColor CZPSessionFile::GetColorFloats()
{
    Need(16);
    return ReadColorFloats();
}

QVGraphics::CColor CZPSessionFile::GetColor16()
{
    Need(6);
    return ReadColor16();
}

// The file holds y with the opposite sign: fy = 12.5 is written as -12.5 and negated again here.
// Both numbers are read before the test, so a point that isn't finite leaves the target unchanged
// but the read position is still right.
void CZPSessionFile::GetScreenPoint(QVGraphics::CQVPoint& point)
{
    const float x = GetFloat();
    const float y = GetFloat();
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    SetFloatPointX(point, x);
    SetFloatPointY(point, -y);
}

void CZPSessionFile::WriteScreenPoint(const QVGraphics::CQVPoint& point)
{
    WriteFloat(point.fx);
    WriteFloat(-point.fy);
}

// The line number is the caller's __LINE__, passed in so that the exception shows which check
// failed and not this function.
void CZPSessionFile::Invalid(int line) const { QVThrow<CQVXFileSessionInvalid>(2, 0, line); }

void CZPSessionFile::NameFile(CQVException& e) const
{
    // The note is appended to the advice already in the exception, behind a space if there is any.
    // An empty note leaves the exception as it was.
    if (dynamic_cast<const CFileException*>(&e)) return; // its text names the file already
    const std::u16string note = CUtils::Format(LoadResString(kFileNoteId), GetFileName());
    if (note.empty()) return;
    std::u16string& advice = e.fields[CQVException::kAdvice];
    if (!advice.empty()) advice += u' ';
    advice += note;
}

// The caller's limit_ must be the end of the section on entry. For each sub-chunk it is narrowed
// to that chunk, and it is put back when the walk ends normally; after an exception Import resets
// it.
void CZPSessionFile::WalkSection(std::uint32_t endTag,
                                 const std::function<void(std::uint32_t tag, std::uint32_t length)>& handle)
{
    const std::uint64_t sectionEnd = limit_;
    for (;;) {
        // The last handler ran under its own chunk's limit, so the section's is restored before
        // the next tag is read.
        limit_ = sectionEnd;
        if (Remaining() == 0) break; // the section's length ends it as surely as its end tag
        Need(4);
        const std::uint32_t tag = Read32BE();
        if (tag == endTag || tag == kStop) break;
        const std::uint32_t length = Get32();
        const std::uint64_t start = GetPosition();
        // Get32 has made sure that start is not past sectionEnd, so the subtraction can't wrap.
        // With start 100 and end 120 a length of 20 passes and 21 is refused.
        if (length > sectionEnd - start) QVThrow<CQVXFileEOF>(2, 0, __LINE__);
        limit_ = start + length;
        handle(tag, length);
        // The next tag is found from the length alone, however much the handler read. This is what
        // lets handlers ignore tags they don't know, or stop early.
        Seek(static_cast<std::int64_t>(start + length), begin);
    }
    limit_ = sectionEnd;
}

// ---------------------------------------------------------------- header

void CZPSessionFile::ReadHeader()
{
    // The header is read once per object; later calls return at once and leave the file position
    // alone.
    if (headerRead) return;
    const std::uint64_t length = GetLength();
    limit_ = length;
    Seek(0, begin);
    if (Remaining() < 8 || Read32BE() != Tag("VeVO")) QVThrow<CQVXFileBadHeader>(2, 0, __LINE__);
    // The signature is stepped over by its own length and its text is not compared here.
    const std::uint32_t signatureLength = Read32();
    Need(signatureLength);
    ReadBytes(signatureLength, nullptr);

    if (Remaining() < 8 || Read32BE() != Tag("PROG")) QVThrow<CQVXFileBadHeader>(2, 0, __LINE__);
    // The payload has a fixed size: the version field and one platform letter, "W" or "M". Another
    // size or letter is a bad header.
    if (Read32() != kVersionWidth + 1) QVThrow<CQVXFileBadHeader>(2, 0, __LINE__);
    Need(kVersionWidth + 1);
    ReadVersionField(kVersionWidth);
    const std::uint8_t platform = Read8();
    if (platform == 'W') writtenOnWindows = true;
    else if (platform == 'M') writtenOnWindows = false;
    else QVThrow<CQVXFileBadHeader>(2, 0, __LINE__);

    if (Remaining() < 8 || Read32BE() != Tag("FILE")) QVThrow<CQVXFileBadHeader>(2, 0, __LINE__);
    if (Read32() != 2) QVThrow<CQVXFileBadHeader>(2, 0, __LINE__);
    // The level is only stored here. Read decides whether it is too new, so the header of a newer
    // file can still be read.
    formatLevel = Get16();
    headerEnd = GetPosition();
    // At least one byte must follow the header. The title chunk starts at headerEnd, and ReadTitle
    // seeks back to it.
    if (length <= headerEnd) QVThrow<CQVXFileMapError>(2, 0, __LINE__);
    headerRead = true;
}

void CZPSessionFile::WriteHeader()
{
    Write32BE(Tag("VeVO"));
    Write32(sizeof kSignature);
    CQVFile::Write(kSignature, sizeof kSignature); // the text and its NUL

    Write32BE(Tag("PROG"));
    Write32(kVersionWidth + 1);
    // The field starts zeroed, so a short version text is padded with NULs. A text of
    // kVersionWidth characters or more fills the field and has no NUL behind it.
    char field[kVersionWidth] = {};
    const std::string text = Utf16ToMacRoman(ProgramVersionText());
    std::memcpy(field, text.data(), std::min(text.size(), kVersionWidth));
    CQVFile::Write(field, kVersionWidth);
    Write8('W');

    Write32BE(Tag("FILE"));
    Write32(2);
    Write16(kFormatLevel);
}

// ---------------------------------------------------------------- reading

void CZPSessionFile::ReadTitle()
{
    // Whatever its tag, the chunk after the header is the title.
    const std::uint64_t fileLength = GetLength();
    limit_ = fileLength;
    // The start is taken from headerEnd, not from the current position, because ReadHeader may
    // have returned early without moving the file.
    Seek(static_cast<std::int64_t>(headerEnd), begin);
    Need(8);
    Read32BE();
    const std::uint32_t length = Read32();
    const std::uint64_t start = GetPosition();
    Need(length);
    // Characters are 16 bits wide, so length / 2 of them are read: a length of 9 gives 4
    // characters, and the seek below steps over the ninth byte.
    window_->title = ReadWideChars(length / 2);
    // An odd length leaves one byte, which belongs to the title chunk.
    Seek(static_cast<std::int64_t>(start + length), begin);
}

void CZPSessionFile::Read()
{
    // The three targets are set by Import, so Read can't be used on its own. The header, format
    // level and file type are then judged before any chunk touches them.
    if (!crystal_ || !settings_ || !window_) QVThrow<CQVXFileNotOpen>(2, 0, __LINE__);
    ReadHeader();
    if (formatLevel > kFormatLevel) QVThrow<CQVXFileTooNew>(2, 0, __LINE__);
    if (fileType != kTypeSession) QVThrow<CQVXFileUnsupportedType>(2, 0, __LINE__, GetFilePath());

    // A null handler means that the chunk is known but skipped. The title needs none because
    // ReadTitle takes it by its place, before the walk begins.
    const std::pair<std::uint32_t, void (CZPSessionFile::*)()> table[] = {
        {ZPTag("XTL_"), &CZPSessionFile::ReadCrystalSection},
        {ZPTag("SGR_"), &CZPSessionFile::ReadGridSection},
        {ZPTag("nPAT"), &CZPSessionFile::ReadPatternCount},
        {ZPTag("PIC_"), &CZPSessionFile::ReadPictureSection},
        {ZPTag("PLT_"), &CZPSessionFile::ReadPlotSection},
        {ZPTag("SPR_"), &CZPSessionFile::ReadProtractorSection},
        {ZPTag("SRU_"), &CZPSessionFile::ReadRulerSection},
        {ZPTag("SES_"), nullptr},
        {ZPTag("STG_"), &CZPSessionFile::ReadStereogramSection},
        {ZPTag("STD_"), &CZPSessionFile::ReadPoleSection},
        {ZPTag("WIN_"), &CZPSessionFile::ReadWindowSection},
        {ZPTag("SXH_"), &CZPSessionFile::ReadCrosshairsSection},
        {ZPTag("TITL"), nullptr},
    };
    for (const auto& entry : table) {
        const auto member = entry.second;
        ChunkRec& rec = chunkMap[entry.first];
        // The handlers capture this object and are set anew at each Read, so the members they call
        // belong to the file being read.
        if (member) rec.handler = [this, member] { (this->*member)(); };
        else rec.handler = nullptr;
    }

    ReadTitle();
    readTools_.clear();

    const std::uint64_t fileLength = GetLength();
    for (;;) {
        limit_ = fileLength;
        Need(4); // a stream without "STOP" ends here
        const std::uint32_t tag = Read32BE();
        if (tag == kStop) break;
        const std::uint64_t lengthField = GetPosition();
        const std::uint32_t length = Get32();
        // The sum is 64 bits wide and so doesn't wrap for a length near 0xFFFFFFFF. A length field
        // at 100 holding 10 gives 100 + 4 + 10 = 114.
        const std::uint64_t end = lengthField + 4 + length;
        if (end > fileLength) QVThrow<CQVXFileEOF>(2, 0, __LINE__);
        const auto it = chunkMap.find(tag);
        // Tags without a handler, unknown ones included, are passed over by the seek below.
        if (it != chunkMap.end() && it->second.handler) {
            limit_ = end;
            it->second.handler();
        }
        Seek(static_cast<std::int64_t>(end), begin);
    }
    limit_ = 0;
    // This comes after the walk, when the chunks have all been seen in whatever order the file has
    // them.
    PlaceReadTools();
}

void CZPSessionFile::ReadPatternCount()
{
    Get32(); // always 1; nothing depends on it
}

bool CZPSessionFile::Import(CCrystal* crystal, CPlotSettings* settings, CWindowState* window, int)
{
    if (!IsOpen() || !crystal || !settings || !window) QVThrow<CQVXFileNotOpen>(2, 0, __LINE__);

    // Everything is read into copies; the caller's records change only when
    // the whole file was read.
    CCrystal freshCrystal(*crystal);
    CPlotSettings freshSettings(*settings);
    CWindowState freshWindow(*window);
    // The copy starts with the caller's settings, so a value the file doesn't set would carry
    // over. This one is reset and ends as 0 unless reading sets it.
    freshSettings.electronConvergence = 0.0f;
    crystal_ = &freshCrystal;
    settings_ = &freshSettings;
    window_ = &freshWindow;
    statusesRead = false;
    crystalRead_ = false;
    pendingAlerts_.clear();
    readTools_.clear();
    // The members point at local copies that die with this call, so they are cleared on each way
    // out. With limit_ at 0 later bounded reads fail.
    auto release = [this] {
        crystal_ = nullptr;
        settings_ = nullptr;
        window_ = nullptr;
        limit_ = 0;
        readTools_.clear();
    };

    try {
        CStatus status(1300u);
        Read();
        // Without a usable "REFT" the statuses are worked out here: first the classes, then the
        // weak marks.
        if (!statusesRead) {
            ClassifyReflexions(freshCrystal);
            MarkWeakReflexions(freshCrystal);
        }
        // The conversion can overflow even though the U terms and the cell were finite when read,
        // so the betas are checked afterwards, still inside the try block.
        ConvertUToBeta(freshCrystal);
        // Betas derived from a file's U tensors and cell must still be numbers.
        for (const CCrystal::SiteRec& s : freshCrystal.sites)
            for (float v : {s.b11, s.b22, s.b33, s.b12, s.b13, s.b23})
                if (!std::isfinite(v)) Invalid(__LINE__);
    } catch (CQVXFile& e) {
        // A CQVXFile error is reported here and becomes false, while the exceptions caught below
        // go on to the caller. In either case the caller's records are untouched and the pending
        // alerts are dropped.
        release();
        pendingAlerts_.clear();
        NameFile(e);
        Abort();
        e.Report();
        return false;
    } catch (CQVXZPFile& e) {
        release();
        pendingAlerts_.clear();
        NameFile(e);
        throw;
    } catch (...) {
        release();
        pendingAlerts_.clear();
        throw;
    }
    release();

    // This works on the copy before it is handed over, and is skipped if the file had no crystal
    // section, when the crystal is still the caller's own.
    if (crystalRead_) ResolveAtomTypes(freshCrystal); // reports the types without factors itself
    for (CQVException& alert : pendingAlerts_) alert.Report();
    pendingAlerts_.clear();

    *crystal = std::move(freshCrystal);
    *settings = std::move(freshSettings);
    *window = std::move(freshWindow);
    return true;
}

// ---------------------------------------------------------------- writing

std::uint64_t CZPSessionFile::BeginSection(std::uint32_t tag)
{
    // The returned position is that of the empty length field. It must be passed to EndSection, or
    // the section keeps the length 0 and a reader would look for the next chunk inside it.
    Write32BE(tag);
    const std::uint64_t lengthField = GetPosition();
    Write32(0);
    return lengthField;
}

void CZPSessionFile::EndSection(std::uint32_t tag, std::uint64_t lengthField)
{
    Write32BE(EndTag(tag));
    EndChunk(lengthField);
}

void CZPSessionFile::WriteChunkHeader(std::uint32_t tag, std::uint64_t length)
{
    if (length > 0xFFFFFFFFu) ThrowError(EFBIG, __LINE__); // the length field cannot hold it
    Write32BE(tag);
    Write32(static_cast<std::uint32_t>(length));
}

void CZPSessionFile::WriteFloats(const float* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) WriteFloat(values[i]);
}

void CZPSessionFile::WriteBoolChunk(std::uint32_t tag, bool value)
{
    WriteChunkHeader(tag, 1);
    WriteBool(value);
}

void CZPSessionFile::WriteU16Chunk(std::uint32_t tag, std::uint16_t value)
{
    WriteChunkHeader(tag, 2);
    Write16(value);
}

void CZPSessionFile::WriteFloatChunk(std::uint32_t tag, float value)
{
    WriteChunkHeader(tag, 4);
    WriteFloat(value);
}

void CZPSessionFile::WriteColor16Chunk(std::uint32_t tag, QVGraphics::CColor color)
{
    WriteChunkHeader(tag, 6);
    WriteColor16(color);
}

void CZPSessionFile::WriteColorFloatsChunk(std::uint32_t tag, QVGraphics::CColor color)
{
    WriteChunkHeader(tag, 16);
    WriteColorFloats(color);
}

void CZPSessionFile::WriteScreenPointChunk(std::uint32_t tag, const QVGraphics::CQVPoint& point)
{
    WriteChunkHeader(tag, 8);
    WriteScreenPoint(point);
}

void CZPSessionFile::WriteTitle()
{
    // The length counts bytes, two per UTF-16 unit, with no NUL: a title of 5 units has a length
    // of 10.
    const std::u16string& title = outWindow_->title;
    WriteChunkHeader(Tag("TITL"), 2ull * title.size());
    WriteWideChars(title);
}

void CZPSessionFile::WritePatterns()
{
    WriteChunkHeader(Tag("nPAT"), 4);
    Write32(1);
    WriteCrystalSection();
    WritePoleSection();
}

void CZPSessionFile::Write()
{
    // The title must come straight after the header, as the reader takes the first chunk for it
    // whatever its tag. "STOP" must come last, since Read treats a file that ends without it as
    // cut short.
    if (!IsOpen() || !outCrystal_ || !outSettings_ || !outWindow_) QVThrow<CQVXFileNotOpen>(2, 0, __LINE__);
    WriteHeader();
    WriteTitle();
    WriteWindowSection();
    WriteStereogramSection();
    WritePlotSection();
    WriteToolSections();
    WritePictureSection();
    WritePatterns();
    Write32BE(kStop);
}

bool CZPSessionFile::Export(const CCrystal* crystal, const CPlotSettings* settings, const CWindowState* window, int)
{
    if (!IsOpen() || !crystal || !settings || !window) QVThrow<CQVXFileNotOpen>(2, 0, __LINE__);
    // The records are borrowed for the length of this call, and the pointers are cleared on each
    // way out so that a later Write can't use them.
    outCrystal_ = crystal;
    outSettings_ = settings;
    outWindow_ = window;
    try {
        CStatus status(1301u);
        Write();
        Flush(); // write failures show up here, while the old file is still in place
    } catch (CQVXFile& e) {
        outCrystal_ = nullptr;
        outSettings_ = nullptr;
        outWindow_ = nullptr;
        Abort(); // the unfinished new file is thrown away
        e.Report();
        return false;
    } catch (...) {
        outCrystal_ = nullptr;
        outSettings_ = nullptr;
        outWindow_ = nullptr;
        Abort();
        throw;
    }
    outCrystal_ = nullptr;
    outSettings_ = nullptr;
    outWindow_ = nullptr;
    return true;
}

// There are two ways to get false: Export has reported its own failure, or a CQVXFile raised
// around it is reported here. Exceptions of other types reach the caller.
bool CZPSessionFile::SaveSession(const std::u16string& path, const CCrystal& crystal, const CPlotSettings& settings,
                                 const CWindowState& window)
{
    CZPSessionFile file;
    try {
        // Export reports its own write failures.
        return WriteWholeFile(file, path, typeBinary | shareExclusive,
                              [&] { return file.Export(&crystal, &settings, &window, 0); });
    } catch (CQVXFile& e) {
        e.Report();
        return false;
    }
}
