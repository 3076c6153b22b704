/*
 * Receives open and activate requests over D-Bus and passes them to the handlers set by the owner.
 * The adaptor takes the bus call and forwards it to the service, which sorts the addresses and
 * queues the handler on the event loop. Register puts the object on the bus, and Revoke, which the
 * destructor also runs, takes it off again.
 */
#include "platform/DesktopApplicationService.h"

#include <QTimer>
#include <QUrl>

#include "framework-core/TextConvert.h"

CDesktopApplicationService::CDesktopApplicationService(const QString& serviceName, const QString& objectPath,
                                                       QObject* parent)
    : QObject(parent), serviceName_(serviceName), objectPath_(objectPath),
      connection_(QStringLiteral("zephyrolancia-no-bus"))
{
    // Being a child of the service, the adaptor is deleted with it and is what ExportAdaptors
    // publishes in Register.
    new CFreedesktopApplicationAdaptor(this);
}

CDesktopApplicationService::~CDesktopApplicationService() { Revoke(); }

void CDesktopApplicationService::SetHandlers(OpenHandler open, ActivateHandler activate)
{
    open_ = std::move(open);
    activate_ = std::move(activate);
}

bool CDesktopApplicationService::Register(const QDBusConnection& connection)
{
    // A repeated call succeeds without looking at the connection passed.
    if (registered_) return true;
    if (!connection.isConnected()) return false;
    connection_ = connection;
    if (!connection_.registerObject(objectPath_, this, QDBusConnection::ExportAdaptors)) return false;
    registered_ = true;
    // The name is requested once the object can answer. Failing to get it does not fail the
    // registration; OwnsServiceName tells the difference.
    ownsName_ = connection_.registerService(serviceName_);
    return true;
}

void CDesktopApplicationService::Revoke()
{
    if (!registered_) return;
    if (ownsName_) connection_.unregisterService(serviceName_);
    connection_.unregisterObject(objectPath_);
    registered_ = false;
    ownsName_ = false;
}

QStringList CDesktopApplicationService::LocalPaths(const QStringList& uris, QStringList* refused)
{
    QStringList paths;
    for (const QString& u : uris) {
        // A plain path is taken literally, so a percent sign in it is not decoded.
        if (u.startsWith(u'/')) {
            paths << u;
            continue;
        }
        const QUrl url(u);
        if (url.isLocalFile() && !url.path().isEmpty()) {
            // The escapes decoded to bytes: a name that is not UTF-8 keeps them.
            const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
            paths << QString::fromStdU16String(
                PathFromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
        } else if (refused && !u.isEmpty()) {
            *refused << u;
        }
    }
    return paths;
}

void CDesktopApplicationService::Open(const QStringList& uris)
{
    // The caller has its answer before anything is opened (which may ask).
    QStringList refused;
    const QStringList paths = LocalPaths(uris, &refused);
    // The lists are captured by value because the call has ended by then; with the service as
    // context, its destruction cancels the pending run.
    QTimer::singleShot(0, this, [this, paths, refused] {
        if (open_) open_(paths, refused);
    });
}

void CDesktopApplicationService::Activate()
{
    QTimer::singleShot(0, this, [this] {
        if (activate_) activate_();
    });
}

CFreedesktopApplicationAdaptor::CFreedesktopApplicationAdaptor(CDesktopApplicationService* service)
    : QDBusAbstractAdaptor(service), service_(service)
{}

void CFreedesktopApplicationAdaptor::Activate(const QVariantMap&) { service_->Activate(); }

void CFreedesktopApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) { service_->Open(uris); }
