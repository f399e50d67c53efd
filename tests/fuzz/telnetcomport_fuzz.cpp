// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the RFC 2217 client (TelnetComPort) against itself.
//
// The input's first byte chooses where the server's bytes are cut; the rest
// is what the server sends. The bytes are fed three ways: whole, one byte
// at a time, and in pieces of varying length. A command or an escape cut
// anywhere must read the same: the serial line's bytes, the state, the
// reason of a failure, what is still missing, the modem line answers and
// every byte the client sends must agree. What the client sends beyond its
// offers is bounded by what it received (at most one three-byte answer per
// three-byte request, plus the line settings once): a server cannot make
// it send more than it is sent.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/netserial/telnetcomport.h"
#include "printable.h"

namespace {

using fuzzing::printable;
using pellix::TelnetComPort;

// The line settings, sent once: seven subnegotiations of at most 10 bytes.
constexpr std::size_t kSettingsBytes = 64;

struct Outcome
{
    std::string data;     // the serial line's bytes
    std::string outgoing; // everything sent after the offers
    TelnetComPort::State state;
    std::string failure;
    std::string missing;
    std::optional<bool> dtr, rts;
    std::uint32_t baud;

    bool operator==(const Outcome &) const = default;
};

// Feeds `server` in pieces whose lengths `nextLength` gives.
template <typename Lengths> Outcome play(std::string_view server, Lengths nextLength)
{
    TelnetComPort telnet;
    telnet.start();
    Outcome o;
    while (!server.empty()) {
        const std::size_t n = std::min(server.size(), nextLength());
        o.data += telnet.receive(server.substr(0, n));
        o.outgoing += telnet.takeOutgoing();
        server.remove_prefix(n);
    }
    o.state = telnet.state();
    o.failure = telnet.failure();
    o.missing = telnet.missing(3);
    o.dtr = telnet.dtr();
    o.rts = telnet.rts();
    o.baud = telnet.confirmedBaudRate();
    return o;
}

[[noreturn]] void mismatch(const char *how, std::string_view server, const Outcome &whole,
                           const Outcome &cut)
{
    std::fprintf(stderr,
                 "telnet: fed %s differs from whole for \"%s\":\n"
                 "  data \"%s\" / \"%s\"\n  sent \"%s\" / \"%s\"\n"
                 "  state %d / %d, failure \"%s\" / \"%s\"\n",
                 how, printable(server).c_str(), printable(whole.data).c_str(),
                 printable(cut.data).c_str(), printable(whole.outgoing).c_str(),
                 printable(cut.outgoing).c_str(), static_cast<int>(whole.state),
                 static_cast<int>(cut.state), whole.failure.c_str(), cut.failure.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t cutSeed = bytes[0];
    const std::string_view server(reinterpret_cast<const char *>(bytes) + 1, size - 1);

    const Outcome whole = play(server, [&] { return server.size(); });
    const Outcome single = play(server, [] { return std::size_t{1}; });
    if (!(single == whole))
        mismatch("one byte at a time", server, whole, single);
    // Lengths 1..8 in a pattern the first byte picks.
    std::uint32_t state = cutSeed | 0x100u;
    const Outcome pieces = play(server, [&] {
        state = state * 1103515245u + 12345u;
        return std::size_t{1} + ((state >> 16) & 7u);
    });
    if (!(pieces == whole))
        mismatch("in pieces", server, whole, pieces);

    if (whole.data.size() > server.size()) {
        std::fprintf(stderr, "telnet: %zu serial bytes out of %zu received\n", whole.data.size(),
                     server.size());
        std::abort();
    }
    if (whole.outgoing.size() > server.size() + kSettingsBytes) {
        std::fprintf(stderr, "telnet: %zu bytes sent for %zu received: \"%s\"\n",
                     whole.outgoing.size(), server.size(), printable(server).c_str());
        std::abort();
    }
    return 0;
}
