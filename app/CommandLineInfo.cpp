/*
 * Turns the program's arguments into a command, a list of absolute file paths and a set of
 * switches, and carries them between processes as a binary record. Arguments pass from
 * ParseCommandLine through ParseParam to ParseFlag or ParseNotFlag, which fill the members.
 * WriteBlob and ReadBlob pack and unpack most of these members, and both sides must keep the same
 * field order. The files are then walked with GetFirstFile, which only prepares the walk, followed
 * by GetNextFile until it returns false. The product's class adds a link session and a partner
 * window, as two more switches and as extra bytes after the record's header.
 */
#include "app/CommandLineInfo.h"

#include "app/DocTemplates.h"
#include "app/ZeltaApp.h"
#include "diffraction/DiffractionErrors.h"
#include "framework-core/ErrorLine.h"
#include "framework/PathUtils.h"
#include "graphics/ImageFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace {

// The record: "ZPCL", its version, then the fields; texts as a 32-bit byte
// count and UTF-8 without a terminator, paths as their bytes.
constexpr char kMagic[4] = {'Z', 'P', 'C', 'L'};
// ReadBlob accepts this number alone, so a changed field layout needs a new one; otherwise two
// different programs would misread each other's records.
constexpr quint16 kVersion = 1;
// The payload limit of the instance sockets; a record never needs more.
constexpr int kMaxRecordBytes = 1 << 20;

// The byte order is fixed as little-endian whatever the machine: 258 is written as 02 01 00 00.
void PutU32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void PutText(QByteArray& out, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    PutU32(out, quint32(bytes.size()));
    out.append(bytes);
}

// The position moves only on success, so after a failure it still points at the incomplete number.
bool GetU32(const QByteArray& in, int& pos, quint32& v)
{
    if (in.size() - pos < 4) return false;
    v = qFromLittleEndian<quint32>(in.constData() + pos);
    pos += 4;
    return true;
}

// A field of at most kMaxTextBytes without NUL; `what` names it in the reason.
bool GetField(const QByteArray& in, int& pos, QByteArray& bytes, QString& reason, const char* what)
{
    quint32 len = 0;
    if (!GetU32(in, pos, len)) {
        reason = QStringLiteral("the record ends inside the %1").arg(QLatin1String(what));
        return false;
    }
    // The length is compared with the bytes that remain instead of being added to the position, so
    // a huge value cannot overflow. A length of 0xFFFFFFFF fails here, before it is cast to int.
    if (len > quint32(CQVCommandLineInfo::kMaxTextBytes) || len > quint32(in.size() - pos)) {
        reason = QStringLiteral("the %1 is longer than allowed or than the record").arg(QLatin1String(what));
        return false;
    }
    bytes = in.mid(pos, int(len));
    pos += int(len);
    if (bytes.contains('\0')) {
        reason = QStringLiteral("the %1 holds a NUL character").arg(QLatin1String(what));
        return false;
    }
    return true;
}

// A text: a field of valid UTF-8.
bool GetText(const QByteArray& in, int& pos, QString& text, QString& reason, const char* what)
{
    QByteArray bytes;
    if (!GetField(in, pos, bytes, reason, what)) return false;
    text = QString::fromUtf8(bytes);
    // Decoding replaces invalid bytes with U+FFFD, so encoding again shows the damage: a lone FF
    // comes back as EF BF BD and the field is refused.
    if (text.toUtf8() != bytes) {
        reason = QStringLiteral("the %1 is not UTF-8 text").arg(QLatin1String(what));
        return false;
    }
    return true;
}

// Paths go out as their native bytes, not through PutText, so that a name that is not valid UTF-8
// still names the same file at the receiver.
void PutPath(QByteArray& out, const QString& path)
{
    const QByteArray bytes = PathToNative(path);
    PutU32(out, quint32(bytes.size()));
    out.append(bytes);
}

// A path: a field of any bytes (a name need not be UTF-8).
bool GetPath(const QByteArray& in, int& pos, QString& path, QString& reason, const char* what)
{
    QByteArray bytes;
    if (!GetField(in, pos, bytes, reason, what)) return false;
    path = PathFromNative(bytes);
    return true;
}

// The values of the framework's switches: blanks, then quotes, trimmed.
QString TrimValue(const QString& value)
{
    // Blanks go first and quotes second, so blanks inside the quotes stay: a value of blank,
    // quote, blank, a, quote becomes blank, a. The quotes need not match, and a value of quotes
    // alone becomes empty.
    QString v = value.trimmed();
    qsizetype b = 0, e = v.size();
    while (b < e && (v[b] == u'\'' || v[b] == u'"')) ++b;
    while (e > b && (v[e - 1] == u'\'' || v[e - 1] == u'"')) --e;
    return v.mid(b, e - b);
}

