#pragma once

#include <QObject>
#include <QSerialPort>

#include "core/link/interfaces.h"
#include "core/link/portnames.h"

namespace pellix {

// QSerialPort behind the link's SerialPort interface. Line settings are fixed:
// 4800 baud, 8N1, no flow control, DTR and RTS on while open, exclusive open,
// a receive queue of kReceiveQueue bytes.
//
// Received data is announced with dataAvailable(count) on the thread that
// owns this object (the user-interface thread), from an event of its own,
// never from inside QSerialPort's readyRead: a handler that opens a modal box
// runs a nested event loop, and data that arrives while it is open must be
// announced inside that loop as it comes. Bytes still waiting after a notice
// are announced again without waiting for more to arrive. Nothing is polled
// and nothing waits.
//
// When the device goes away the port is closed at the first error and lost()
// is emitted once. A read that merely found nothing (another program on the
// same device took the bytes first) is not a lost device: reading goes on.
class QSerialPortAdapter : public QObject, public SerialPort
{
    Q_OBJECT

public:
    explicit QSerialPortAdapter(PortNames names, QObject *parent = nullptr);

    void close() override;
    void setPortNumber(int number) override;
    std::optional<PortOpenError> open() override;
    std::optional<std::string> write(std::string_view bytes) override;
    std::uint16_t waiting() override;
    std::optional<std::uint8_t> readChar() override;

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

    // Bytes QSerialPort holds for the link at most; beyond that they wait in
    // the system's queue, and a device that sends faster than the link reads
    // is held back there instead of filling memory.
    static constexpr qint64 kReceiveQueue = 4096;

    // Whether the device behind an open descriptor is gone (hung up, removed,
    // or the descriptor is no longer valid), as opposed to merely having
    // nothing to read just now.
    static bool deviceGone(int handle);

signals:
    void dataAvailable(quint16 count);
    void lost(const QString &message);

private:
    void handleReadyRead();
    void scheduleDelivery();
    void deliver();
    void handleError(QSerialPort::SerialPortError error);

    PortNames m_names;
    QSerialPort m_port;
    int m_number = 0;
    bool m_lost = true;            // errors are not reported until a successful open
    bool m_deliveryQueued = false; // one delivery event at a time
};

} // namespace pellix
