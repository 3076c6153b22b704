// A fresh folder of a test's own under $ZP_TEST_TMP (else /tmp), so tests
// that run at the same time never share files, lock files or stores.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

// The path of a new, empty folder named after `prefix`; empty when it cannot
// be made.
inline std::string MakeTestFolder(const char* prefix)
{
    const char* base = std::getenv("ZP_TEST_TMP");
    std::string path = base && *base ? base : "/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    path += '/';
    path += prefix;
    path += "-XXXXXX";
    return ::mkdtemp(path.data()) ? path : std::string();
}
