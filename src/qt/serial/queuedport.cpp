// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/serial/queuedport.h"

#include <algorithm>
#include <limits>

namespace pellix {

namespace {

// A count as dataAvailable() and waiting() give it.
std::uint16_t shortCount(qint64 count)
{
    return static_cast<std::uint16_t>(std::min<qint64>(count, std::numeric_limits<quint16>::max()));
}

} // namespace

std::optional<std::string> QueuedPort::write(std::string_view bytes)
{
    if (!isOpen())
        return std::string("The port is not open");
    if (auto refused = send(bytes))
        return refused;
    m_written.emplace_back(bytes);
    if (!isOpen())
        return std::string("The device went away");
    emit wrote(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return std::nullopt;
}

qint64 QueuedPort::bytesWaiting() const
{
    return static_cast<qint64>(m_in.size() - m_inRead);
}

std::uint16_t QueuedPort::waiting()
{
    if (!isOpen())
        return 0;
    refill();
    return shortCount(bytesWaiting());
}

std::optional<std::uint8_t> QueuedPort::readChar()
{
    if (m_inRead >= m_in.size()) {
        if (!isOpen())
            return std::nullopt;
        refill();
        if (m_inRead >= m_in.size())
            return std::nullopt;
    }
    const auto c = static_cast<std::uint8_t>(m_in[m_inRead++]);
    if (m_inRead == m_in.size()) {
        m_in.clear();
        m_inRead = 0;
    }
    roomAgain();
    return c;
}

void QueuedPort::enqueue(std::string_view bytes, bool fromUps)
{
    if (m_inRead > 0) {
        m_in.erase(0, m_inRead);
        m_inRead = 0;
    }
    m_in.append(bytes);
    if (fromUps)
        m_received += bytes.size();
}

void QueuedPort::dropReceived()
{
    m_in.clear();
    m_inRead = 0;
}

void QueuedPort::restartRecords()
{
    m_written.clear();
    m_received = 0;
}

void QueuedPort::scheduleDelivery()
{
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(this, &QueuedPort::deliver, Qt::QueuedConnection);
}

// Who calls this: the event loop, for a delivery scheduled above. The flag
// is cleared before the link runs, so a box the link opens (a nested event
// loop) lets the deliveries of later bytes through.
void QueuedPort::deliver()
{
    m_deliveryQueued = false;
    if (!isOpen())
        return;
    refill();
    const qint64 count = bytesWaiting();
    if (count <= 0)
        return;
    emit dataAvailable(shortCount(count));
    // What waits outside the queue (it was full) comes next.
    if (isOpen() && bytesWaiting() < kReceiveLimit && moreOutside())
        scheduleDelivery();
}

} // namespace pellix
