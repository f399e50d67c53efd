// Runs many complete read and save sequences through the link, one byte per
// data-available event (the worst batching a serial line can give), and
// prints the CPU time per read+save pair. The 200 ms timer is fired by hand,
// so the figure is the program's own work, not the line's.
//
// What the link talks to costs next to nothing, so the figure is the link's:
// each command's reply is asked of the simulated UPS once, during a warm-up
// pair before the clock starts, and replayed from a table after that;
// received bytes are handed over from a flat buffer.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/link/interfaces.h"
#include "linkrig.h"
#include "sim/simulatedups.h"

using namespace pellix;

namespace {

class CannedPort : public SerialPort
{
public:
    std::string_view inbox; // answered, not yet delivered (a view into the reply table)

    void close() override { m_open = false; }
    void setPortNumber(int) override {}
    std::optional<PortOpenError> open() override
    {
        m_open = true;
        return std::nullopt;
    }
    std::optional<std::string> write(std::string_view bytes) override
    {
        if (!m_open)
            return std::string("port closed");
        inbox = replyTo(bytes);
        return std::nullopt;
    }
    std::optional<std::uint8_t> readChar() override
    {
        if (m_next == m_rx.size())
            return std::nullopt;
        return static_cast<std::uint8_t>(m_rx[m_next++]);
    }
    std::uint16_t queue(std::string_view bytes)
    {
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

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    testing::LinkRig<CannedPort> rig;
    rig.connect(0);
    bool ended = rig.runToEnd(kMaxTicks, true) && readAndSave(rig); // fills the reply table

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        ended = readAndSave(rig) && ended;
    const auto elapsed =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start);
    std::printf("%d read+save pairs, %.2f us per pair, %zu boxes\n", rounds,
                elapsed.count() / rounds, rig.boxes.shown.size());
    return ended && rig.boxes.shown.empty() && rig.panel.StatusText == " Saving Complete" ? 0 : 1;
}
