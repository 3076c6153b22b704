#include "StandardErrorWrites.h"

#include <set>

std::vector<StandardErrorWrite> StandardErrorWrites(const SourceText& source)
{
    static const std::set<std::string> kWriters = {
        "stderr",   "STDERR_FILENO", "cerr",   "clog",    "wcerr",  "wclog",     "perror",     "qDebug",        "qInfo",
        "qWarning", "qCritical",     "qFatal", "qCDebug", "qCInfo", "qCWarning", "qCCritical", "QMessageLogger"};
    // Calls whose first argument is a file descriptor.
    static const std::set<std::string> kDescriptorWriters = {"write", "writev", "dprintf", "vdprintf", "pwrite"};
    const std::vector<SourceToken>& t = source.tokens;
    std::vector<StandardErrorWrite> found;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (kWriters.count(t[i].text)) {
            found.push_back({t[i].text, t[i].line});
        } else if (kDescriptorWriters.count(t[i].text) && i + 3 < t.size() && t[i + 1].text == "(" &&
                   t[i + 2].text == "2" && t[i + 3].text == ",") {
            found.push_back({t[i].text + "(2", t[i].line});
        }
    }
    return found;
}
