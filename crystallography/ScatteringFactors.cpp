#include "crystallography/ScatteringFactors.h"

#include "framework-core/DataFiles.h"
#include "framework-core/StdioFile.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace {

constexpr std::uint32_t kIdsAsfFileName = 2000;  // "ASF.dat"

std::vector<ASFRec>& Table()
{
    static std::vector<ASFRec> table;
    return table;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// A reader for the fields of a data line, as "%9s %d %f ..." converts them,
// but independent of the C locale (a decimal comma must not break the table)
// and refusing numbers that are out of range or not finite.
class FieldReader {
public:
    explicit FieldReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool Word(std::size_t maxLength, std::string& out)
    {
        SkipSpace();
        const char* start = p_;
        while (p_ < end_ && !IsSpace(*p_) && static_cast<std::size_t>(p_ - start) < maxLength) ++p_;
        out.assign(start, p_);
        return !out.empty();
    }

    bool Integer(std::int32_t& out)
    {
        SkipSpace();
        if (p_ < end_ && *p_ == '+' && p_ + 1 < end_ && *(p_ + 1) != '-') ++p_;
        const auto [ptr, ec] = std::from_chars(p_, end_, out);
        if (ec != std::errc()) return false;
        p_ = ptr;
        return true;
    }

    bool Float(float& out)
    {
        SkipSpace();
        if (p_ < end_ && *p_ == '+' && p_ + 1 < end_ && *(p_ + 1) != '-') ++p_;
        const auto [ptr, ec] = std::from_chars(p_, end_, out, std::chars_format::general);
        if (ec != std::errc() || !std::isfinite(out)) return false;
        p_ = ptr;
        return true;
    }

private:
    void SkipSpace()
    {
        while (p_ < end_ && IsSpace(*p_)) ++p_;
    }

    const char* p_;
    const char* end_;
};

// One data line: symbol, Z, a1 b1 a2 b2 a3 b3 a4 b4, c, neutron length.
bool ParseDataLine(std::string_view line, ASFRec& out)
{
    FieldReader reader(line);
    std::string symbol;
    std::int32_t z = 0;
    std::array<float, 9> coefficients{};
    float neutron = 0.0f;
    if (!reader.Word(9, symbol) || !reader.Integer(z)) return false;
    for (float& f : coefficients)
        if (!reader.Float(f)) return false;
    if (!reader.Float(neutron)) return false;
    // The symbol is ASCII; any other byte is kept as its own code point.
    std::u16string symbol16;
    for (const unsigned char ch : symbol) symbol16.push_back(ch);
    out = ASFRec(symbol16, z, coefficients, neutron, u"", 0.0f);
    return true;
}

} // namespace

ASFRec::ASFRec(std::u16string_view sym, std::int32_t z, const std::array<float, 9>& coefficients,
               float neutron, std::u16string_view elementName, float reservedValue)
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

