// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/netserial/netaddress.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pellix {

namespace {

// Sorts a port option's text into a network address, a refused address or a device path, and
// writes an address back as text. CheckPortText() takes the scheme off the front, looks it up in
// kSchemes, then splits the rest into host and port and tests each; the first test that fails
// returns its message at once. NetAddressOf() keeps just the address of that result. The same
// table serves both directions, so a row added there is parsed and written alike. No state is kept
// between calls.
struct Scheme
{
    std::string_view name;
    NetProtocol protocol;
    bool tls;
};

// Names must be in lower case, because knownScheme() lowers the text before it compares. Each pair
// of protocol and tls stands here once, so NetAddressText() finds a single name for it.
constexpr std::array<Scheme, 4> kSchemes{{
    {"rfc2217", NetProtocol::Rfc2217, false},
    {"tcp", NetProtocol::RawTcp, false},
    {"rfc2217+tls", NetProtocol::Rfc2217, true},
    {"tcp+tls", NetProtocol::RawTcp, true},
}};

// Written by hand apart from kSchemes: a scheme added to the table has to be added here too, or
// the message will not offer it.
constexpr std::string_view kKnown = "rfc2217://, tcp://, rfc2217+tls:// or tcp+tls://";
constexpr std::string_view kForm = "SCHEME://HOST:PORT, e.g. rfc2217://console-a.example:7001";

// Plain comparisons keep the result independent of the C locale, and bytes above 0x7f fail whether
// char is signed or not.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// False for an empty text, so callers that go on to std::stoi never hand it one.
bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

std::string lower(std::string_view s)
{
    std::string out(s);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The scheme at the front ("rfc2217" of "rfc2217://..."), or empty. One
// letter before a colon is a Windows drive, never a scheme.
std::string_view schemeOf(std::string_view text)
{
    if (text.empty() || !isAlpha(text[0]))
        return {};
    std::size_t i = 1;
    while (i < text.size() && (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '+' ||
                               text[i] == '.' || text[i] == '-'))
        ++i;
    if (i < 2 || i >= text.size() || text[i] != ':')
        return {};
    return text.substr(0, i);
}

const Scheme *knownScheme(std::string_view name)
{
    // The pointer returned below leads into the constant table, so it stays valid; null means the
    // name is not in it.
    const std::string wanted = lower(name);
    for (const Scheme &scheme : kSchemes)
        if (scheme.name == wanted)
            return &scheme;
    return nullptr;
}

// Dotted decimal, four parts of 0..255 without leading zeros.
bool isIpv4(std::string_view s)
{
    int parts = 0;
    while (true) {
        const std::size_t dot = s.find('.');
        const std::string_view part = s.substr(0, dot);
        // The length limit comes before std::stoi, so the number is at most 999 and cannot
        // overflow. "0" passes, "01" does not.
        if (!allDigits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
            return false;
        if (std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        // After a trailing dot, as in "1.2.3.", this leaves an empty part, which the next round
        // refuses.
        s.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// Groups of one to four hex digits separated by ":", at most one "::",
// eight groups in all (an IPv4 address at the end counts as two).
bool isIpv6(std::string_view s)
{
    if (s.empty())
        return false;
    const std::size_t gap = s.find("::");
    // Searching from gap + 1 rather than gap + 2 makes ":::" count as two overlapping gaps, so it
    // is refused.
    if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos)
        return false;
    int groups = 0;
    // Adds one side's groups to the shared count. An empty side is good because it occurs only
    // next to a "::", as in "::1"; the whole text was found not empty above.
    auto countGroups = [&groups](std::string_view part, bool mayEndInIpv4) {
        if (part.empty())
            return true;
        while (true) {
            const std::size_t colon = part.find(':');
            const std::string_view group = part.substr(0, colon);
            if (colon == std::string_view::npos && mayEndInIpv4 &&
                group.find('.') != std::string_view::npos) {
                if (!isIpv4(group))
                    return false;
                groups += 2;
                return true;
            }
            if (group.empty() || group.size() > 4 ||
                !std::all_of(group.begin(), group.end(), isHex))
                return false;
            ++groups;
            if (colon == std::string_view::npos)
                return true;
            part.remove_prefix(colon + 1);
        }
    };
    if (gap == std::string_view::npos)
        return countGroups(s, true) && groups == 8;
    // The "::" has to stand for at least one group, hence at most seven written ones. A bare "::"
    // has none and passes.
    return countGroups(s.substr(0, gap), false) && countGroups(s.substr(gap + 2), true) &&
           groups <= 7;
}

// A host name: labels of letters, digits and "-" (not at either end of a
// label), at most 63 characters each, 253 in all, joined by dots. A name
// whose last label is all digits is a mistyped IPv4 address.
bool isHostName(std::string_view s)
{
    if (s.empty() || s.size() > 253)
        return false;
    std::string_view last;
    while (true) {
        const std::size_t dot = s.find('.');
        const std::string_view label = s.substr(0, dot);
        // The test for an empty label comes first, since front() and back() need a character. It
        // also refuses "a..b" and a trailing dot.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label)
            if (!isAlpha(c) && !isDigit(c) && c != '-')
                return false;
        last = label;
        if (dot == std::string_view::npos)
            break;
        s.remove_prefix(dot + 1);
    }
    return !allDigits(last);
}

PortTextCheck bad(std::string why)
{
    PortTextCheck check;
    check.error = std::move(why);
    return check;
}

} // namespace

// Exactly one of three results comes back: both fields empty for a device path, only the error for
// a bad address, only the address for a good one.
PortTextCheck CheckPortText(std::string_view text)
{
    const std::string_view schemeName = schemeOf(text);
    if (schemeName.empty())
        return {};
    const Scheme *scheme = knownScheme(schemeName);
    // schemeOf() returns a name only when a colon follows it, so skipping one more character stays
    // within the text; the rest may be empty.
    const std::string_view rest = text.substr(schemeName.size() + 1);
    // "name:" followed by anything but "/" is a path with a colon in it,
    // unless the name is one of ours.
    if (!scheme && (rest.empty() || rest[0] != '/'))
        return {};
    const std::string shown(text);
    if (!scheme) {
        std::string why = "\"" + shown + "\" is not an address the program can use (" +
                          std::string(schemeName) + ":// is not known; use " + std::string(kKnown) +
                          ")";
        if (lower(schemeName) == "socket")
            why += "; a raw TCP port is written tcp://HOST:PORT";
        return bad(why);
    }
    // A known scheme without "//", such as "tcp:host:7001", is refused here instead of being
    // opened as a path.
    if (rest.substr(0, 2) != "//")
        return bad("\"" + shown + "\" is not a good address: write " + std::string(kForm));

    std::string_view authority = rest.substr(2);
    if (authority.find_first_of("/?#") != std::string_view::npos)
        return bad("\"" + shown + "\" is not a good address: nothing may follow the port (" +
                   std::string(kForm) + ")");
    if (authority.find('@') != std::string_view::npos)
        return bad("\"" + shown + "\" is not a good address: no user name can be given");

    NetAddress address;
    address.protocol = scheme->protocol;
    address.tls = scheme->tls;
    std::string_view portText;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return bad("\"" + shown +
                       "\" is not a good address: the \"[\" of an IPv6 address "
                       "has no \"]\"");
        // For "[::1]:7001" the bracket closes at 4, so three characters from 1 on give "::1".
        const std::string_view host = authority.substr(1, close - 1);
        if (!isIpv6(host))
            return bad("\"" + shown + "\" is not a good address: \"" + std::string(host) +
                       "\" is not an IPv6 address");
        address.host = std::string(host);
        const std::string_view after = authority.substr(close + 1);
        if (after.empty() || after[0] != ':')
            return bad("\"" + shown + "\" is not a good address: the port is missing (" +
                       std::string(kForm) + ")");
        portText = after.substr(1);
    } else {
        // The last colon splits off the port. An unbracketed "::1:7001" leaves "::1" as the host,
        // whose own colons then lead to the message about brackets.
        const std::size_t colon = authority.rfind(':');
        if (colon == std::string_view::npos)
            return bad("\"" + shown + "\" is not a good address: the port is missing (" +
                       std::string(kForm) + ")");
        const std::string_view host = authority.substr(0, colon);
        if (host.find(':') != std::string_view::npos)
            return bad("\"" + shown +
                       "\" is not a good address: an IPv6 address is written "
                       "in brackets, e.g. tcp://[::1]:7001");
        if (host.empty())
            return bad("\"" + shown + "\" is not a good address: the host is missing (" +
                       std::string(kForm) + ")");
        const bool numeric = allDigits(host.substr(host.rfind('.') + 1));
        if (numeric ? !isIpv4(host) : !isHostName(host))
            return bad("\"" + shown + "\" is not a good address: \"" + std::string(host) +
                       "\" is not " + (numeric ? "an IPv4 address" : "a host name"));
        address.host = std::string(host);
        portText = authority.substr(colon + 1);
    }
    if (portText.empty())
        return bad("\"" + shown + "\" is not a good address: the port is missing (" +
                   std::string(kForm) + ")");
    // Digits and length are tested before std::stoi, which then sees at most 99999 and neither
    // throws nor overflows. Leading zeros pass: "00080" is port 80.
    if (!allDigits(portText) || portText.size() > 5 || std::stoi(std::string(portText)) == 0 ||
        std::stoi(std::string(portText)) > 65535)
        return bad("\"" + shown + "\" is not a good address: the port \"" + std::string(portText) +
                   "\" is not a number from 1 to 65535");
    address.port = static_cast<std::uint16_t>(std::stoi(std::string(portText)));
    PortTextCheck check;
    check.address = std::move(address);
    return check;
}

std::optional<NetAddress> NetAddressOf(std::string_view text)
{
    return CheckPortText(text).address;
}

std::string NetAddressText(const NetAddress &address)
{
    for (const Scheme &scheme : kSchemes) {
        if (scheme.protocol != address.protocol || scheme.tls != address.tls)
            continue;
        // The host is stored without brackets, and among accepted hosts only an IPv6 address holds
        // a colon, so a colon means the brackets must be put back.
        const bool ipv6 = address.host.find(':') != std::string::npos;
        return std::string(scheme.name) + "://" + (ipv6 ? "[" + address.host + "]" : address.host) +
               ":" + std::to_string(address.port);
    }
    return {};
}

} // namespace pellix
