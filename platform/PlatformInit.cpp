#include "platform/PlatformInit.h"

#include "platform/ThreadQueue.h"
#include "platform/WindowWalk.h"

#include <QCoreApplication>

bool QVPlatformInit()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return false;
    if (!CQVThreadQueue::Of(app->thread())) new CQVThreadQueue(app); // lives as long as the application
    QVTrackWindowOrder();
    return true;
}
