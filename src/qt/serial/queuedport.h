// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/interfaces.h"

namespace pellix {

// What the serial device adapter and the network adapter share: the bytes
// received for the link, held in a bounded queue and announced from an
// event of their own, and the link's writes handed on whole or refused.
//
// Received data is announced with dataAvailable(count) on the thread that
// owns the port (the user-interface thread), never from inside the notice
// that brought it: a handler that opens a modal box runs a nested event
// loop, and data that arrives while it is open must be announced inside
// that loop as it comes. Nothing is polled and nothing waits.
class QueuedPort : public QObject, public SerialPort
{
    Q_OBJECT

public:
    // The whole block is handed on, or nothing: the reason when refused.
    std::optional<std::string> write(std::string_view bytes) final;
    std::uint16_t waiting() final;
    std::optional<std::uint8_t> readChar() final;

    virtual bool isOpen() const = 0;
    // Received, not yet read by the link.
    qint64 bytesWaiting() const;
    // Every block handed over since the last open, in order, as the link
    // wrote it.
    const std::vector<std::string> &written() const { return m_written; }
    // The UPS's bytes received since the last open.
    quint64 received() const { return m_received; }

    // Received bytes held for the link at most; beyond that they wait in the
    // system's queue, and a device that sends faster than the link reads is
    // held back there instead of filling memory.
    static constexpr qint64 kReceiveLimit = 4096;
    // Bytes handed over to send that the device or the server has not taken
    // yet, at most. The UPS's commands are a few bytes every 200 ms (the
    // Telnet answers a few per request), so this many only build up behind
    // one that does not take what it is sent.
    static constexpr qint64 kSendLimit = 4096;

signals:
    void dataAvailable(quint16 count);
    // Bytes the port took to send, as the link handed them over, emitted
    // from inside write(): what a report lists as sent.
    void wrote(const QByteArray &bytes);
    void lost(const QString &message);

protected:
    explicit QueuedPort(QObject *parent) : QObject(parent) {}

    // Hands `bytes` on to the device, whole, or returns why not. Called
    // only while open; the port may be lost inside it.
    virtual std::optional<std::string> send(std::string_view bytes) = 0;
    // Moves what has already arrived into the queue, as far as it has room.
    virtual void refill() {}
    // Called after the link read a byte: the queue has room again.
    virtual void roomAgain() {}
    // Whether bytes wait outside the queue that no notice of their own
    // will bring (they came while the queue was full).
    virtual bool moreOutside() const { return false; }

    // How many more received bytes the queue takes now.
    qint64 room() const { return kReceiveLimit - bytesWaiting(); }
    // Received bytes for the link; counted in received() unless they are
    // not the UPS's (what a server says before the port is open).
    void enqueue(std::string_view bytes, bool fromUps = true);
    // The queue emptied (the port closed).
    void dropReceived();
    // written() and received() begin again (the port opened).
    void restartRecords();
    // dataAvailable() from the event loop, once for all bytes come by then.
    void scheduleDelivery();

private:
    void deliver();

    std::string m_in;         // received, not yet read by the link
    std::size_t m_inRead = 0; // how much of m_in the link has read
    bool m_deliveryQueued = false;
    std::vector<std::string> m_written;
    quint64 m_received = 0;
};

} // namespace pellix
