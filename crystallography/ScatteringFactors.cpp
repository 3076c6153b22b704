#include "crystallography/ScatteringFactors.h"

#include "framework-core/AsciiText.h"
#include "framework-core/DataFiles.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/StdioFile.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace {

constexpr std::uint32_t kIdsAsfFileName = 2000; // "ASF.dat"

std::vector<ASFRec>& Table()
{
    static std::vector<ASFRec> table;
    return table;
}

// A reader for the fields of a data line, as "%9s %d %f ..." converts them,
// but independent of the C locale and refusing numbers that are out of
// range, not finite, or run into other text.
class FieldReader {
public:
    explicit FieldReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // True when only white space is left.
    bool AtEnd()
    {
        SkipSpace();
        return p_ == end_;
    }

    // A number must fill its field: "1,5" or "2x" is no number.
    bool Integer(std::int32_t& out)
    {
        SkipSpace();
        if (p_ < end_ && *p_ == '+' && p_ + 1 < end_ && *(p_ + 1) != '-') ++p_;
        const auto [ptr, ec] = std::from_chars(p_, end_, out);
        if (ec != std::errc() || (ptr < end_ && !IsAsciiSpace(*ptr))) return false;
        p_ = ptr;
        return true;
    }

    bool Float(float& out)
    {
        SkipSpace();
        if (p_ < end_ && *p_ == '+' && p_ + 1 < end_ && *(p_ + 1) != '-') ++p_;
        const auto [ptr, ec] = std::from_chars(p_, end_, out, std::chars_format::general);
        if (ec != std::errc() || !std::isfinite(out) || (ptr < end_ && !IsAsciiSpace(*ptr))) return false;
        p_ = ptr;
        return true;
    }

private:
    void SkipSpace()
    {
        while (p_ < end_ && IsAsciiSpace(*p_)) ++p_;
    }

    const char* p_;
    const char* end_;
};

// Texts of what can be wrong with a line of the table.
constexpr unsigned kIdsAsfNotText = 2001;
constexpr unsigned kIdsAsfLineTooLong = 2002;
constexpr unsigned kIdsAsfFields = 2003;
constexpr unsigned kIdsAsfNumber = 2004;
constexpr unsigned kIdsAsfAtomicNumber = 2005;
constexpr unsigned kIdsAsfSymbolTooLong = 2006;
constexpr unsigned kIdsAsfTrailing = 2007;
constexpr unsigned kIdsAsfDuplicate = 2008;
constexpr unsigned kIdsAsfCutShort = 2009;
constexpr unsigned kIdsAsfTooLarge = 2010;

// The longest line the table may hold, as the 255-character line buffer of
// the format has it, and the largest file: the shipped table is about 13 KB.
constexpr std::size_t kMaxLineLength = 255;
constexpr std::size_t kMaxTableBytes = 1u << 20;
// The heaviest element known.
constexpr std::int32_t kMaxAtomicNumber = 118;

[[noreturn]] void Damaged(const std::u16string& path, std::size_t line, std::u16string reason)
{
    // The program cannot go on without its table: an error, as a missing one is.
    QVThrow<CQVXFileASFDamaged>(4, 0, __LINE__, path, static_cast<std::int64_t>(line), reason);
}

[[noreturn]] void Damaged(const std::u16string& path, std::size_t line, unsigned reasonId)
{
    Damaged(path, line, LoadResString(reasonId));
}

// Control characters other than tab, and bytes that are not UTF-8, are not
// text: a table with them is damaged, whatever line they are on.
bool IsText(std::string_view line)
{
    for (std::size_t i = 0; i < line.size();) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b < 0x80) {
            if ((b < 0x20 && b != '\t' && b != '\f' && b != '\v') || b == 0x7F) return false;
            ++i;
            continue;
        }
        // A UTF-8 sequence: its lead byte says how many continuation bytes follow.
        const std::size_t n = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
        if (n == 0 || n >= line.size() - i) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// One data line: symbol, Z, a1 b1 a2 b2 a3 b3 a4 b4, c, neutron length.
// Raises the damage with the reason when the line is not exactly that.
ASFRec ParseDataLine(std::string_view line, const std::u16string& path, std::size_t lineNumber)
{
    // The symbol: the first word, at most 9 characters.
    std::size_t symbolEnd = 0;
    while (symbolEnd < line.size() && !IsAsciiSpace(line[symbolEnd])) ++symbolEnd;
    if (symbolEnd > 9) Damaged(path, lineNumber, kIdsAsfSymbolTooLong);
    FieldReader reader(line.substr(symbolEnd));
    std::int32_t z = 0;
    std::array<float, 9> coefficients{};
    float neutron = 0.0f;
    // Every field must be there; a field that is there but is no finite
    // number, or is out of range, is a damaged number.
    auto field = [&](auto&& read) {
        if (reader.AtEnd()) Damaged(path, lineNumber, kIdsAsfFields);
        if (!read()) Damaged(path, lineNumber, kIdsAsfNumber);
    };
    field([&] { return reader.Integer(z); });
    for (float& f : coefficients) field([&] { return reader.Float(f); });
    field([&] { return reader.Float(neutron); });
    if (!reader.AtEnd()) Damaged(path, lineNumber, kIdsAsfTrailing);
    if (z < 1 || z > kMaxAtomicNumber) Damaged(path, lineNumber, kIdsAsfAtomicNumber);
    // The symbol is ASCII but for the bytes of a UTF-8 sequence, each kept as
    // its own code point.
    std::u16string symbol16;
    for (const unsigned char ch : line.substr(0, symbolEnd)) symbol16.push_back(ch);
    return ASFRec(symbol16, z, coefficients, neutron, u"", 0.0f);
}

} // namespace

