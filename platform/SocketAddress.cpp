/*
 * Turns a socket path into a name short enough for a local socket address, all in the constructor.
 * It opens and checks the folder first, then tries the path as it stands, and last a path through
 * the open descriptor. Each outcome sets either the name or the error.
 */
#include "platform/SocketAddress.h"
#include "platform/RuntimeFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CSocketAddress::CSocketAddress(const QString& path) : path_(path)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // O_PATH: a folder we may only pass through is enough; O_NOFOLLOW: a link
    // stays a link, and the test below refuses it.
    folder_ = ::open(folder.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // Saved at once, since the string work below may change errno.
    const int openError = errno;
    std::string why;
    if (folder_ < 0) {
        why = "the folder " + folder.toStdString() + " is not a private folder of this user (" +
              std::strerror(openError) + ")";
    }
    // After a failed open the check is skipped, which keeps the reason given above.
    if (folder_ < 0 || !RuntimeFolder::IsPrivateDescriptor(folder_, folder.toStdString(), &why)) {
        error_ = QString::fromStdString(why);
        return;
    }
    if (QFile::encodeName(path).size() <= kDirectLimit) {
        name_ = path;
        return;
    }
    const QString through = QStringLiteral("/proc/self/fd/%1/").arg(folder_);
    struct stat byName {};
    struct stat byDescriptor {};
    // Equal device and inode numbers show that the /proc path leads to the folder already checked.
    const bool procThere = ::stat(QFile::encodeName(through).constData(), &byName) == 0 &&
                           ::fstat(folder_, &byDescriptor) == 0 && byName.st_dev == byDescriptor.st_dev &&
                           byName.st_ino == byDescriptor.st_ino;
    const QString name = through + info.fileName();
    // The file name still counts: with descriptor 7 the prefix takes 16 bytes and leaves 90 for
    // it.
    if (procThere && QFile::encodeName(name).size() <= kDirectLimit) {
        name_ = name;
        return;
    }
    error_ = QStringLiteral("The socket path %1 is too long (%2 bytes; at most %3), and it cannot be reached "
                            "through its folder%4.")
                 .arg(path)
                 .arg(QFile::encodeName(path).size())
                 .arg(kDirectLimit)
                 .arg(procThere ? QString() : QStringLiteral(" without /proc"));
}

CSocketAddress::~CSocketAddress()
{
    if (folder_ >= 0) ::close(folder_);
}
