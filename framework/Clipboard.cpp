// CUtils::CopyTextToClipboard on Qt's clipboard.
#include "framework-core/Utils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <QThread>

void CUtils::CopyTextToClipboard(QWidget*, const std::u16string& text)
{
    // The clipboard belongs to the user-interface thread; elsewhere, or with no
    // application, it cannot be opened and nothing happens.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdU16String(text));
}
