// Helpers for the tests of the file base: a fresh folder per test, byte
// fixtures written to and read from it, and a concrete CQVFile.
#pragma once
#include "files/QVFile.h"
#include "TestFolder.h"
#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace qvfiletest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes B(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A file object with a chosen byte order and nothing of its own to read or write.
class TestFile : public CQVFile {
public:
    explicit TestFile(bool bigEndian = false, std::int32_t type = 0) : CQVFile(type), bigEndian_(bigEndian) {}
    using CQVFile::Read;
    using CQVFile::Write;
    bool IsBigEndian() const override { return bigEndian_; }
    void Read() override {}
    void Write() override {}

private:
    bool bigEndian_;
};

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = MakeTestFolder("files-base");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::u16string Path(const std::string& name = "f.bin") const { return Utf8ToUtf16((dir_ / name).string()); }
    void Put(const Bytes& bytes, const std::string& name = "f.bin") const
    {
        std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes Get(const std::string& name = "f.bin") const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t EntryCount() const
    {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()));
    }

    std::filesystem::path dir_;
};

} // namespace qvfiletest
