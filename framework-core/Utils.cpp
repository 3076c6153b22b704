/*
 * Formats and parses text and numbers, reads lines from files and passes log messages on.
 * Formatting runs from FormatV through Render, which walks the format and draws arguments in
 * order, to FormatNumber, which leaves the digits to snprintf. LogResource takes its format from
 * the string table, runs it through FormatV and hands the result to the installed sink.
 * Floating-point conversion in both directions goes through CLocale, so that a decimal comma in
 * the user's locale does not matter. The log sink is shared between threads, and a mutex guards
 * it.
 */
#include "framework-core/Utils.h"

#include "framework-core/StringTable.h"
#include "resources/menus/CommandIds.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr std::uint32_t kFormatErrorId = 1072;

std::u16string BytesToUtf16Units(const char* s, int n)
{
    std::u16string out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
    return out;
}

void Pad(std::u16string& out, std::u16string text, int width, bool left)
{
    if (width > 0 && static_cast<int>(text.size()) < width) {
        std::u16string pad(static_cast<std::size_t>(width) - text.size(), u' ');
        text = left ? text + pad : pad + text;
    }
    out += text;
}

// The "C" locale, for numbers that must read the same whatever locale the
// program runs in (Qt switches the process to the user's locale at start-up,
// which would give listings decimal commas).
locale_t CLocale()
{
    // newlocale may fail and give null; FormatNumber and ConvertDecimal test for that and then
    // work in the current locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return cLocale;
}

