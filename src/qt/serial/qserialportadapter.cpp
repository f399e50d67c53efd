#include "qserialportadapter.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <limits>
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
        return QStringLiteral("Only the owner of %1 may open it; ask your administrator to give "
                              "it to the group of serial devices (usually \"dialout\").")
            .arg(device);
    QString group = QString::number(info.st_gid);
    if (const struct group *entry = ::getgrgid(info.st_gid))
        group = QString::fromLocal8Bit(entry->gr_name);
    return QStringLiteral("To use %1 your user must be a member of the group \"%2\" "
                          "(for example: sudo adduser $USER %2, then log in again).")
        .arg(device, group);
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

void QSerialPortAdapter::setPortNumber(int number)
{
    m_number = number;
}

QString QSerialPortAdapter::deviceName() const
{
    return QString::fromStdString(m_names.deviceFor(m_number));
}

bool QSerialPortAdapter::isOpen() const
{
    return m_port.isOpen();
}

std::optional<PortOpenError> QSerialPortAdapter::open()
{
    close();
    const QString device = deviceName();
    if (device.isEmpty())
        return PortOpenError{PortErrorKind::EBadId,
                             "There is no device for port number " + std::to_string(m_number)};

    m_port.setPortName(device);
    m_port.setBaudRate(kBaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // QSerialPort opens exclusively on its own: a lock file shared with other
    // serial programs, then TIOCEXCL on the open descriptor.
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        QString detail = device + QStringLiteral(": ") + m_port.errorString();
        PortErrorKind kind = PortErrorKind::EInOutError;
        switch (error) {
        case QSerialPort::DeviceNotFoundError:
            // The device node does not exist: the port is not there at all.
            kind = PortErrorKind::EBadId;
            break;
        case QSerialPort::PermissionError:
            // Held by another program (its lock file, or TIOCEXCL giving
            // EBUSY) or not ours to open (EACCES). Both are the "already
            // open / access denied" refusal a user knows from the port.
            kind = PortErrorKind::EAlreadyOpen;
            if (accessDenied(device))
                detail += QStringLiteral("\n") + permissionHint(device);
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

std::optional<std::uint8_t> QSerialPortAdapter::readChar()
{
    char c = 0;
    if (!m_port.getChar(&c))
        return std::nullopt;
    return static_cast<std::uint8_t>(c);
}

// Who calls this: QSerialPort, when new bytes are in its read buffer.
void QSerialPortAdapter::handleReadyRead()
{
    const qint64 waiting = m_port.bytesAvailable();
    if (waiting <= 0)
        return;
    emit dataAvailable(
        static_cast<quint16>(std::min<qint64>(waiting, std::numeric_limits<quint16>::max())));
}

// Who calls this: QSerialPort, for every error it meets. A device that went
// away (USB adapter unplugged, the far end of a pseudo-terminal closed) keeps
// the descriptor readable and every read failing, so QSerialPort reports
// the same error again and again: close at the first one, report it once.
void QSerialPortAdapter::handleError(QSerialPort::SerialPortError error)
{
    if (m_lost || !m_port.isOpen())
        return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    m_lost = true;
    const QString message = deviceName() + QStringLiteral(": ") + m_port.errorString();
    m_port.close();
    emit lost(message);
}

} // namespace pellix
