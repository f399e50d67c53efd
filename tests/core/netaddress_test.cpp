// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "core/netserial/netaddress.h"

using namespace pellix;

namespace {

// Checks how the text given for a port is sorted into three outcomes: a network address, a refused
// address with a reason, or a device path. Good addresses are compared part by part and then
// written back and parsed again. Bad ones must be refused with a fitting reason and must not fall
// through to being opened as paths. The last test covers texts with colons or slashes that still
// have to count as paths.
struct GoodAddress
{
    const char *name;
    const char *text;
    NetProtocol protocol;
    bool tls;
    const char *host;
    std::uint16_t port;
};

class GoodAddresses : public ::testing::TestWithParam<GoodAddress>
{
};

// The round trip compares parsed addresses and not texts, because the spelling may change on the
// way: a scheme in capitals is accepted, and an IPv6 host is stored without the brackets it has in
// the text.
TEST_P(GoodAddresses, AreParsedIntoTheirParts)
{
    const GoodAddress &c = GetParam();
    const PortTextCheck check = CheckPortText(c.text);
    // Fatal, because the lines below dereference the address; the message then shows why the text
    // was refused.
    ASSERT_TRUE(check.isAddress()) << check.error;
    EXPECT_FALSE(check.isBad());
    EXPECT_EQ(check.address->protocol, c.protocol);
    EXPECT_EQ(check.address->tls, c.tls);
    EXPECT_EQ(check.address->host, c.host);
    EXPECT_EQ(check.address->port, c.port);
    // Written back, it reads the same.
    EXPECT_EQ(NetAddressOf(NetAddressText(*check.address)), check.address);
}

// Ports 1 and 65535 are the ends of the accepted range. A host that begins with a digit, such as
// "1rack.example", is still a name and is not held to the IPv4 rules.
INSTANTIATE_TEST_SUITE_P(
    Addresses, GoodAddresses,
    ::testing::Values(
        GoodAddress{"Rfc2217Name", "rfc2217://console-a.example:7001", NetProtocol::Rfc2217, false,
                    "console-a.example", 7001},
        GoodAddress{"TcpIpv4", "tcp://127.0.0.1:2000", NetProtocol::RawTcp, false, "127.0.0.1",
                    2000},
        GoodAddress{"TlsRfc2217", "rfc2217+tls://localhost:1", NetProtocol::Rfc2217, true,
                    "localhost", 1},
        GoodAddress{"TlsTcpHighestPort", "tcp+tls://ups7:65535", NetProtocol::RawTcp, true, "ups7",
                    65535},
        GoodAddress{"Ipv6Loopback", "tcp://[::1]:7001", NetProtocol::RawTcp, false, "::1", 7001},
        GoodAddress{"Ipv6Full", "rfc2217://[2001:db8:0:0:0:0:0:1]:7", NetProtocol::Rfc2217, false,
                    "2001:db8:0:0:0:0:0:1", 7},
        GoodAddress{"Ipv6WithIpv4Tail", "tcp://[::ffff:192.0.2.1]:80", NetProtocol::RawTcp, false,
                    "::ffff:192.0.2.1", 80},
        GoodAddress{"SchemeInCapitals", "RFC2217://host:9", NetProtocol::Rfc2217, false, "host", 9},
        GoodAddress{"NameStartingWithDigit", "tcp://1rack.example:9", NetProtocol::RawTcp, false,
                    "1rack.example", 9}),
    [](const auto &info) { return std::string(info.param.name); });

struct BadAddress
{
    const char *name;
    const char *text;
    // Matched as a substring, so the wording around it may change freely. It must not be empty,
    // since an empty text is found in every reason.
    const char *why; // a part of the reason
};

class BadAddresses : public ::testing::TestWithParam<BadAddress>
{
};

// The three outcomes exclude each other, so a refused text must also deny being an address or a
// path.
TEST_P(BadAddresses, AreRefusedNotTakenForPaths)
{
    const PortTextCheck check = CheckPortText(GetParam().text);
    EXPECT_TRUE(check.isBad());
    EXPECT_FALSE(check.isAddress());
    EXPECT_FALSE(check.isDevicePath());
    EXPECT_NE(check.error.find(GetParam().why), std::string::npos) << check.error;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BadAddresses,
    ::testing::Values(BadAddress{"OneSlash", "rfc2217:/x", "SCHEME://HOST:PORT"},
                      BadAddress{"NoSlashes", "tcp:host:7001", "SCHEME://HOST:PORT"},
                      BadAddress{"NoPort", "rfc2217://host", "port is missing"},
                      BadAddress{"EmptyPort", "tcp://host:", "port is missing"},
                      BadAddress{"PortZero", "tcp://host:0", "from 1 to 65535"},
                      BadAddress{"PortTooHigh", "tcp://host:65536", "from 1 to 65535"},
                      BadAddress{"PortLong", "tcp://host:0000007001", "from 1 to 65535"},
                      BadAddress{"PortSigned", "tcp://host:+80", "from 1 to 65535"},
                      BadAddress{"PortNamed", "tcp://host:telnet", "from 1 to 65535"},
                      BadAddress{"NoHost", "tcp://:7001", "host is missing"},
                      BadAddress{"Http", "http://host:80", "http:// is not known"},
                      BadAddress{"Socket", "socket://host:80", "tcp://HOST:PORT"},
                      BadAddress{"Path", "tcp://host:7001/ttyS0", "nothing may follow"},
                      BadAddress{"Query", "tcp://host:7001?x", "nothing may follow"},
                      BadAddress{"UserName", "tcp://admin@host:7001", "no user name"},
                      BadAddress{"BareIpv6", "tcp://::1:7001", "in brackets"},
                      BadAddress{"UnclosedBracket", "tcp://[::1:7001", "no \"]\""},
                      BadAddress{"NotIpv6", "tcp://[fe80::1::2]:7001", "not an IPv6"},
                      BadAddress{"Ipv6TooManyGroups", "tcp://[1:2:3:4:5:6:7:8:9]:1", "not an IPv6"},
                      BadAddress{"Ipv4OutOfRange", "tcp://192.168.1.256:7001", "not an IPv4"},
                      BadAddress{"Ipv4Short", "tcp://10.1.2:7001", "not an IPv4"},
                      BadAddress{"Ipv4LeadingZero", "tcp://10.01.2.3:7001", "not an IPv4"},
                      BadAddress{"NameWithSpace", "tcp://rack a:7001", "not a host name"},
                      BadAddress{"NameWithUnderscore", "tcp://rack_a:7001", "not a host name"},
                      BadAddress{"NameEndsInDot", "tcp://rack.:7001", "not a host name"},
                      BadAddress{"LabelEndsInDash", "tcp://rack-.example:7001", "not a host name"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PortText, DevicePathsStayPaths)
{
    for (const char *path :
         {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI:x-if00", "./tcp:7001", "ttyUSB0", "COM3",
          "C:/ports/com1", "name:with-colon", "/tmp/rfc2217://x", ""}) {
        const PortTextCheck check = CheckPortText(path);
        EXPECT_TRUE(check.isDevicePath()) << path << ": " << check.error;
    }
}

} // namespace
