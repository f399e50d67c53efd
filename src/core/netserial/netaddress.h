// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Serial ports reached over the network: a console server, a serial-to-
// Ethernet box or a small computer that bridges its serial line to a TCP
// port. Wherever a device is accepted (--com1..--com4, --port), one of these
// may be given instead:
//
//   rfc2217://HOST:PORT       Telnet with the COM port control of RFC 2217:
//                             the program sets 4800 8N1 itself
//   tcp://HOST:PORT           the bytes as they are; the line settings are
//                             the server's
//   rfc2217+tls://HOST:PORT   the same inside TLS, the server's certificate
//   tcp+tls://HOST:PORT       checked
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets. A text
// that looks like an address but is not a good one is refused, never taken
// for a device path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellix {

enum class NetProtocol
{
    Rfc2217, // Telnet, COM-PORT-OPTION
    RawTcp,
};

struct NetAddress
{
    NetProtocol protocol = NetProtocol::RawTcp;
    bool tls = false;
    std::string host; // as given, without the brackets of an IPv6 address
    std::uint16_t port = 0;

    bool operator==(const NetAddress &) const = default;
};

// What a port option's text is.
struct PortTextCheck
{
    // Set when the text is a good network address.
    std::optional<NetAddress> address;
    // Set when the text looks like an address and is not a good one: why,
    // in a few words for a message that names the option.
    std::string error;

    bool isAddress() const { return address.has_value(); }
    bool isBad() const { return !error.empty(); }
    // Neither: a device path.
    bool isDevicePath() const { return !isAddress() && !isBad(); }
};

// Classifies a port option's text: a network address, a bad address, or a
// device path. A text is taken for an address when it begins with a scheme
// ("letters:" followed by "/", or one of the schemes above followed by ":").
PortTextCheck CheckPortText(std::string_view text);

// Shorthand for a text already known to be good: the address, or nullopt
// for a device path or a bad address.
std::optional<NetAddress> NetAddressOf(std::string_view text);

// "rfc2217://host:7001", "tcp+tls://[::1]:7002": the address written back.
std::string NetAddressText(const NetAddress &address);

} // namespace pellix
