// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/link/lineassembler.h"

namespace pellix {

// Theory of operation
//
// Asking a port whether a unit of the series is behind it: the
// identification query goes out once ("> V?"), and the answer is awaited for
// at most three ticks of 200 ms, as long as the read waits on a silent line.
// What comes back is collected by the link's own line assembler, so a line
// counts as complete exactly when the link would take it. The first complete
// line decides, by the link's model test: a unit of the series (with the
// nominal voltage its identification names) or another answer. A line that
// joined more than one answer (they came in one batch) is no identification,
// as the link takes it for no register's value: another answer. No complete
// line by the third tick is silence, or, when bytes did come, an answer that
// never ended (what a device at another line speed sends looks like that).
//
// Nothing here does I/O: the port's batches and the timer's ticks go in, a
// verdict comes out.

// What a port answered to "V?".
enum class ProbeAnswer
{
    Waiting, // no verdict yet
    Unit,    // a complete line that passes the model test
    Other,   // a complete line that fails it, or bytes with no line end
    Silent,  // nothing at all within the ticks
};

struct ProbeVerdict
{
    ProbeAnswer answer = ProbeAnswer::Waiting;
    // Unit: the identification as the link keeps it (control characters and
    // the UPS's decoration characters dropped).
    std::string identification;
    // Unit: the nominal voltage the identification names, if it names one.
    std::optional<int> nominalVoltage;
    // Other: the bytes as they came, the line end that completed them left
    // off, at most kKeptBytes of them.
    std::string received;
    // Other: whether they ended in a complete line, and whether that line
    // joined more than one answer.
    bool lineEnded = false;
    bool joined = false;
};

// A complete reply line to "V?" as the model test takes it: Unit with its
// nominal voltage, or Other (with `received` left for the caller).
ProbeVerdict ClassifyIdentification(std::string_view line);

class ProbeListener
{
public:
    // The identification query with its line end: the one line a probe sends.
    static std::string query();
    // Ticks of 200 ms a port is given to answer.
    static constexpr int kTicks = 3;
    static constexpr std::size_t kKeptBytes = ReplyLineAssembler::kCapacity;

    // One batch as the port delivered it. True once a verdict is reached.
    bool feed(std::string_view batch);
    // Who calls this: the port's 200 ms timer, from the tick after the query
    // went out. True once a verdict is reached.
    bool tick();

    bool decided() const { return m_verdict.answer != ProbeAnswer::Waiting; }
    const ProbeVerdict &verdict() const { return m_verdict; }

private:
    ReplyLineAssembler m_lines;
    std::string m_received;
    int m_ticks = 0;
    ProbeVerdict m_verdict;
};

} // namespace pellix
