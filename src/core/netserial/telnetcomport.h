// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The client side of a Telnet connection to a serial port server that
// speaks the COM port control option of RFC 2217 (option 44).
//
// Theory of operation. The class does no I/O: bytes received from the
// server go in through receive(), which hands back the serial line's own
// bytes (the UPS's) with every Telnet command taken out and a doubled 0xFF
// made single again; what the negotiation wants sent goes out through
// takeOutgoing(). Bytes for the serial line are made ready to send with
// escape(), which doubles every 0xFF. Received bytes may be cut anywhere:
// a command or an escape split across two reads is put together again.
//
// On start() the client offers COM port control (WILL 44) and binary
// transmission both ways. Once the server agrees (DO 44) the client sets the
// line exactly as a local port is set: 4800 baud, 8 data bits, no parity,
// 1 stop bit, no flow control, DTR and RTS on. The negotiation is ready
// when the server has confirmed speed, data bits, parity and stop bits with
// the values asked for, and has answered that flow control is off. It fails
// when the server refuses COM port control or confirms any other value.
// Once ready, an answer or notice that the speed, data bits, parity, stop
// bits or flow control became something else fails it too: the line the
// running exchange relies on has changed under it. The answers to DTR and
// RTS are noted but decide nothing: a pseudo-terminal behind the server has
// no modem lines, as a local one has none.
//
// Options other than binary transmission, suppress-go-ahead and COM port
// control are refused, each once: a request that would not change an
// option's state gets no answer, so two sides cannot loop on each other
// (RFC 1143) and a server repeating a request gets nothing back for it.
// What the client sends is thus bounded by what it receives (three bytes
// per three-byte request, plus the offers and the line settings).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellix {

class TelnetComPort
{
public:
    enum class State
    {
        Negotiating,
        Ready,
        Failed,
    };

    // Telnet commands and options used here.
    static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                                  kSb = 250, kSe = 240;
    static constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
    // COM port control commands (client to server; the server answers
    // with the same number plus 100).
    static constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3,
                                  kSetStopSize = 4, kSetControl = 5;
    static constexpr std::uint8_t kServerOffset = 100;
    // Values asked for.
    static constexpr std::uint32_t kBaudRate = 4800;
    static constexpr std::uint8_t kDataBits = 8, kParityNone = 1, kStopBitsOne = 1;
    static constexpr std::uint8_t kControlNoFlow = 1, kControlDtrOn = 8, kControlDtrOff = 9,
                                  kControlRtsOn = 11, kControlRtsOff = 12;

    // What the client sends first: its offers.
    std::string start();
    // Feeds bytes received from the server; returns the serial line's bytes
    // among them.
    std::string receive(std::string_view bytes);
    // What the negotiation wants sent since the last call (answers to the
    // server's requests, the line settings once COM port control is agreed).
    std::string takeOutgoing();
    // The serial line's bytes as they go to the server: every 0xFF doubled.
    static std::string escape(std::string_view bytes);

    State state() const { return m_state; }
    // Why the negotiation failed, in words for the user.
    const std::string &failure() const { return m_failure; }
    // What is still missing while negotiating, for a message when the
    // server has not answered within `seconds`.
    std::string missing(int seconds) const;

    // The server's answers to the modem lines: true on, false off, nullopt
    // not answered (yet).
    std::optional<bool> dtr() const { return m_dtr; }
    std::optional<bool> rts() const { return m_rts; }
    // The speed the server confirmed, 0 before it did.
    std::uint32_t confirmedBaudRate() const { return m_baud; }

private:
    enum class Parse
    {
        Data,
        Iac,
        Option,
        SubOption,
        Sub,
        SubIac,
    };
    // RFC 1143 states of one option on one side.
    enum class Side : std::uint8_t
    {
        No,
        Yes,
        WantYes,
        WantNo,
    };

    void handleOption(std::uint8_t command, std::uint8_t option);
    void handleSubnegotiation();
    void sendCommand(std::uint8_t command, std::uint8_t option);
    void sendLineSettings();
    void fail(std::string why);
    void checkReady();
    static bool weDo(std::uint8_t option);    // options we will perform
    static bool theyMay(std::uint8_t option); // options we let the server perform

    State m_state = State::Negotiating;
    std::string m_failure;
    std::string m_outgoing;
    Parse m_parse = Parse::Data;
    std::uint8_t m_command = 0;
    std::uint8_t m_subOption = 0;
    std::string m_sub;
    std::array<Side, 256> m_us{};   // what we perform
    std::array<Side, 256> m_them{}; // what the server performs
    // Options whose request was refused already (answered once only).
    std::array<bool, 256> m_usRefused{};
    std::array<bool, 256> m_themRefused{};
    bool m_settingsSent = false;

    std::uint32_t m_baud = 0;
    std::optional<std::uint8_t> m_dataBits, m_parity, m_stopBits, m_flowControl;
    std::optional<bool> m_dtr, m_rts;
};

} // namespace pellix