ASFRec::ASFRec(std::u16string_view sym, std::int32_t z, const std::array<float, 9>& coefficients, float neutron,
               std::u16string_view elementName, float reservedValue)
    : Z(z), reservedFloat(reservedValue), c(coefficients[8]), neutronLength(neutron), name(elementName)
{
    SetSymbol(sym);
    for (int i = 0; i < 4; ++i) gauss[i] = {coefficients[2 * i], coefficients[2 * i + 1]};
}

void ASFRec::SetSymbol(std::u16string_view text)
{
    std::fill(std::begin(symbol), std::end(symbol), char16_t(0));
    symbolLength = 0;
    reserved = 0;
    for (std::size_t i = 0; i < text.size() && i < 9; ++i) {
        const char16_t ch = text[i];
        if (ch == 0) break;
        if (ch == u' ' || (ch >= u'\t' && ch <= u'\r')) continue;
        symbol[symbolLength++] = ch;
    }
}

const std::vector<ASFRec>& GetScatteringFactorTable() { return Table(); }

const ASFRec* ScatteringFactorEntry(std::int32_t index)
{
    const std::vector<ASFRec>& table = Table();
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return nullptr;
    return &table[static_cast<std::size_t>(index)];
}

std::vector<ASFRec> ParseScatteringFactorTable(std::string_view bytes, const std::u16string& path)
{
    if (bytes.size() > kMaxTableBytes) {
        const auto lines = std::count(bytes.begin(), bytes.begin() + kMaxTableBytes, '\n');
        Damaged(path, 1 + static_cast<std::size_t>(lines), kIdsAsfTooLarge);
    }
    std::vector<ASFRec> table;
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Lines end in LF, CR LF or CR.
        std::size_t end = bytes.find_first_of("\r\n", at);
        const bool terminated = end != std::string_view::npos;
        if (!terminated) end = bytes.size();
        const std::string_view raw = bytes.substr(at, end - at);
        at = end;
        if (at < bytes.size() && bytes[at] == '\r') ++at;
        if (at < bytes.size() && bytes[at] == '\n' && (at == end || bytes[at - 1] == '\r')) ++at;
        ++lineNumber;

        if (!IsText(raw)) Damaged(path, lineNumber, kIdsAsfNotText);
        if (raw.size() > kMaxLineLength) Damaged(path, lineNumber, kIdsAsfLineTooLong);
        const std::string_view line = TrimAsciiSpace(raw);
        if (line.size() < 2 || line[0] == '!' || line.starts_with("//")) continue;
        // Lines that begin with anything but a capital letter are not data.
        if (line[0] < 'A' || line[0] > 'Z') continue;
        // A data line cut short may still parse, with its last number cut:
        // a table must end with a line end after its last data line.
        if (!terminated) Damaged(path, lineNumber, kIdsAsfCutShort);
        ASFRec rec = ParseDataLine(line, path, lineNumber);
        // The first entry of an element is the one the engine finds: a second
        // one could never be used, and one before the real entry would hide it.
        const CAtomType type(rec.Symbol());
        for (const ASFRec& earlier : table)
            if (CAtomType(earlier.Symbol()) == type)
                Damaged(path, lineNumber, CUtils::Format(LoadResString(kIdsAsfDuplicate), type.GetSymbol()));
        table.push_back(std::move(rec));
    }
    return table;
}

