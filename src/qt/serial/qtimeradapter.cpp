#include "qtimeradapter.h"

namespace pellix {

QTimerAdapter::QTimerAdapter(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(kPeriod);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QTimerAdapter::tick);
}

void QTimerAdapter::start()
{
    m_timer.start();
}

void QTimerAdapter::stop()
{
    m_timer.stop();
}

bool QTimerAdapter::isActive() const
{
    return m_timer.isActive();
}

} // namespace pellix
