// A fresh folder of a test's own under $ZP_TEST_TMP (else /tmp), so tests
// that run at the same time never share files, lock files or stores.
#pragma once
#include <algorithm>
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

// Points the settings store (XDG_CONFIG_HOME, XDG_CONFIG_DIRS) and the lock
// and socket folder (XDG_RUNTIME_DIR, private to its owner) into `folder`, so a
// test never reads or writes the user's own.
inline void UsePrivateSettingsFolders(const std::string& folder)
{
    ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (folder + "/etc").c_str(), 1);
    const std::string runtime = folder + "/run";
    std::error_code ignored;
    std::filesystem::create_directories(runtime, ignored);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ignored);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// A private folder (mode 0700, as its parents below `base`) whose path is
// exactly `bytes` long, made of nested folders inside `base`, as a system
// with a long runtime folder gives one; empty when it cannot be made.
inline std::string MakeFolderOfLength(const std::string& base, std::size_t bytes)
{
    if (bytes < base.size() + 2) return std::string();
    std::error_code made;
    std::filesystem::create_directories(base, made);
    std::filesystem::permissions(base, std::filesystem::perms::owner_all, made);
    if (made) return std::string();
    std::string path = base;
    while (path.size() < bytes) {
        // No part shorter than two bytes, none longer than a file name may be.
        std::size_t part = std::min<std::size_t>(bytes - path.size() - 1, 60);
        if (bytes - path.size() - 1 - part == 1) --part;
        path += '/';
        path.append(part, 'r');
        std::error_code error;
        std::filesystem::create_directory(path, error);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
        if (error) return std::string();
    }
    return path;
}
