/*
 * Turns an exception's code into the texts an alert shows. SetArguments empties the fields, then
 * Format loads the string for the code, fills in the arguments, splits the result at the bars and
 * adds the error number, a title and the code line. A constructor declared by the macro sets its
 * code only after its base has formatted, so formatting runs once per class level and the last
 * run's texts stay.
 */
#include "framework-core/Exception.h"

#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"

#include <cstdio>

namespace {

std::u16string Hex4(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFFu);
    return Utf8ToUtf16(std::string_view(buf));
}

void ReplaceAll(std::u16string& s, std::u16string_view what, std::u16string_view with)
{
    // The search resumes after the inserted text, so a replacement that contains the pattern
    // cannot loop.
    for (std::size_t pos = s.find(what); pos != std::u16string::npos; pos = s.find(what, pos + with.size()))
        s.replace(pos, what.size(), with);
}

std::uint32_t TitleIdForSeverity(std::uint32_t severity)
{
    switch (severity) {
    case 1: return 1200;
    case 2: return 1201;
    case 3: return 1202;
    default: return 1203;
    }
}

} // namespace

CQVException::CQVException() = default;

CQVException::CQVException(unsigned sev, unsigned err, int ln, const FormatArgs& args)
    : code(kCode), win32Error(err), severity(sev), line(ln)
{
    SetArguments(&args);
}

void CQVException::SetArguments(const FormatArgs* args)
{
    for (auto& f : fields) f.clear();
    codeLine.clear();
    Format(args);
}

void CQVException::Format(const FormatArgs* args)
{
    std::u16string text = LoadResString(code);
    if (args && !text.empty()) {
        std::u16string formatted;
        CUtils::FormatV(text, *args, formatted);
        text = std::move(formatted);
    }
    SplitFields(text, kFieldCount, fields.data());

    // With no message, all fields are refilled from the general text of kCode, which is not
    // formatted with the arguments.
    if (fields[kMessage].empty()) {
        SplitFields(LoadResString(kCode), kFieldCount, fields.data());
        if (fields[kMessage].empty()) return;
    }

    char number[32];
    std::snprintf(number, sizeof number, "%4ld", static_cast<long>(win32Error));
    const std::u16string num = Utf8ToUtf16(std::string_view(number));
    ReplaceAll(fields[kMessage], u"^0", num);
    ReplaceAll(fields[kAdvice], u"^0", num);

    if (fields[kTitle].empty()) fields[kTitle] = LoadResString(TitleIdForSeverity(severity));

    codeLine = Hex4(code) + u":" + Hex4(win32Error);
    if (line != 0) codeLine += u":" + Hex4(static_cast<std::uint32_t>(line));
}

int CQVException::SplitFields(std::u16string_view text, int count, std::u16string* out)
{
    for (int i = 0; i < count; ++i) out[i].clear();
    std::size_t pos = 0;
    int field = 0;
    while (pos < text.size() && field < count) {
        // A bar at this point means an empty field: "a||b" gives "a", "" and "b" and returns 3.
        if (text[pos] == u'|') {
            ++pos;
        } else {
            std::size_t bar = text.find(u'|', pos);
            if (bar == std::u16string_view::npos) bar = text.size();
            out[field] = std::u16string(text.substr(pos, bar - pos));
            pos = bar + 1;
        }
        ++field;
    }
    return field;
}

CQVException CQVException::FromCException(const std::exception* e, unsigned sev)
{
    // The copy is a plain CQVException, but it keeps the derived code, texts and reported flag.
    if (auto qv = dynamic_cast<const CQVException*>(e)) return *qv;
    if (dynamic_cast<const std::bad_alloc*>(e)) {
        if (sev == 4) return CQVXOutOfMemory(4, 0, 0);
        return CQVXAllocationFailed(sev, 0, 0);
    }
    return CQVXUnknown(sev, 0, 0);
}
