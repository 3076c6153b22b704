// A C++ source file read as its tokens, for the tests that hold rules over the
// program's sources: comments gone, each string or character literal one token
// ("\"" or "'") so that nothing written inside one is taken for code, and the
// preprocessor's lines kept apart (a #define's tokens with it: its body is code
// wherever the macro is used).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct SourceToken {
    std::string text;
    int line;
};

struct SourceDirective {
    std::string name;    // "define", "undef", "include", ...
    std::string subject; // the macro's name, or the rest of the line
    int line;
    std::vector<SourceToken> tokens; // a #define's, after the "define"
};

struct SourceText {
    std::vector<SourceToken> tokens;
    std::vector<SourceDirective> directives;
};

SourceText ReadSourceText(std::string_view source);

bool IsIdentifierToken(const SourceToken& token);

// The files of a folder (not below it) with one of the extensions, sorted by name.
std::vector<std::filesystem::path> SourceFilesOf(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& extensions = {".cpp"});
std::string ReadWholeFile(const std::filesystem::path& file);