bool IsOpenOrPrint(std::int32_t command)
{
    return command == CQVCommandLineInfo::kFileOpen || command == CQVCommandLineInfo::kFilePrint ||
           command == CQVCommandLineInfo::kFilePrintTo;
}

// The part of the file-type ids before their first "." ("zelta"): the
// prefix of every type token.
QString TypeIdPrefix()
{
    // The first template that has an id decides for all of them. The result is empty when none has
    // one.
    for (const auto& t : DocTemplates()) {
        QString id;
        if (t->GetDocString(id, CQVDocTemplate::kRegFileTypeId)) return id.section(u'.', 0, 0).toLower();
    }
    return QString();
}

} // namespace

// Returned by reference so that the question can be replaced. It gets the number of files, and its
// answer true means that they are opened.
std::function<bool(long)>& CQVCommandLineInfo::ManyFilesQuestion()
{
    static std::function<bool(long)> question = [](long count) {
        // Where nobody can see the question, its safe answer: Cancel.
        if (CZeltaApp::CanAskTheUser() && !CZeltaApp::CanAskTheUser()()) {
            WriteErrorLine(QStringLiteral("%1 files were left unopened: no screen to ask on before opening more than %2")
                               .arg(count)
                               .arg(kManyFiles)
                               .toStdString());
            return false;
        }
        // The error's own report serves as the question, and its result is the answer.
        CQVXFileLotsOfFiles q(3, 0, __LINE__, count);
        return q.Report();
    };
    return question;
}

void CQVCommandLineInfo::ParseCommandLine(const QStringList& arguments)
{
    // Starts at index 0, so the list must come without the program's name, which would otherwise
    // be taken for a file. The double-dash state is a member and carries over to a further call on
    // the same object.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        const bool last = i + 1 == arguments.size();
        if (!afterDoubleDash_ && a == QStringLiteral("--")) {
            afterDoubleDash_ = true;
            continue;
        }
        // A lone "-" is too short to be a switch and counts as a file. One or two dashes are cut
        // off, so "-print" and "--print" both arrive as "print".
        if (!afterDoubleDash_ && a.size() > 1 && a.startsWith(u'-')) {
            ParseParam(a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1), true, last);
        } else {
            ParseParam(a, false, last);
        }
    }
}

void CQVCommandLineInfo::ParseParam(const QString& param, bool isFlag, bool)
{
    if (!isFlag) {
        ParseNotFlag(param);
        return;
    }
    // The "=" stays with the name, which tells a switch with a value from a bare one:
    // "DefTypes=crystal" gives "DefTypes=" and "crystal". Only the first "=" splits, so the value
    // may hold others.
    const qsizetype eq = param.indexOf(u'=');
    if (eq >= 0) ParseFlag(param.left(eq + 1), param.mid(eq + 1), true);
    else ParseFlag(param, QString(), false);
}

