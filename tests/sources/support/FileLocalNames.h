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

// What a file's namespace scope takes in from elsewhere, which every file
// after it in a batch takes in too: a using-directive ("namespace QVGraphics",
// whose names then meet the later files' own) or a using-declaration (the name
// it brings, "Edges", and where from, "QVGraphics::Edges").
struct FileScopeUsing {
    std::string name; // with the named namespaces around it, as FileLocalName's
    std::string from; // the namespace or the declaration's whole name
    bool directive;
    int line;
};

std::vector<FileScopeUsing> FileScopeUsings(const SourceText& source);
