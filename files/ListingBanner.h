// The banner at the head of every text listing: a line of asterisks, the
// title (when there is one) with an empty line, the notice naming the program
// and its version, and the asterisks again.
#pragma once
#include <string>
#include <string_view>

#include "framework-core/StdioFile.h"

// The banner's text, with line feeds (the text stream writes them as CR LF).
// The title and the notice pass through CUtils::ReplaceSpecialCharacters.
std::u16string FormatListingBanner(std::u16string_view title);

// Writes the banner into the file's stream; nothing without a stream. A
// failed write raises the file's error (CFileException).
template <class T>
void WriteListingBanner(CQVStdioFile<T>* file, std::u16string_view title)
{
    if (!file || !file->GetStream()) return;
    file->WriteString(FormatListingBanner(title));
}