void CQVCommandLineInfo::ParseFlag(const QString& name, const QString& rawValue, bool hasValue)
{
    const QString n = name.toLower();
    if (hasValue && n == QStringLiteral("deftypes=")) {
        const QString value = TrimValue(rawValue);
        // Each new list replaces the one before it. "?" asks with an empty list, "!" asks with
        // every type in it, an empty value brings the default types back, and other text is read
        // as tokens.
        kinds.clear();
        defaultTypes = false;
        if (value == QStringLiteral("?")) {
            askForTypes = true;
        } else if (value == QStringLiteral("!")) {
            askForTypes = true;
            ParseTypeList(QStringLiteral("*"), kinds);
        } else if (value.isEmpty()) {
            defaultTypes = true;
        } else {
            ParseTypeList(value, kinds);
        }
        return;
    }
    // No other switch here takes a value, so "--print=x" is kept as unknown and does not print.
    if (hasValue) {
        unknownSwitches << name + rawValue;
        return;
    }
    if (n == QStringLiteral("hkcu")) {
        perUser = true;
    } else if (n == QStringLiteral("saveprefs")) {
        keepPreferences = true;
    } else if (n == QStringLiteral("p") || n == QStringLiteral("print")) {
        // The command is a single field, so where several switches set one, the last wins.
        shellCommand = kFilePrint;
    } else if (n == QStringLiteral("pt") || n == QStringLiteral("print-to")) {
        shellCommand = kFilePrintTo;
        // Counts down the parameters still expected after the first file: 3 is the printer, 2 the
        // driver, 1 the port.
        printToParams_ = 3;
    } else if (n == QStringLiteral("dde")) {
        shellCommand = kFileDDE;
    } else if (n == QStringLiteral("embedding")) {
        runEmbedded = true;
        showSplash = false;
    } else if (n == QStringLiteral("automation")) {
        runAutomated = true;
        showSplash = false;
    } else if (n == QStringLiteral("register") || n == QStringLiteral("regserver")) {
        shellCommand = kAppRegister;
    } else if (n == QStringLiteral("registerperuser") || n == QStringLiteral("regserverperuser")) {
        shellCommand = kAppRegister;
        perUser = true;
    } else if (n == QStringLiteral("unregister") || n == QStringLiteral("unregserver")) {
        shellCommand = kAppUnregister;
    } else if (n == QStringLiteral("unregisterperuser") || n == QStringLiteral("unregserverperuser")) {
        shellCommand = kAppUnregister;
        perUser = true;
    } else if (n == QStringLiteral("nologo")) {
        showSplash = false;
    } else if (n == QStringLiteral("help") || n == QStringLiteral("h") || n == QStringLiteral("?")) {
        wantsHelp = true;
    } else if (n == QStringLiteral("version")) {
        wantsVersion = true;
    } else {
        // Kept in the letter case it was typed in, but without its dashes.
        unknownSwitches << name;
    }
}

void CQVCommandLineInfo::ParseNotFlag(const QString& param)
{
    // "--print-to file printer driver port": the three after the first file.
    if (shellCommand == kFilePrintTo && printToFileSeen_ && printToParams_ > 0) {
        // For "--print-to a P D O b", a is the first file, then P goes to the printer, D to the
        // driver and O to the port while the count falls from 3 to 0, and b is a file again. An
        // empty parameter also fills its field, as this comes before the test for empty ones;
        // Arguments relies on that to keep the positions.
        QString& field = printToParams_ == 3 ? printerName : printToParams_ == 2 ? driverName : portName;
        field = param;
        // A file the program prints (by its type, found or not) or a folder
        // where the driver or port stands was meant to be printed: it is not.
        if (printToParams_ < 3 &&
            (FindDocTemplateForPath(param) || QVGraphics::IsImageFilePath(param) || QFileInfo(param).isDir()))
            filesNotPrinted << param;
        --printToParams_;
        return;
    }
    // Holds the latest file parameter as it was given; an empty parameter leaves it empty and adds
    // no file.
    fileName.clear();
    if (param.isEmpty()) return;
    fileName = param;
    // Also a folder without files: what follows it is the printer.
    if (shellCommand == kFilePrintTo) printToFileSeen_ = true;
    // Only the plain start turns into an open; a print or register command given earlier keeps its
    // place.
    if (shellCommand == kFileNew) shellCommand = kFileOpen;
    // Made absolute here because the record may be read by a process with another current folder,
    // and ReadFields refuses relative paths.
    QString path = QFileInfo(param).absoluteFilePath();
    NormalizePath(path);
    const QFileInfo given(path);
    // Remembered so that a folder that added nothing can be told apart below.
    const qsizetype before = files.size();
    // isDir follows links, so only a link that leads to a folder takes the other branch; a link to
    // a file is collected like a file.
    if (!given.isSymLink() || !given.isDir()) {
        CollectFolderFiles(path, files);
    } else {
        // A link named here to a folder is the folder, its files named under
        // the path given (the walk below follows no further link, which could loop).
        const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                               QDir::Name);
        for (const QFileInfo& e : entries)
            if (!e.isHidden()) CollectFolderFiles(e.filePath(), files);
    }
    // Stored as the user typed it, not as the absolute path.
    if (files.size() == before && given.isDir()) emptyFolders << param;
}

