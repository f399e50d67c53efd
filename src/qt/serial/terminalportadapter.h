// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSocketNotifier>
#include <memory>

#include "core/link/portnames.h"
#include "qt/serial/queuedport.h"
#include "system/portlock.h"

namespace pellix {

// The serial device behind the link's SerialPort interface, driven as a
// POSIX terminal. Line settings are fixed: 4800 baud, 8N1, no flow control,
// DTR and RTS on while open; what is received and what waits to be sent are
// bounded as QueuedPort says.
//
// The device is opened as the machine's other serial programs expect: its
// LCK.. file is honoured and written (PortLock), and the open descriptor is
// held with flock and TIOCEXCL, so no second program (or a second run of
// this one) uses it at the same time. The system console is refused unless
// the port names allow it. The descriptor is driven directly, with socket
// notifiers, rather than through QSerialPort: that class keeps a lock file
// of its own format, which takes a terminal program's live lock for stale.
//
// Bytes still waiting after a notice are announced again without waiting
// for more to arrive.
//
// When the device goes away the port is closed at once and lost() is
// emitted once. A read that merely found nothing (another program on the
// same device took the bytes first) is not a lost device: reading goes on.
class TerminalPortAdapter : public QueuedPort
{
    Q_OBJECT

public:
    explicit TerminalPortAdapter(PortNames names, QObject *parent = nullptr);
    ~TerminalPortAdapter() override;

    void close() override;
    void setPortNumber(int number) override;
    std::optional<PortOpenError> open() override;
    // The device node the number's device leads to, links followed (a
    // /dev/serial/by-id link gives the ttyUSB it leads to now).
    std::string deviceBehind(int number) override;
    std::string openedDevice() const override { return m_opened; }

    // What COM 1..4 stand for from the next open on; an open port stays as it is.
    void setPortNames(PortNames names);
    const PortNames &portNames() const { return m_names; }

    bool isOpen() const override;
    // The COM number last set, 0 before any.
    int portNumber() const { return m_number; }
    QString deviceName() const;               // what the current port number opens
    QString deviceFor(int number) const;      // what that port number opens, or empty
    QString descriptionFor(int number) const; // what that device is, or empty

    // Bytes taken from the device at one read notice at most.
    static constexpr qint64 kReadPiece = 256;

    // Whether the device behind an open descriptor is gone (hung up, removed,
    // or the descriptor is no longer valid), as opposed to merely having
    // nothing to read just now.
    static bool deviceGone(int handle);

private:
    std::optional<std::string> send(std::string_view bytes) override;
    void roomAgain() override;
    void handleReadable();
    void flushPending();
    void loseDevice(const QString &why);

    PortNames m_names;
    PortLock m_lock;
    int m_fd = -1;
    QString m_device;     // the device opened, as shown in messages
    std::string m_opened; // the device node opened, links followed
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::string m_out; // queued, not yet taken by the device
    int m_number = 0;
};

} // namespace pellix
