// CQVFile: the file class under every file the program reads or writes. It adds
// to CFile the byte order chosen per file, an in-memory window over the file,
// the typed field readers and writers of the binary formats, the CRC-32
// trailer, a file type code, a chunk map and a list of items in the file.
// CZeltaFile adds the two operations by which the document loads a file into
// itself and writes itself out.
//
// Derived classes that override the whole-object Read() or Write() should say
// `using CQVFile::Read; using CQVFile::Write;` to keep the byte-level ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics-types/Color.h"
#include "graphics-types/QVRect.h"
#include "framework-core/StdioFile.h"

// Four characters as the big-endian 32-bit value the binary formats store
// for a tag or magic ("CELL", "XTL_").
constexpr std::uint32_t ZPTag(const char (&t)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3]));
}

class CQVFile : public CFile {
public:
    // One entry of the chunk map: where the chunk's tag lies, the length of
    // its payload, and the member that reads it.
    struct ChunkRec {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::function<void()> handler;
    };
    // One item inside the file.
    struct ItemRec {
        std::uint32_t value = 0;
        bool selected = false;
    };

    // Size of the write buffer, and the largest read-only window asked for.
    static constexpr std::uint64_t kWindowSize = 0x500000;
    // Added to the caller's open flags (write-through, no buffering,
    // sequential scan); kept in the open flags and otherwise not used.
    static constexpr unsigned kExtraOpenFlags = 0xA8000000u;
    // The four bytes that begin the CRC-32 trailer, as a big-endian tag.
    static constexpr std::uint32_t kChecksumTag = 0x4352434Bu; // "CRCK"
    static constexpr std::uint64_t kChecksumTrailerSize = 8;

    explicit CQVFile(std::int32_t fileTypeCode = 0);
    ~CQVFile() override;

    // Opens the file with the byte order IsBigEndian names. A read-only file
    // is read whole into memory (files above kMaxInMemorySize are refused with
    // EFBIG); a file opened with write access gets a 5 MB write-back buffer.
    bool Open(const std::u16string& path, unsigned flags, CFileException* error = nullptr) override;
    std::size_t Read(void* buffer, std::size_t count) override;
    void Write(const void* buffer, std::size_t count) override;
    // A read-only file does not seek past its end; a negative target raises EINVAL.
    std::uint64_t Seek(std::int64_t offset, SeekPosition from) override;
    std::uint64_t GetPosition() const override;
    // Counts the bytes still in the write buffer.
    std::uint64_t GetLength() const override;
    void SetLength(std::uint64_t length) override;
    // Writes the buffered bytes back; the buffer keeps its contents and cursor.
    void Flush() override;
    void Close() override;
    void Abort() override;
    // The title override, else the file's; with two or more selected items,
    // the current item's name, or string 1083 "%s %d" with the title and the
    // item's number.
    std::u16string GetFileTitle() const override;

    virtual bool CanOpen() const { return true; }
    virtual bool CanSave() const { return false; }
    // 1 for a file without items; else the number of items, or of the selected ones.
    virtual int GetItemCount(bool all) const;
    virtual std::int32_t GetFileType() const { return fileType; }
    virtual bool IsBigEndian() const { return false; }
    // Read the file into the object; write the object to the file.
    virtual void Read() = 0;
    virtual void Write() = 0;
    virtual bool ScanItems() { return true; }
    // The number of selected items of the file at `path`, opening it when this
    // object is not open; 0 when it cannot be opened or scanned.
    virtual int CountItemsInFile(const std::u16string& path);

    // CRC-32 of the file's bytes, less the trailer when skipTrailer is set.
    virtual std::uint32_t ComputeCRC(bool skipTrailer);
    // True when the file has no trailer (also when it is too short to hold
    // one) or when the trailer's CRC matches the bytes before it.
    virtual bool VerifyChecksum();
    // Appends "CRCK" and the CRC-32 of everything written so far.
    virtual void WriteChecksum();

