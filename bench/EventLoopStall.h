#pragma once
// How long the window thread goes without turning its event loop: what a user
// feels as a frozen window.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

// Runs the window's events until done() or timeoutMs; returns the longest
// gap between two turns of the event loop, in milliseconds.
template <typename Done>
double longestGapUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    tick.start();
    loop.exec();
    return double(longest) / 1e6;
}
