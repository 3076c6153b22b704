// Shows the status window while the user-interface thread is busy: a main
// window appears, then the UI thread computes for two seconds, reporting
// progress, without returning to its event loop. Run it on an X display
// (QT_QPA_PLATFORM=xcb); the window keeps moving because the status thread
// paints it on its own X connection.
#include "framework/DocWnd.h"
#include "framework-core/Progress.h"
#include "framework-core/Report.h"
#include "framework/StatusThread.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetQuietMode(false);
    const int busyMs = argc > 1 ? std::atoi(argv[1]) : 2000;

    CQVDocWnd frame;
    frame.setWindowTitle(QStringLiteral("Zephyrolancia"));
    frame.setCentralWidget(new QLabel(QStringLiteral("The user-interface thread is busy."), &frame));
    frame.resize(640, 480);
    frame.move(100, 100);
    frame.show();
    SetMainWnd(&frame);

    InstallStatusUI();
    CStatus::RegisterThread();

    QTimer::singleShot(300, [&] {
        {
            CProgress<float> progress(u"Computing intensities", 0.0f, 0.0f, static_cast<float>(busyMs));
            const auto start = std::chrono::steady_clock::now();
            for (;;) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start).count();
                if (elapsed >= busyMs) break;
                CStatus::SetTextAndValue(u"Computing intensities", static_cast<int>(elapsed));
                std::this_thread::sleep_for(std::chrono::milliseconds(5)); // busy: never back to the event loop
            }
        }
        std::printf("status demo: busy period over\n");
        std::fflush(stdout);
        QTimer::singleShot(200, &app, &QApplication::quit);
    });
    const int rc = app.exec();
    CStatus::UnregisterThread();
    return rc;
}
