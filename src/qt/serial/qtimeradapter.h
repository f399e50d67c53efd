// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

#include "core/link/interfaces.h"

namespace pellix {

// The sequencer's timer: 200 ms, precise. tick() is emitted on the
// user-interface thread; LinkHost forwards it to UpsLink::Timer1Timer.
//
// Precise, because the period is the UPS's time to answer: a coarse QTimer
// may fire up to 5 % early (190 ms), a precise one never before its period
// has passed on the monotonic clock.
//
// Each tick comes one full period after the one before it ran. A repeating
// QTimer keeps to its first schedule instead: after the program was held up
// it fires the late tick and the next one right behind it, and the UPS gets
// a fraction of a period to answer the command in between.
class QTimerAdapter : public QObject, public Timer
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPeriod{200};

    explicit QTimerAdapter(QObject *parent = nullptr);

    void start() override;
    void stop() override;
    bool isActive() const override;

    // When the running period began (the last start or tick), on the
    // monotonic clock: the next tick comes no earlier than one period later.
    std::chrono::steady_clock::time_point periodStarted() const { return m_periodStarted; }

signals:
    void tick();

private:
    void handleTimeout();

    QTimer m_timer; // single-shot, armed again at every tick
    bool m_running = false;
    std::chrono::steady_clock::time_point m_periodStarted;
};

} // namespace pellix
