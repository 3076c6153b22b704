/*
 * Turns version numbers from text into one ordered 32-bit value and back. The parsers read text
 * into separate fields with swscanf and hand them to PackVersion; UnpackVersion and FormatVersion
 * lead back to text, and NormalizeVersionString runs that whole circle. The program's own version
 * is first written in the resource form and then read by ParseResourceVersion.
 */
#include "framework-core/Version.h"

#include <cwchar>
#include <string>

#include "framework-core/TextConvert.h"
#include "ZPVersion.h"

namespace {

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

// White space of the classic locale.
bool IsClassicSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

void AppendNumber(std::u16string& out, int n)
{
    const std::string s = std::to_string(n);
    out.append(s.begin(), s.end());
}

// The scanf family works on wchar_t; every UTF-16 unit becomes one wide
// character (a version text holds no characters outside the BMP that matter).
std::wstring ToWideString(std::u16string_view text)
{
    std::wstring w;
    w.reserve(text.size());
    for (char16_t c : text) w.push_back(static_cast<wchar_t>(c));
    return w;
}

} // namespace

std::uint32_t PackVersion(int major, int minor, int revision, char16_t stage, int build)
{
    // Each field turns unsigned before its shift, so a negative or large one loses its high bits
    // instead of spilling into its neighbours.
    std::uint32_t v = (static_cast<std::uint32_t>(major) << 24) | ((static_cast<std::uint32_t>(minor) & 0xFFu) << 16) |
                      ((static_cast<std::uint32_t>(revision) & 0xFFu) << 8);
    const std::uint32_t b = static_cast<std::uint32_t>(build) & 0x3Fu;
    switch (LowerAscii(stage)) {
    case u'a': return v | 0x40u | b;
    case u'b': return v | 0x80u | b;
    case u'd': return v | b;
    // 5.1.0f2 packs to 0x050100C2 and plain 5.1.0 to 0x050100FF, so a release without a build
    // compares above its builds 1 to 62.
    default: return v | 0xC0u | (build == 0 ? 0x3Fu : b);
    }
}

void UnpackVersion(std::uint32_t packed, int* major, int* minor, int* revision, char16_t* stage, int* build)
{
    static constexpr char16_t kLetters[4] = {u'd', u'a', u'b', u' '};
    const unsigned stageCode = (packed >> 6) & 3u;
    if (major) *major = static_cast<int>(packed >> 24);
    if (minor) *minor = static_cast<int>((packed >> 16) & 0xFFu);
    if (revision) *revision = static_cast<int>((packed >> 8) & 0xFFu);
    if (stage) *stage = kLetters[stageCode];
    if (build) {
        // 63 stands for no build only under the release stage; a beta 63 keeps its number.
        const int b = static_cast<int>(packed & 0x3Fu);
        *build = stageCode == 3 && b == 63 ? 0 : b;
    }
}

void FormatVersion(int major, int minor, int revision, char16_t stage, int build, std::u16string& out)
{
    // A null letter is written as a release too: it must not end up inside the text.
    if (stage == u'f' || stage == u'F' || IsClassicSpace(stage) || stage == u'\0') stage = build != 0 ? u'f' : u' ';
    std::u16string text;
    AppendNumber(text, major);
    text += u'.';
    AppendNumber(text, minor);
    text += u'.';
    AppendNumber(text, revision);
    // The stage is a space here only for a release whose build is 0, so that text ends after the
    // revision.
    if (!IsClassicSpace(stage)) {
        text += stage;
        AppendNumber(text, build);
    }
    for (char16_t& c : text) c = LowerAscii(c);
    out = std::move(text);
}

bool ParseVersionString(std::u16string_view text, std::uint32_t* packed)
{
    const std::wstring w = ToWideString(text);
    int major = 0, minor = 0, revision = 0, build = 0, consumed = 0;
    wchar_t letter = 0;
    // A failed swscanf leaves the fields it did match filled in. For "1.2.3b" the first try stores
    // the letter b and returns 4; without the reset the second try would succeed and pack a beta
    // instead of a release.
    auto reset = [&] {
        major = minor = revision = build = 0;
        letter = 0;
    };
    auto accept = [&] {
        if (packed) *packed = PackVersion(major, minor, revision, static_cast<char16_t>(letter), build);
        return true;
    };

    reset();
    // The longer forms go first because swscanf ignores what follows a match: the three-number
    // pattern would accept "1.2.3b4" and drop the beta.
    if (std::swscanf(w.c_str(), L"%d.%d.%d%1lc%d", &major, &minor, &revision, &letter, &build) == 5) return accept();
    reset();
    if (std::swscanf(w.c_str(), L"%d.%d.%d", &major, &minor, &revision) == 3) return accept();
    reset();
    // %n is not counted in the result, so 4 means two numbers, the letter and the build. "1.2b3"
    // is accepted here with revision 0 and packs to 0x01020083.
    if (std::swscanf(w.c_str(), L"%d.%d%n%1lc%d", &major, &minor, &consumed, &letter, &build) == 4) return accept();
    reset();
    if (std::swscanf(w.c_str(), L"%d.%d", &major, &minor) == 2) return accept();
    return false;
}

void NormalizeVersionString(std::u16string& text)
{
    std::uint32_t packed = 0;
    if (!ParseVersionString(text, &packed)) return;
    int major = 0, minor = 0, revision = 0, build = 0;
    char16_t stage = 0;
    UnpackVersion(packed, &major, &minor, &revision, &stage, &build);
    FormatVersion(major, minor, revision, stage, build, text);
}

bool ParseResourceVersion(std::u16string_view text, std::uint32_t* packed, std::u16string& versionText)
{
    const std::wstring w = ToWideString(text);
    int major = 0, minor = 0, revision = 0, n = 0;
    if (std::swscanf(w.c_str(), L"%d, %d, %d, %d", &major, &minor, &revision, &n) != 4) return false;
    // 302 splits into stage 3 and build 2, 215 into beta 15; a stage other than 0, 1 or 2 is taken
    // as a release.
    const int stageCode = n / 100;
    const int build = n % 100;
    const char16_t letter = stageCode == 0 ? u'd' : stageCode == 1 ? u'a' : stageCode == 2 ? u'b' : u'f';
    if (packed) *packed = PackVersion(major, minor, revision, letter, build);
    FormatVersion(major, minor, revision, letter, build, versionText);
    return true;
}

bool GetVersionInfoStrings(std::u16string& productName, std::u16string& legalCopyright, std::u16string& versionText,
                           std::uint32_t& packed)
{
    productName = Utf8ToUtf16(std::string_view(ZP_PRODUCT_NAME));
    legalCopyright = Utf8ToUtf16(std::string_view(ZP_LEGAL_COPYRIGHT));
    // The resource form of the project's version; no fourth number means a
    // release without a build number.
    std::string tweak = ZP_VERSION_TWEAK_TEXT;
    // 300 splits into stage 3 and build 0, which FormatVersion writes without a letter.
    if (tweak.empty()) tweak = "300";
    const std::string resource = std::to_string(ZP_VERSION_MAJOR) + ", " + std::to_string(ZP_VERSION_MINOR) + ", " +
                                 std::to_string(ZP_VERSION_PATCH) + ", " + tweak;
    return ParseResourceVersion(Utf8ToUtf16(resource), &packed, versionText);
}
