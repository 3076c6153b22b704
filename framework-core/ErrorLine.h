// The program's lines on standard error: what it says where nobody may be
// looking (a run without a screen, a refusal no one asked about). Every line
// goes out whole in one write, so that lines of several threads never
// interleave.
#pragma once
#include <string_view>

// The head of every such line.
inline constexpr std::string_view kErrorLinePrefix = "zephyrolancia: ";

// Writes "zephyrolancia: <text>" and a newline.
void WriteErrorLine(std::string_view text);
// Writes a line of another fixed form (the quiet alert's, a library's note) as
// it is, with a newline.
void WriteErrorLineAsIs(std::string_view line);
// Rings the terminal's bell ('\a', no line): the beep of a run with no sound.
void WriteErrorBell();
