/*
 * Formats UTF-16 text in printf style from typed arguments. Render copies plain characters and
 * rebuilds the flags, width and precision of each conversion as a narrow spec, which FormatNumber
 * hands to the C library; text and characters are cut and padded here instead. Arguments are taken
 * in order, and a missing one counts as 0 or empty text. A malformed format makes Render fail, and
 * FormatV then gives the error resource in place of the partial result.
 */
#include "Utils.h"

#include "StringTable.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::uint32_t kFormatErrorId = 1072;

// The cast to unsigned char keeps a byte above 0x7F from being sign-extended into a different
// UTF-16 unit.
std::u16string Widen(const char* s, int n)
{
    std::u16string out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
    return out;
}

// The width is a minimum counted in UTF-16 units: "ab" at width 5 gets three spaces, and longer
// text stays whole.
void Pad(std::u16string& out, std::u16string text, int width, bool left)
{
    if (width > 0 && static_cast<int>(text.size()) < width) {
        std::u16string pad(static_cast<std::size_t>(width) - text.size(), u' ');
        text = left ? text + pad : pad + text;
    }
    out += text;
}

// Formats one numeric conversion through the C library with an argument of the
// type the conversion expects.
bool FormatNumber(std::u16string& out, const std::string& spec, char conv, const FormatArg& arg)
{
    char buf[512];
    int n = -1;
    switch (conv) {
    case 'd': case 'i':
        n = std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), arg.AsInteger());
        break;
    // The cast makes a negative value print as its 64-bit two's complement, so -1 under %x gives
    // sixteen f digits.
    case 'u': case 'x': case 'X': case 'o':
        n = std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(),
                          static_cast<unsigned long long>(arg.AsInteger()));
        break;
    default: // e E f F g G a A
        n = std::snprintf(buf, sizeof buf, (spec + conv).c_str(), arg.AsDouble());
        break;
    }
    if (n < 0) return false;
    // snprintf returns the full length without the terminator, so 512 or more means buf was cut
    // short. A result of 600 characters is formatted again into 601 bytes.
    if (n >= static_cast<int>(sizeof buf)) {
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        if (conv == 'd' || conv == 'i')
            std::snprintf(big.data(), big.size(), (spec + "ll" + conv).c_str(), arg.AsInteger());
        else if (conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o')
            std::snprintf(big.data(), big.size(), (spec + "ll" + conv).c_str(),
                          static_cast<unsigned long long>(arg.AsInteger()));
        else
            std::snprintf(big.data(), big.size(), (spec + conv).c_str(), arg.AsDouble());
        out += Widen(big.data(), n);
    } else {
        out += Widen(buf, n);
    }
    return true;
}

bool Render(std::u16string_view fmt, const FormatArgs& args, std::u16string& out)
{
    std::size_t next = 0;
    auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };

    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const char16_t c = fmt[i];
        if (c != u'%') { out.push_back(c); continue; }
        if (++i >= fmt.size()) return false; // a lone '%' at the end
        if (fmt[i] == u'%') { out.push_back(u'%'); continue; }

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
            // A negative width argument means left alignment, as in C: -8 becomes the '-' flag and
            // width 8.
            if (width < 0) { left = true; spec.push_back('-'); width = -width; }
            if (width > 4096) width = 4096;
            spec += std::to_string(width);
            ++i;
        } else {
            while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
                width = width * 10 + (fmt[i] - u'0');
                // Tested after each digit, so the number cannot overflow however long the digits
                // run. A width written in the format fails here, while one from an argument is cut
                // to 4096.
                if (width > 4096) return false;
                spec.push_back(static_cast<char>(fmt[i++]));
            }
        }
        // -1 means that no precision was given; a '.' without digits means 0, which leaves nothing
        // of a string.
        int precision = -1;
        if (i < fmt.size() && fmt[i] == u'.') {
            spec.push_back('.');
            ++i;
            precision = 0;
            if (i < fmt.size() && fmt[i] == u'*') {
                const FormatArg* a = take();
                precision = a ? static_cast<int>(a->AsInteger()) : 0;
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
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
        case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A': {
            const FormatArg* a = take();
            // The spec holds only flags, width and precision, since the length modifiers were
            // skipped; FormatNumber adds the one that fits the argument.
            if (!FormatNumber(out, spec, static_cast<char>(conv), a ? *a : FormatArg(0))) return false;
            break;
        }
        case u's': case u'S': {
            const FormatArg* a = take();
            std::u16string text = a ? a->AsText() : std::u16string();
            // Cut before padding, so %5.2s with "abc" gives three spaces and "ab".
            if (precision >= 0 && static_cast<int>(text.size()) > precision) text.resize(static_cast<std::size_t>(precision));
            Pad(out, std::move(text), width, left);
            break;
        }
        case u'c': case u'C': {
            const FormatArg* a = take();
            std::u16string text;
            if (a) {
                // A string argument gives its first unit, or nothing when empty; another argument
                // is taken as a character code and reduced to 16 bits.
                if (auto s = std::get_if<std::u16string>(&a->value())) text = s->substr(0, 1);
                else text.push_back(static_cast<char16_t>(a->AsInteger()));
            }
            Pad(out, std::move(text), width, left);
            break;
        }
        case u'p': {
            // The argument is consumed though its value is not printed, so that the following
            // conversions keep their own arguments.
            const FormatArg* a = take();
            (void)a;
            Pad(out, u"0", width, left);
            break;
        }
        case u'n':
            break; // never writes through an argument
        default:
            return false;
        }
    }
    return true;
}

} // namespace

int CUtils::FormatV(std::u16string_view format, const FormatArgs& args, std::u16string& out)
{
    // Built apart from out, so a failure leaves no partial text there. The size limit keeps the
    // returned length within int.
    std::u16string result;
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
