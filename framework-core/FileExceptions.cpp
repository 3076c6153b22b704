#include "framework-core/FileExceptions.h"

#include "framework-core/TextConvert.h"

#include <cstring>
#include <utility>

namespace {

// strerror_r comes in two flavours; this takes whichever the C library gives.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

} // namespace

std::u16string SystemErrorText(int osError)
{
    char buffer[256] = {};
    return Utf8ToUtf16(std::string_view(ErrorText(strerror_r(osError, buffer, sizeof buffer), buffer)));
}

// An error object handed to an open is reported as every file error is, with
// severity 2; with 0 the alert would never be shown.
CFileException::CFileException()
{
    code = kCode;
    severity = 2;
}

CFileException::CFileException(unsigned sev, int osError, int ln, std::u16string path)
{
    severity = sev;
    line = ln;
    Set(osError, std::move(path));
}

void CFileException::Set(int osError, std::u16string path)
{
    code = kCode;
    cause = osError;
    win32Error = static_cast<std::uint32_t>(osError);
    fileName = std::move(path);
    const FormatArgs args = MakeFormatArgs(fileName, SystemErrorText(osError));
    SetArguments(&args);
}
