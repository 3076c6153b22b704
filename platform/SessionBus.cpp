#include "platform/SessionBus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QFileInfo>
#include <QString>

bool CSessionBus::Exists()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

void CSessionBus::KeepFromStartingOne()
{
    if (Exists()) return;
    // An address of no transport fails at once, without a look at the
    // display or the disk; it is given only for this one try.
    const bool had = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "none:");
    (void)QDBusConnection::sessionBus();
    if (had) qputenv("DBUS_SESSION_BUS_ADDRESS", before);
    else qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}
