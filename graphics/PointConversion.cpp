/*
 * Scales sizes between points and pixels, each axis with its own resolution: pixels are points
 * times dpi over 72. The functions ending in DC take the resolution from a paint device, or from
 * the main window or primary screen when none is passed; the other two take it from the painter's
 * device and fall back on ScreenResolution. Either way the divisor is positive, since a value of
 * zero or less is replaced by 96.
 */
#include "graphics/PointConversion.h"

#include "platform/ThreadQueue.h"
#include "framework-core/Utils.h"
#include "graphics/DrawingValues.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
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
    // The window is a widget, so it is asked only on the application's own thread; other threads
    // go on to the primary screen.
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

void DeviceResolution(const QPaintDevice* device, int& dpiX, int& dpiY)
{
    if (device) {
        dpiX = device->logicalDpiX();
        dpiY = device->logicalDpiY();
    } else {
        DefaultResolution(dpiX, dpiY);
    }
    if (dpiX <= 0) dpiX = 96;
    if (dpiY <= 0) dpiY = 96;
}

void PainterResolution(const QPainter* painter, int& dpiX, int& dpiY)
{
    if (painter && painter->device()) {
        DeviceResolution(painter->device(), dpiX, dpiY);
        return;
    }
    dpiX = dpiY = ScreenResolution > 0 ? ScreenResolution : 96;
}

} // namespace

CQVPoint PixelsToPointsDC(const CQVPoint& pixels, const QPaintDevice* device)
{
    int dpiX, dpiY;
    DeviceResolution(device, dpiX, dpiY);
    return CQVPoint(static_cast<float>(pixels.fx * 72.0 / dpiX), static_cast<float>(pixels.fy * 72.0 / dpiY));
}

CQVPoint PointsToPixels(const QPainter* painter, const CQVPoint& points)
{
    int dpiX, dpiY;
    PainterResolution(painter, dpiX, dpiY);
    return CQVPoint(static_cast<float>(points.fx * dpiX / 72.0), static_cast<float>(points.fy * dpiY / 72.0));
}

CQVPoint PixelsToPoints(const QPainter* painter, const CQVPoint& pixels)
{
    int dpiX, dpiY;
    PainterResolution(painter, dpiX, dpiY);
    return CQVPoint(static_cast<float>(pixels.fx * 72.0 / dpiX), static_cast<float>(pixels.fy * 72.0 / dpiY));
}

CQVPoint PointsToPixelsDC(const CQVPoint& points, const QPaintDevice* device)
{
    int dpiX, dpiY;
    DeviceResolution(device, dpiX, dpiY);
    return CQVPoint(static_cast<float>(points.fx * static_cast<float>(dpiX) / 72.0),
                    static_cast<float>(points.fy * static_cast<float>(dpiY) / 72.0));
}

} // namespace QVGraphics

// Uses the horizontal resolution of the default device only: 9 points at 96 dpi give 9 * 96 / 72 =
// 12.
float CUtils::PointsToPixels(float points)
{
    return QVGraphics::PointsToPixelsDC(QVGraphics::CQVPoint(points, 0.0f)).fx;
}
