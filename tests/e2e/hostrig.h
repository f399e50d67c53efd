// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the end-to-end tests share: the window's link host without the
// window (the same wiring of the adapters' signals to the link, boxes
// recorded instead of shown), COM 1 mapped to the simulator's
// pseudo-terminal, and a bounded wait on the event loop.

#include <QEventLoop>
#include <QTime>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "core/link/upslink.h"
#include "fakes.h"
#include "qt/serial/linkhost.h"
#include "rununtil.h"

namespace pellix::testing {

inline void runFor(std::chrono::milliseconds span)
{
    runUntil([] { return false; }, span);
}

inline PortNames comOneIs(const std::string &device)
{
    PortNames names;
    names.setOverride(1, device);
    return names;
}

struct HostRig
{
    explicit HostRig(const std::string &device) : host(panel, boxes, comOneIs(device))
    {
        panel.RadioGroup1.index = 0; // "COM 1"
        QObject::connect(&host, &LinkHost::wrote, &host, [this](const QByteArray &) {
            writtenAtMs.push_back(QTime::currentTime().msecsSinceStartOfDay());
            ticksAtWrite.push_back(ticks);
            periodAtWrite.push_back(timer.periodStarted());
            steadyAtWrite.push_back(std::chrono::steady_clock::now());
        });
        QObject::connect(&timer, &QTimerAdapter::tick, &host, [this] { ++ticks; });
    }

    // The loop until the sequence has stopped the timer.
    bool waitForStop(std::chrono::milliseconds limit = std::chrono::seconds(8))
    {
        return runUntil([this] { return !timer.isActive(); }, limit);
    }

    bool commandsEnabled() const
    {
        for (int n = 1; n <= 7; ++n)
            if (!panel.lmdButton(n).enabled)
                return false;
        return panel.RadioGroup1.enabled;
    }

    PanelModel panel;
    RecordingBoxes boxes;
    LinkHost host;
    TerminalPortAdapter &port = host.port();
    QTimerAdapter &timer = host.timer();
    UpsLink &link = host.link();

    // Every line handed to the port, by time of day in milliseconds, and how
    // many ticks had come when it was (the link writes from inside a tick).
    std::vector<int> writtenAtMs;
    std::vector<int> ticksAtWrite;
    int ticks = 0;
    // When the timer period each line was written in began, on the
    // program's own monotonic clock. The time of the write itself is no
    // measure of the pace: a tick held up before it writes shortens the gap
    // to the next write, though the next tick still came a full period on.
    std::vector<std::chrono::steady_clock::time_point> periodAtWrite;
    std::vector<std::chrono::steady_clock::time_point> steadyAtWrite; // the write itself
};

// Whether the machine held the simulator up: an answer left it (lineEnds,
// from its log) more than `withinMs` after the program wrote the command
// before it, so late that the program's next tick may have come first. The
// program is then right to ask again and to stop trusting the sequence, but
// that is not what a test of a sound line expects; such a test tries again.
// Both times are times of day from the same clock.
inline bool simulatorHeldUp(const std::vector<int> &writtenAtMs, const std::vector<int> &lineEnds,
                            int withinMs = 170)
{
    constexpr int kDay = 24 * 60 * 60 * 1000;
    auto after = [](int from, int to) { // to - from, across midnight too
        const int d = to - from;
        return d < -kDay / 2 ? d + kDay : d;
    };
    for (const int written : writtenAtMs) {
        for (const int end : lineEnds) {
            const int d = after(written, end);
            if (d < 0)
                continue;
            if (d > withinMs)
                return true;
            break;
        }
    }
    return false;
}

} // namespace pellix::testing
