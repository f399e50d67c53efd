// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtimeradapter.h"

namespace pellix {

QTimerAdapter::QTimerAdapter(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(kPeriod);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QTimerAdapter::handleTimeout);
}

void QTimerAdapter::start()
{
    m_running = true;
    m_periodStarted = std::chrono::steady_clock::now();
    m_timer.start();
}

void QTimerAdapter::stop()
{
    m_running = false;
    m_timer.stop();
}

bool QTimerAdapter::isActive() const
{
    return m_running;
}

// Who calls this: the event loop, one period after the last start or tick.
// The next period is counted from now, before the tick runs: a tick handler
// that opens a box still gets its next tick inside it.
void QTimerAdapter::handleTimeout()
{
    if (!m_running)
        return;
    // Read before QTimer reads its own: the period it counts begins later.
    m_periodStarted = std::chrono::steady_clock::now();
    m_timer.start();
    emit tick();
}

} // namespace pellix