bool LoadScatteringFactors(const std::u16string& path)
{
    std::vector<ASFRec>& table = Table();
    table.clear();
    CQVStdioFile<CFile> file;
    if (path.empty() || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return false;

    std::vector<ASFRec> loaded;
    char buffer[256];
    while (ReadTextLine(file.GetStream(), buffer) >= 0) {
        const std::string_view line = Trimmed(buffer);
        if (line.size() < 2 || line[0] == '!' || line.starts_with("//")) continue;
        if (line[0] < 'A' || line[0] > 'Z') continue;
        ASFRec rec;
        if (ParseDataLine(line, rec)) loaded.push_back(std::move(rec));
    }
    file.Close();
    table = std::move(loaded);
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
            {'H', 'O', 18.016f}, {'O', 'H', 17.008f}, {'H', ' ', 1.0078f}, {'D', ' ', 2.0141f},
            {'H', 'e', 4.003f},  {'L', 'i', 6.941f},  {'B', 'e', 9.012f},  {'B', ' ', 10.81f},
            {'C', ' ', 12.01f},  {'N', ' ', 14.01f},  {'O', ' ', 16.0f},   {'F', ' ', 19.0f},
            {'N', 'e', 20.18f},  {'N', 'a', 22.99f},  {'M', 'g', 24.31f},  {'A', 'l', 26.98f},
            {'S', 'i', 28.09f},  {'P', ' ', 30.97f},  {'S', ' ', 32.06f},  {'C', 'l', 35.45f},
            {'A', 'r', 39.95f},  {'K', ' ', 39.1f},   {'C', 'a', 40.08f},  {'S', 'c', 44.96f},
            {'T', 'i', 47.9f},   {'V', ' ', 50.94f},  {'C', 'r', 52.0f},   {'M', 'n', 54.94f},
            {'F', 'e', 55.85f},  {'C', 'o', 58.93f},  {'N', 'i', 58.71f},  {'C', 'u', 63.55f},
            {'Z', 'n', 65.37f},  {'G', 'a', 69.72f},  {'G', 'e', 72.6f},   {'A', 's', 74.92f},
            {'S', 'e', 78.96f},  {'B', 'r', 79.9f},   {'K', 'r', 83.8f},   {'R', 'b', 85.47f},
            {'S', 'r', 87.62f},  {'Y', ' ', 88.91f},  {'Z', 'r', 91.22f},  {'N', 'b', 92.91f},
            {'M', 'o', 95.94f},  {'T', 'c', 99.0f},   {'R', 'u', 101.1f},  {'R', 'h', 102.9f},
            {'P', 'd', 106.4f},  {'A', 'g', 107.9f},  {'C', 'd', 112.4f},  {'I', 'n', 114.8f},
            {'S', 'n', 118.7f},  {'S', 'b', 121.8f},  {'T', 'e', 127.6f},  {'I', ' ', 126.9f},
            {'X', 'e', 131.3f},  {'C', 's', 132.9f},  {'B', 'a', 137.3f},  {'L', 'a', 138.9f},
            {'H', 'f', 178.5f},  {'T', 'a', 180.9f},  {'W', ' ', 183.9f},  {'R', 'e', 186.2f},
            {'O', 's', 190.2f},  {'I', 'r', 192.2f},  {'P', 't', 195.1f},  {'A', 'u', 197.0f},
            {'H', 'g', 200.6f},  {'T', 'l', 204.4f},  {'P', 'b', 207.2f},  {'B', 'i', 209.0f},
            {'P', 'o', 210.0f},  {'A', 't', 210.0f},  {'R', 'n', 222.0f},  {'F', 'r', 223.0f},
            {'R', 'a', 226.0f},  {'A', 'c', 227.0f},  {'C', 'e', 140.1f},  {'P', 'r', 140.9f},
            {'N', 'd', 144.2f},  {'P', 'm', 147.0f},  {'S', 'm', 150.4f},  {'E', 'u', 152.0f},
            {'G', 'd', 157.3f},  {'T', 'b', 158.9f},  {'D', 'y', 162.5f},  {'H', 'o', 164.9f},
            {'E', 'r', 167.3f},  {'T', 'm', 168.9f},  {'Y', 'b', 173.0f},  {'L', 'u', 175.0f},
            {'T', 'h', 232.0f},  {'P', 'a', 231.0f},  {'U', ' ', 238.0f},  {'N', 'p', 237.0f},
            {'P', 'u', 242.0f},  {'A', 'm', 243.0f},  {'C', 'm', 248.0f},  {'B', 'k', 247.0f},
            {'C', 'f', 251.0f},  {'E', 's', 254.0f},  {'F', 'm', 253.0f},  {'M', 'd', 256.0f},
            {'N', 'o', 254.0f},  {'L', 'w', 257.0f},
        };
        std::map<CAtomType, float> m;
        for (const Entry& e : kEntries) {
            const auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(e.s1) << 8 |
                                                         static_cast<unsigned char>(e.s2));
            m.emplace(CAtomType(code), e.mass);  // a first insertion wins
        }
        return m;
    }();
    return masses;
}
