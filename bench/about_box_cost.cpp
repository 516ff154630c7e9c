// What the start-up splash costs the user-interface thread: making the
// about box (the first one decodes its picture) and showing it. Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include "about/Aboutformunit.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QElapsedTimer clock;

    for (int run = 0; run < 3; ++run) {
        clock.start();
        TAboutForm box(nullptr, true);
        const qint64 madeNs = clock.nsecsElapsed();
        box.show();
        QCoreApplication::processEvents();
        const qint64 shownNs = clock.nsecsElapsed();
        std::printf("splash %d: made %.2f ms, made and shown %.2f ms\n", run + 1, madeNs / 1e6, shownNs / 1e6);
    }

    return 0;
}