// Replaces the list with the kinds that the text names. For "crystal+session" each token gets the
// program's prefix and is matched against the start of the template ids, ignoring case. An unknown
// token adds nothing, and a repeated one adds its kind again.
void CQVCommandLineInfo::ParseTypeList(const QString& text, std::vector<std::int32_t>& kinds)
{
    kinds.clear();
    const bool all = text == QStringLiteral("*");
    const bool mainOnly = text == QStringLiteral("&");
    const QString program = TypeIdPrefix();
    // For "*" and "&" a single empty token makes the outer loop run once over all templates.
    const QStringList tokens = (all || mainOnly) ? QStringList{QString()} : text.split(u'+');
    for (const QString& token : tokens) {
        const QString prefix = program + u'.' + token.trimmed().toLower();
        for (const auto& t : DocTemplates()) {
            QString id;
            t->GetDocString(id, CQVDocTemplate::kRegFileTypeId);
            const bool matches = all || mainOnly || (!token.trimmed().isEmpty() && id.toLower().startsWith(prefix));
            if (!matches) continue;
            const DocTemplateRow* row = FindDocTemplateRow(t->ResourceId());
            if (mainOnly && !(row && row->mainTemplate)) continue;
            // A template without a row in the table is listed as kind 0.
            kinds.push_back(row ? row->kind : 0);
            // A token stands for one type, the first match in template order, so that order
            // decides when one id begins with another.
            if (!all && !mainOnly) break;
        }
    }
}

// The reverse of ParseTypeList for a list of kinds. Kinds without a template or a type name are
// left out, so the text may name fewer types than the list holds.
QString CQVCommandLineInfo::TypeListText(const std::vector<std::int32_t>& kinds)
{
    QStringList names;
    for (const std::int32_t kind : kinds) {
        const CZeltaDocTemplate* t = GetDocTemplateForKind(kind);
        if (!t) continue;
        const QString name = t->TypeName();
        if (!name.isEmpty()) names << name;
    }
    return names.join(u'+');
}

// Writes the fields in the order in which ReadFields takes them. Unknown switches, empty folders,
// files not printed and the help and version wishes are not part of the record.
void CQVCommandLineInfo::WriteFields(QByteArray& out) const
{
    // Seven flags and a zero byte that fills the block up to eight; the reader skips that last
    // byte unchecked.
    const char flags[8] = {char(askForTypes),  char(defaultTypes),    char(showSplash), char(runEmbedded),
                           char(runAutomated), char(keepPreferences), char(perUser),    0};
    out.append(flags, 8);
    PutU32(out, quint32(shellCommand));
    PutText(out, driverName);
    PutPath(out, fileName);
    PutText(out, portName);
    PutText(out, printerName);
    PutText(out, TypeListText(kinds));
    PutU32(out, quint32(files.size()));
    for (const QString& f : files) PutPath(out, f);
}

bool CQVCommandLineInfo::ReadFields(const QByteArray& in, int& pos, QString& reason)
{
    // Covers the flags and the command number, which is why the result of reading the command
    // below needs no test.
    if (in.size() - pos < 8 + 4) {
        reason = QStringLiteral("the record is too short");
        return false;
    }
    bool flags[7];
    for (int i = 0; i < 7; ++i) {
        const char c = in.at(pos + i);
        if (c != 0 && c != 1) {
            reason = QStringLiteral("a flag is neither 0 nor 1");
            return false;
        }
        flags[i] = c != 0;
    }
    pos += 8;
    quint32 command = 0;
    GetU32(in, pos, command);
    // Everything is read into locals first, so a record refused halfway leaves the members as they
    // were.
    QString driver, file, port, printer, typeList;
    if (!GetText(in, pos, driver, reason, "driver name") || !GetPath(in, pos, file, reason, "file name") ||
        !GetText(in, pos, port, reason, "port name") || !GetText(in, pos, printer, reason, "printer name") ||
        !GetText(in, pos, typeList, reason, "type list"))
        return false;
    quint32 count = 0;
    if (!GetU32(in, pos, count)) {
        reason = QStringLiteral("the record ends before its file count");
        return false;
    }
    // Every file takes at least its length word.
    if (count > quint32(in.size() - pos) / 4) {
        reason = QStringLiteral("the file count %1 is more than the record holds").arg(count);
        return false;
    }
    QStringList list;
    for (quint32 i = 0; i < count; ++i) {
        QString f;
        if (!GetPath(in, pos, f, reason, "file path")) return false;
        // The sender's paths are absolute: a relative one would be read
        // against another process's folder.
        if (!f.startsWith(u'/')) {
            reason = QStringLiteral("a file path is not absolute");
            return false;
        }
        list << f;
    }
    // Bytes left over mean that writer and reader disagree on the layout, so the whole record is
    // refused.
    if (pos != in.size()) {
        reason = QStringLiteral("the record has %1 bytes after its last field").arg(in.size() - pos);
        return false;
    }
    // The indexes follow the order of the flag bytes in WriteFields.
    askForTypes = flags[0];
    defaultTypes = flags[1];
    showSplash = flags[2];
    runEmbedded = flags[3];
    runAutomated = flags[4];
    keepPreferences = flags[5];
    perUser = flags[6];
    const std::int32_t c = std::int32_t(command);
    // A number outside the known commands becomes "nothing". The test needs kFileNothing to stay
    // the lowest command and kAppUnregister the highest.
    shellCommand = (c >= kFileNothing && c <= kAppUnregister) ? c : kFileNothing;
    driverName = driver;
    fileName = file;
    portName = port;
    printerName = printer;
    // The type names are looked up among this process's own templates, so a name unknown here
    // drops out.
    ParseTypeList(typeList, kinds);
    if (typeList.isEmpty()) kinds.clear();
    files = list;
    cursor_ = 0;
    // The walk counts as ended until GetFirstFile is called, so GetNextFile returns false before
    // that.
    iterationEnded = true;
    return true;
}

