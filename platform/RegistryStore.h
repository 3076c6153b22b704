// The settings store that stands in for the registry: typed values under
// backslash-separated keys, one human-readable text file per root (the user's
// under $XDG_CONFIG_HOME, the machine's under the first of $XDG_CONFIG_DIRS).
// Every change rewrites the file through a temporary file that is flushed and
// renamed over the old one under an advisory lock, so a crash never leaves a
// torn file. A file that cannot be read is reported and set aside, never
// silently emptied. Key and value names compare without regard to case.
#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "framework-core/Exception.h"

QV_DECLARE_EXCEPTION(CQVXRegistryDamaged, CQVXUtilities, 21590);

enum class RegRoot { CurrentUser, LocalMachine, Users };

// The value types the program stores, with the registry's numbers.
enum class RegType : std::uint32_t { Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4, MultiSz = 7, Qword = 11 };

struct RegValue {
    RegType type = RegType::Binary;
    quint64 number = 0; // Dword (low 32 bits) and Qword
    QString text;       // Sz and ExpandSz
    QStringList list;   // MultiSz
    QByteArray bytes;   // Binary

    static RegValue Dword(quint32 v);
    static RegValue Qword(quint64 v);
    static RegValue Sz(const QString& s);
    static RegValue ExpandSz(const QString& s);
    static RegValue MultiSz(const QStringList& l);
    static RegValue Binary(const QByteArray& b);
    bool operator==(const RegValue& o) const;
};

// The content of one root: a tree of keys, each with its named values.
// Limits as the registry's: a key path has at most kMaxDepth components of at
// most kMaxNameLength characters each, and a root's text at most
// kMaxStoreBytes bytes; a text beyond them is damaged.
class CRegistryTree {
public:
    static constexpr int kMaxDepth = 512;
    static constexpr int kMaxNameLength = 255;
    static constexpr qsizetype kMaxStoreBytes = 16 * 1024 * 1024;

    // "A\\B\\C" with empty components and surrounding separators removed.
    static QString NormalizePath(const QString& path);

    bool HasKey(const QString& path) const;
    // Creates the key and its ancestors; false for an empty path or one
    // beyond the limits.
    bool CreateKey(const QString& path);
    // Removes the key with all its subkeys and values.
    bool DeleteKey(const QString& path);
    QStringList SubKeyNames(const QString& path) const;
    QStringList ValueNames(const QString& path) const;
    bool GetValue(const QString& path, const QString& name, RegValue* out) const;
    bool SetValue(const QString& path, const QString& name, const RegValue& value);
    bool DeleteValue(const QString& path, const QString& name);
    bool IsEmpty() const { return nodes_.front().children.isEmpty(); }

    // Keys that hold values, and keys without subkeys, are written with their
    // whole path; the others are implied by their subkeys.
    QByteArray Serialize(const QString& rootName) const;
    // False with the line number of the first fault for a damaged text (0 for
    // one that is not UTF-8 or is too large). Takes time in proportion to the
    // text.
    static bool Parse(const QByteArray& text, CRegistryTree* out, int* faultLine);

private:
    struct Node {
        QString name;                                       // the component as first written
        QMap<QString, int> children;                        // folded name -> index in nodes_
        QMap<QString, std::pair<QString, RegValue>> values; // folded name -> (name, value)
    };
    // The key's node, or -1; the root (node 0) is not a key.
    int Find(const QString& path) const;
    // The node of the key of those components, created with its ancestors.
    int FindOrCreate(const QStringList& parts);
    // Drops the nodes that deleted keys left behind.
    void Compact();

    std::vector<Node> nodes_ = std::vector<Node>(1);
};

class CRegistryStore {
public:
    // The file of a root, from the environment at the time of the call.
    static QString FileFor(RegRoot root);
    static QString RootName(RegRoot root);

    explicit CRegistryStore(RegRoot root) : CRegistryStore(FileFor(root), RootName(root)) {}
    CRegistryStore(QString file, QString rootName) : file_(std::move(file)), rootName_(std::move(rootName)) {}

    const QString& File() const { return file_; }

    // Reads the current content (empty when there is no file). A damaged file
    // is set aside and reported; the content then reads as empty.
    bool Read(CRegistryTree& out, int* error = nullptr) const;
    // Reads, applies `edit` and, when it returns true, writes the result;
    // all under the store's lock. False with an errno when the file could not
    // be written (the old file is then unchanged).
    bool Modify(const std::function<bool(CRegistryTree&)>& edit, int* error = nullptr) const;

    // Removes the file with what the store keeps beside it (its lock file, an
    // unfinished write, the damaged files it set aside), then the program's
    // folders that held them while they are empty; nothing else. False with
    // an errno when a file stays.
    bool Remove(int* error = nullptr) const;

    // Called between writing the temporary file and renaming it (tests use it
    // to stand in for a crash at that moment).
    static void SetBeforeRenameHook(std::function<void()> hook);
    // Where the report of a damaged file goes (any thread); null reports it at
    // once. The application holds it until its main window is up.
    static void SetDamageReporter(std::function<void(const CQVException&)> reporter);

private:
    bool Load(CRegistryTree& out, int& error, QString* setAside) const;

    QString file_;
    QString rootName_;
};

// An open key of a root, the way callers hold registry keys. Every call
// reads or rewrites the root's file.
class CRegistryKey {
public:
    CRegistryKey() = default;
    // Opens an existing key.
    bool Open(RegRoot root, const QString& path, bool readOnly);
    // Opens the key, creating it (with its ancestors) when missing.
    bool Create(RegRoot root, const QString& path);
    bool OpenSubKey(const CRegistryKey& parent, const QString& name, bool readOnly);
    bool CreateSubKey(const CRegistryKey& parent, const QString& name);
    void Close() { open_ = false; }

    bool IsOpen() const { return open_; }
    bool IsReadOnly() const { return readOnly_; }
    RegRoot Root() const { return root_; }
    const QString& Path() const { return path_; }
    // The errno (or ENOENT for a missing key or value) of the last failure.
    int LastError() const { return error_; }

    bool QueryValue(const QString& name, RegValue* out) const;
    bool SetValue(const QString& name, const RegValue& value);
    bool DeleteValue(const QString& name);
    QStringList ValueNames() const;
    QStringList SubKeyNames() const;
    bool DeleteSubKeyTree(const QString& name);

    bool QueryDword(const QString& name, quint32& out) const;
    bool QueryQword(const QString& name, quint64& out) const;
    bool QueryString(const QString& name, QString& out) const; // Sz or ExpandSz
    bool QueryBinary(const QString& name, QByteArray& out) const;
    bool QueryMultiString(const QString& name, QStringList& out) const;

private:
    CRegistryStore Store() const { return CRegistryStore(root_); }

    RegRoot root_ = RegRoot::CurrentUser;
    QString path_;
    bool open_ = false;
    bool readOnly_ = true;
    mutable int error_ = 0;
};