bool LoadScatteringFactors(const std::u16string& path)
{
    std::vector<ASFRec>& table = Table();
    table.clear();
    CFile file;
    if (path.empty() || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return false;
    std::string bytes;
    // One byte more than the largest table, so that a larger file is seen.
    bytes.resize(kMaxTableBytes + 1);
    std::size_t got = 0;
    try {
        for (std::size_t n; got < bytes.size() && (n = file.Read(bytes.data() + got, bytes.size() - got)) > 0;)
            got += n;
    } catch (const CQVException&) {
        file.Abort();
        return false;
    }
    file.Close();
    bytes.resize(got);
    table = ParseScatteringFactorTable(bytes, path);
    return !table.empty();
}

bool LoadScatteringFactors()
{
    std::filesystem::path path;
    if (!LocateDataFile(LoadResString(kIdsAsfFileName), path)) {
        Table().clear();
        return false;
    }
    const std::u8string utf8 = path.u8string();
    return LoadScatteringFactors(Utf8ToUtf16(std::u8string_view(utf8)));
}

std::int32_t FindScatteringFactor(CAtomType type)
{
    const std::vector<ASFRec>& table = Table();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (CAtomType(table[i].Symbol()) == type) return static_cast<std::int32_t>(i);
    return -1;
}

const std::map<CAtomType, float>& GetAtomicMassTable()
{
    static const std::map<CAtomType, float> masses = [] {
        struct Entry {
            char s1, s2;
            float mass;
        };
        // One-letter symbols carry a blank second letter, as stored codes may.
        static const Entry kEntries[] = {
            {'H', 'O', 18.016f}, {'O', 'H', 17.008f}, {'H', ' ', 1.0078f}, {'D', ' ', 2.0141f}, {'H', 'e', 4.003f},
            {'L', 'i', 6.941f},  {'B', 'e', 9.012f},  {'B', ' ', 10.81f},  {'C', ' ', 12.01f},  {'N', ' ', 14.01f},
            {'O', ' ', 16.0f},   {'F', ' ', 19.0f},   {'N', 'e', 20.18f},  {'N', 'a', 22.99f},  {'M', 'g', 24.31f},
            {'A', 'l', 26.98f},  {'S', 'i', 28.09f},  {'P', ' ', 30.97f},  {'S', ' ', 32.06f},  {'C', 'l', 35.45f},
            {'A', 'r', 39.95f},  {'K', ' ', 39.1f},   {'C', 'a', 40.08f},  {'S', 'c', 44.96f},  {'T', 'i', 47.9f},
            {'V', ' ', 50.94f},  {'C', 'r', 52.0f},   {'M', 'n', 54.94f},  {'F', 'e', 55.85f},  {'C', 'o', 58.93f},
            {'N', 'i', 58.71f},  {'C', 'u', 63.55f},  {'Z', 'n', 65.37f},  {'G', 'a', 69.72f},  {'G', 'e', 72.6f},
            {'A', 's', 74.92f},  {'S', 'e', 78.96f},  {'B', 'r', 79.9f},   {'K', 'r', 83.8f},   {'R', 'b', 85.47f},
            {'S', 'r', 87.62f},  {'Y', ' ', 88.91f},  {'Z', 'r', 91.22f},  {'N', 'b', 92.91f},  {'M', 'o', 95.94f},
            {'T', 'c', 99.0f},   {'R', 'u', 101.1f},  {'R', 'h', 102.9f},  {'P', 'd', 106.4f},  {'A', 'g', 107.9f},
            {'C', 'd', 112.4f},  {'I', 'n', 114.8f},  {'S', 'n', 118.7f},  {'S', 'b', 121.8f},  {'T', 'e', 127.6f},
            {'I', ' ', 126.9f},  {'X', 'e', 131.3f},  {'C', 's', 132.9f},  {'B', 'a', 137.3f},  {'L', 'a', 138.9f},
            {'H', 'f', 178.5f},  {'T', 'a', 180.9f},  {'W', ' ', 183.9f},  {'R', 'e', 186.2f},  {'O', 's', 190.2f},
            {'I', 'r', 192.2f},  {'P', 't', 195.1f},  {'A', 'u', 197.0f},  {'H', 'g', 200.6f},  {'T', 'l', 204.4f},
            {'P', 'b', 207.2f},  {'B', 'i', 209.0f},  {'P', 'o', 210.0f},  {'A', 't', 210.0f},  {'R', 'n', 222.0f},
            {'F', 'r', 223.0f},  {'R', 'a', 226.0f},  {'A', 'c', 227.0f},  {'C', 'e', 140.1f},  {'P', 'r', 140.9f},
            {'N', 'd', 144.2f},  {'P', 'm', 147.0f},  {'S', 'm', 150.4f},  {'E', 'u', 152.0f},  {'G', 'd', 157.3f},
            {'T', 'b', 158.9f},  {'D', 'y', 162.5f},  {'H', 'o', 164.9f},  {'E', 'r', 167.3f},  {'T', 'm', 168.9f},
            {'Y', 'b', 173.0f},  {'L', 'u', 175.0f},  {'T', 'h', 232.0f},  {'P', 'a', 231.0f},  {'U', ' ', 238.0f},
            {'N', 'p', 237.0f},  {'P', 'u', 242.0f},  {'A', 'm', 243.0f},  {'C', 'm', 248.0f},  {'B', 'k', 247.0f},
            {'C', 'f', 251.0f},  {'E', 's', 254.0f},  {'F', 'm', 253.0f},  {'M', 'd', 256.0f},  {'N', 'o', 254.0f},
            {'L', 'w', 257.0f},
        };
        std::map<CAtomType, float> m;
        for (const Entry& e : kEntries) {
            const auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(e.s1) << 8 |
                                                         static_cast<unsigned char>(e.s2));
            m.emplace(CAtomType(code), e.mass); // a first insertion wins
        }
        return m;
    }();
    return masses;
}
