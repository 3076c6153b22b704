/*
 * Prepares the process-wide state that drawing and the engine start from, in one fixed sequence.
 */
#include "graphics/EngineStartup.h"

#include "framework/AppPreferences.h"
#include "crystallography/Crystal.h"
#include "graphics/DrawingValues.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtMath>

#include <omp.h>

bool InitEngineAtStartup()
{
    // The cast gives null under a plain QCoreApplication, which has no screens; both resolutions
    // then keep their earlier values.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            QVGraphics::ScreenResolution = QVGraphics::OutputResolution = qRound(screen->logicalDotsPerInchX());
    }
    CPreferences::Recreate(false);
    CCrystal::defaultPosition = CCrystal::PositionRec{0.0f, 0.0f, 0.0f};
    InitDefaultSite();
    omp_set_dynamic(0);
    omp_set_num_threads(1);
    return true;
}
