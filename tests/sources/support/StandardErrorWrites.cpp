/*
 * Searches tokens for writes to standard error, by name and by the tokens around the name.
 * WritesAmong runs over the code and then over each directive's tokens, adding to one list that is
 * finally put in line order. Distinctive names count wherever they appear, common words need
 * IsFreeCall's consent, and descriptor calls need a literal 2 as first argument.
 */
#include "StandardErrorWrites.h"

#include <algorithm>
#include <set>

namespace {

// A call of a free function: `name(` not reached through an object or a
// qualifier, nor declaring a variable (`CQVXFoo error(2, ...)`).
bool IsFreeCall(const std::vector<SourceToken>& t, std::size_t i)
{
    if (i + 1 >= t.size() || t[i + 1].text != "(") return false;
    if (i == 0) return true;
    const std::string& before = t[i - 1].text;
    if (before == "." || before == "->") return false;
    // These look like identifiers, but what follows them is an expression: return error(1) is a
    // call, where Foo error(1) declares a variable.
    static const std::set<std::string> kKeywordsBeforeACall = {"return", "else", "do", "co_return", "throw"};
    const auto notAType = [&](std::size_t k) {
        return !IsIdentifierToken(t[k]) || kKeywordsBeforeACall.count(t[k].text);
    };
    // A name before the "::" is a qualifier, so Foo::error( is refused, while std::error( and
    // return ::error( pass.
    if (before == "::") return i < 2 || notAType(i - 2) || t[i - 2].text == "std";
    return notAType(i - 1);
}

void WritesAmong(const std::vector<SourceToken>& t, std::vector<StandardErrorWrite>& found)
{
    static const std::set<std::string> kWriters = {
        "stderr",  "STDERR_FILENO", "cerr",      "clog",       "wcerr",          "wclog",
        "perror",  "qDebug",        "qInfo",     "qWarning",   "qCritical",      "qFatal",
        "qCDebug", "qCInfo",        "qCWarning", "qCCritical", "QMessageLogger", "qErrnoWarning"};
    // Words common enough as names that only their call writes.
    static const std::set<std::string> kCalledWriters = {"err",   "errx",          "warn",    "warnx",
                                                         "verr",  "verrx",         "vwarn",   "vwarnx",
                                                         "error", "error_at_line", "psignal", "psiginfo"};
    // Calls whose first argument is a file descriptor.
    static const std::set<std::string> kDescriptorWriters = {"write", "writev", "dprintf", "vdprintf", "pwrite"};
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (kWriters.count(t[i].text)) {
            found.push_back({t[i].text, t[i].line});
        } else if (kCalledWriters.count(t[i].text) && IsFreeCall(t, i)) {
            // Without the check a variable or a method called error would be reported.
            found.push_back({t[i].text, t[i].line});
        } else if (kDescriptorWriters.count(t[i].text) && i + 3 < t.size() && t[i + 1].text == "(" &&
                   t[i + 2].text == "2" && t[i + 3].text == ",") {
            // Tokens are compared whole, so write(2, matches and write(20, does not.
            found.push_back({t[i].text + "(2", t[i].line});
        }
    }
}

} // namespace

std::vector<StandardErrorWrite> StandardErrorWrites(const SourceText& source)
{
    std::vector<StandardErrorWrite> found;
    WritesAmong(source.tokens, found);
    for (const SourceDirective& d : source.directives) WritesAmong(d.tokens, found);
    // Macro bodies were added after the code. A stable sort keeps finds on one line in the order
    // they were met.
    std::stable_sort(found.begin(), found.end(),
                     [](const StandardErrorWrite& a, const StandardErrorWrite& b) { return a.line < b.line; });
    return found;
}
