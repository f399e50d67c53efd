// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminalportadapter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <limits>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "core/codec/escapedbytes.h"
#include "system/consolecheck.h"
#include "system/devicenode.h"
#include "system/linecheck.h"

namespace pellix {

namespace {

// A path as the messages show it. The path came from outside (an option, a
// link): its control characters are shown as \xHH, so a line feed in a
// name cannot forge a line of the message (the lines of a box's details
// are lines of the command line's output too).
QString fromSystem(const std::string &path)
{
    return QString::fromLocal8Bit(
        EscapedBytes(path, [](unsigned char c) { return c < 0x20 || c == 0x7f; }));
}

// The device as messages name it: the path given, and where it leads when
// that is a symbolic link (a /dev/serial/by-id name, a link in the working
// folder).
QString shownDevice(const std::string &given, const std::string &real)
{
    if (real.empty() || real == given)
        return fromSystem(given);
    return fromSystem(given) + QStringLiteral(" (") + fromSystem(real) + QLatin1Char(')');
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The device node `given` leads to, every symbolic link followed; empty
// when it leads nowhere, with the system's reason in `error`.
std::string realPath(const std::string &given, int *error = nullptr)
{
    std::optional<std::string> resolved = DeviceBehind(given);
    if (!resolved && error)
        *error = errno;
    return resolved.value_or(std::string());
}

// Sets the UPS's line (UpsLineSettings) and reads it back. `error` is the
// system's error when a call failed; otherwise `kept` says what the device
// did not take, and the device is put back as it was found.
struct LineResult
{
    int error = 0;
    LineKept kept;
};

LineResult setLine(int fd)
{
    termios present{};
    if (::tcgetattr(fd, &present) != 0)
        return {errno, {}};
    const termios wanted = UpsLineSettings(present);
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0)
        return {errno, {}};
    termios readBack{};
    if (::tcgetattr(fd, &readBack) != 0)
        return {errno, {}};
    LineResult result{0, CompareLine(wanted, readBack)};
    if (!result.kept.empty())
        ::tcsetattr(fd, TCSANOW, &present);
    return result;
}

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

} // namespace

TerminalPortAdapter::TerminalPortAdapter(PortNames names, QObject *parent)
    : QueuedPort(parent), m_names(std::move(names))
{
}

TerminalPortAdapter::~TerminalPortAdapter()
{
    close();
}

void TerminalPortAdapter::close()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_fd >= 0) {
        // What is still queued gets one chance to leave; nothing waits.
        if (!m_out.empty()) {
            [[maybe_unused]] const ssize_t sent = ::write(m_fd, m_out.data(), m_out.size());
        }
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd); // drops the flock as well
        m_fd = -1;
    }
    m_opened.clear();
    m_lock.release();
    dropReceived();
    m_out.clear();
}

void TerminalPortAdapter::setPortNames(PortNames names)
{
    m_names = std::move(names);
}

void TerminalPortAdapter::setPortNumber(int number)
{
    m_number = number;
}

QString TerminalPortAdapter::deviceName() const
{
    return deviceFor(m_number);
}

QString TerminalPortAdapter::deviceFor(int number) const
{
    return QString::fromStdString(m_names.deviceFor(number));
}

QString TerminalPortAdapter::descriptionFor(int number) const
{
    return QString::fromStdString(m_names.descriptionFor(number));
}

std::string TerminalPortAdapter::deviceBehind(int number)
{
    const std::string given = m_names.deviceFor(number);
    return given.empty() ? std::string() : realPath(given);
}

bool TerminalPortAdapter::isOpen() const
{
    return m_fd >= 0;
}

