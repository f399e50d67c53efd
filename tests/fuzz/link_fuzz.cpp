// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the UPS link driven by a script of events.
//
// The input is a script, one event a letter, read front to back; letters that
// name no event are skipped. An event's arguments follow its letter: a byte
// (b) or a chunk (a length byte, then that many bytes).
//
//   The user, in the main window (only while no box is open, and only on
//   controls that are enabled):
//     P b    choose COM 1 + b % 4 (no port is chosen until the first P;
//            like radio buttons, a choice cannot be taken back)
//     C      Connect            R      Read Config
//     S b    Save Config        F b    Load default from factory
//            (b % 6 picks the nominal voltage: none, 100, 110, 220, 230, 240)
//     K b c  pick entry c of ComboBox(1 + b % 14)
//     Y b c chunk  type the chunk into ComboBox(1 + b % 14), list open if c & 1
//     M b chunk    type the chunk into MaskEdit(1 + b % 4)
//     U b    click UpDown(3 + b % 2) up when b & 2, else down
//     Q      close the window: the run ends
//   The event loop (also inside an open box):
//     T      the timer ticks, if it runs
//     N      the port's data-available notice, if bytes wait
//     A      everything the UPS has answered arrives, then its notice
//     a b    the first b bytes of the UPS's answers arrive, without notice
//     D chunk  the chunk arrives on the line, then its notice
//     d chunk  the chunk arrives on the line, without notice
//     L      the device goes away (the port closes, then says so once)
//   The world:
//     O b    opens fail from now on with error kind b % 14 - 1 (-1: they succeed)
//     W b    writes are refused from now on when b & 1
//     V b    the UPS's faults, one bit each: silent, wrong model, "NK" to
//            everything, noise around replies, ignores set commands, stores
//            set values one off
//   A box the link opens runs a nested event loop over the following events
//   until X (closes it; a question answered "No") or Z ("Yes"); at the end of
//   the script every open box closes with "No".
//
// Checked after every event, and on every write: every write is one command
// line of the protocol and goes out on an open port, from a tick, one per
// tick; Step, IdleTicks and the reply line being collected stay within their
// bounds; while the timer runs the link is connected, the port is open and the
// command group is disabled. A broken rule aborts with a message.
//
// PELLIX_FUZZ_TRACE=1 in the environment prints what a script does, event by
// event: run the target on one input to see how a finding comes about.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/interfaces.h"
#include "core/link/lineassembler.h"
#include "core/link/upslink.h"
#include "core/panel/panelmodel.h"
#include "fakes.h"
#include "printable.h"
#include "sim/simulatedups.h"

