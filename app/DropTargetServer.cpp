/*
 * Takes file lists from the desktop service and hands them to the user-interface thread for
 * opening. The service calls one of two handlers, and each makes a short-lived CQVAppDropTarget.
 * Its Drop filters the paths, CheckBeforeOpening asks about long lists, and OpenFiles delivers the
 * rest as a message. CDropTargetServer has to be registered on a bus first, and it revokes the
 * service when destroyed.
 */
#include "app/DropTargetServer.h"

#include "app/CancelWatch.h"
#include "app/CommandLineInfo.h"
#include "diffraction/DiffractionErrors.h"
#include "files/FileTypes.h"
#include "framework-core/FileExceptions.h"
#include "framework/DocWnd.h"
#include "framework/Message.h"
#include "platform/DesktopApplicationService.h"
#include "platform/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>

CQVAppDropTarget::CQVAppDropTarget() : target_(GetMainWnd())
{
    if (target_) QVSendMessage(target_, QVMsgInitialOpen.sync, 0, 0);
}

bool CQVAppDropTarget::AcceptFile(const QString& path) { return OpenForReadingError(path.toStdU16String()) == 0; }

bool CQVAppDropTarget::Drop(const QStringList& paths)
{
    QStringList files;
    for (const QString& p : paths) {
        // A link gives way to its target; folders are not taken. A path
        // left out is told to the user with the reason.
        const QFileInfo info(p);
        const QString path = info.isSymLink() ? info.symLinkTarget() : p;
        if (const int error = OpenForReadingError(path.toStdU16String())) {
            // The report names the path as it was handed in, while the test and the opening use
            // the link's target. One path that fails does not hold back the others.
            CQVXFileCantOpen(2, unsigned(error), __LINE__, p.toStdU16String(), SystemErrorText(error)).Report();
            continue;
        }
        files << path;
    }
    if (files.isEmpty() || !CheckBeforeOpening(files)) return false;
    const bool posted = OpenFiles(files);
    if (posted && target_) {
        if (target_->isMinimized()) target_->showNormal();
        target_->raise();
        target_->activateWindow();
    }
    return posted;
}

bool CQVAppDropTarget::CheckBeforeOpening(const QStringList& files)
{
    // 20 files pass without a question, 21 ask. A refusal ends the drop before a watch is added.
    if (files.size() > kManyFiles && !CQVCommandLineInfo::ManyFilesQuestion()(long(files.size()))) return false;
    if (files.size() > 1) cancelCookie_ = CCancelWatches::Instance().AddCancelWatch(&cancelled_);
    if (target_) QVSendMessage(target_, QVMsgInitialOpen.sync, 0, 0);
    return true;
}

bool CQVAppDropTarget::OpenFiles(const QStringList& files)
{
    // The watch was given the address of a member of this object, so it has to go before the
    // object does. Cookie 0 means that none was added, as for a single file.
    if (cancelCookie_) CCancelWatches::Instance().RemoveCancelWatch(cancelCookie_);
    cancelCookie_ = 0;
    if (files.isEmpty()) return false;
    // The receiver owns the list.
    auto* list = new QStringList(files);
    CQVMsgThread message(QVMsgOpenDocumentFiles.id, QVLParam(list), 0, QCoreApplication::instance()->thread());
    // A delivered list belongs to the receiver and must not be touched here again; one that was
    // not delivered is still owned by this method, which frees it.
    if (message.Deliver()) return true;
    delete list;
    return false;
}

CDropTargetServer::CDropTargetServer(QObject* parent)
    : QObject(parent),
      service_(new CDesktopApplicationService(QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath), this))
{
    service_->SetHandlers(
        [](const QStringList& paths, const QStringList& refused) {
            for (const QString& address : refused)
                CQVXFileCantOpen(2, 0, __LINE__, address.toStdU16String(),
                                 std::u16string(u"it is not a file on this computer"))
                    .Report();
            CQVAppDropTarget target;
            target.Drop(paths);
        },
        [] {
            // Made for its constructor, which sends InitialOpen to the main window; there are no
            // files to drop in this call.
            CQVAppDropTarget target;
            if (QWidget* main = GetMainWnd()) {
                main->raise();
                main->activateWindow();
            }
        });
}

CDropTargetServer::~CDropTargetServer() { Revoke(); }

bool CDropTargetServer::Register()
{
    // Only a bus that is there: asking for the session bus without one would
    // have the bus library try to start one.
    if (!CSessionBus::Exists()) return false;
    return Register(QDBusConnection::sessionBus());
}

bool CDropTargetServer::Register(const QDBusConnection& connection) { return service_->Register(connection); }

void CDropTargetServer::Revoke() { service_->Revoke(); }

bool CDropTargetServer::IsRegistered() const { return service_->IsRegistered(); }
