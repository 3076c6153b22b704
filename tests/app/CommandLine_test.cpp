/*
 * Checks how command line arguments become a CZeltaCommandLineInfo and what is then done with it:
 * handing out its files one by one, and carrying it over as a binary record or as arguments that
 * parse to the same request. Further tests cover finding document templates, building scoped
 * object names and carrying a background picture over to a replaced document. The fixture gives
 * each test its own folder and puts a recording function in place of the question about many
 * files. That question and replace mode are shared by the whole process, so TearDown resets both.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestFolder.h"
#include "app/CommandLineInfo.h"
#include "app/DocTemplates.h"
#include "app/InstanceHandOver.h"
#include "framework-core/Report.h"

namespace {

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before every test of the fixture, yet the template test expects exactly five names:
        // repeated calls must not add templates twice.
        CreateDocTemplates();
        SetQuietMode(true);
        folder_ = QString::fromStdString(MakeTestFolder("cmdline"));
        ASSERT_FALSE(folder_.isEmpty());
        // ManyFilesQuestion() returns a reference to the function in use, so it can be kept and
        // replaced. The replacement captures the fixture and must be gone before the fixture is.
        savedQuestion_ = CQVCommandLineInfo::ManyFilesQuestion();
        CQVCommandLineInfo::ManyFilesQuestion() = [this](long count) {
            asked_ = count;
            return answer_;
        };
    }
    void TearDown() override
    {
        CQVCommandLineInfo::ManyFilesQuestion() = savedQuestion_;
        // The test of many files switches replace mode on for some rows; the next test must start
        // with it off.
        SetReplaceMode(false);
        std::filesystem::remove_all(folder_.toStdString());
    }
    // Makes the folders on the way and a file of one byte, and returns the full path for use in
    // expectations.
    QString Touch(const QString& relative)
    {
        const QString path = folder_ + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        std::ofstream(path.toStdString()) << "x";
        return path;
    }
    // The files an iteration hands out.
    static QStringList Iterate(CQVCommandLineInfo& info)
    {
        // GetFirstFile only prepares the iteration; each GetNextFile that returns true leaves the
        // current name in `fileName`. The list is empty if the question was refused, and holds one
        // empty name for a command without files.
        QStringList out;
        info.GetFirstFile();
        while (info.GetNextFile()) out << info.fileName;
        return out;
    }

    QString folder_;
    // The count the question was called with. Tests set it to 0 first, so 0 afterwards means that
    // nothing was asked.
    long asked_ = 0;
    bool answer_ = true;
    std::function<bool(long)> savedQuestion_;
};

TEST_F(CommandLine, SwitchesAndParameters)
{
    struct Case {
        QStringList args;
        std::int32_t command;
        bool perUser, keepPrefs, askTypes, defaultTypes;
        // Kinds in the order of the templates: 1 crystal, 4 crystal-5/6, 16 session, 17 difflist,
        // 18 zoneslist.
        std::vector<std::int32_t> kinds;
        int files;
        // Switches not understood, kept without their dashes but with their value, and no reason
        // for the parse to fail.
        QStringList unknown;
    };
    // Switches take one dash or two and ignore case. A --DefTypes value may be quoted and padded,
    // and "+" joins names, an unknown one being dropped: "molecule+zoneslist" leaves 18. "*" gives
    // all five kinds, "&" just 16, "?" asks with none chosen and "!" asks with all of them. An
    // empty value undoes an earlier one and brings the defaults back. A plain file turns the
    // command from new to open, but leaves --print as it is.
    const Case cases[] = {
        {{}, CQVCommandLineInfo::kFileNew, false, false, false, true, {}, 0, {}},
        {{"--HKCU", "-saveprefs"}, CQVCommandLineInfo::kFileNew, true, true, false, true, {}, 0, {}},
        {{"--DefTypes=crystal+session"}, CQVCommandLineInfo::kFileNew, false, false, false, false, {1, 16}, 0, {}},
        {{"--deftypes= 'Crystal-5/6' "}, CQVCommandLineInfo::kFileNew, false, false, false, false, {4}, 0, {}},
        {{"--DefTypes=\"*\""}, CQVCommandLineInfo::kFileNew, false, false, false, false, {1, 4, 16, 17, 18}, 0, {}},
        {{"--DefTypes=&"}, CQVCommandLineInfo::kFileNew, false, false, false, false, {16}, 0, {}},
        {{"--DefTypes=?"}, CQVCommandLineInfo::kFileNew, false, false, true, false, {}, 0, {}},
        {{"--DefTypes=!"}, CQVCommandLineInfo::kFileNew, false, false, true, false, {1, 4, 16, 17, 18}, 0, {}},
        {{"--DefTypes=crystal", "--DefTypes="}, CQVCommandLineInfo::kFileNew, false, false, false, true, {}, 0, {}},
        {{"--DefTypes=molecule+zoneslist"}, CQVCommandLineInfo::kFileNew, false, false, false, false, {18}, 0, {}},
        {{"--register", "--DefTypes=session"}, CQVCommandLineInfo::kAppRegister, false, false, false, false, {16}, 0, {}},
        {{"-UnregServer", "--SavePrefs"}, CQVCommandLineInfo::kAppUnregister, false, true, false, true, {}, 0, {}},
        {{"--print", "a.qvdf"}, CQVCommandLineInfo::kFilePrint, false, false, false, true, {}, 1, {}},
        {{"a.qvdf", "b.qvdf"}, CQVCommandLineInfo::kFileOpen, false, false, false, true, {}, 2, {}},
        {{"--frobnicate", "--colour=red"},
         CQVCommandLineInfo::kFileNew,
         false,
         false,
         false,
         true,
         {},
         0,
         {"frobnicate", "colour=red"}},
        // After "--" and for a leading "/" a parameter is a path.
        {{"--", "--HKCU"}, CQVCommandLineInfo::kFileOpen, false, false, false, true, {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        CZeltaCommandLineInfo info;
        info.ParseCommandLine(c.args);
        EXPECT_EQ(info.shellCommand, c.command);
        EXPECT_EQ(info.perUser, c.perUser);
        EXPECT_EQ(info.keepPreferences, c.keepPrefs);
        EXPECT_EQ(info.askForTypes, c.askTypes);
        EXPECT_EQ(info.defaultTypes, c.defaultTypes);
        EXPECT_EQ(info.kinds, c.kinds);
        EXPECT_EQ(info.files.size(), c.files);
        EXPECT_EQ(info.unknownSwitches, c.unknown);
    }
}

TEST_F(CommandLine, PathsAreAbsoluteAndFoldersAreWalkedWithoutHiddenEntries)
{
    // Of the files made here, the two with a dot in front, one as a file and one as a folder, must
    // not turn up in the result.
    const QString a = Touch("top/a.qvdf");
    const QString b = Touch("top/sub/b.zpdf");
    Touch("top/.hidden.qvdf");
    Touch("top/.cache/c.qvdf");
    const QString named = Touch("-dash.qvdf");
    CZeltaCommandLineInfo info;
    // A relative name is taken against the working folder, "/" starts a path
    // and a folder gives every file below it.
    const QString cwd = QDir::currentPath();
    // The working folder belongs to the process, so it is changed just for the parse, which has to
    // resolve the relative names itself.
    QDir::setCurrent(folder_);
    // "top" gives a.qvdf and sub/b.zpdf. "--" ends the switches, so "-dash.qvdf" is a file. The
    // last path is cleaned of its ".." and names a.qvdf a second time: duplicates stay, in the
    // order given.
    info.ParseCommandLine({"top", "--", "-dash.qvdf", folder_ + "/top/../top/a.qvdf"});
    QDir::setCurrent(cwd);
    EXPECT_EQ(info.files, (QStringList{a, b, named, a}));
    EXPECT_EQ(info.shellCommand, CQVCommandLineInfo::kFileOpen);
}

// A link named on the command line to a folder is the folder, wherever it
// stands, its files named under the link: an alert names what was typed,
// also of a linked folder with no file in it.
TEST_F(CommandLine, ALinkNamedToAFolderIsWalkedUnderTheNameGiven)
{
    Touch("real/a.qvdf");
    Touch("real/sub/b.qvdf");
    ASSERT_TRUE(QDir().mkpath(folder_ + "/hollow"));
    const QString one = Touch("one.qvdf");
    const QString link = folder_ + "/link", empty = folder_ + "/emptylink";
    ASSERT_TRUE(QFile::link(folder_ + "/real", link));
    ASSERT_TRUE(QFile::link(folder_ + "/hollow", empty));
    // The names run through the link, not through "real", where the files actually lie.
    const QStringList walked = {link + "/a.qvdf", link + "/sub/b.qvdf"};
    // The link stands alone, then behind a file, and a link to an empty folder stands in front of
    // one, so its place among the arguments must not matter.
    const QStringList cases[] = {{link}, {one, link}, {empty, one}};
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        CZeltaCommandLineInfo info;
        info.ParseCommandLine(arguments);
        QStringList expected;
        // Builds the expected list argument by argument: the link gives its two files, the plain
        // file itself, and the empty link nothing.
        for (const QString& a : arguments) expected += a == link ? walked : a == one ? QStringList{one} : QStringList();
        EXPECT_EQ(info.files.join(u' ').toStdString(), expected.join(u' ').toStdString());
        // A folder of no file, linked or not, is kept as given, for the run to name.
        EXPECT_EQ(info.emptyFolders, arguments.contains(empty) ? QStringList{empty} : QStringList());
    }
    CZeltaCommandLineInfo hollow;
    // The same for an empty folder named directly, without a link.
    hollow.ParseCommandLine({folder_ + "/hollow", one});
    EXPECT_EQ(hollow.emptyFolders, QStringList{folder_ + "/hollow"});
}

TEST_F(CommandLine, PrintToTakesPrinterDriverAndPortAfterTheFile)
{
    CZeltaCommandLineInfo info;
    // --pt is the short form of --print-to. The parameters count by position: file, printer,
    // driver, port.
    info.ParseCommandLine({"--pt", "/x/a.qvdf", "Office Laser", "drv", "port1"});
    EXPECT_EQ(info.shellCommand, CQVCommandLineInfo::kFilePrintTo);
    EXPECT_EQ(info.files, QStringList{"/x/a.qvdf"});
    EXPECT_EQ(info.printerName, "Office Laser");
    EXPECT_EQ(info.driverName, "drv");
    EXPECT_EQ(info.portName, "port1");
    EXPECT_TRUE(info.filesNotPrinted.isEmpty());

    // Files where the driver and port stand (a file of a type the program
    // prints, found or not, or a folder) were meant to be printed.
    CZeltaCommandLineInfo misplaced;
    // "/x/b.qvdf" stands in the driver's place and "c.png" in the port's. Both are listed as
    // typed, so the relative name is not made absolute.
    misplaced.ParseCommandLine({"--print-to", "/x/a.qvdf", "Office Laser", "/x/b.qvdf", "c.png"});
    EXPECT_EQ(misplaced.files, QStringList{"/x/a.qvdf"});
    EXPECT_EQ(misplaced.filesNotPrinted, (QStringList{"/x/b.qvdf", "c.png"}));
    CZeltaCommandLineInfo folderAsPort;
    // "drv" is no file and stays a driver; just the folder in the port's place is listed.
    folderAsPort.ParseCommandLine({"--print-to", "/x/a.qvdf", "Office Laser", "drv", folder_});
    EXPECT_EQ(folderAsPort.filesNotPrinted, QStringList{folder_});

    // A folder with no file in it is still the file parameter.
    const QString empty = folder_ + QStringLiteral("/empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    CZeltaCommandLineInfo fromFolder;
    // If the empty folder did not use up the file's position, "Office Laser" would be taken for
    // the file and no printer would be left.
    fromFolder.ParseCommandLine({"--print-to", empty, "Office Laser"});
    EXPECT_TRUE(fromFolder.files.isEmpty());
    EXPECT_EQ(fromFolder.printerName, "Office Laser");
}

TEST_F(CommandLine, LinkKeysAreTakenAsTheyStand)
{
    CZeltaCommandLineInfo info;
    // The window is read as hexadecimal without a prefix and in either case: 1a2B is 6699.
    info.ParseCommandLine({"--QVS={0c1d2e3f-4a5b-6c7d-8e9f-a0b1c2d3e4f5}", "--QVW=1a2B"});
    EXPECT_EQ(info.linkSession, QUuid::fromString(QStringLiteral("{0c1d2e3f-4a5b-6c7d-8e9f-a0b1c2d3e4f5}")));
    EXPECT_EQ(info.partnerWindow, 0x1a2Bu);
    CZeltaCommandLineInfo bad;
    // Unlike --DefTypes, these values are not freed of quotes and blanks, so the session id stays
    // null. "zz" is not hexadecimal and gives 0.
    bad.ParseCommandLine({"--QVS=' {0c1d2e3f-4a5b-6c7d-8e9f-a0b1c2d3e4f5}'", "--QVW=zz"});
    EXPECT_TRUE(bad.linkSession.isNull());
    EXPECT_EQ(bad.partnerWindow, 0u);
}

TEST_F(CommandLine, ARecordsArgumentsAskForTheSameFilesPrintingAndLink)
{
    // The row with two empty strings matters most: they hold the places of driver and port.
    // Without them "/x/b.qvdf" would move up into the driver's place.
    const QStringList cases[] = {
        {},
        {"/x/a.qvdf", "/x/-b.qvdf"},
        {"--print", "/x/a.qvdf", "/x/b.qvdf"},
        {"--print-to", "/x/a.qvdf", "Office Laser", "", "", "/x/b.qvdf"},
        {"--print-to", "/x/a.qvdf", "Office Laser", "drv", "port1"},
        {"--QVS={0c1d2e3f-4a5b-6c7d-8e9f-a0b1c2d3e4f5}", "--QVW=1a2B", "/x/a.qvdf"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        CZeltaCommandLineInfo sent;
        sent.ParseCommandLine(arguments);
        CZeltaCommandLineInfo again;
        // What is compared is the outcome of a second parse, not the text of the arguments, which
        // may be spelled differently from those typed.
        again.ParseCommandLine(sent.Arguments());
        EXPECT_EQ(again.shellCommand, sent.shellCommand);
        EXPECT_EQ(again.files, sent.files);
        EXPECT_EQ(again.printerName, sent.printerName);
        EXPECT_EQ(again.driverName, sent.driverName);
        EXPECT_EQ(again.portName, sent.portName);
        EXPECT_EQ(again.linkSession, sent.linkSession);
        EXPECT_EQ(again.partnerWindow, sent.partnerWindow);
    }
}

TEST_F(CommandLine, ManyFilesAskAndReplaceModeKeepsTheFirst)
{
    struct Case {
        int files;
        bool replace;
        bool answer;
        // The number the question must be given, or 0 where it must not be asked.
        long asked;
        int opened;
        bool print = false;
    };
    // Up to 20 files open without a question; 21 ask, and a refusal opens none. Replace mode opens
    // the first of 25 and does not ask. Printing 25 does not ask either: the answer is set to no
    // there, and all are still handed out.
    const Case cases[] = {
        {20, false, true, 0, 20}, {21, false, true, 21, 21}, {21, false, false, 21, 0},
        {25, true, true, 0, 1},   {1, false, true, 0, 1},    {25, false, false, 0, 25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " files, replace " << c.replace << ", print " << c.print);
        CZeltaCommandLineInfo info;
        QStringList args;
        if (c.print) args << QStringLiteral("--print");
        for (int i = 0; i < c.files; ++i) args << QStringLiteral("/f/%1.qvdf").arg(i);
        info.ParseCommandLine(args);
        asked_ = 0;
        answer_ = c.answer;
        SetReplaceMode(c.replace);
        const QStringList opened = Iterate(info);
        EXPECT_EQ(asked_, c.asked);
        EXPECT_EQ(opened.size(), c.opened);
        if (!opened.isEmpty()) {
            EXPECT_EQ(opened.first(), "/f/0.qvdf");
        }
    }
    // Other commands run once as they stand.
    CZeltaCommandLineInfo none;
    // A command without files still gets one turn, with an empty name, so a loop over the files
    // runs its command once; the call after it ends the loop.
    EXPECT_EQ(Iterate(none), QStringList{QString()});
    EXPECT_FALSE(none.GetNextFile());
}

TEST_F(CommandLine, TheRecordCarriesEverythingWhole)
{
    CZeltaCommandLineInfo info;
    // 3018 characters, two of them outside ASCII. In UTF-8 that makes 3021 bytes, so a record that
    // mixed up characters and bytes would lose the end.
    const QString longPath = QStringLiteral("/") + QString(3000, u'd') + QStringLiteral("/crystal ü ∆.qvdf");
    info.ParseCommandLine({"--print", longPath, "/second.qvdf", "--HKCU", "--SavePrefs", "--DefTypes=crystal+difflist",
                           "--QVS={0c1d2e3f-4a5b-6c7d-8e9f-a0b1c2d3e4f5}", "--QVW=ff00", "--Embedding"});
    const QByteArray record = info.WriteBlob();
    CZeltaCommandLineInfo back;
    QString reason;
    ASSERT_TRUE(back.ReadBlob(record, &reason)) << reason.toStdString();
    EXPECT_EQ(back.files, (QStringList{longPath, "/second.qvdf"}));
    EXPECT_EQ(back.files.first().size(), longPath.size()); // not cut at 259
    EXPECT_EQ(back.shellCommand, CQVCommandLineInfo::kFilePrint);
    EXPECT_TRUE(back.perUser);
    EXPECT_TRUE(back.keepPreferences);
    EXPECT_TRUE(back.runEmbedded);
    // Nothing on the command line names the splash screen: --Embedding turns it off along with
    // setting runEmbedded.
    EXPECT_FALSE(back.showSplash);
    EXPECT_FALSE(back.defaultTypes);
    EXPECT_EQ(back.kinds, (std::vector<std::int32_t>{1, 17}));
    EXPECT_EQ(back.linkSession, info.linkSession);
    EXPECT_EQ(back.partnerWindow, 0xff00u);

    // Every shell command reads back as written; a start without files too.
    for (std::int32_t command = -1; command <= 7; ++command) {
        CZeltaCommandLineInfo plain;
        // Set directly, because no arguments are needed to reach each of the nine values from -1
        // to 7.
        plain.shellCommand = command;
        CZeltaCommandLineInfo read;
        ASSERT_TRUE(read.ReadBlob(plain.WriteBlob()));
        EXPECT_EQ(read.shellCommand, command);
        EXPECT_TRUE(read.files.isEmpty());
    }
}

TEST_F(CommandLine, MalformedRecordsAreRefusedAndChangeNothing)
{
    CZeltaCommandLineInfo info;
    info.ParseCommandLine({"/a/one.qvdf", "/a/two.qvdf"});
    // The valid record from which most of the bad ones are made, each with one thing wrong, so
    // that a refusal can be put down to that one thing.
    const QByteArray good = info.WriteBlob();
    // Offsets: header 8, product head 24, flags 8, command 4, then five texts.
    constexpr int kFlags = 8 + 24;
    // Works out to 44: flags at 32, eight bytes of them, then four for the command. The file count
    // then lies at 64. A change to the record's layout has to be followed here.
    constexpr int kFirstText = kFlags + 8 + 4;
    // Overwrites four bytes of a copy in the record's little-endian order; `good` itself stays as
    // it was.
    auto withU32 = [&](int at, quint32 v) {
        QByteArray r = good;
        qToLittleEndian(v, r.data() + at);
        return r;
    };
    // The file count sits after the five empty texts (four bytes each).
    const int countAt = kFirstText + 5 * 4;
    QByteArray relative = info.WriteBlob();
    // Both names are eleven bytes long, so the lengths in the record still fit and the missing
    // leading slash is the sole fault.
    relative.replace("/a/two.qvdf", "a/two.qvdf.");
    QByteArray nul = good;
    nul[nul.size() - 3] = '\0';
    // A path is bytes (a name need not be UTF-8), but a printer's name is text.
    CZeltaCommandLineInfo printing;
    printing.ParseCommandLine({"--print-to", "/a/one.qvdf", "Laser"});
    QByteArray badUtf8 = printing.WriteBlob();
    // Again the same length; the byte 0xFF cannot occur in UTF-8.
    badUtf8.replace("Laser", "L\xFFser");
    QByteArray badFlag = good;
    badFlag[kFlags + 2] = 7;
    struct Case {
        const char* what;
        QByteArray record;
    };
    // The two text rows differ in what they test: a length of 5000 is over the limit for a text,
    // while 200 runs past the end of this record. The huge file count must be refused too, and the
    // last row appends a full mebibyte.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"another magic", QByteArray("ZPXX") + good.mid(4)},
        {"another version", withU32(4, 2)},
        {"truncated", good.left(good.size() - 1)},
        {"cut in the head", good.left(20)},
        {"trailing bytes", good + "x"},
        {"oversized text", withU32(kFirstText, 5000)},
        {"text beyond the end", withU32(kFirstText, 200)},
        {"file count beyond the record", withU32(countAt, 0x7FFFFFFF)},
        {"relative path", relative},
        {"NUL in a path", nul},
        {"a printer name that is not UTF-8", badUtf8},
        {"flag not 0 or 1", badFlag},
        {"larger than a request", good + QByteArray(1 << 20, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZeltaCommandLineInfo target;
        // A file set beforehand shows whether a refused record has touched the object: it must
        // still be there, even where the fault lies near the record's end.
        target.files = QStringList{"/kept"};
        QString reason;
        EXPECT_FALSE(target.ReadBlob(c.record, &reason));
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(target.files, QStringList{"/kept"});
    }
    // An unknown shell command reads as "nothing".
    CZeltaCommandLineInfo read;
    // Offset 40 is the command. 99 lies outside the known values, but the record is well formed,
    // so reading succeeds.
    ASSERT_TRUE(read.ReadBlob(withU32(kFlags + 8, 99)));
    EXPECT_EQ(read.shellCommand, CQVCommandLineInfo::kFileNothing);
}

TEST_F(CommandLine, TemplatesByKindExtensionAndFilter)
{
    struct Case {
        const char* path;
        int resourceId; // 0: none
    };
    // Extensions match in either case. A second extension such as ".crystal" finds no template,
    // and neither does a name that is nothing but ".qvdf".
    const Case cases[] = {
        {"/x/Quartz.qvdf", 1001}, {"/x/QUARTZ.QVDF", 1001}, {"/x/q.crystal", 0}, // only the first extension
        {"/x/q.qvd5", 1003},      {"/x/s.zpdf", 1036},      {"/x/s.zephyrolancia", 0}, {"/x/l.dlist", 1037},
        {"/x/z.zones", 1038},     {"/x/.qvdf", 0},          {"/x/picture.png", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // No match gives a null pointer, which the comparison below turns into 0.
        const CZeltaDocTemplate* t = FindDocTemplateForPath(QString::fromLatin1(c.path));
        EXPECT_EQ(t ? t->ResourceId() : 0, c.resourceId);
    }
    QString ext;
    ASSERT_TRUE(GetDocTemplateForKind(1)->GetDocString(ext, CQVDocTemplate::kFilterExt));
    EXPECT_EQ(ext, ".qvdf");
    EXPECT_EQ(GetDocTemplateForKind(6), GetDocTemplateForKind(1)); // a pre-5 crystal opens as a crystal
    EXPECT_EQ(GetDocTemplateForKind(7), nullptr);
    EXPECT_EQ(GetDocTemplateKind(MainDocTemplate()), 16);
    EXPECT_EQ(MainDocTemplate()->DefaultTitle(), "Untitled");
    QString filter;
    // With both flags set, the text holds the type's name with its two patterns, then an entry for
    // all files, and ends in a double bar.
    EXPECT_EQ(GetDocTemplateForKind(1)->GetFilterEntry(filter, true, true), 2);
    EXPECT_EQ(filter, "Quorvandelix Crystal File (*.qvdf;*.crystal)|*.qvdf;*.crystal|All Files|*.*||");
    QStringList names;
    // Checks the order as well as the names.
    for (const auto& t : DocTemplates()) names << t->TypeName();
    EXPECT_EQ(names, (QStringList{"crystal", "crystal-5/6", "session", "difflist", "zoneslist"}));
}

TEST_F(CommandLine, ScopedNames)
{
    const QString base = QStringLiteral("Zephyrolancia--Query");
    // Scope 0 leaves the name as it is; the others put a dash and a suffix behind it.
    EXPECT_EQ(MakeScopedObjectName(base, 0), base);
    const QString user = MakeScopedObjectName(base, 3);
    EXPECT_TRUE(user.startsWith(base + u'-'));
    EXPECT_EQ(user, MakeScopedObjectName(base, GetInstanceScope()));
    // Scope 1 takes its suffix from the display in the environment. The Wayland variable is
    // removed so that ":7" decides the name on any desktop.
    qputenv("DISPLAY", ":7");
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(MakeScopedObjectName(base, 1), base + "-:7");
    const QString session = MakeScopedObjectName(base, 2);
    // Whether a session can be told depends on where the test runs, so both outcomes pass: the
    // bare name, or 17 characters more, here 37 in place of 20.
    EXPECT_TRUE(session == base || session.size() == base.size() + 17);
}

TEST(PictureCarryOver, ANewPictureWithoutImageWhoseFileIsGoneTakesTheOld)
{
    CBackgroundPictureFlatRec old;
    old.path = u"/gone/old.png";
    old.image = {1, 2, 3};
    struct Case {
        const char16_t* newPath;
        std::vector<std::uint8_t> newImage;
        bool oldHasPicture;
        // Both the function's result and, if true, a promise that the old image is now in the
        // replacement.
        bool carried;
    };
    // This test does not use the fixture, so it makes a folder of its own and removes it at the
    // end.
    const std::string folder = MakeTestFolder("carry");
    const std::string png = folder + "/there.png";
    // The content is no picture, and still nothing may be carried over: what counts is that the
    // file exists, not that it can be read as an image.
    std::ofstream(png) << "not really a png, but a file with a picture's name";
    // A named variable, because the table keeps a bare pointer into it.
    const std::u16string there = QString::fromStdString(png).toStdU16String();
    const Case cases[] = {
        {u"", {}, true, true},
        {u"/nowhere/missing.png", {}, true, true},
        {there.c_str(), {}, true, false}, // its own file is there
        {u"", {9}, true, false},          // it carries its own image
        {u"", {}, false, false},          // nothing to carry
    };
    for (const Case& c : cases) {
        CBackgroundPictureFlatRec replacement;
        replacement.path = c.newPath;
        replacement.image = c.newImage;
        // A default record stands for an old document without a picture.
        const CBackgroundPictureFlatRec from = c.oldHasPicture ? old : CBackgroundPictureFlatRec();
        EXPECT_EQ(CZeltaDocTemplate::OnDocumentReplaced(from, replacement), c.carried);
        if (c.carried) {
            EXPECT_EQ(replacement.image, old.image);
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
