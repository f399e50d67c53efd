// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulatedups.h"

namespace pellix::sim {

// Time on the simulator's own clock, counted from its start. The line never
// reads a clock: the driver passes the time in.
using Millis = std::chrono::milliseconds;

// How the line between the UPS and the program misbehaves in time (what the
// UPS says is SimulatedUps::faults).
struct LineFaults
{
    Millis delay{0};       // each reply starts this long after its command line
    std::size_t chunk = 0; // > 0: replies leave in pieces of this many bytes
    Millis chunkGap{4};    // between two pieces (4800 baud moves ~2 characters in 4 ms)
    int hangupAfter = 0;   // > 0: the line is hung up when this command line arrives
    // Not empty: this line (CR LF is added) follows the first reply once,
    // strayAfter after its last byte, unasked: a late or stray answer that
    // reaches the program while it is busy with the one before.
    std::string strayLine;
    Millis strayAfter{0};
    // > 0: the first command is answered with this many bytes of text and
    // no CR LF at all (a babbling device); later commands as usual.
    std::size_t longLine = 0;
    // Behind the first reply, reply-like lines as fast as the program takes
    // them, without end (the driver asks floodBlock() for more).
    bool flood = false;
    // Set: every reply is sent twice, the copy this long after the original
    // (0: in the same write).
    std::optional<Millis> duplicate;
    // > 0: the line is hung up once no command line came for this long,
    // after the first one (a device unplugged while the program idles).
    Millis hangupIdle{0};
    // The answers to these commands (named as SimulatedUps::faults.refused
    // names them: "R5", "Xw", "TD=") start lateBy after the command, every
    // time: one slow command among prompt ones.
    std::set<std::string, std::less<>> lateFor;
    Millis lateBy{0};
    // Not empty: every answer to the command `gluedTo` (named the same way)
    // leaves in one write behind this line and its CR LF, as if a stray
    // line and the answer had come together.
    std::string gluedTo;
    std::string gluedLine;
};

// What a flooding device sends, one block at a time: wrong identifications
// and register-like lines, never "NK".
std::string FloodBlock();

// Theory of operation
//
// The wire between the program and a simulated UPS, without I/O. Bytes from
// the program go in with the time they arrived; the line cuts them into
// command lines at LF, lets the UPS answer each one and schedules the answer
// according to the faults: whole or in pieces, at once or late, never out of
// order. The driver asks nextPiece(now) for each piece whose time has come
// (and writes each on its own, so a driver that woke late still sends the
// pieces as separate writes) and nextDue() for when to wake up next. When the hang-up point is
// reached the line stops answering, drops whatever was still scheduled, and hungUp() tells the
// driver to close its end.
class UpsLine
{
public:
    // One command line as the program sent it (terminator included) and what
    // the UPS answered (CR LF included; empty when it said nothing).
    struct Exchange
    {
        std::string command;
        std::string reply;
    };

    explicit UpsLine(SimulatedUps &ups, LineFaults faults = {});

    // Bytes from the program, received at `now`. Returns the command lines
    // they complete, in order.
    std::vector<Exchange> receive(std::string_view bytes, Millis now);
    // The oldest piece due at `now`; nullopt when none is.
    std::optional<std::string> nextPiece(Millis now);
    // Every piece due at `now`, oldest first, as one string.
    std::string due(Millis now);
    // When the next reply bytes are due; nullopt when nothing is scheduled.
    std::optional<Millis> nextDue() const;

    // When the idle hang-up falls due; nullopt when none is set or armed.
    std::optional<Millis> idleHangupDue() const;
    // Hangs up when the idle hang-up is due at `now`; returns hungUp().
    bool hangUpIfIdle(Millis now);
    // Whether the flood has begun (behind the first reply) and goes on.
    bool flooding() const { return m_faults.flood && m_repliedOnce && !m_hungUp; }

    bool hungUp() const { return m_hungUp; }
    int linesReceived() const { return m_lines; }

private:
    struct Piece
    {
        Millis at;
        std::string bytes;
    };

    void schedule(const std::string &reply, Millis now, Millis late);

    SimulatedUps &m_ups;
    LineFaults m_faults;
    std::string m_partial; // the command line being received
    std::deque<Piece> m_pending;
    // The stray line, kept apart so the replies behind it are not held back.
    std::optional<Piece> m_stray;
    bool m_strayScheduled = false;
    bool m_repliedOnce = false;
    Millis m_lastCommandAt{0};
    int m_lines = 0;
    bool m_hungUp = false;
};

} // namespace pellix::sim
