// Registration of the program's file types with the desktop, in freedesktop
// form: the desktop entry (which names the types it opens), the
// shared-mime-info package naming the types by extension and by their first
// bytes, and the program's icon, as the install step puts them under the
// prefix (resources/desktop/); then the default application of the claimed
// types in mimeapps.list. Per user it goes under $XDG_DATA_HOME and
// $XDG_CONFIG_HOME. Unregistering removes exactly what registering added, and
// the folders it made while they are empty.
#pragma once
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class CFileRegistration {
public:
    static constexpr const char* kDesktopId = "zephyrolancia.desktop";

    // One registered type: the template it comes from and its content test.
    struct Type {
        int resourceId;
        std::int32_t kind;
        bool main;
        const char* mimeType;
    };
    static const std::vector<Type>& Types();
    static const Type* FindType(std::int32_t kind);

    // perUser: the user's folders; else `dataHome` and `configHome` must be
    // given (a system prefix).
    explicit CFileRegistration(bool perUser, const QString& dataHome = QString(), const QString& configHome = QString());

    QString DataHome() const { return dataHome_; }
    QString ConfigHome() const { return configHome_; }
    QString DesktopPath() const;
    QString PackagePath() const;
    QString IconPath() const;
    QString MimeAppsPath() const;

    // The texts written: the installed ones, the entry starting `exec`.
    static QString DesktopEntryText(const QString& exec = QStringLiteral("zephyrolancia"));
    static QString MimePackageText();
    // What the entry's Exec= starts for `program`: the bare name when it
    // finds that very program on `searchPath` (a PATH value), else its
    // absolute path, quoted and escaped for an entry.
    static QString ExecFor(const QString& program, const QString& searchPath);
    // The program the entry starts: per user the running one, found as
    // ExecFor says; system-wide the bare name, as installed. Tests set it.
    void SetExec(const QString& exec) { exec_ = exec; }
    QString Exec() const { return exec_; }

    // Writes the entry, the package and the icon, refreshes the type
    // database, and makes this program the default of the claimed kinds
    // (others keep theirs). False with the reason on the first failure.
    bool Register(const std::vector<std::int32_t>& claim, QString* error = nullptr);
    // Removes it all again; another program listed after ours for a type
    // becomes its default again.
    bool Unregister(QString* error = nullptr);
    // Whether this program is the default of the kind.
    bool IsDefaultHandler(std::int32_t kind) const;
    // The registrable kinds this program is the default of.
    std::vector<std::int32_t> DefaultKinds() const;

private:
    bool RefreshMimeDatabase(QString* error) const;
    bool EditDefaults(const std::vector<std::int32_t>& claim, bool remove, QString* error) const;
    void RemoveEmptyFolders(const QString& from, const QString& stop) const;

    QString dataHome_;
    QString configHome_;
    QString exec_;
};
