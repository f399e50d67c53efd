// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a device took the UPS's line settings, judged from what it gives
// back: each row is a device that kept something of its own. A
// pseudo-terminal takes every setting, so the refusals are made up here.

#include <functional>
#include <gtest/gtest.h>
#include <ostream>

#include "system/linecheck.h"

namespace pellix {
namespace {

// A serial line as the kernel leaves it for a terminal: 9600 baud, line
// editing, echo, CR/NL translation, XON/XOFF.
termios terminalLine()
{
    termios line{};
    line.c_iflag = ICRNL | IXON;
    line.c_oflag = OPOST | ONLCR;
    line.c_cflag = CS8 | CREAD | HUPCL;
    line.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    line.c_cc[VMIN] = 1;
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
    return line;
}

struct KeptCase
{
    const char *name;
    std::function<void(termios &)> keep; // what the device did to the settings asked for
    const char *said;                    // DescribeKept, empty when all was taken
};

void PrintTo(const KeptCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineCheckTable : public ::testing::TestWithParam<KeptCase>
{
};

TEST_P(LineCheckTable, SaysWhatTheDeviceKept)
{
    const termios wanted = UpsLineSettings(terminalLine());
    termios readBack = wanted;
    GetParam().keep(readBack);
    const LineKept kept = CompareLine(wanted, readBack);
    EXPECT_EQ(DescribeKept(kept), GetParam().said);
    EXPECT_EQ(kept.empty(), std::string(GetParam().said).empty());
}

void speed(termios &line, speed_t baud)
{
    ::cfsetispeed(&line, baud);
    ::cfsetospeed(&line, baud);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineCheckTable,
    ::testing::Values(
        KeptCase{"TookEverything", [](termios &) {}, ""},
        // Bits the UPS's line does not depend on: a driver may change them.
        KeptCase{"OtherBitsChangedAreNoRefusal",
                 [](termios &l) {
                     l.c_cflag ^= HUPCL | CMSPAR;
                     l.c_oflag |= ONLCR;
                     l.c_cc[VINTR] = 0;
                 },
                 ""},
        // Zero as the input speed means "as the output speed".
        KeptCase{"InputSpeedAsOutput", [](termios &l) { ::cfsetispeed(&l, B0); }, ""},
        KeptCase{"KeptItsSpeed", [](termios &l) { speed(l, B9600); }, "it kept 9600 baud"},
        KeptCase{"KeptASpeedWithoutANumber", [](termios &l) { speed(l, B460800); },
                 "it kept another speed"},
        KeptCase{"KeptSevenBitsAndEvenParity",
                 [](termios &l) { l.c_cflag = (l.c_cflag & ~CSIZE) | CS7 | PARENB; },
                 "it kept 7 data bits and even parity"},
        KeptCase{"KeptOddParity", [](termios &l) { l.c_cflag |= PARENB | PARODD; },
                 "it kept odd parity"},
        KeptCase{"KeptTwoStopBits", [](termios &l) { l.c_cflag |= CSTOPB; }, "it kept 2 stop bits"},
        KeptCase{"KeptRtsCts", [](termios &l) { l.c_cflag |= CRTSCTS; },
                 "it kept its flow control"},
        KeptCase{"KeptXonXoff", [](termios &l) { l.c_iflag |= IXON | IXOFF; },
                 "it kept its flow control"},
        KeptCase{"KeptEchoAndLineEditing", [](termios &l) { l.c_lflag |= ECHO | ICANON; },
                 "it kept its line processing"},
        KeptCase{"KeptCrTranslation", [](termios &l) { l.c_iflag |= ICRNL; },
                 "it kept its line processing"},
        KeptCase{"KeptOutputProcessing", [](termios &l) { l.c_oflag |= OPOST; },
                 "it kept its line processing"},
        KeptCase{"KeptReadsThatWait", [](termios &l) { l.c_cc[VMIN] = 1; },
                 "it kept its line processing"},
        KeptCase{"KeptSeveral",
                 [](termios &l) {
                     speed(l, B2400);
                     l.c_cflag = (l.c_cflag & ~CSIZE) | CS7 | CSTOPB;
                 },
                 "it kept 2400 baud, 7 data bits and 2 stop bits"},
        // A device that took nothing at all: the terminal line it had.
        KeptCase{"TookNothing", [](termios &l) { l = terminalLine(); },
                 "it kept 9600 baud, its flow control and its line processing"}),
    [](const ::testing::TestParamInfo<KeptCase> &info) { return info.param.name; });

// The settings asked for are the UPS's line, whatever the device had.
TEST(LineCheck, AsksForTheUpsLine)
{
    const termios line = UpsLineSettings(terminalLine());
    EXPECT_EQ(::cfgetospeed(&line), B4800);
    EXPECT_EQ(::cfgetispeed(&line), B4800);
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag & (ICRNL | IXON | IXOFF | IXANY | ISTRIP), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);
}

} // namespace
} // namespace pellix
