#pragma once

#include <QObject>
#include <QSerialPort>

#include "core/link/interfaces.h"
#include "core/link/portnames.h"

namespace pellix {

// QSerialPort behind the link's SerialPort interface. Line settings are fixed:
// 4800 baud, 8N1, no flow control, DTR and RTS on while open, exclusive open.
// Received data is announced with dataAvailable(count) on the thread that
// owns this object (the user-interface thread); nothing is polled and nothing
// waits. When the device goes away the port is closed at the first error and
// lost() is emitted once.
class QSerialPortAdapter : public QObject, public SerialPort
{
    Q_OBJECT

public:
    explicit QSerialPortAdapter(PortNames names, QObject *parent = nullptr);

    void close() override;
    void setPortNumber(int number) override;
    std::optional<PortOpenError> open() override;
    std::optional<std::string> write(std::string_view bytes) override;
    std::optional<std::uint8_t> readChar() override;

    bool isOpen() const;
    QString deviceName() const; // what the current port number opens

signals:
    void dataAvailable(quint16 count);
    void lost(const QString &message);

private:
    void handleReadyRead();
    void handleError(QSerialPort::SerialPortError error);

    PortNames m_names;
    QSerialPort m_port;
    int m_number = 0;
    bool m_lost = true; // errors are not reported until a successful open
};

} // namespace pellix
