// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <vector>

#include "core/link/interfaces.h"
#include "core/link/portnames.h"
#include "system/portlock.h"

namespace pellix {

// The serial device behind the link's SerialPort interface. Line settings
// are fixed: 4800 baud, 8N1, no flow control, DTR and RTS on while open, a
// receive queue and a send queue of kReceiveQueue bytes each.
//
// The device is opened as the machine's other serial programs expect: its
// LCK.. file is honoured and written (PortLock), and the open descriptor is
// held with flock and TIOCEXCL, so no second program (or a second run of
// this one) uses it at the same time. The system console is refused unless
// the port names allow it. The descriptor is driven directly, with socket
// notifiers, rather than through QSerialPort: that class keeps a lock file
// of its own format, which takes a terminal program's live lock for stale.
//
// Received data is announced with dataAvailable(count) on the thread that
// owns this object (the user-interface thread), from an event of its own,
// never from inside the read notice: a handler that opens a modal box
// runs a nested event loop, and data that arrives while it is open must be
// announced inside that loop as it comes. Bytes still waiting after a notice
// are announced again without waiting for more to arrive. Nothing is polled
// and nothing waits.
//
// When the device goes away the port is closed at once and lost() is
// emitted once. A read that merely found nothing (another program on the
// same device took the bytes first) is not a lost device: reading goes on.
class TerminalPortAdapter : public QObject, public SerialPort
{
    Q_OBJECT

public:
    explicit TerminalPortAdapter(PortNames names, QObject *parent = nullptr);
    ~TerminalPortAdapter() override;

    void close() override;
    void setPortNumber(int number) override;
    std::optional<PortOpenError> open() override;
    std::optional<std::string> write(std::string_view bytes) override;
    std::uint16_t waiting() override;
    std::optional<std::uint8_t> readChar() override;
    // The device node the number's device leads to, links followed (a
    // /dev/serial/by-id link gives the ttyUSB it leads to now).
    std::string deviceBehind(int number) override;
    std::string openedDevice() const override { return m_opened; }

    // What COM 1..4 stand for from the next open on; an open port stays as it is.
    void setPortNames(PortNames names);
    const PortNames &portNames() const { return m_names; }

    bool isOpen() const;
    // The COM number last set, 0 before any.
    int portNumber() const { return m_number; }
    QString deviceName() const;               // what the current port number opens
    QString deviceFor(int number) const;      // what that port number opens, or empty
    QString descriptionFor(int number) const; // what that device is, or empty
    qint64 bytesWaiting() const;              // received, not yet read by the link
    // Every block handed to the device since the last open, in order.
    const std::vector<std::string> &written() const { return m_written; }
    // Bytes received from the device since the last open.
    quint64 received() const { return m_received; }

    // Bytes held for the link at most; beyond that they wait in the
    // system's queue, and a device that sends faster than the link reads is
    // held back there instead of filling memory.
    static constexpr qint64 kReceiveQueue = 4096;
    // Bytes taken from the device at one read notice at most.
    static constexpr qint64 kReadPiece = 256;

    // Whether the device behind an open descriptor is gone (hung up, removed,
    // or the descriptor is no longer valid), as opposed to merely having
    // nothing to read just now.
    static bool deviceGone(int handle);

signals:
    void dataAvailable(quint16 count);
    // Bytes the port took to send, as handed over, emitted from inside
    // write(): what a report lists as sent.
    void wrote(const QByteArray &bytes);
    void lost(const QString &message);

private:
    void handleReadable();
    void handleWritable();
    void flushPending();
    void scheduleDelivery();
    void deliver();
    void loseDevice(const QString &why);

    PortNames m_names;
    PortLock m_lock;
    int m_fd = -1;
    QString m_device;     // the device opened, as shown in messages
    std::string m_opened; // the device node opened, links followed
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::string m_in;         // received, not yet read by the link
    std::size_t m_inRead = 0; // how much of m_in the link has read
    std::string m_out;        // queued, not yet taken by the device
    std::vector<std::string> m_written;
    quint64 m_received = 0;
    int m_number = 0;
    bool m_deliveryQueued = false; // one delivery event at a time
};

} // namespace pellix
