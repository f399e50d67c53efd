// SPDX-License-Identifier: GPL-3.0-or-later
// Runs many complete read and save sequences through the link, one byte per
// data-available event (the worst batching a serial line can give), and
// prints the CPU time per read+save pair. The 200 ms timer is fired by hand,
// so the figure is the program's own work, not the line's.
//
// What the link talks to is kept cheap: each command's reply is asked of the
// simulated UPS once, during a warm-up pair before the clock starts, and
// replayed from a table after that; received bytes are handed over from a
// flat buffer. What remains of the fakes' cost is measured on its own and
// taken off: the warm-up pair records every call the link and the rig made
// on the port, and the same calls are replayed without the link, as many
// times, on the same clock.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/interfaces.h"
#include "linkrig.h"
#include "sim/simulatedups.h"

using namespace pellix;

namespace {

// One call on the port, as the warm-up pair made it.
struct PortCall
{
    enum Kind
    {
        Write,
        Queue,
        Read,
        Waiting,
    } kind;
    std::string bytes; // what was written or queued
};

class CannedPort : public SerialPort
{
public:
    std::string_view inbox; // answered, not yet delivered (a view into the reply table)
    std::vector<PortCall> *recording = nullptr;

    void close() override { m_open = false; }
    void setPortNumber(int) override {}
    std::optional<PortOpenError> open() override
    {
        m_open = true;
        return std::nullopt;
    }
    // One canned unit behind every number.
    std::string deviceBehind(int) override { return "/dev/canned-ups"; }
    std::string openedDevice() const override { return m_open ? "/dev/canned-ups" : std::string(); }
    std::optional<std::string> write(std::string_view bytes) override
    {
        if (recording)
            recording->push_back({PortCall::Write, std::string(bytes)});
        if (!m_open)
            return std::string("port closed");
        inbox = replyTo(bytes);
        return std::nullopt;
    }
    std::uint16_t waiting() override
    {
        if (recording)
            recording->push_back({PortCall::Waiting, {}});
        return static_cast<std::uint16_t>(m_rx.size() - m_next);
    }
    std::optional<std::uint8_t> readChar() override
    {
        if (recording)
            recording->push_back({PortCall::Read, {}});
        if (m_next == m_rx.size())
            return std::nullopt;
        return static_cast<std::uint8_t>(m_rx[m_next++]);
    }
    std::uint16_t queue(std::string_view bytes)
    {
        if (recording)
            recording->push_back({PortCall::Queue, std::string(bytes)});
        if (m_next == m_rx.size()) {
            m_rx.clear();
            m_next = 0;
        }
        m_rx.append(bytes);
        return static_cast<std::uint16_t>(m_rx.size() - m_next);
    }

private:
    struct Canned
    {
        std::string command; // as written, CR LF included
        std::string reply;
    };

    // The sequences send the same commands in the same order every time, so
    // the entry after the last one used is tried first.
    std::string_view replyTo(std::string_view command)
    {
        for (std::size_t tried = 0; tried < m_replies.size(); ++tried) {
            m_last = m_last + 1 < m_replies.size() ? m_last + 1 : 0;
            if (m_replies[m_last].command == command)
                return m_replies[m_last].reply;
        }
        m_replies.push_back({std::string(command), m_ups.receive(command)});
        m_last = m_replies.size() - 1;
        return m_replies.back().reply;
    }

    sim::SimulatedUps m_ups;
    std::deque<Canned> m_replies; // a deque: replies handed out stay where they are
    std::size_t m_last = 0;
    std::string m_rx;
    std::size_t m_next = 0;
    bool m_open = false;
};

constexpr int kMaxTicks = 100; // a sequence takes nine or ten

bool readAndSave(testing::LinkRig<CannedPort> &rig)
{
    rig.link.LMDButton3Click();
    const bool read = rig.runToEnd(kMaxTicks, true);
    rig.link.LMDButton4Click();
    return read && rig.runToEnd(kMaxTicks, true);
}

// The same calls on the port as the link and the rig made in one pair, with
// nothing in between: the fakes' own share of a pair.
void replay(SerialPort &port, CannedPort &canned, const std::vector<PortCall> &calls)
{
    for (const PortCall &call : calls) {
        switch (call.kind) {
        case PortCall::Write:
            port.write(call.bytes);
            // What the rig does with the answer: one byte per notice.
            for (const char &c : std::exchange(canned.inbox, {}))
                static_cast<void>(c);
            break;
        case PortCall::Queue:
            canned.queue(call.bytes);
            break;
        case PortCall::Read:
            port.readChar();
            break;
        case PortCall::Waiting:
            port.waiting();
            break;
        }
    }
}

double cpuMicroseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    testing::LinkRig<CannedPort> rig;
    rig.connect(0);
    bool ended = rig.runToEnd(kMaxTicks, true) && readAndSave(rig); // fills the reply table
    std::vector<PortCall> calls;
    rig.port.recording = &calls;
    ended = readAndSave(rig) && ended;
    rig.port.recording = nullptr;

    const double start = cpuMicroseconds();
    for (int i = 0; i < rounds; ++i)
        ended = readAndSave(rig) && ended;
    const double all = cpuMicroseconds() - start;

    // The fakes alone, on a port of their own with the same reply table.
    CannedPort &canned = rig.port;
    const double fakesStart = cpuMicroseconds();
    for (int i = 0; i < rounds; ++i)
        replay(canned, canned, calls);
    const double fakes = cpuMicroseconds() - fakesStart;

    std::printf("Core CPU per read+save pair, %d pairs, one byte per data notice:\n", rounds);
    std::printf("  %.2f us in all, %.2f us the fakes' own share (%zu port calls), "
                "%.2f us the link\n",
                all / rounds, fakes / rounds, calls.size(), (all - fakes) / rounds);
    return ended && rig.boxes.shown.empty() && rig.panel.StatusText == " Saving Complete (verified)"
               ? 0
               : 1;
}