// Whether the text of a floating-point conversion has a minus sign and no
// digit but zeros before its exponent ("-0.0000", "  -0", "-0.000e+00",
// "-0x0p+0").
bool ReadsAsNegativeZero(const std::string& text, char conv)
{
    const bool hex = conv == 'a' || conv == 'A';
    bool minus = false;
    for (const char c : text) {
        // The scan stops at the exponent so that its sign and digits do not count. Hex conversions
        // end at 'p' instead, because 'e' is a digit there.
        if (c == '-') minus = true;
        else if (hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E')) break;
        else if ((c >= '1' && c <= '9') || (hex && std::isxdigit(static_cast<unsigned char>(c)) && c != '0'))
            return false;
    }
    return minus;
}

// Formats one numeric conversion through the C library, in the "C" locale, with
// an argument of the type the conversion expects.
bool FormatNumber(std::u16string& out, const std::string& spec, char conv, const FormatArg& arg)
{
    const bool isSigned = conv == 'd' || conv == 'i';
    const bool isUnsigned = conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o';
    // Render drops the caller's length modifiers, so integers get "ll" here to fit the wide
    // arguments that print passes; floating-point conversions take a plain double and need none.
    const std::string format = (isSigned || isUnsigned) ? spec + "ll" + conv : spec + conv;
    double value = (isSigned || isUnsigned) ? 0.0 : arg.AsDouble();
    auto print = [&](char* dst, std::size_t size) {
        if (isSigned) return std::snprintf(dst, size, format.c_str(), arg.AsInteger());
        if (isUnsigned)
            return std::snprintf(dst, size, format.c_str(), static_cast<unsigned long long>(arg.AsInteger()));
        return std::snprintf(dst, size, format.c_str(), value);
    };

    // The whole text, however long.
    auto printAll = [&](std::string& text) {
        char buf[512];
        int n = print(buf, sizeof buf);
        // snprintf returns the length it needed, without the terminator. A result of 600 does not
        // fit buf, so text gets 601 bytes, is printed again and is then cut back to 600.
        if (n >= static_cast<int>(sizeof buf)) {
            text.assign(static_cast<std::size_t>(n) + 1, '\0');
            n = print(text.data(), text.size());
        } else if (n >= 0) {
            text.assign(buf, static_cast<std::size_t>(n));
        }
        if (n >= 0) text.resize(static_cast<std::size_t>(n));
        return n >= 0;
    };

    // uselocale changes the calling thread only. Nothing may return between here and the restoring
    // call below, or the thread would stay in the "C" locale.
    const locale_t previous = CLocale() ? uselocale(CLocale()) : nullptr;
    std::string text;
    bool ok = printAll(text);
    // A number that reads as zero is written without a sign, whatever sign
    // the value had: -0, or -0.00002 at four decimals, is "0.0000".
    if (ok && !isSigned && !isUnsigned && std::isfinite(value) && ReadsAsNegativeZero(text, conv)) {
        // Printing again, rather than removing the minus sign, keeps the width right: "%8.4f" of
        // -0.00002 first gives one blank and "-0.0000", then two blanks and "0.0000".
        value = 0.0;
        ok = printAll(text);
    }
    if (previous) uselocale(previous);

    if (!ok) return false;
    out += BytesToUtf16Units(text.data(), static_cast<int>(text.size()));
    return true;
}

bool Render(std::u16string_view fmt, const FormatArgs& args, std::u16string& out)
{
    std::size_t next = 0;
    // Arguments are used strictly in order, a '*' taking one before the value it belongs to. Once
    // they run out take gives null, and conversions then print 0 or empty text; surplus arguments
    // are ignored.
    auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };

    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const char16_t c = fmt[i];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        if (++i >= fmt.size()) return false; // a lone '%' at the end
        if (fmt[i] == u'%') {
            out.push_back(u'%');
            continue;
        }

        std::string spec = "%";
        bool left = false;
        while (i < fmt.size() && std::u16string_view(u"-+ #0").find(fmt[i]) != std::u16string_view::npos) {
            if (fmt[i] == u'-') left = true;
            spec.push_back(static_cast<char>(fmt[i++]));
        }
        int width = 0;
        if (i < fmt.size() && fmt[i] == u'*') {
            const FormatArg* a = take();
            width = a ? static_cast<int>(a->AsInteger()) : 0;
            // As in C, a negative width from an argument means left alignment by its absolute
            // value: -8 adds '-' and 8 to the specification.
            if (width < 0) {
                left = true;
                spec.push_back('-');
                width = -width;
            }
            if (width > 4096) width = 4096;
            spec += std::to_string(width);
            ++i;
        } else {
            while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
                width = width * 10 + (fmt[i] - u'0');
                // A width written in the format fails above 4096, whereas one from an argument is
                // lowered to 4096. The check after each digit also keeps the int from overflowing.
                if (width > 4096) return false;
                spec.push_back(static_cast<char>(fmt[i++]));
            }
        }
        int precision = -1;
        if (i < fmt.size() && fmt[i] == u'.') {
            spec.push_back('.');
            ++i;
            precision = 0;
            if (i < fmt.size() && fmt[i] == u'*') {
                const FormatArg* a = take();
                precision = a ? static_cast<int>(a->AsInteger()) : 0;
                // From an argument, a negative precision counts as 0, so "%.*s" with -1 writes no
                // text.
                if (precision < 0) precision = 0;
                if (precision > 4096) precision = 4096;
                spec += std::to_string(precision);
                ++i;
            } else {
                while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
                    precision = precision * 10 + (fmt[i] - u'0');
                    if (precision > 4096) return false;
                    spec.push_back(static_cast<char>(fmt[i++]));
                }
            }
        }
        // Length modifiers only say what the caller passed; the argument's own
        // type is what counts here.
        while (i < fmt.size() && std::u16string_view(u"hlLqjzt").find(fmt[i]) != std::u16string_view::npos) ++i;
        if (i >= fmt.size()) return false;
        const char16_t conv = fmt[i];
        switch (conv) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A': {
            const FormatArg* a = take();
            if (!FormatNumber(out, spec, static_cast<char>(conv), a ? *a : FormatArg(0))) return false;
            break;
        }
        case u's':
        case u'S': {
            const FormatArg* a = take();
            std::u16string text = a ? a->AsText() : std::u16string();
            // The cut counts UTF-16 units and comes before the padding: "%5.3s" of "abcdef" gives
            // two blanks and "abc".
            if (precision >= 0 && static_cast<int>(text.size()) > precision)
                text.resize(static_cast<std::size_t>(precision));
            Pad(out, std::move(text), width, left);
            break;
        }
        case u'c':
        case u'C': {
            const FormatArg* a = take();
            std::u16string text;
            if (a) {
                if (auto s = std::get_if<std::u16string>(&a->value())) text = s->substr(0, 1);
                else text.push_back(static_cast<char16_t>(a->AsInteger()));
            }
            Pad(out, std::move(text), width, left);
            break;
        }
        case u'p': {
            const FormatArg* a = take();
            (void)a;
            // The pointer value is not printed; the argument is still taken so that later
            // conversions get their own.
            Pad(out, u"0", width, left);
            break;
        }
        case u'n': break; // never writes through an argument
        default: return false;
        }
    }
    return true;
}

} // namespace

