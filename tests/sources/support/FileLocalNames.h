// The names a source file defines for itself alone: what its anonymous
// namespaces hold, what it declares static at namespace scope, its constants
// and classes at namespace scope, and the macros it leaves defined. Compiled
// in one batch with another file, two such names collide.
#pragma once
#include <string>
#include <vector>

#include "SourceTokens.h"

struct FileLocalName {
    std::string name; // with the named namespaces around it, "zp::Fold"
    int line;
};

std::vector<FileLocalName> FileLocalNames(const SourceText& source);
