// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellix {

// Why a serial port would not open, as the port adapters tell it: no device
// behind the number, or nothing at the address (EBadId); another program
// holds it, or this user may not open it (EAlreadyOpen); it is the system
// console (EBadArgument); it does not take the UPS's line (EBaudRate,
// EByteSize, EDefault); TLS is missing (ENullApi); or the system or the
// network failed otherwise (EInOutError). Unknown is what nobody said. The
// link treats every kind alike: a failed Connect, with the detail shown.
enum class PortErrorKind
{
    EAlreadyOpen,
    EBadArgument,
    EBaudRate,
    EByteSize,
    EDefault,
    EInOutError,
    ENullApi,
    EBadId,
    Unknown,
};

// The kind's name ("EBadID", "InOutError", ...), for a test's messages.
std::string_view PortErrorName(PortErrorKind kind);

// Why a network port would not open, for a front end that says it in words
// of its own (the detail says it in the window's).
enum class NetOpenFailure
{
    Refused,      // nothing listens on the port
    NoSuchHost,   // the name service does not know the host
    TimedOut,     // no connection in time
    NoRoute,      // the network does not reach the host
    TlsRefused,   // the TLS handshake failed: a certificate that does not verify, an alert
    NotTls,       // a TLS address, and the server does not speak TLS
    SpeaksTls,    // a plain address, and the server speaks TLS
    InUse,        // the server turned the connection away: another client has it
    NoSerialLine, // the server did not agree to set up the UPS's serial line
    NoTlsLibrary, // TLS is not available on this machine
    Stalled,      // the server does not read what is sent
    Other,
};

// A network port's failed open: why, and the address as it was given.
struct NetworkOpenFailure
{
    NetOpenFailure why = NetOpenFailure::Other;
    std::string address;
};

struct PortOpenError
{
    PortErrorKind kind = PortErrorKind::Unknown;
    std::string detail; // what the system said, for the error box's details
    // A network port's: why, as data.
    std::optional<NetworkOpenFailure> network = std::nullopt;
};

// The serial line to the UPS: 4800 baud, 8 data bits, no parity, 1 stop bit,
// no flow control, DTR and RTS on while open, opened exclusively. Whoever owns
// the adapter forwards its data-available notice (with the count of waiting
// bytes) to UpsLink::ComPort1TriggerAvail on the user-interface thread, and
// its one lost-device notice to UpsLink::ComPort1Lost.
class SerialPort
{
public:
    virtual ~SerialPort() = default;

    virtual void close() = 0;                   // no-op when already closed
    virtual void setPortNumber(int number) = 0; // 1..4 = COM1..COM4, used by the next open
    virtual std::optional<PortOpenError> open() = 0;
    // Queues every byte at once, or nothing. Returns the reason when refused
    // (port closed, no room, device gone).
    virtual std::optional<std::string> write(std::string_view bytes) = 0;
    // How many received bytes are waiting to be read, counting those that
    // have arrived but whose data-available notice has not run yet.
    virtual std::uint16_t waiting() = 0;
    // Oldest received byte, or nullopt when nothing is waiting.
    virtual std::optional<std::uint8_t> readChar() = 0;

    // Which device a port number leads to now, without opening it: the
    // device node with every symbolic link followed, or a network port's
    // address; empty when it leads nowhere. The COM numbers are found
    // again while the program runs, so the same number may lead to another
    // device (and another unit) than it did at the last read.
    virtual std::string deviceBehind(int number) = 0;
    // The device the last open opened, told the same way; empty while closed.
    virtual std::string openedDevice() const = 0;
};

// The sequencer's 200 ms timer. Its owner forwards every tick to
// UpsLink::Timer1Timer(); the first tick comes one period after start().
class Timer
{
public:
    virtual ~Timer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The modal boxes. Each returns when the user has closed it; while one is
// open, ticks and data-available events may run inside it.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // Caption "Error", error icon, one "OK". `details` (the reason, and what
    // to do about it) is shown under the message; it may be empty.
    virtual void showError(const std::string &message, const std::string &details = {}) = 0;
    // The application title as caption, no icon, one "OK".
    virtual void showMessage(const std::string &message) = 0;
    // What a handler that failed unexpectedly shows: the application title
    // as caption, error icon, one "OK".
    virtual void showDefaultError(const std::string &message) = 0;
    // A question before something that may harm or lose data: the
    // application title as caption, "Yes" and "No", with "No" the default
    // (Return, Escape and the close box all answer "No"). True for "Yes".
    virtual bool confirm(const std::string &message) = 0;
};

} // namespace pellix