int CUtils::FormatV(std::u16string_view format, const FormatArgs& args, std::u16string& out)
{
    std::u16string result;
    // Building in result keeps partial output away from the caller and lets format refer to out
    // itself. The size limit keeps the returned int in range. That return does not reveal a
    // failure, since it is then the length of the error text.
    if (Render(format, args, result) && result.size() < 0x7FFFFFFF) {
        out = std::move(result);
    } else {
        out = LoadResString(kFormatErrorId);
    }
    return static_cast<int>(out.size());
}

int CUtils::FormatV(const char16_t* format, const FormatArgs* args, std::u16string& out)
{
    if (!format || !args) {
        out = LoadResString(kFormatErrorId);
        return static_cast<int>(out.size());
    }
    return FormatV(std::u16string_view(format), *args, out);
}

// ---- numbers ----

namespace {

// Rounds to single precision and back, the way the edit fields store numbers;
// values beyond the float range become infinite instead of undefined.
double RoundToFloat(double v)
{
    if (std::isnan(v)) return v;
    // Half an ulp above FLT_MAX still rounds down to FLT_MAX.
    const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    // FLT_MAX has an odd last mantissa bit, so the exact midpoint rounds to even, which is
    // infinity; hence >= and not >.
    if (v >= limit) return std::numeric_limits<double>::infinity();
    if (v <= -limit) return -std::numeric_limits<double>::infinity();
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<double>(static_cast<float>(v));
}

// The leading base-10 integer of a token (optional sign, digits), saturated
// to the 32-bit range; 0 when it has none.
long LeadingInteger(std::u16string_view t)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    long long v = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        // Digits stop being added once v passes 2147483648, which keeps the long long from
        // overflowing: "9999999999999" stops at 9999999999 and is then clamped to 2147483647.
        if (v <= static_cast<long long>(INT32_MAX) + 1) v = v * 10 + (t[i] - u'0');
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<long>(v);
}

// The C library's string-to-double in the "C" locale, whatever locale the
// program runs in (the text holds only ASCII characters by now).
double ConvertDecimal(const std::string& text, std::size_t& consumed)
{
    char* end = nullptr;
    const double v = CLocale() ? strtod_l(text.c_str(), &end, CLocale()) : std::strtod(text.c_str(), &end);
    consumed = static_cast<std::size_t>(end - text.c_str());
    return v;
}

} // namespace

bool CUtils::ParseNumber(std::u16string_view text, bool strict, double& value)
{
    value = 0.0;
    std::u16string s;
    s.reserve(text.size());
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r') continue;
        s.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c);
    }
    // This also bars "INF", "NAN" and "0X10", which strtod would accept. It applies with or
    // without strict, so "12MM" fails either way; the lenient mode forgives only leftovers made of
    // these characters, as in "12-3", read as 12.
    if (FindCharNotInSet(s, u"+-.E/0123456789") >= 0) return false;

    const std::size_t slash = s.find(u'/');
    // A slash in first place does not start a fraction; "/2" goes to the decimal path, where it
    // fails with strict and gives 0 without.
    if (slash != std::u16string::npos && slash >= 1) {
        // Tokens split at '/', a run of slashes separating like one.
        std::u16string_view rest(s);
        auto nextToken = [&rest]() {
            const std::size_t b = rest.find_first_not_of(u'/');
            if (b == std::u16string_view::npos) {
                rest = {};
                return std::u16string_view();
            }
            rest.remove_prefix(b);
            const std::size_t e = std::min(rest.find(u'/'), rest.size());
            std::u16string_view tok = rest.substr(0, e);
            rest.remove_prefix(e);
            return tok;
        };
        const std::u16string_view num = nextToken();
        const std::u16string_view den = nextToken();
        // Exactly one slash may separate the tokens in strict mode, so "1//2" and "1/2/3" fail. An
        // empty denominator counts as 1 below, which lets "3/" pass as 3.
        if (strict && s.size() != num.size() + 1 + den.size()) return false;
        const float n = num.empty() ? 0.0f : static_cast<float>(LeadingInteger(num));
        const float d = den.empty() ? 1.0f : static_cast<float>(LeadingInteger(den));
        // Division by zero is not a failure: "5/0" gives infinity and "0/0" NaN, both with true,
        // so callers that need a finite number must test the value.
        if (d == 0.0f) {
            value = n > 0.0f   ? std::numeric_limits<double>::infinity()
                    : n < 0.0f ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::quiet_NaN();
        } else {
            value = static_cast<double>(n / d);
        }
        return true;
    }

    std::string ascii(s.begin(), s.end()); // only characters of the set remain
    std::size_t consumed = 0;
    const double v = RoundToFloat(ConvertDecimal(ascii, consumed));
    // Blank text lands here as well, with nothing to consume: it gives 0 and true even when
    // strict.
    if (consumed == ascii.size()) {
        value = v;
        return true;
    }
    if (strict) return false;
    value = consumed == 0 ? 0.0 : v;
    return true;
}

