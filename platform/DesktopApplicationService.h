// The desktop's way of handing files to a running program: a D-Bus object
// implementing org.freedesktop.Application ("Open" with file addresses,
// "Activate") under a well-known name on the session bus. The calls go to
// the handlers given; only one process owns the name at a time.
#pragma once
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class CDesktopApplicationService : public QObject {
    Q_OBJECT
public:
    // Local paths of the "Open" call's file addresses, and the addresses
    // that name no local file.
    using OpenHandler = std::function<void(const QStringList& paths, const QStringList& refused)>;
    using ActivateHandler = std::function<void()>;

    CDesktopApplicationService(const QString& serviceName, const QString& objectPath, QObject* parent = nullptr);
    ~CDesktopApplicationService() override;

    void SetHandlers(OpenHandler open, ActivateHandler activate);

    // Registers the object and asks for the name on the connection; false
    // when there is no bus or the object cannot be registered.
    bool Register(const QDBusConnection& connection);
    void Revoke();
    bool IsRegistered() const { return registered_; }
    bool OwnsServiceName() const { return ownsName_; }

    // The interface's calls; the handlers run once the call has returned.
    void Open(const QStringList& uris);
    void Activate();

    // The local paths among file addresses ("file:///a%20b") and plain
    // absolute paths, each as its bytes (see PathFromBytes); the others go
    // to `refused`.
    static QStringList LocalPaths(const QStringList& uris, QStringList* refused = nullptr);

private:
    QString serviceName_;
    QString objectPath_;
    QDBusConnection connection_;
    bool registered_ = false;
    bool ownsName_ = false;
    OpenHandler open_;
    ActivateHandler activate_;
};

class CFreedesktopApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit CFreedesktopApplicationAdaptor(CDesktopApplicationService* service);

public slots:
    void Activate(const QVariantMap& platform_data);
    void Open(const QStringList& uris, const QVariantMap& platform_data);

private:
    CDesktopApplicationService* service_;
};