namespace {

using namespace pellix;

// Printable form of bytes for messages and the trace.
using fuzzing::printable;

bool tracing()
{
    static const bool on = std::getenv("PELLIX_FUZZ_TRACE") != nullptr;
    return on;
}

[[noreturn]] void violated(const char *rule, std::string_view detail = {})
{
    std::fprintf(stderr, "link rule broken: %s", rule);
    if (!detail.empty())
        std::fprintf(stderr, ": \"%s\"", printable(detail).c_str());
    std::fprintf(stderr, "\n");
    std::abort();
}

bool isHexWord(std::string_view s)
{
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// The decimal text of a 32-bit signed value, written the one way the link
// writes numbers: "-" for negatives, no leading zeros, "0" for zero.
bool isDecimal32(std::string_view s)
{
    const bool minus = s.starts_with('-');
    const std::string_view digits = minus ? s.substr(1) : s;
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (digits.front() == '0' && (digits.size() > 1 || minus))
        return false;
    std::int64_t magnitude = 0;
    for (const char c : digits)
        magnitude = magnitude * 10 + (c - '0');
    return minus ? magnitude <= 2147483648LL : magnitude <= 2147483647LL;
}

// One command line as the UPS understands it: one of the nine queries, the
// save opener "Xw", or a set command with a value of its register's kind.
bool isCommandLine(std::string_view line)
{
    if (!line.ends_with("\r\n"))
        return false;
    const std::string_view text = line.substr(0, line.size() - 2);
    static constexpr std::array<std::string_view, 10> kBare = {"V?",  "R5",  "R4",  "TD",  "F%",
                                                               "R31", "R28", "R34", "R42", "Xw"};
    if (std::find(kBare.begin(), kBare.end(), text) != kBare.end())
        return true;
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return false;
    const std::string_view name = text.substr(0, eq);
    const std::string_view value = text.substr(eq + 1);
    static constexpr std::array<std::string_view, 6> kHex = {"R5",  "R4",  "R31",
                                                             "R28", "R34", "R42"};
    if (std::find(kHex.begin(), kHex.end(), name) != kHex.end())
        return isHexWord(value);
    if (name == "TD" || name == "F%")
        return isDecimal32(value);
    return false;
}

// The script being played.
class Script
{
public:
    Script(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool done() const { return m_pos >= m_size; }
    std::optional<std::uint8_t> peek() const
    {
        return done() ? std::nullopt : std::optional<std::uint8_t>(m_data[m_pos]);
    }
    std::optional<std::uint8_t> byte()
    {
        auto b = peek();
        if (b)
            ++m_pos;
        return b;
    }
    // A length byte, then up to that many bytes (fewer at the script's end).
    std::optional<std::string_view> chunk()
    {
        const auto length = byte();
        if (!length)
            return std::nullopt;
        const std::size_t n = std::min<std::size_t>(*length, m_size - m_pos);
        const std::string_view bytes(reinterpret_cast<const char *>(m_data + m_pos), n);
        m_pos += n;
        return bytes;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// The serial port as the Qt adapter behaves: closing drops what was
// received, a closed port has nothing waiting and refuses writes. Its device
// is the simulated UPS, whose answers wait in `answered` until the script
// lets them arrive.
class ScriptPort : public SerialPort
{
public:
    sim::SimulatedUps ups;
    bool isOpen = false;
    std::optional<PortOpenError> openFailure;
    bool refuseWrites = false;
    std::string answered; // sent by the UPS, not yet arrived
    // Runs before every write, with the bytes handed over.
    std::function<void(std::string_view)> beforeWrite;

    void close() override
    {
        isOpen = false;
        m_received.clear();
        answered.clear();
    }
    void setPortNumber(int n) override { m_number = n; }
    // One device per COM number, as the adapter tells them apart.
    std::string deviceBehind(int n) override { return "/dev/script-ups-" + std::to_string(n); }
    std::string openedDevice() const override
    {
        return isOpen ? "/dev/script-ups-" + std::to_string(m_number) : std::string();
    }
    std::optional<PortOpenError> open() override
    {
        close();
        if (openFailure)
            return openFailure;
        isOpen = true;
        return std::nullopt;
    }
    std::optional<std::string> write(std::string_view bytes) override
    {
        if (beforeWrite)
            beforeWrite(bytes);
        if (!isOpen)
            return std::string("The port is not open");
        if (refuseWrites)
            return std::string("Resource temporarily unavailable");
        answered += ups.receive(bytes);
        return std::nullopt;
    }
    std::uint16_t waiting() override
    {
        if (!isOpen)
            return 0;
        return static_cast<std::uint16_t>(
            std::min<std::size_t>(m_received.size(), std::numeric_limits<std::uint16_t>::max()));
    }
    std::optional<std::uint8_t> readChar() override
    {
        if (!isOpen || m_received.empty())
            return std::nullopt;
        const std::uint8_t c = m_received.front();
        m_received.pop_front();
        return c;
    }

    // Bytes reach the receive queue of an open port; a closed one loses them.
    void arrive(std::string_view bytes)
    {
        if (isOpen)
            m_received.insert(m_received.end(), bytes.begin(), bytes.end());
    }
    void arriveAnswered(std::size_t n)
    {
        n = std::min(n, answered.size());
        arrive(std::string_view(answered).substr(0, n));
        answered.erase(0, n);
    }

private:
    int m_number = 0;
    std::deque<std::uint8_t> m_received;
};

class Player;

// Boxes that run the script's nested event loop while they are open.
class ScriptBoxes : public MessageBoxes
{
public:
    explicit ScriptBoxes(Player &player) : m_player(player) {}
    void showError(const std::string &, const std::string &) override;
    void showMessage(const std::string &) override;
    void showDefaultError(const std::string &) override;
    bool confirm(const std::string &) override;

private:
    Player &m_player;
};

constexpr std::array<std::uint8_t, 6> kVoltages = {0, 100, 110, 220, 230, 240};
// Boxes opened inside boxes beyond this close at once: the script's stack
// stays bounded, and a real screen would not hold more either.
constexpr int kMaxOpenBoxes = 16;

class Player
{
public:
    Player(const std::uint8_t *data, std::size_t size) : m_script(data, size)
    {
        m_port.beforeWrite = [this](std::string_view bytes) { checkWrite(bytes); };
    }

    void play()
    {
        while (!m_script.done()) {
            if (!event(false))
                return;
        }
        closeWindow();
    }

    // A box is open: events run inside it until the script closes it.
    bool runBox(const char *kind, std::string_view message)
    {
        if (tracing())
            std::fprintf(stderr, "%*s[%s box opens: %s]\n", 2 * m_openBoxes, "", kind,
                         printable(message.substr(0, 60)).c_str());
        if (m_openBoxes >= kMaxOpenBoxes)
            return false;
        ++m_openBoxes;
        bool yes = false;
        while (const auto next = m_script.peek()) {
            if (*next == 'X' || *next == 'Z') {
                m_script.byte();
                yes = *next == 'Z';
                break;
            }
            event(true);
        }
        --m_openBoxes;
        if (tracing())
            std::fprintf(stderr, "%*s[%s box closes%s]\n", 2 * m_openBoxes, "", kind,
                         yes ? ": Yes" : "");
        return yes;
    }

private:
    Script m_script;
    PanelModel m_panel;
    ScriptPort m_port;
    testing::FakeTimer m_timer;
    ScriptBoxes m_boxes{*this};
    UpsLink m_link{m_panel, m_port, m_timer, m_boxes};
    int m_openBoxes = 0;
    // Commands written by each tick now running (a tick may run inside a box
    // that an outer tick opened).
    std::vector<int> m_tickWrites;

    // Plays one event; false when the window was closed.
    bool event(bool insideBox)
    {
        const auto letter = m_script.byte();
        if (!letter)
            return true;
        const bool user = !insideBox; // a modal box takes the user's clicks
        switch (*letter) {
        case 'P':
            if (const auto b = m_script.byte(); b && user)
                m_panel.userSelectPort(*b % 4);
            break;
        case 'C':
            if (user && m_panel.lmdButton(1).enabled)
                m_link.LMDButton1Click();
            break;
        case 'R':
            if (user && m_panel.lmdButton(3).enabled)
                m_link.LMDButton3Click();
            break;
        case 'S':
            if (const auto b = m_script.byte(); b && user && m_panel.lmdButton(4).enabled)
                m_link.LMDButton4Click(kVoltages[*b % kVoltages.size()]);
            break;
        case 'F':
            if (const auto b = m_script.byte(); b && user && m_panel.lmdButton(5).enabled)
                m_link.LMDButton5Click(kVoltages[*b % kVoltages.size()]);
            break;
        case 'K': {
            const auto b = m_script.byte();
            const auto c = m_script.byte();
            if (b && c && user) {
                const int box = 1 + *b % 14;
                const auto entries = m_panel.comboBox(box).entries.size();
                if (entries > 0)
                    m_panel.userPickEntry(box, static_cast<int>(*c % entries));
            }
            break;
        }
        case 'Y': {
            const auto b = m_script.byte();
            const auto c = m_script.byte();
            const auto text = m_script.chunk();
            if (b && c && text && user)
                m_panel.userTypeText(1 + *b % 14, *text,
                                     (*c & 1) ? ChoiceList::Open : ChoiceList::Closed);
            break;
        }
        case 'M': {
            const auto b = m_script.byte();
            const auto text = m_script.chunk();
            if (b && text && user)
                m_panel.userEditText(1 + *b % 4, *text);
            break;
        }
        case 'U':
            if (const auto b = m_script.byte(); b && user)
                m_panel.userClickSpinner(3 + *b % 2, (*b & 2) != 0);
            break;
        case 'Q':
            if (user) {
                closeWindow();
                return false;
            }
            break;
        case 'T':
            tick();
            break;
        case 'N':
            notice();
            break;
        case 'A':
            m_port.arriveAnswered(m_port.answered.size());
            notice();
            break;
        case 'a':
            if (const auto b = m_script.byte())
                m_port.arriveAnswered(*b);
            break;
        case 'D':
            if (const auto bytes = m_script.chunk()) {
                m_port.arrive(*bytes);
                notice();
            }
            break;
        case 'd':
            if (const auto bytes = m_script.chunk())
                m_port.arrive(*bytes);
            break;
        case 'L':
            if (m_port.isOpen) {
                m_port.close();
                m_link.ComPort1Lost("/dev/pts/0: the device went away");
            }
            break;
        case 'O':
            if (const auto b = m_script.byte()) {
                const int kind = *b % 14 - 1;
                if (kind < 0)
                    m_port.openFailure.reset();
                else
                    m_port.openFailure =
                        PortOpenError{static_cast<PortErrorKind>(
                                          kind % (static_cast<int>(PortErrorKind::Unknown) + 1)),
                                      "refused by the script"};
            }
            break;
        case 'W':
            if (const auto b = m_script.byte())
                m_port.refuseWrites = (*b & 1) != 0;
            break;
        case 'V':
            if (const auto b = m_script.byte()) {
                auto &faults = m_port.ups.faults;
                faults.silent = (*b & 0x01) != 0;
                faults.wrongModel = (*b & 0x02) != 0;
                faults.answerNK = (*b & 0x04) != 0;
                faults.noise = (*b & 0x08) != 0;
                faults.ignoreSets = (*b & 0x10) != 0;
                faults.storeOffBy = (*b & 0x20) != 0 ? 1 : 0;
            }
            break;
        default:
            break; // not an event; X and Z outside a box are nothing either
        }
        if (tracing())
            trace(static_cast<char>(*letter));
        checkState();
        return true;
    }

    // The Qt timer ticks only while it runs.
    void tick()
    {
        if (!m_timer.isActive())
            return;
        m_tickWrites.push_back(0);
        m_link.Timer1Timer();
        m_tickWrites.pop_back();
    }

    // The port adapter's delivery: only for an open port with bytes waiting.
    void notice()
    {
        if (const std::uint16_t count = m_port.waiting())
            m_link.ComPort1TriggerAvail(count);
    }

    void closeWindow()
    {
        m_link.shutdown();
        if (m_timer.isActive())
            violated("the timer runs on after the window closed");
        if (m_port.isOpen)
            violated("the port stays open after the window closed");
    }

    void trace(char letter) const
    {
        std::fprintf(stderr, "%*s%c  step %d idle %d line %zu %s%s%s| %s\n", 2 * m_openBoxes, "",
                     letter, m_link.step(), m_link.idleTicks(), m_link.lineLength(),
                     m_link.readMode() ? "read " : "save ", m_timer.isActive() ? "timer " : "",
                     m_link.connected() ? "connected " : "", m_panel.StatusText.c_str());
    }

    void checkWrite(std::string_view bytes)
    {
        if (tracing())
            std::fprintf(stderr, "%*s> %s\n", 2 * m_openBoxes, "", printable(bytes).c_str());
        if (!m_port.isOpen)
            violated("write on a closed port", bytes);
        if (m_tickWrites.empty())
            violated("write outside a tick", bytes);
        if (++m_tickWrites.back() > 1)
            violated("more than one command in one tick", bytes);
        if (!isCommandLine(bytes))
            violated("not a command line of the protocol", bytes);
        checkBounds();
    }

    void checkBounds() const
    {
        if (m_link.step() > UpsLink::kLastStep + 1)
            violated("Step out of bounds", std::to_string(m_link.step()));
        if (m_link.idleTicks() > 3)
            violated("IdleTicks out of bounds", std::to_string(m_link.idleTicks()));
        if (m_link.lineLength() > ReplyLineAssembler::kCapacity)
            violated("reply line longer than its buffer", std::to_string(m_link.lineLength()));
    }

    void checkState() const
    {
        checkBounds();
        if (!m_timer.isActive())
            return;
        if (!m_link.connected())
            violated("the timer runs while not connected");
        if (!m_port.isOpen)
            violated("the timer runs while the port is closed");
        bool anyEnabled = m_panel.RadioGroup1.enabled;
        for (int n = 1; n <= 7; ++n)
            anyEnabled = anyEnabled || m_panel.lmdButton(n).enabled;
        if (anyEnabled)
            violated("the timer runs while a command button is enabled");
    }
};

void ScriptBoxes::showError(const std::string &message, const std::string &)
{
    m_player.runBox("error", message);
}
void ScriptBoxes::showMessage(const std::string &message)
{
    m_player.runBox("message", message);
}
void ScriptBoxes::showDefaultError(const std::string &message)
{
    m_player.runBox("default error", message);
}
bool ScriptBoxes::confirm(const std::string &message)
{
    return m_player.runBox("question", message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Player(data, size).play();
    return 0;
}
