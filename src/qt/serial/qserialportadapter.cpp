#include "qserialportadapter.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellix {

namespace {

constexpr qint32 kBaudRate = 4800;

// What a user who may not open a device has to do about it. Serial devices
// belong to a group (on Debian "dialout") whose members may open them.
QString permissionHint(const QString &device)
{
    const QByteArray path = device.toLocal8Bit();
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) != 0)
        return {};
    constexpr mode_t groupReadWrite = S_IRGRP | S_IWGRP;
    if ((info.st_mode & groupReadWrite) != groupReadWrite)
        return QStringLiteral("Only its owner may open it; ask your administrator to give it "
                              "to the group of serial devices (usually \"dialout\").");
    QString group = QString::number(info.st_gid);
    if (const struct group *entry = ::getgrgid(info.st_gid))
        group = QString::fromLocal8Bit(entry->gr_name);
    return QStringLiteral("Your user must be in the group \"%1\" to use it: "
                          "sudo adduser $USER %1, then log in again.")
        .arg(group);
}

bool accessDenied(const QString &device)
{
    return ::access(device.toLocal8Bit().constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

} // namespace

QSerialPortAdapter::QSerialPortAdapter(PortNames names, QObject *parent)
    : QObject(parent), m_names(std::move(names))
{
    connect(&m_port, &QSerialPort::readyRead, this, &QSerialPortAdapter::handleReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QSerialPortAdapter::handleError);
}

void QSerialPortAdapter::close()
{
    m_lost = true; // nothing of a closed port is reported
    if (m_port.isOpen())
        m_port.close();
}

void QSerialPortAdapter::setPortNames(PortNames names)
{
    m_names = std::move(names);
}

void QSerialPortAdapter::setPortNumber(int number)
{
    m_number = number;
}

QString QSerialPortAdapter::deviceName() const
{
    return deviceFor(m_number);
}

QString QSerialPortAdapter::deviceFor(int number) const
{
    return QString::fromStdString(m_names.deviceFor(number));
}

QString QSerialPortAdapter::descriptionFor(int number) const
{
    return QString::fromStdString(m_names.descriptionFor(number));
}

bool QSerialPortAdapter::isOpen() const
{
    return m_port.isOpen();
}

qint64 QSerialPortAdapter::bytesWaiting() const
{
    return m_port.bytesAvailable();
}

std::optional<PortOpenError> QSerialPortAdapter::open()
{
    close();
    const QString device = deviceName();
    if (device.isEmpty()) {
        // Nothing was found for this number, and nothing is guessed.
        const std::string n = std::to_string(m_number);
        return PortOpenError{PortErrorKind::EBadId,
                             "No serial device is behind COM " + n +
                                 ".\nPlug in the adapter and try again, or name the device "
                                 "with --com" +
                                 n + "."};
    }

    // A device the scan found by its by-id link is opened as the device the
    // link leads to now: its lock file is then the one other serial
    // programs look for (LCK..ttyUSB0), not one named after the link.
    QString opened = device;
    if (!m_names.hasOverride(m_number)) {
        const QString target = QFileInfo(device).canonicalFilePath();
        if (!target.isEmpty())
            opened = target;
    }
    m_port.setPortName(opened);
    m_port.setBaudRate(kBaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(kReceiveQueue);
    // QSerialPort opens exclusively on its own: a lock file shared with other
    // serial programs, then TIOCEXCL on the open descriptor.
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        // The box shows this under its message: the device, the system's
        // reason in a few words, and what to do about it.
        QString detail = device + QStringLiteral(": ") + m_port.errorString() + QLatin1Char('.');
        PortErrorKind kind = PortErrorKind::EInOutError;
        switch (error) {
        case QSerialPort::DeviceNotFoundError:
            // The device node does not exist: the port is not there at all.
            kind = PortErrorKind::EBadId;
            detail = device + QStringLiteral(": no such device.\nIs the adapter plugged in?");
            break;
        case QSerialPort::PermissionError:
            // Held by another program (its lock file, or TIOCEXCL giving
            // EBUSY) or not ours to open (EACCES). Both are the "already
            // open / access denied" refusal a user knows from the port.
            kind = PortErrorKind::EAlreadyOpen;
            if (accessDenied(device))
                detail = device + QStringLiteral(": permission denied.\n") + permissionHint(device);
            else
                detail = device + QStringLiteral(" is in use by another program.\nClose it (a "
                                                 "terminal program or a UPS monitoring service) "
                                                 "and press Connect again.");
            break;
        case QSerialPort::OpenError:
            // This very port object is already open (cannot happen: we
            // closed it above), the same refusal again.
            kind = PortErrorKind::EAlreadyOpen;
            break;
        case QSerialPort::UnsupportedOperationError:
            // The device took the open but not the line settings (not a
            // serial line, or no 4800 baud 8N1 there).
            kind = PortErrorKind::EDefault;
            detail += QStringLiteral("\nIt does not take 4800 baud, 8 data bits, no parity: is it "
                                     "a serial port?");
            break;
        default:
            // Any other system error of the open (EIO and the like).
            kind = PortErrorKind::EInOutError;
            break;
        }
        m_port.clearError();
        return PortOpenError{kind, detail.toStdString()};
    }
    // A pseudo-terminal has no modem lines: setting them fails with
    // UnsupportedOperationError, which is no reason to refuse the port.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
    m_lost = false;
    return std::nullopt;
}

std::optional<std::string> QSerialPortAdapter::write(std::string_view bytes)
{
    if (!m_port.isOpen())
        return std::string("The port is not open");
    const auto size = static_cast<qint64>(bytes.size());
    // QSerialPort queues the whole block in its write buffer or fails.
    if (m_port.write(bytes.data(), size) != size)
        return m_port.errorString().toStdString();
    return std::nullopt;
}

std::uint16_t QSerialPortAdapter::waiting()
{
    if (!m_port.isOpen())
        return 0;
    return static_cast<std::uint16_t>(
        std::min<qint64>(m_port.bytesAvailable(), std::numeric_limits<quint16>::max()));
}

std::optional<std::uint8_t> QSerialPortAdapter::readChar()
{
    char c = 0;
    if (!m_port.getChar(&c))
        return std::nullopt;
    return static_cast<std::uint8_t>(c);
}

// Who calls this: QSerialPort, when new bytes are in its read buffer.
// QSerialPort does not emit readyRead again until this emission has
// returned, so the link is not called from here: a box it opened would hold
// every later notice back until it closed, and the bytes that came meanwhile
// would be glued to the next reply.
void QSerialPortAdapter::handleReadyRead()
{
    scheduleDelivery();
}

void QSerialPortAdapter::scheduleDelivery()
{
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(this, &QSerialPortAdapter::deliver, Qt::QueuedConnection);
}

// Who calls this: the event loop, for a delivery scheduled above. The flag
// is cleared before the link runs, so a box the link opens (a nested event
// loop) lets the deliveries of later bytes through.
void QSerialPortAdapter::deliver()
{
    m_deliveryQueued = false;
    if (!m_port.isOpen())
        return;
    const qint64 waiting = m_port.bytesAvailable();
    if (waiting <= 0)
        return;
    // Bytes that arrive while the link handles this notice (in a box it
    // opened) have a readyRead, and so a delivery, of their own: none is
    // left waiting for yet more bytes to arrive.
    emit dataAvailable(
        static_cast<quint16>(std::min<qint64>(waiting, std::numeric_limits<quint16>::max())));
}

bool QSerialPortAdapter::deviceGone(int handle)
{
    if (handle < 0)
        return true;
    pollfd probe{handle, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&probe, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return true;
    return (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Who calls this: QSerialPort, for every error it meets. A device that went
// away (USB adapter unplugged, the far end of a pseudo-terminal closed) keeps
// the descriptor readable and every read failing, so QSerialPort reports
// the same error again and again: close at the first one, report it once.
//
// QSerialPort also calls a read that found nothing a read error (with
// whatever the system said last as its text). That happens when another
// program reads the same device without a lock and takes the bytes between
// the wake-up and our read: the device is still there, so the port stays
// open and reading goes on. The two are told apart by asking the system
// whether the device has hung up.
void QSerialPortAdapter::handleError(QSerialPort::SerialPortError error)
{
    if (m_lost || !m_port.isOpen())
        return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (!deviceGone(static_cast<int>(m_port.handle()))) {
        m_port.clearError();
        // QSerialPort stops watching the device after a resource error; a
        // read from its empty buffer starts it again.
        if (m_port.bytesAvailable() == 0) {
            char none = 0;
            m_port.read(&none, 1);
        }
        return;
    }
    m_lost = true;
    const QString message = deviceName() + QStringLiteral(": ") + m_port.errorString();
    m_port.close();
    emit lost(message);
}

} // namespace pellix
