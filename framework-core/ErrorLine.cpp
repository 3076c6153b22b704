/*
 * Builds each line in full, newline included, and sends it straight to the standard error
 * descriptor, past stdio's buffer.
 */
#include "framework-core/ErrorLine.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

void WriteWhole(const std::string& line)
{
    // Anything stdio still holds goes first, to keep the order of the lines.
    std::fflush(stderr);
    std::size_t done = 0;
    while (done < line.size()) {
        // A short write goes on from the first unsent byte and an interrupted one is repeated;
        // after another failure the rest of the line is dropped silently.
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

} // namespace

void WriteErrorLine(std::string_view text)
{
    std::string line;
    line.reserve(kErrorLinePrefix.size() + text.size() + 1);
    line.append(kErrorLinePrefix).append(text).push_back('\n');
    WriteWhole(line);
}

void WriteErrorLineAsIs(std::string_view line)
{
    std::string whole(line);
    whole.push_back('\n');
    WriteWhole(whole);
}

void WriteErrorBell() { WriteWhole("\a"); }
