// Files handed to the program by the desktop (the desktop-application service
// on the session bus) are dropped on the application: the files that exist
// are kept, more than 20 ask first, and the list is posted to the
// user-interface thread as "OpenDocumentFiles".
#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class CDesktopApplicationService;
class QDBusConnection;

class CQVAppDropTarget {
public:
    static constexpr int kManyFiles = 20;

    // The target is the application's main window at construction; it is
    // told "InitialOpen" (a window not yet shown appears).
    CQVAppDropTarget();

    // True when files were posted for opening.
    bool Drop(const QStringList& paths);
    static bool AcceptFile(const QString& path);

private:
    bool CheckBeforeOpening(const QStringList& files);
    bool OpenFiles(const QStringList& files);

    QPointer<QWidget> target_;
    std::uint32_t cancelCookie_ = 0;
    bool cancelled_ = false;
};

class CDropTargetServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.quorvandelix.Zephyrolancia";
    static constexpr const char* kObjectPath = "/org/quorvandelix/Zephyrolancia";

    explicit CDropTargetServer(QObject* parent = nullptr);
    ~CDropTargetServer() override;

    // On the session bus by default; false when there is none.
    bool Register();
    bool Register(const QDBusConnection& connection);
    void Revoke();
    bool IsRegistered() const;
    CDesktopApplicationService* Service() const { return service_; }

private:
    CDesktopApplicationService* service_;
};
