// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace pellix::sim {

// Register values as a Pellix UPS holds them, keyed by register name as it
// appears in the commands ("R5", "TD", "F%", "R31" ...). Hex registers hold
// four upper-case digits, TD and F% decimal text.
struct RegisterSet
{
    std::string identification; // reply to "V?"; its 10th character is "l"
    std::map<std::string, std::string, std::less<>> registers;
};

// The one canned register set shared by the unit tests' fake port, the
// simulator program and the demo: a 230 V unit with outlet management.
//
//   > V?    < PELLIX SIl 2000VA 230V
//   > R5    < 0B40   (288.0 V upper limit)
//   > R4    < 06C2   (173.0 V lower limit)
//   > TD    < 120    (shutdown delay)
//   > F%    < 6      (tolerance choice 3)
//   > R31   < 2409   (bits 13, 3, 0 shown; bit 10 travels unchanged)
//   > R28   < 1A00   (alarms on: bits 9, 11, 12)
//   > R34   < 8D41   (outlet management present, turn-on control enabled)
//   > R42   < F05A   (turn-on delay 90 s, top four bits set)
RegisterSet CannedRegisters();

// How the simulated UPS misbehaves in what it says (timing faults belong to
// the driver that carries the bytes).
struct ReplyFaults
{
    bool silent = false;     // never answers
    bool wrongModel = false; // identification fails the model test
    bool answerNK = false;   // every reply is "NK"
    bool noise = false;      // filtered characters around every reply ("!", "$", "*", "@", CR)
    // Line noise around every reply: NUL and other control characters in
    // front of it, two 8-bit bytes behind its text (before CR LF).
    bool garble = false;
    // Each register query is answered with the value of another register
    // (the next one by name, the last with the first's).
    bool wrongRegister = false;
    // "NK" to these commands only: a query by its text ("R5", "V?", "Xw"),
    // a set command by its name and "=" ("TD=").
    std::set<std::string, std::less<>> refused;
    bool ignoreSets = false; // set commands answered "OK" but not stored
    int storeOffBy = 0;      // set commands store their value plus this much
};

// How a fault option names a command line: a query by its text ("R5", "V?",
// "Xw"), a set command by its name and "=" ("TD="). Control characters are
// not part of it.
std::string CommandKey(std::string_view command);

// A sans-I/O Pellix UPS: command bytes in, reply bytes out. One reply line
// ending in CR LF per command line (a line ends at LF; CR and other control
// characters around it are ignored). "Xw" and each set command are
// acknowledged and change the register, so a read after a save returns what
// was saved.
class SimulatedUps
{
public:
    explicit SimulatedUps(RegisterSet registers = CannedRegisters());

    // Feeds bytes from the program; returns what the UPS answers to every
    // command line they complete (possibly nothing).
    std::string receive(std::string_view bytes);

    // The reply line (without CR LF) to one command line.
    std::string answer(std::string_view command);

    ReplyFaults faults;

    const RegisterSet &registers() const { return m_registers; }
    RegisterSet &registers() { return m_registers; }
    // The most recent command lines received (at most kCommandsKept), oldest
    // first, without CR LF. Older ones are forgotten: a simulator left
    // running for days must not grow with every command it ever heard.
    const std::deque<std::string> &commands() const { return m_commands; }
    // How many command lines were received in all, forgotten ones included.
    std::size_t commandCount() const { return m_commandCount; }

    static constexpr std::size_t kCommandsKept = 256;

    // What `garble` puts around a reply's text.
    static constexpr std::string_view kGarbleFront{"\0\x01\x07\x1B\0", 5};
    static constexpr std::string_view kGarbleBack{"\x80\xFF", 2};

private:
    RegisterSet m_registers;
    std::string m_pending;
    std::deque<std::string> m_commands;
    std::size_t m_commandCount = 0;
};

} // namespace pellix::sim
