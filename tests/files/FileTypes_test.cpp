// The file-type table and its queries, the file factory, and detection of a
// file's type by its extension and its first bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "crystallography/Crystal.h"
#include "files/FileTypes.h"
#include "records/PlotSettings.h"
#include "files/ReflexionListing.h"
#include "TestFolder.h"
#include "framework-core/TextConvert.h"
#include "records/WindowState.h"
#include "files/ZPCrystalFile.h"
#include "files/ZPPre5CrystalFile.h"
#include "files/ZPSessionFile.h"
#include "files/ZoneAxisListing.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// Turns a list of plain literals into owned strings: the range constructor converts each pointer,
// so the expected lists below compare with the queries' results by ==. A null pointer in the list
// would be undefined behaviour.
std::vector<std::u16string> U(std::initializer_list<const char16_t*> list)
{
    return std::vector<std::u16string>(list.begin(), list.end());
}

} // namespace

TEST(FileTypeTable, RowsInOrder)
{
    // ASSERT rather than EXPECT, because the end of this test indexes row 87, which exists only
    // while the table holds 88 rows.
    ASSERT_EQ(kFileTypeExtensionCount, 88u);
    for (const FileTypeExtensionRec& row : kFileTypeExtensions) {
        // A null extension must end the test here, since the next statement builds a
        // std::u16string from the pointer.
        ASSERT_NE(row.extension, nullptr) << "a row is missing";
        const std::u16string e(row.extension);
        EXPECT_FALSE(e.empty());
        for (char16_t c : e) EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) << Utf16ToUtf8(e);
        EXPECT_NE(row.type, 49);
    }
    EXPECT_EQ(kFileTypeExtensions[0].type, 1);
    EXPECT_EQ(std::u16string(kFileTypeExtensions[0].extension), u"qvdf");
    EXPECT_EQ(kFileTypeExtensions[87].type, 60);
    EXPECT_EQ(std::u16string(kFileTypeExtensions[87].extension), u"wmf");
}

TEST(FileTypeTable, ExtensionQueries)
{
    // An empty list of types stands for a query that must return false. The rows pin the matching
    // rules: case does not count, one or two leading dots are dropped ("..QVDF" gives 1 and 6 like
    // "qvdf"), and dots alone match nothing.
    const struct {
        const char16_t* extension;
        std::vector<std::int32_t> types;
    } byExtension[] = {
        {u"qvdf", {1, 6}},        {u"QVDF", {1, 6}},  {u".qvdf", {1, 6}},
        {u"..QVDF", {1, 6}},      {u"qvmf", {2, 7}},  {u"Zpdf", {16}},
        {u"zephyrolancia", {16}}, {u"crystal", {1}},  {u"txt", {12, 13, 14, 15, 17, 18, 57}},
        {u"str", {19, 37}},       {u"mov", {52, 53}}, {u"tif", {58}},
        {u"dlist", {}},           {u"", {}},          {u"...", {}},
    };
    for (const auto& c : byExtension) {
        // The 99 proves that the query replaces what the vector held: for "dlist" it must return
        // false and also leave the vector empty.
        std::vector<std::int32_t> types{99};
        EXPECT_EQ(GetFileTypesForExtension(c.extension, types), !c.types.empty()) << Utf16ToUtf8(c.extension);
        EXPECT_EQ(types, c.types) << Utf16ToUtf8(c.extension);
    }

    const struct {
        std::int32_t type;
        std::vector<std::u16string> extensions;
    } byType[] = {
        {1, U({u".qvdf", u".crystal"})},
        {12, U({u".dat", u".txt", u".text"})},
        {16, U({u".zpdf", u".zephyrolancia"})},
        {17, U({u".txt"})},
        {18, U({u".txt"})},
        {39, U({u".vasp", u".poscar", u".contcar"})},
        {49, {}},
        {0, {}},
        {61, {}},
    };
    for (const auto& c : byType) {
        std::vector<std::u16string> extensions{u"stale"};
        EXPECT_EQ(GetExtensionsForType(c.type, extensions), !c.extensions.empty()) << c.type;
        EXPECT_EQ(extensions, c.extensions) << c.type;
        // A failed GetDefaultExtension must leave its argument alone, unlike the list query above,
        // which empties it. For type 1 the result is ".qvdf", the first of its list; for type 49
        // the string stays "unchanged".
        std::u16string first = u"unchanged";
        EXPECT_EQ(GetDefaultExtension(c.type, first), !c.extensions.empty()) << c.type;
        EXPECT_EQ(first, c.extensions.empty() ? u"unchanged" : c.extensions.front()) << c.type;
    }

    for (std::int32_t type = -1; type <= 62; ++type) {
        const bool molecule = type == 2 || type == 5 || type == 7 || type == 21 || type == 31 || type == 32 ||
                              type == 35 || type == 42;
        EXPECT_EQ(IsMoleculeFileType(type), molecule) << type;
    }
}

