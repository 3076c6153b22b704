// Where a source writes to standard error itself: stdio's or iostreams' error
// streams, Qt's message functions, perror and the C library's other reporters
// (err.h, error.h, psignal), or a write to descriptor 2; in code and in the
// bodies of macros alike.
#pragma once
#include <string>
#include <vector>

#include "SourceTokens.h"

struct StandardErrorWrite {
    std::string what; // the token that writes ("stderr", "qWarning", "warnx", "write(2")
    int line;
};

std::vector<StandardErrorWrite> StandardErrorWrites(const SourceText& source);
