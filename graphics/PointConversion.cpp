#include "graphics/PointConversion.h"

#include "platform/ThreadQueue.h"
#include "framework-core/Utils.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>
#include <QThread>

namespace QVGraphics {

namespace {

void DefaultResolution(int& dpiX, int& dpiY)
{
    dpiX = dpiY = 96;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    CQVThreadQueue* ui = CQVThreadQueue::App();
    QWidget* main = ui ? ui->MainWindow() : nullptr;
    if (main && QThread::currentThread() == app->thread()) {
        dpiX = main->logicalDpiX();
        dpiY = main->logicalDpiY();
        return;
    }
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        dpiX = qRound(s->logicalDotsPerInchX());
        dpiY = qRound(s->logicalDotsPerInchY());
    }
}

} // namespace

CQVPoint PointsToPixelsDC(const CQVPoint& points, const QPaintDevice* device)
{
    int dpiX, dpiY;
    if (device) {
        dpiX = device->logicalDpiX();
        dpiY = device->logicalDpiY();
    } else {
        DefaultResolution(dpiX, dpiY);
    }
    return CQVPoint(static_cast<float>(points.fx * static_cast<float>(dpiX) / 72.0),
                    static_cast<float>(points.fy * static_cast<float>(dpiY) / 72.0));
}

} // namespace QVGraphics

float CUtils::PointsToPixels(float points)
{
    return QVGraphics::PointsToPixelsDC(QVGraphics::CQVPoint(points, 0.0f)).fx;
}