// The header takes eight bytes: four of magic, two of version and two zeros. ReadBlob starts
// reading the fields at that offset, and the product's class inserts its own bytes there.
QByteArray CQVCommandLineInfo::WriteBlob() const
{
    QByteArray out(kMagic, 4);
    char v[2];
    qToLittleEndian(kVersion, v);
    out.append(v, 2);
    out.append(2, '\0');
    WriteFields(out);
    return out;
}

bool CQVCommandLineInfo::ReadBlob(const QByteArray& record, QString* reason)
{
    QString why;
    int pos = 8;
    bool ok = false;
    if (record.size() > kMaxRecordBytes) {
        why = QStringLiteral("the record is larger than %1 bytes").arg(kMaxRecordBytes);
    } else if (record.size() < 8 || !record.startsWith(QByteArray(kMagic, 4)) ||
               qFromLittleEndian<quint16>(record.constData() + 4) != kVersion) {
        why = QStringLiteral("it is not a command-line record of this version");
    } else {
        // The fields are read into a copy of the framework's part, which is assigned back only on
        // success. Members that the record does not carry keep their values, and so do those of a
        // derived class.
        CQVCommandLineInfo copy(*this);
        ok = copy.ReadFields(record, pos, why);
        if (ok) *this = copy;
    }
    // Written only on failure; a caller that wants no reason may pass null.
    if (!ok && reason) *reason = why;
    return ok;
}

// Prepares the walk without fetching a file. In replace mode the list is cut down to its first
// file for good. A refused question ends the walk before it starts but leaves the list as it is.
void CQVCommandLineInfo::GetFirstFile()
{
    cursor_ = 0;
    iterationEnded = false;
    if (!IsOpenOrPrint(shellCommand)) return;
    if (files.size() > 1) {
        if (ReplaceMode()) {
            files = QStringList{files.first()};
        } else if (shellCommand == kFileOpen && files.size() > kManyFiles && !ManyFilesQuestion()(long(files.size()))) {
            // Only an open asks: a print run prints what it was given, in order.
            iterationEnded = true;
        }
    }
}

// With files a and b it returns true twice, setting the file name each time, then false. A command
// that takes no files gets true exactly once, with the file name untouched, so a caller's loop
// still runs for it; an open without files gets false at once.
bool CQVCommandLineInfo::GetNextFile()
{
    if (iterationEnded) return false;
    if (!IsOpenOrPrint(shellCommand)) {
        iterationEnded = true;
        return true;
    }
    if (cursor_ < files.size()) {
        fileName = files.at(cursor_++);
        return true;
    }
    iterationEnded = true;
    return false;
}

void CZeltaCommandLineInfo::ParseParam(const QString& param, bool isFlag, bool isLast)
{
    // The two link switches are caught before the framework's parser, which would list them as
    // unknown. The prefix is compared in lower case, but the value is cut from the original text.
    if (isFlag) {
        const QString lower = param.toLower();
        if (lower.startsWith(QStringLiteral("qvs="))) {
            // Taken as it stands; an unreadable session is the nil one.
            linkSession = QUuid::fromString(param.mid(4));
            linkText.clear();
            return;
        }
        if (lower.startsWith(QStringLiteral("qvw="))) {
            bool ok = false;
            // The value is hexadecimal: "1A2B" gives 6699. Unreadable text gives 0, which
            // Arguments takes as having no partner.
            const qulonglong w = param.mid(4).toULongLong(&ok, 16);
            partnerWindow = ok ? w : 0;
            return;
        }
    }
    CQVCommandLineInfo::ParseParam(param, isFlag, isLast);
}