    // Typed readers. Every read is exact: a short read raises CQVXFileEOF.
    // ReadBytes without a destination skips the bytes instead.
    void ReadBytes(std::size_t count, void* destination);
    std::uint8_t Read8();
    bool ReadBool();
    std::uint16_t Read16();
    std::uint32_t Read32();
    std::uint32_t Read32BE(); // big-endian whatever the file's order
    float ReadFloat();
    // Four floats red, green, blue, alpha in 0..1 (values outside, infinite
    // or NaN are clamped first), each channel trunc(255 x value).
    QVGraphics::CColor ReadColorFloats();
    // Three 16-bit channels red, green, blue; opaque, from their high bytes.
    QVGraphics::CColor ReadColor16();
    // Four signed 16-bit values top, left, bottom, right.
    virtual void ReadRect(QVGraphics::CQVRect& rect);
    // A field of `width` bytes in the Mac code page: the text up to its first zero byte.
    std::u16string ReadNarrowField(std::size_t width);
    // A length byte, then a narrow field of that many bytes.
    std::u16string ReadCountedString();
    // `count` UTF-16 units in the file's order.
    std::u16string ReadWideChars(std::size_t count);
    // A header's version text: a narrow field of `width` bytes, trimmed and
    // parsed into `version` (CQVXFileBadVersion when it does not parse).
    // Returns the trimmed text.
    std::u16string ReadVersionField(std::size_t width);

    // Typed writers, in the file's order unless said otherwise.
    void Write8(std::uint8_t value);
    void Write16(std::uint16_t value);
    void Write32(std::uint32_t value);
    void Write32BE(std::uint32_t value); // big-endian whatever the file's order
    void WriteFloat(float value);
    // Red, green, blue, alpha, each channel / 255 as a float.
    void WriteColorFloats(QVGraphics::CColor color);
    // Red, green, blue, each channel x 256 as a 16-bit field.
    void WriteColor16(QVGraphics::CColor color);
    // The edges top, left, bottom, right as 16-bit fields (clamped to their range).
    void WriteRect(const QVGraphics::CQVRect& rect);
    // The text in the Mac code page and zero bytes up to width + 1 bytes; a text
    // of more than `width` bytes raises CQVXFileStringTooLong before anything is written.
    void WriteNarrowField(std::size_t width, std::u16string_view text);
    // The UTF-16 units without length or terminator; returns their number.
    std::size_t WriteWideChars(std::u16string_view text);
    // Stores in the 32-bit field at `lengthFieldPosition` the number of bytes
    // written after it, and returns to the current position.
    void EndChunk(std::uint64_t lengthFieldPosition);

    // Whether numbers are stored little-endian (fixed by Open from IsBigEndian).
    bool IsNativeOrder() const { return nativeOrder_; }

    std::int32_t fileType = 0;            // the file type code
    std::uint32_t version = 0;            // packed version, 0 until a header is read
    std::int32_t formatLevel = 0;         // level byte or version of the file's header
    std::uint32_t typeCode = 0x20202020u; // four-character code, "    "
    bool writtenOnWindows = true;
    bool headerRead = false;
    std::map<std::uint32_t, ChunkRec> chunkMap;
    std::uint64_t fileMapOffset = 0;
    std::uint64_t dataStart = 0;
    std::vector<ItemRec> items;
    std::int32_t currentItem = 0;
    std::u16string currentItemName;
    std::u16string titleOverride;

protected:
    bool nativeOrder_ = true;

private:
    void ReadExact(void* destination, std::size_t count);
    bool HasWriteAccess() const { return (GetOpenFlags() & 3) != 0; }

    // The window: the whole file (read-only opens) or a write-back buffer.
    void BuildWindow(std::uint64_t size);
    void PlaceWindow();
    void ReleaseWindow();
    // Writes changed buffer bytes back to the file.
    void WriteBackWindow();

    struct FreeDeleter {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t[], FreeDeleter> window_;
    std::uint64_t windowSize_ = 0;  // bytes the window holds room for
    std::uint64_t windowValid_ = 0; // bytes of the file in the window
    std::uint64_t windowPos_ = 0;   // file position of the window's first byte
    std::uint64_t cursor_ = 0;      // offset of the current position in the window
    bool isView_ = false;           // the window is the whole file, read only
    bool dirty_ = false;            // the buffer holds bytes not yet written back

    std::string scratch_; // narrow text conversions reuse it
};

class CCrystal;
class CPlotSettings;
class CWindowState;

class CZeltaFile : public CQVFile {
public:
    using CQVFile::CQVFile;
    // Loads the file into the document's records; true on success.
    virtual bool Import(CCrystal* crystal, CPlotSettings* settings, CWindowState* window, int flags) = 0;
    // Writes the document's records to the file; true on success.
    virtual bool Export(const CCrystal* crystal, const CPlotSettings* settings, const CWindowState* window, int flags) = 0;
};

// The point setters of the readers that restore screen positions: the float
// coordinate as it is, both integer copies rounded half away from zero.
void SetFloatPointX(QVGraphics::CQVPoint& point, float x);
void SetFloatPointY(QVGraphics::CQVPoint& point, float y);
