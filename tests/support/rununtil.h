// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Waiting inside a Qt event loop for something to happen, for the tests and
// probes that run the real link host or windows.

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

namespace pellix::testing {

// Runs the event loop until `done` holds or the time is up; never longer.
inline bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

} // namespace pellix::testing