TEST(FileTypeTable, PathExtension)
{
    // Just the last dot of the last path component counts, so the dot in "/data.d/quartz" gives
    // nothing. The dot is part of the result, and a name that begins with one is all extension,
    // where std::filesystem would report none for ".hidden".
    const struct {
        const char16_t* path;
        const char16_t* extension;
    } cases[] = {
        {u"/data/quartz.QVDF", u".QVDF"},
        {u"/data.d/quartz", u""},
        {u"archive.tar.gz", u".gz"},
        {u"/a/b.c/", u""},
        {u"notes.", u"."},
        {u"/home/u/.hidden", u".hidden"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetPathExtension(c.path), c.extension) << Utf16ToUtf8(c.path);
}

TEST(FileFactory, ObjectsForTheProgramsTypes)
{
    const struct {
        std::int32_t type;
        const std::type_info* cls; // null: no object
    } cases[] = {
        {1, &typeid(CZPCrystalFile)},
        {4, &typeid(CZPCrystalFile)},
        {6, &typeid(CZPPre5CrystalFile)},
        {16, &typeid(CZPSessionFile)},
        {17, &typeid(CZPListingFile)},
        {18, &typeid(CZPZoneAxisFile)},
        {0, nullptr},
        {2, nullptr},
        {5, nullptr},
        {7, nullptr},
        {12, nullptr},
        {57, nullptr},
        {-1, nullptr},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<CZeltaFile> file = CreateFileObject(c.type);
        if (!c.cls) {
            EXPECT_EQ(file, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(file, nullptr) << c.type;
        // typeid applied to a reference to a polymorphic class gives the class of the object
        // itself, so this compares what the factory built and not the declared CZeltaFile.
        const CZeltaFile& f = *file;
        EXPECT_EQ(typeid(f), *c.cls) << c.type;
        // Types 1 and 4 share one class, so the object has to remember which of the two it was
        // made for.
        EXPECT_EQ(f.GetFileType(), c.type);
    }
}

// ---------------------------------------------------------------- detection

namespace {

// Most significant byte first, whatever the host's order: 39 becomes 00 00 00 27 in hexadecimal.
Bytes BE32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The first bytes of each kind of file, as the formats lay them out.
Bytes Native(const char* magic) { return Bytes(magic, 4) + "Quorvandelix" + Bytes("W\x09", 2) + Bytes(14, '\0'); }
// Eighty bytes: the length word, the tag, three zeros, the creator in capitals and 57 blanks. The
// tag stands at offset 4 here but at offset 0 in a native file, which is how one "QVDF" can lead
// to type 6 or type 1.
Bytes Legacy(const char* tag) { return BE32(72) + Bytes(tag, 4) + Bytes(3, '\0') + "QUORVANDELIX" + Bytes(57, ' '); }
Bytes Session()
{
    // The explicit lengths keep the zero bytes, at which a plain literal conversion would stop.
    // The title is 38 characters and its terminator, 39 in all; the version is 5 characters, 5
    // zeros and the platform letter, 11 in all.
    return "VeVO" + BE32(39) + Bytes("Zephyrolancia for Windows Session File\0", 39) + "PROG" + BE32(11) +
           Bytes("1.0.0\0\0\0\0\0W", 11);
}

class FileDetection : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = MakeTestFolder("detection");
        // With an empty dir_ the names given to Put would resolve against the working directory,
        // so a fatal failure here keeps the test body from running.
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override
    {
        // Listing and unlinking need the owner's rights on the folder, so they are restored before
        // the removal. A locked file inside needs none of its own to be unlinked.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    std::u16string Put(const std::string& name, const Bytes& bytes) const
    {
        // The temporary stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before the caller probes the path.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return Path(name);
    }
    std::u16string Path(const std::string& name) const { return Utf8ToUtf16((dir_ / name).string()); }

    fs::path dir_;
};

} // namespace

TEST_F(FileDetection, ByExtensionAndByMagic)
{
    const struct {
        const char* name;
        Bytes bytes;
        std::int32_t type;
    } cases[] = {
        // Each type under its own extension.
        {"quartz.qvdf", Native("QVDF"), 1},
        {"quartz.crystal", Native("QVDF"), 1},
        {"rutile.qvd5", Native("QVD5"), 4},
        {"old.qvdf", Legacy("QVDF"), 6},
        {"session.zpdf", Session(), 16},
        {"session.zephyrolancia", Session(), 16},
        {"SESSION.ZPDF", Session(), 16},
        // Molecule files are recognised, so that they can be refused as such.
        {"benzene.qvmf", Native("QVMF"), 2},
        {"benzene.molecule", Native("QVMF"), 2},
        {"benzene.qvm5", Native("QVM5"), 5},
        {"benzene-old.qvmf", Legacy("QVMF"), 7},
        // Each type under a wrong extension, found by its magic.
        {"quartz.bin", Native("QVDF"), 1},
        {"quartz", Native("QVDF"), 1},
        {"quartz.qvd5", Native("QVDF"), 1},
        {"rutile.txt", Native("QVD5"), 4},
        {"rutile.qvdf", Native("QVD5"), 4},
        {"old.dat", Legacy("QVDF"), 6},
        {"old.crystal", Legacy("QVDF"), 6},
        {"session.qvdf", Session(), 16},
        {"session.txt", Session(), 16},
        {"session.png", Session(), 16},
        {"session", Session(), 16},
        {"benzene.bin", Native("QVMF"), 2},
        {"benzene.xyz", Native("QVM5"), 5},
        {"benzene-old.bin", Legacy("QVMF"), 7},
        // Nothing to recognise.
        {"empty.qvdf", "", 0},
        {"empty.zpdf", "", 0},
        {"empty", "", 0},
        {"notes.txt", "Cell 4.9134 5.4052\n", 0},
        {"short.qvdf", "QVD", 0},
        {"cut.zpdf", "VeVO" + BE32(39) + "Zephyr", 0},
        {"other.zpdf", "VeVO" + BE32(39) + "Someone else's file", 0},
        {"creator.qvdf", BE32(72) + "QVDF" + Bytes(3, '\0') + "SOMEONE ELSE" + Bytes(57, ' '), 0},
        {"legacy-cut.qvdf", BE32(72) + "QVDF" + Bytes(3, '\0') + "QUORV", 0},
    };
    for (const auto& c : cases) {
        const std::u16string path = Put(c.name, c.bytes);
        // Starting from -1 keeps a probe that threw, and so assigned nothing, from passing as type
        // 0.
        std::int32_t type = -1;
        EXPECT_NO_THROW(type = DetectFileType(path)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
}

TEST_F(FileDetection, TheBundledSamples)
{
    for (const auto& [name, type] : {std::pair{"NaCl.qvd5", 4}, {"Silicon.qvdf", 1}, {"Kyanite.qvdf", 1}}) {
        const fs::path sample = fs::path(ZP_SOURCE_DIR) / "resources" / "samples" / name;
        EXPECT_EQ(DetectFileType(Utf8ToUtf16(sample.string())), type) << name;
        // The copy has the same bytes under a foreign extension, so its type has to come from the
        // content.
        fs::copy_file(sample, dir_ / (std::string(name) + ".download"));
        EXPECT_EQ(DetectFileType(Path(std::string(name) + ".download")), type) << name;
    }
}

TEST_F(FileDetection, WhatCannotBeRead)
{
    // A folder, a missing path, a pipe (opening it to read would wait for a
    // writer) and files whose bytes cannot be read are all type 0.
    fs::create_directories(dir_ / "folder.qvdf");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.zpdf").c_str(), 0600), 0);
    fs::create_symlink("/proc/self/mem", dir_ / "memory.zpdf"); // open succeeds, read fails (EIO)
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.qvdf");
    const std::u16string paths[] = {Path("folder.qvdf"),
                                    Path("missing.qvdf"),
                                    Path("pipe.zpdf"),
                                    Path("memory.zpdf"),
                                    u"/proc/self/mem",
                                    Path("dangling.qvdf"),
                                    u"",
                                    u"/dev/null"};
    for (const std::u16string& path : paths) {
        std::int32_t type = -1;
        EXPECT_NO_THROW(type = DetectFileType(path)) << Utf16ToUtf8(path);
        EXPECT_EQ(type, 0) << Utf16ToUtf8(path);
    }
    if (::geteuid() != 0) {
        // Permissions stop everyone but the superuser.
        const std::u16string locked = Put("locked.zpdf", Session());
        // The content is a complete session head that would give 16 if it could be read, so the 0
        // below can only come from the refused open.
        fs::permissions(dir_ / "locked.zpdf", fs::perms::none);
        EXPECT_EQ(DetectFileType(locked), 0);
    }
}

TEST_F(FileDetection, ReadsOnlyTheHead)
{
    // Far larger than any file the program reads whole: the probes must look
    // at the first bytes only.
    const std::u16string path = Put("huge.bin", Session());
    // Growing a file with truncate appends a hole that reads as zeros, so the head stays intact
    // and hardly any disk space is used.
    ASSERT_EQ(::truncate((dir_ / "huge.bin").c_str(), 0x40000000LL), 0); // 1 GB, sparse
    EXPECT_EQ(DetectFileType(path), 16);
    const std::u16string crystal = Put("huge.qvdf", Native("QVDF"));
    ASSERT_EQ(::truncate((dir_ / "huge.qvdf").c_str(), 0x40000000LL), 0);
    EXPECT_EQ(DetectFileType(crystal), 1);
}

TEST_F(FileDetection, SessionProbe)
{
    // The probe also sets its out parameter when it answers false: the -1 put in before the later
    // calls must come back as 0, for a file of another kind and for a missing one.
    std::int32_t type = -1;
    EXPECT_TRUE(CZPSessionFile::SniffSessionFile(Put("s.bin", Session()), type));
    EXPECT_EQ(type, 16);
    type = -1;
    EXPECT_FALSE(CZPSessionFile::SniffSessionFile(Put("c.bin", Native("QVDF")), type));
    EXPECT_EQ(type, 0);
    type = -1;
    EXPECT_FALSE(CZPSessionFile::SniffSessionFile(Path("missing"), type));
    EXPECT_EQ(type, 0);
}

TEST_F(FileDetection, SessionWrittenByTheProgram)
{
    // A session file as the session writer makes it, under a foreign name.
    CCrystal crystal;
    const CPlotSettings settings(true);
    const CWindowState window(true);
    const std::u16string path = Path("saved.session-backup");
    ASSERT_TRUE(CZPSessionFile::SaveSession(path, crystal, settings, window));
    // The other tests use heads laid out by hand; this one ties the detection to what SaveSession
    // really writes.
    EXPECT_EQ(DetectFileType(path), 16);
}