QByteArray CZeltaCommandLineInfo::WriteBlob() const
{
    QByteArray out = CQVCommandLineInfo::WriteBlob();
    // The product's head follows the framework's header: session and partner.
    QByteArray head = linkSession.toRfc4122();
    char w[8];
    qToLittleEndian(quint64(partnerWindow), w);
    head.append(w, 8);
    // Sixteen bytes of session and eight of partner go in at offset 8, so the framework's fields
    // start at offset 32 in this record.
    out.insert(8, head);
    return out;
}

bool CZeltaCommandLineInfo::ReadBlob(const QByteArray& record, QString* reason)
{
    constexpr int kHead = 16 + 8;
    // Guarantees the 32 bytes that the fixed offsets below read from.
    if (record.size() < 8 + kHead) {
        if (reason) *reason = QStringLiteral("the record is too short");
        return false;
    }
    // Cuts the product's 24 bytes out again, leaving exactly the record that the framework's
    // reader expects.
    QByteArray framework = record.left(8) + record.mid(8 + kHead);
    // Read before the link members are set, so a refused record changes none of them.
    if (!CQVCommandLineInfo::ReadBlob(framework, reason)) return false;
    linkSession = QUuid::fromRfc4122(QByteArrayView(record.constData() + 8, 16));
    linkText.clear();
    partnerWindow = qFromLittleEndian<quint64>(record.constData() + 8 + 16);
    return true;
}

// Builds a command line that ParseCommandLine can read back. It holds only the link, the print
// command and the files; the other switches are not passed on.
QStringList CZeltaCommandLineInfo::Arguments() const
{
    QStringList arguments;
    // The session is written only together with a partner. A partner of 255 becomes "-QVW=ff".
    if (partnerWindow != 0)
        arguments << QStringLiteral("-QVS=") + linkSession.toString(QUuid::WithoutBraces)
                  << QStringLiteral("-QVW=%1").arg(partnerWindow, 0, 16);
    if (shellCommand == kFilePrint) arguments << QStringLiteral("--print");
    if (shellCommand == kFilePrintTo && !files.isEmpty()) {
        // The printer, driver and port follow the first file, the other files them.
        arguments << QStringLiteral("--print-to") << files.first() << printerName << driverName << portName
                  << files.mid(1);
        return arguments;
    }
    // The paths are absolute: none is taken for a switch.
    return arguments << files;
}

QString CommandLineUsage(const QString& programName)
{
    // Kept by hand beside the parsers: a new switch does not appear here by itself, and some
    // accepted ones, such as "--nologo", are not listed. A percent sign followed by a digit in
    // this text would be taken by arg() as a place marker.
    return QStringLiteral("Usage: %1 [options] [file or folder ...]\n"
                          "Simulates single-crystal diffraction patterns. Files are crystal files,\n"
                          "session files or pictures; a folder opens every file below it.\n"
                          "A second start hands its files to a running window that is still empty.\n"
                          "\n"
                          "Options (one or two leading dashes; names ignore case):\n"
                          "  --print, -p               open the files and print them, then end\n"
                          "  --print-to, --pt FILE PRINTER [DRIVER PORT]\n"
                          "                            print FILE (or a folder's files) on PRINTER, then end;\n"
                          "                            DRIVER and PORT are not used\n"
                          "  --DefTypes=LIST           file types to register: tokens joined by '+'\n"
                          "                            (crystal, crystal-5/6, session, difflist, zoneslist),\n"
                          "                            '*' for all, '&' for sessions, '?' or '!' to ask\n"
                          "  --HKCU                    register file types for this user only\n"
                          "  --register, --unregister  register or unregister the file types, then end;\n"
                          "                            --unregister removes what --register wrote (the desktop\n"
                          "                            entry, type package, icon and defaults) and the\n"
                          "                            settings in $XDG_CONFIG_HOME/zephyrolancia/registry\n"
                          "  --SavePrefs               keep the settings when unregistering, and use\n"
                          "                            settings saved by a newer version\n"
                          "  --QVS=GUID --QVW=HEX      link the crystal's turns with the window of process HEX\n"
                          "                            (its id in hexadecimal) in the session GUID\n"
                          "  --help                    show this text\n"
                          "  --version                 show the version\n"
                          "  --                        every parameter after it is a file\n"
                          "A parameter starting with '/' is always a path.\n")
        .arg(programName);
}
