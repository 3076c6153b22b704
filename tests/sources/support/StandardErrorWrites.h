// Where a source writes to standard error itself: stdio's or iostreams' error
// streams, Qt's message functions, perror, or a write to descriptor 2.
#pragma once
#include <string>
#include <vector>

#include "SourceTokens.h"

struct StandardErrorWrite {
    std::string what; // the token that writes ("stderr", "qWarning", "write(2")
    int line;
};

std::vector<StandardErrorWrite> StandardErrorWrites(const SourceText& source);