int CUtils::FindCharNotInSet(std::u16string_view text, std::u16string_view set)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (set.find(text[i]) == std::u16string_view::npos) return static_cast<int>(i);
    return -1;
}

void CUtils::TrimTrailingZeros(std::u16string& text, bool dropPoint)
{
    // Only a fractional part has zeros that can go; in "100" they are the value.
    if (text.find(u'.') == std::u16string::npos) return;
    // In "0.2500" the end goes first, giving "0.25", then the leading zero, giving ".25"; a minus
    // sign stops the second step, so "-0.50" becomes "-0.5".
    const std::size_t last = text.find_last_not_of(u'0');
    text.erase(last == std::u16string::npos ? 0 : last + 1);
    const std::size_t first = text.find_first_not_of(u'0');
    text.erase(0, first == std::u16string::npos ? text.size() : first);
    // "0.000" shrinks to a bare point, which would no longer be a number, so it becomes "0"
    // whatever dropPoint says.
    if (text.empty() || text == u".") {
        text = u"0";
    } else if (text.back() == u'.') {
        if (dropPoint) text.pop_back();
        else text.push_back(u'0');
    }
}

// ---- text ----

void CUtils::FormatMillerIndex(std::u16string& text)
{
    constexpr char16_t kMacron = u'\u00AF';
    auto isAlnum = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    };
    std::u16string out;
    out.reserve(text.size() + 4);
    // True between an overbar and its partner. A macron met while open counts as the closing one,
    // so text that is already closed comes out unchanged.
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!open) {
            if (c == kMacron) open = true;
            out.push_back(c);
        } else if (c == kMacron) {
            out.push_back(c);
            open = false;
        } else if (isAlnum(c)) {
            out.push_back(c);
            // No separator follows the last character, so a span that reaches the end is closed
            // here: macron, 2 becomes macron, 2, macron.
            if (i + 1 == text.size()) {
                out.push_back(kMacron);
                open = false;
            }
        } else {
            out.push_back(kMacron);
            out.push_back(c);
            open = false;
        }
    }
    text = std::move(out);
}

void CUtils::ReplaceSpecialCharacters(std::u16string& text)
{
    static const struct {
        char16_t from;
        const char16_t* to;
    } kTable[] = {
        {u'\u00C5', u"A"},  {u'\u2022', u"*"},   {u'\u00A9', u"(C)"}, {u'\u00B0', u"deg"}, {u'\u201C', u"\""},
        {u'\u201D', u"\""}, {u'\u00AE', u"(R)"}, {u'\u2018', u"'"},   {u'\u2019', u"'"},   {u'\u2122', u"(TM)"},
    };
    for (const auto& r : kTable) {
        const std::u16string_view to(r.to);
        // The search resumes behind the inserted text, so "21°C" becomes "21degC" without
        // rescanning the replacement.
        for (std::size_t pos = text.find(r.from); pos != std::u16string::npos; pos = text.find(r.from, pos + to.size()))
            text.replace(pos, 1, to);
    }
}

