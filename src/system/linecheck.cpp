// SPDX-License-Identifier: GPL-3.0-or-later
#include "linecheck.h"

#include <array>
#include <utility>
#include <vector>

namespace pellix {

namespace {

// The bits of each flag word that make the line raw, as cfmakeraw clears
// them, and the software flow control cleared beside them.
constexpr tcflag_t kRawInput = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL;
// Kept apart from kRawInput so that CompareLine can report these bits as flow control, not as line
// processing.
constexpr tcflag_t kSoftwareFlow = IXON | IXOFF | IXANY;
constexpr tcflag_t kRawOutput = OPOST;
constexpr tcflag_t kRawLocal = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

// A speed_t constant is a code, not the rate itself (on Linux B9600 is 13), so messages need this
// table.
constexpr std::array<std::pair<speed_t, int>, 18> kSpeeds{{
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
}};

std::string speedText(speed_t speed)
{
    // In termios B0 asks for a hang-up and is no rate, hence its own text.
    if (speed == B0)
        return "no speed (line hung up)";
    for (const auto &[code, baud] : kSpeeds)
        if (code == speed)
            return std::to_string(baud) + " baud";
    return "another speed";
}

int dataBitsOf(tcflag_t cflag)
{
    // CSIZE is a field of several bits, so it is masked and compared whole rather than tested bit
    // by bit.
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

LineKept::Parity parityOf(tcflag_t cflag)
{
    // PARODD counts only while PARENB is set: a leftover PARODD on a line without parity still
    // reads as None.
    if (!(cflag & PARENB))
        return LineKept::Parity::None;
    return (cflag & PARODD) ? LineKept::Parity::Odd : LineKept::Parity::Even;
}

// An input speed of zero means "as the output speed".
speed_t inputSpeed(const termios &line)
{
    const speed_t in = ::cfgetispeed(&line);
    return in == B0 ? ::cfgetospeed(&line) : in;
}

} // namespace

// Starts from the device's present settings, so flags not touched here, such as HUPCL, stay as
// they were.
termios UpsLineSettings(const termios &present)
{
    termios line = present;
    ::cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines; without CREAD nothing would be received.
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~kSoftwareFlow;
    // Must come after cfmakeraw, which may set VMIN itself. With both at zero a read returns at
    // once, with 0 bytes when none are waiting.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    ::cfsetispeed(&line, B4800);
    ::cfsetospeed(&line, B4800);
    return line;
}

LineKept CompareLine(const termios &wanted, const termios &readBack)
{
    LineKept kept;
    // One speed is reported, the output's first. Against 4800 wanted, a read-back of 9600 out
    // gives B9600; 4800 out with input B0 counts as equal, since inputSpeed then takes the output
    // speed.
    if (::cfgetospeed(&readBack) != ::cfgetospeed(&wanted))
        kept.speed = ::cfgetospeed(&readBack);
    else if (inputSpeed(readBack) != inputSpeed(wanted))
        kept.speed = inputSpeed(readBack);
    if ((readBack.c_cflag & CSIZE) != (wanted.c_cflag & CSIZE))
        kept.dataBits = dataBitsOf(readBack.c_cflag);
    if (parityOf(readBack.c_cflag) != parityOf(wanted.c_cflag))
        kept.parity = parityOf(readBack.c_cflag);
    if ((readBack.c_cflag & CSTOPB) != (wanted.c_cflag & CSTOPB))
        kept.stopBits = (readBack.c_cflag & CSTOPB) ? 2 : 1;
    // The masks limit the comparison to the bits that matter here; a difference in any other flag
    // goes unreported.
    kept.flowControl = (readBack.c_cflag & CRTSCTS) != (wanted.c_cflag & CRTSCTS) ||
                       (readBack.c_iflag & kSoftwareFlow) != (wanted.c_iflag & kSoftwareFlow);
    kept.lineProcessing = (readBack.c_iflag & kRawInput) != (wanted.c_iflag & kRawInput) ||
                          (readBack.c_oflag & kRawOutput) != (wanted.c_oflag & kRawOutput) ||
                          (readBack.c_lflag & kRawLocal) != (wanted.c_lflag & kRawLocal) ||
                          readBack.c_cc[VMIN] != wanted.c_cc[VMIN] ||
                          readBack.c_cc[VTIME] != wanted.c_cc[VTIME];
    return kept;
}

std::string DescribeKept(const LineKept &kept)
{
    std::vector<std::string> parts;
    if (kept.speed)
        parts.push_back(speedText(*kept.speed));
    if (kept.dataBits)
        parts.push_back(std::to_string(*kept.dataBits) + " data bits");
    if (kept.parity)
        parts.push_back(*kept.parity == LineKept::Parity::None   ? "no parity"
                        : *kept.parity == LineKept::Parity::Even ? "even parity"
                                                                 : "odd parity");
    if (kept.stopBits)
        parts.push_back(*kept.stopBits == 1 ? "1 stop bit" : "2 stop bits");
    // The two flags record only that something differs, so the text names no value for them.
    if (kept.flowControl)
        parts.push_back("its flow control");
    if (kept.lineProcessing)
        parts.push_back("its line processing");
    if (parts.empty())
        return {};
    std::string text = "it kept " + parts.front();
    // The last part is joined with "and", earlier ones with commas: of three parts, i = 1 gives ",
    // " and i = 2 gives " and ", as in "it kept 9600 baud, 7 data bits and even parity".
    for (std::size_t i = 1; i < parts.size(); ++i)
        text += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

} // namespace pellix