std::optional<PortOpenError> TerminalPortAdapter::open()
{
    close();
    const std::string given = m_names.deviceFor(m_number);
    if (given.empty()) {
        // Nothing was found for this number, and nothing is guessed.
        const std::string n = std::to_string(m_number);
        return PortOpenError{PortErrorKind::EBadId,
                             "No serial device is behind COM " + n +
                                 ".\nPlug in the adapter and try again, or name the device "
                                 "with --com" +
                                 n + "."};
    }
    const auto failed = [](PortErrorKind kind, const QString &detail) {
        return PortOpenError{kind, detail.toStdString()};
    };
    // The device node itself, symbolic links followed: its lock file is
    // named after it, and messages say where a link led.
    int followError = 0;
    const std::string real = realPath(given, &followError);
    if (real.empty()) {
        if (followError == ENOENT || followError == ENOTDIR)
            return failed(PortErrorKind::EBadId,
                          fromSystem(given) +
                              QStringLiteral(": no such device.\nIs the adapter plugged in?"));
        return failed(PortErrorKind::EInOutError, fromSystem(given) + QStringLiteral(": ") +
                                                      systemError(followError) + QLatin1Char('.'));
    }
    const QString device = shownDevice(given, real);
    const QString inUse = QStringLiteral("\nClose it (a terminal program or a UPS monitoring "
                                         "service) and press Connect again.");

    if (!m_names.allowConsole() && IsSystemConsole(real))
        return failed(PortErrorKind::EBadArgument,
                      device + QStringLiteral(": this is the system console; UPS commands are not "
                                              "sent to it.\nName the UPS's own port (a typo for "
                                              "the next port?). Only if the UPS really hangs on "
                                              "the console port, start with --allow-console."));

    if (const auto refused = m_lock.acquire(real))
        return failed(PortErrorKind::EAlreadyOpen, device + QStringLiteral(" is ") +
                                                       QString::fromStdString(*refused) +
                                                       QLatin1Char('.') + inUse);

    int fd = -1;
    do
        fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        m_lock.release();
        switch (error) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return failed(PortErrorKind::EBadId,
                          device + QStringLiteral(": no such device.\nIs the adapter plugged in?"));
        case EACCES:
        case EPERM:
            return failed(PortErrorKind::EAlreadyOpen,
                          device + QStringLiteral(": permission denied.\n") +
                              permissionHint(fromSystem(real)));
        case EBUSY:
            // Another program holds it exclusively (TIOCEXCL).
            return failed(PortErrorKind::EAlreadyOpen,
                          device + QStringLiteral(" is in use by another program.") + inUse);
        default:
            return failed(PortErrorKind::EInOutError,
                          device + QStringLiteral(": ") + systemError(error) + QLatin1Char('.'));
        }
    }
    // Held for as long as it is open: a second program that locks the same
    // way (or a second run of this one) is told it is in use, even where no
    // lock file could be written.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        m_lock.release();
        return failed(PortErrorKind::EAlreadyOpen,
                      device + QStringLiteral(" is in use by another program.") + inUse);
    }
    if (const LineResult line = setLine(fd); line.error != 0 || !line.kept.empty()) {
        // The device took the open but not the line settings (not a serial
        // line, or no 4800 baud 8N1 there). Refused now: opened as it is,
        // every answer of the UPS would arrive garbled.
        ::close(fd);
        m_lock.release();
        if (line.error != 0)
            return failed(PortErrorKind::EDefault,
                          device + QStringLiteral(": ") + systemError(line.error) +
                              QStringLiteral(".\nIt does not take 4800 baud, 8 data bits, no "
                                             "parity: is it a serial port?"));
        const PortErrorKind kind = line.kept.speed      ? PortErrorKind::EBaudRate
                                   : line.kept.dataBits ? PortErrorKind::EByteSize
                                                        : PortErrorKind::EDefault;
        return failed(
            kind, device + QStringLiteral(" does not take 4800 baud, 8 data bits, no parity (") +
                      QString::fromStdString(DescribeKept(line.kept)) + QStringLiteral(")."));
    }
    ::ioctl(fd, TIOCEXCL);
    // A pseudo-terminal has no modem lines: setting them fails, which is no
    // reason to refuse the port.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);

    m_fd = fd;
    m_device = device;
    m_opened = real;
    restartRecords();
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this,
            &TerminalPortAdapter::handleReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    // When the device has room again, the rest of the queue goes.
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this,
            &TerminalPortAdapter::flushPending);
    return std::nullopt;
}

std::optional<std::string> TerminalPortAdapter::send(std::string_view bytes)
{
    // The whole block is queued, or nothing.
    if (m_out.size() + bytes.size() > static_cast<std::size_t>(kSendLimit))
        return std::string("The send queue is full");
    m_out.append(bytes);
    flushPending();
    return std::nullopt;
}

// Hands the device as much of the queue as it takes now; the rest goes when
// it has room again (the write notice).
void TerminalPortAdapter::flushPending()
{
    while (!m_out.empty() && m_fd >= 0) {
        const ssize_t n = ::write(m_fd, m_out.data(), m_out.size());
        if (n > 0) {
            m_out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && deviceGone(m_fd)) {
            loseDevice(QStringLiteral("the device went away (hung up)"));
            return;
        }
        break; // full for now
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_out.empty());
}

// Room again: what waits in the system's queue may come in.
void TerminalPortAdapter::roomAgain()
{
    if (m_readNotifier && !m_readNotifier->isEnabled() && bytesWaiting() < kReceiveLimit)
        m_readNotifier->setEnabled(true);
}

// Who calls this: the read notifier, when the device has bytes (or hung up).
// The link is not called from here: a box it opened would run a nested loop
// inside this notice, and bytes that came meanwhile would be glued to the
// next reply.
void TerminalPortAdapter::handleReadable()
{
    if (m_fd < 0)
        return;
    const qint64 room = this->room();
    if (room <= 0) {
        // Full: the rest waits in the system's queue until the link reads.
        m_readNotifier->setEnabled(false);
        return;
    }
    // A little at a time, each piece announced on its own: a reply line
    // ends where a batch does, and a device that sends faster than the link
    // reads (a flood) must still end its lines in the batches the link sees,
    // as a serial line at 4800 baud delivers them.
    char buffer[kReadPiece];
    ssize_t n = 0;
    do
        n = ::read(m_fd, buffer, static_cast<std::size_t>(std::min<qint64>(room, kReadPiece)));
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        enqueue(std::string_view(buffer, static_cast<std::size_t>(n)));
        scheduleDelivery();
        return;
    }
    // Nothing read. Another program on the same device may have taken the
    // bytes first; only a device that hung up is gone.
    if (deviceGone(m_fd))
        loseDevice(QStringLiteral("the device went away (hung up)"));
}

bool TerminalPortAdapter::deviceGone(int handle)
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

// A device that went away (USB adapter unplugged, the far end of a
// pseudo-terminal closed) stays readable with every read failing: the port
// is closed at the first sign and the loss reported once.
void TerminalPortAdapter::loseDevice(const QString &why)
{
    const QString message = m_device + QStringLiteral(": ") + why;
    m_out.clear();
    close();
    emit lost(message);
}

} // namespace pellix