bool CUtils::GetViewDirectionPreset(unsigned commandId, float indices[3], bool& planeNormal, float second[3])
{
    // The plane normals repeat the index triples of the directions, with the same second vectors.
    // In each row second is not parallel to uvw.
    static const struct {
        unsigned id;
        float uvw[3];
        bool normal;
        float second[3];
    } kPresets[] = {
        {Cmd::kDirection001, {0, 0, 1}, false, {0, 1, 0}}, {Cmd::kDirection010, {0, 1, 0}, false, {0, 0, 1}},
        {Cmd::kDirection011, {0, 1, 1}, false, {1, 0, 0}}, {Cmd::kDirection100, {1, 0, 0}, false, {0, 0, 1}},
        {Cmd::kDirection101, {1, 0, 1}, false, {0, 1, 0}}, {Cmd::kDirection110, {1, 1, 0}, false, {0, 0, 1}},
        {Cmd::kDirection111, {1, 1, 1}, false, {0, 0, 1}}, {Cmd::kNormal001, {0, 0, 1}, true, {0, 1, 0}},
        {Cmd::kNormal010, {0, 1, 0}, true, {0, 0, 1}},     {Cmd::kNormal011, {0, 1, 1}, true, {1, 0, 0}},
        {Cmd::kNormal100, {1, 0, 0}, true, {0, 0, 1}},     {Cmd::kNormal101, {1, 0, 1}, true, {0, 1, 0}},
        {Cmd::kNormal110, {1, 1, 0}, true, {0, 0, 1}},     {Cmd::kNormal111, {1, 1, 1}, true, {0, 0, 1}},
    };
    for (int i = 0; i < 3; ++i) indices[i] = second[i] = 0.0f;
    planeNormal = true;
    for (const auto& p : kPresets) {
        if (p.id != commandId) continue;
        for (int i = 0; i < 3; ++i) {
            indices[i] = p.uvw[i];
            second[i] = p.second[i];
        }
        planeNormal = p.normal;
        return true;
    }
    return false;
}

// ---- files ----

int ReadTextLine(std::FILE* stream, char (&buffer)[256])
{
    buffer[0] = '\0';
    if (!stream) return -1;
    int stored = 0;
    bool readAny = false;
    for (;;) {
        const int c = std::fgetc(stream);
        if (c == EOF) break;
        readAny = true;
        if (c == 0 || c == '\n') break;
        if (c == '\r') {
            // One byte of look-ahead joins CR LF into a single line end; in "A\rB" the B is pushed
            // back to start the next line.
            const int next = std::fgetc(stream);
            if (next != '\n' && next != EOF) std::ungetc(next, stream);
            break;
        }
        if (stored < 255) buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
    return readAny ? stored : -1;
}

// ---- log ----

namespace {

std::mutex& LogSinkLock()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<const LogSink>& LogSinkSlot()
{
    static std::shared_ptr<const LogSink> sink;
    return sink;
}

void LogResource(std::uint32_t id, bool hasColour, std::uint32_t argb, const FormatArgs& args)
{
    std::shared_ptr<const LogSink> sink;
    {
        // The sink is copied under the lock and called outside it, so it may log or call
        // SetLogSink itself. The copy also keeps it alive if another thread replaces it meanwhile,
        // which means an old sink can still run after SetLogSink has returned.
        std::lock_guard<std::mutex> lock(LogSinkLock());
        sink = LogSinkSlot();
    }
    if (!sink || !*sink) return;
    // LoadResString gives empty text for a missing id; without this test the sink would receive an
    // empty message.
    if (!HasResString(id)) return;
    std::u16string text;
    CUtils::FormatV(LoadResString(id), args, text);
    (*sink)(text, hasColour, argb);
}

} // namespace

void SetLogSink(LogSink sink)
{
    auto p = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> lock(LogSinkLock());
    LogSinkSlot() = std::move(p);
}

void LogResourceStringV(std::uint32_t id, const FormatArgs& args) { LogResource(id, false, 0, args); }

void LogResourceStringColorV(std::uint32_t id, std::uint32_t argb, const FormatArgs& args)
{
    LogResource(id, true, argb, args);
}
