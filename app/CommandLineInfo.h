// The command line: switches, the files to open (folders walked), and the
// record in which a second start hands its command line to a running
// instance.
//
// A switch starts with "-" or "--" and its name compares without case; a
// name ending in "=" takes the rest of the parameter as its value
// ("--DefTypes=crystal+session"). Any other parameter is a path; one starting
// with "/" always is, and so is everything after "--".
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <vector>

class CQVCommandLineInfo {
public:
    // The shell commands, with the codes the hand-over record carries.
    enum ShellCommand : std::int32_t {
        kFileNew = 0,
        kFileOpen = 1,
        kFilePrint = 2,
        kFilePrintTo = 3,
        kFileDDE = 4,
        kFileDDENoShow = 5,
        kAppRegister = 6,
        kAppUnregister = 7,
        kFileNothing = -1,
    };
    // More files than this ask before they are opened (21094).
    static constexpr int kManyFiles = 20;
    // The longest text a record may carry: a path of the system's own limit.
    static constexpr int kMaxTextBytes = 4095;

    CQVCommandLineInfo() = default;
    virtual ~CQVCommandLineInfo() = default;

    // Parses the arguments after the program's name.
    void ParseCommandLine(const QStringList& arguments);
    // One parameter; `isFlag` when it was a switch (given without its dashes).
    virtual void ParseParam(const QString& param, bool isFlag, bool isLast);

    // Reads "DefTypes=" values: tokens joined by "+", "*" (every type) or "&"
    // (the main type). Empties `kinds` first.
    static void ParseTypeList(const QString& text, std::vector<std::int32_t>& kinds);
    // The kinds as the tokens ParseTypeList reads ("crystal+session").
    static QString TypeListText(const std::vector<std::int32_t>& kinds);

    // The record: variable length, every text whole. ReadBlob checks a record
    // from another process (size, kind, texts) and refuses a malformed one
    // with the reason, leaving the object as it was.
    virtual QByteArray WriteBlob() const;
    virtual bool ReadBlob(const QByteArray& record, QString* reason = nullptr);

    // The iteration over the files. For an open, GetFirstFile may ask the
    // many-files question and end the iteration before it starts.
    void GetFirstFile();
    bool GetNextFile();
    // The files the iteration has not reached yet (all of them when the
    // many-files question ended it before it began).
    QStringList FilesLeft() const { return files.mid(cursor_); }

    bool IsRegistrationRun() const { return shellCommand == kAppRegister || shellCommand == kAppUnregister; }

    // The platform's fields.
    bool showSplash = true;
    bool runEmbedded = false;
    bool runAutomated = false;
    std::int32_t shellCommand = kFileNew;
    QString fileName;
    QString printerName;
    QString driverName;
    QString portName;
    // Files or folders given where "--print-to" takes the driver and port:
    // not printed (said by the run).
    QStringList filesNotPrinted;
    // Folders named that hold no file, as given: an open names each (the
    // start that reads the command line, also when it hands it over).
    QStringList emptyFolders;

    // The program's own.
    bool askForTypes = false;
    bool defaultTypes = true;
    bool perUser = false;
    bool keepPreferences = false;
    std::vector<std::int32_t> kinds;
    QStringList files;
    bool iterationEnded = true;

    // Asked "--help" or "--version"; switches not known to the program.
    bool wantsHelp = false;
    bool wantsVersion = false;
    QStringList unknownSwitches;

    // The many-files question (21094 with the count); true goes on. Where no
    // screen can show it, Cancel, said on standard error. Tests replace it.
    static std::function<bool(long count)>& ManyFilesQuestion();

protected:
    // The part of the record after the product's head.
    void WriteFields(QByteArray& out) const;
    bool ReadFields(const QByteArray& record, int& pos, QString& reason);

private:
    void ParseFlag(const QString& name, const QString& value, bool hasValue);
    void ParseNotFlag(const QString& param);

    int cursor_ = 0;
    bool afterDoubleDash_ = false;
    int printToParams_ = 0;
    bool printToFileSeen_ = false;
};

class CZeltaCommandLineInfo : public CQVCommandLineInfo {
public:
    void ParseParam(const QString& param, bool isFlag, bool isLast) override;
    QByteArray WriteBlob() const override;
    bool ReadBlob(const QByteArray& record, QString* reason = nullptr) override;
    // A command line that asks for the same files, printing and link (a
    // handed record passed on to a new process).
    QStringList Arguments() const;

    // The link partner: its session and its window (0: none).
    QUuid linkSession;
    QString linkText;
    std::uint64_t partnerWindow = 0;
};

// The usage text of "--help".
QString CommandLineUsage(const QString& programName);
