// SPDX-License-Identifier: GPL-3.0-or-later
// The real link host (UpsLink with TerminalPortAdapter and QTimerAdapter) against
// pellix-ups-sim on a pseudo-terminal, in real time: what a user sees from
// Connect to the end of a read or a save. COM 1 is always mapped to the
// simulator's pseudo-terminal before anything is opened.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "core/link/upslink.h"
#include "fakes.h"
#include "fakesystem.h"
#include "hostrig.h"
#include "qt/serial/linkhost.h"
#include "simprocess.h"
#include "slaveend.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProgram;
using sim::testing::SlaveEnd;
using testing::comOneIs;
using testing::RecordingBoxes;
using testing::runFor;
using testing::runUntil;
using testing::simulatorHeldUp;

constexpr std::string_view kReadDone = " Reading data from UPS completed";

// The window's link host without the window: the same wiring of the
// adapters' signals to the link, boxes recorded instead of shown.
struct Rig : testing::HostRig
{
    explicit Rig(const std::string &device) : HostRig(device)
    {
        QObject::connect(&port, &TerminalPortAdapter::lost, &port, [this](const QString &) {
            ++lostSignals;
            periodAtLost = timer.periodStarted();
        });
        QObject::connect(&host, &LinkHost::changed, &host, [this] {
            ++changes;
            statusAtChange = panel.StatusText;
        });
    }

    // Connect, then the loop until the sequence has stopped the timer.
    qint64 connectAndRun(std::chrono::milliseconds limit = 6s)
    {
        QElapsedTimer clock;
        clock.start();
        link.LMDButton1Click();
        runUntil([this] { return !timer.isActive(); }, limit);
        return clock.elapsed();
    }

    int lostSignals = 0;
    int changes = 0;            // changed() signals of the host
    std::string statusAtChange; // the status text when the last one came
    // When the timer period the port was lost in began.
    std::chrono::steady_clock::time_point periodAtLost;
};

using Lines = std::vector<std::string>;

Lines commandTexts(SimProgram &sim)
{
    Lines out;
    for (const auto &c : sim.commands())
        out.push_back(c.command.toStdString());
    return out;
}

// A command as the simulator logs it: CR and LF shown as \r and \n.
std::string escapedLineEnds(const std::string &bytes)
{
    std::string out;
    for (const char c : bytes)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

const Lines kFullRead = {"V?\\r\\n",  "R5\\r\\n",  "R4\\r\\n",  "TD\\r\\n", "F%\\r\\n",
                         "R31\\r\\n", "R28\\r\\n", "R34\\r\\n", "R42\\r\\n"};

struct ReadCase
{
    const char *name;
    QStringList simArgs;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class FirstConnect : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(FirstConnect, ReadsNineRegistersOnePerTickIntoThePanel)
{
    // A machine busy enough to hold the simulator up past a tick makes the
    // program ask again and distrust the read, rightly; the case is then run
    // again, up to three times, and what the program did is checked anyway.
    for (int attempt = 1;; ++attempt) {
        SimProgram sim(GetParam().simArgs);
        const std::string path = sim.devicePath();
        ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << "not a pseudo-terminal: " << path;
        Rig rig(path);

        const qint64 elapsed = rig.connectAndRun();
        const Lines received = commandTexts(sim);
        // What reached the simulator is what the port wrote, whatever came.
        Lines written;
        for (const auto &bytes : rig.port.written())
            written.push_back(escapedLineEnds(bytes));
        EXPECT_EQ(received, written) << sim.collect().toStdString();
        // One line per tick at most, and the periods they were written in a
        // full 200 ms apart on the program's own clock: the timer is
        // precise, and a busy machine only stretches them.
        for (std::size_t i = 1; i < rig.periodAtWrite.size(); ++i) {
            EXPECT_GT(rig.ticksAtWrite[i], rig.ticksAtWrite[i - 1]) << "two lines in one tick";
            const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(
                rig.periodAtWrite[i] - rig.periodAtWrite[i - 1]);
            EXPECT_GE(gap, 200ms) << gap.count() << " us between " << i - 1 << " and " << i;
        }
        EXPECT_GE(elapsed, 1600);

        if (simulatorHeldUp(rig.writtenAtMs, sim.lineEnds()) && attempt < 3) {
            std::cout << "[ held up  ] the simulator answered after a tick; trying again\n";
            continue;
        }
        if (simulatorHeldUp(rig.writtenAtMs, sim.lineEnds())) {
            // Still held up: whatever the program says, it must not be a
            // trusted read of wrong values.
            if (rig.panel.StatusText == kReadDone) {
                EXPECT_EQ(rig.panel.maskEdit(1).text, "288");
            }
            return;
        }

        EXPECT_EQ(rig.panel.StatusText, kReadDone);
        EXPECT_TRUE(rig.boxes.shown.empty()) << rig.boxes.shown.front().text;
        EXPECT_EQ(rig.panel.maskEdit(1).text, "288");
        EXPECT_EQ(rig.panel.maskEdit(2).text, "173");
        EXPECT_EQ(rig.panel.maskEdit(3).text, "120");
        EXPECT_EQ(rig.panel.comboBox(1).text, "3");
        EXPECT_EQ(rig.panel.maskEdit(4).text, "90");
        EXPECT_TRUE(rig.commandsEnabled());
        EXPECT_TRUE(rig.link.connected());
        EXPECT_EQ(rig.link.step(), 1);
        EXPECT_TRUE(rig.port.isOpen()) << "a completed read leaves the port open";
        // The host said so after each of the nine ticks and each reply, the
        // last time with the completed read in the panel.
        EXPECT_GE(rig.changes, 18);
        EXPECT_EQ(rig.statusAtChange, kReadDone);

        // Nine queries, each once, one per tick from the first tick on: the
        // last one on the ninth tick, and the read done before the tenth.
        EXPECT_EQ(received, kFullRead) << sim.collect().toStdString();
        EXPECT_EQ(rig.ticksAtWrite, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_LE(rig.ticks, 10);
        std::cout << "[ measure  ] " << GetParam().name << ": Connect to read completed in "
                  << elapsed << " ms\n";
        ::testing::Test::RecordProperty("read_ms", static_cast<int>(elapsed));
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, FirstConnect,
                         ::testing::Values(ReadCase{"Healthy", {}},
                                           ReadCase{"OneCharacterAtATime", {"--chunk", "1"}},
                                           ReadCase{"LineEndSplit", {"--chunk", "5"}},
                                           ReadCase{"Noise", {"--noise"}},
                                           ReadCase{"LateWithinThePeriod", {"--delay", "120"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SaveOverPty, TheUpsEndsUpHoldingWhatThePanelShowed)
{
    SimProgram sim({});
    Rig rig(sim.devicePath());
    rig.connectAndRun();
    ASSERT_EQ(rig.panel.StatusText, kReadDone);

    // The user's edits, one per register.
    auto &panel = rig.panel;
    panel.userEditText(1, "270");
    panel.userEditText(2, "180");
    panel.userEditText(3, "60");
    panel.userPickEntry(1, 4);  // tolerance "5"
    panel.userPickEntry(2, 1);  // 2 weeks auto test: Disable (R31 bit 13)
    panel.userPickEntry(7, 1);  // overload alarm: No (R28 bit 12)
    panel.userPickEntry(10, 0); // shutdown when overload on mains: Enable (R34 bit 9)
    panel.userEditText(4, "30");
    const PanelModel shown = panel;

    QElapsedTimer clock;
    clock.start();
    rig.link.LMDButton4Click();
    // The save's commands end on the ninth tick; the registers are then read
    // back and compared.
    ASSERT_TRUE(runUntil([&] { return !rig.timer.isActive(); }, 8s));
    std::cout << "[ measure  ] Save Config to \" Saving Complete (verified)\" in "
              << clock.elapsed() << " ms\n";
    EXPECT_EQ(panel.StatusText, " Saving Complete (verified)");
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_TRUE(rig.commandsEnabled());

    const Lines sent = commandTexts(sim);
    ASSERT_GE(sent.size(), 9u);
    ASSERT_GE(sent.size(), 18u);
    EXPECT_EQ(Lines(sent.begin() + 9, sent.begin() + 18),
              (Lines{"Xw\\r\\n", "R5=0A8C\\r\\n", "R4=0708\\r\\n", "TD=60\\r\\n", "F%=10\\r\\n",
                     "R31=0409\\r\\n", "R28=0A00\\r\\n", "R34=8F41\\r\\n", "R42=F01E\\r\\n"}));
    const auto regs = sim.registers();
    EXPECT_EQ(regs, (std::map<std::string, std::string>{{"V?", "PELLIX SIl 2000VA 230V"},
                                                        {"R5", "0A8C"},
                                                        {"R4", "0708"},
                                                        {"TD", "60"},
                                                        {"F%", "10"},
                                                        {"R31", "0409"},
                                                        {"R28", "0A00"},
                                                        {"R34", "8F41"},
                                                        {"R42", "F01E"}}));

    // Read back: the panel shows exactly what it showed before the save.
    rig.link.LMDButton3Click();
    ASSERT_TRUE(runUntil([&] { return !rig.timer.isActive(); }, 6s));
    ASSERT_EQ(panel.StatusText, kReadDone);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(panel.maskEdit(n).text, shown.maskEdit(n).text) << "MaskEdit" << n;
    for (int n = 1; n <= 14; ++n) {
        EXPECT_EQ(panel.comboBox(n).index, shown.comboBox(n).index) << "ComboBox" << n;
        EXPECT_EQ(panel.comboBox(n).text, shown.comboBox(n).text) << "ComboBox" << n;
    }
}

TEST(SilentUps, ReadEndsWithCommunicationErrorOnTheThirdTick)
{
    SimProgram sim({"--silent"});
    Rig rig(sim.devicePath());
    const qint64 elapsed = rig.connectAndRun();

    EXPECT_EQ(rig.panel.StatusText, "Communication error !");
    EXPECT_FALSE(rig.link.connected());
    EXPECT_TRUE(rig.commandsEnabled());
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_GT(elapsed, 500);
    EXPECT_EQ(rig.ticks, 3) << "gave up on the third tick, whatever the machine's pace";
    // The third query leaves with the tick that gives up (the port writes it
    // from the event loop), and nothing goes out after it.
    runFor(500ms);
    EXPECT_EQ(commandTexts(sim), (Lines{"V?\\r\\n", "V?\\r\\n", "V?\\r\\n"}));
}

struct HangUpCase
{
    const char *name;
    int hangupAfter; // command lines: nine for a full read, then the save's
    bool save;
};

void PrintTo(const HangUpCase &c, std::ostream *os)
{
    *os << c.name;
}

class HangUp : public ::testing::TestWithParam<HangUpCase>
{
};

TEST_P(HangUp, EndsTheSequenceOnceWithThePortClosed)
{
    // A machine busy enough to hold the simulator up past a tick lets the
    // program write again before the line goes; the case then runs again.
    for (int attempt = 1;; ++attempt) {
        SimProgram sim({"--hangup-after", QString::number(GetParam().hangupAfter)});
        // A pseudo-terminal's number is free again once its last slave
        // descriptor is closed, and any process on the machine that opens a
        // new one then gets it: the Connect below would open that stranger's
        // terminal under the old path. Holding one descriptor of our own
        // keeps the number taken until the test ends; the hang-up still
        // reaches every descriptor, and the path still vanishes with the
        // simulator's end.
        const SlaveEnd numberHeld(sim.devicePath());
        ASSERT_TRUE(numberHeld.isOpen());
        Rig rig(sim.devicePath());
        rig.connectAndRun();
        if (GetParam().save) {
            ASSERT_EQ(rig.panel.StatusText, kReadDone);
            rig.link.LMDButton4Click();
            runUntil([&] { return !rig.timer.isActive(); }, 6s);
        }
        ASSERT_FALSE(rig.timer.isActive());
        // Let a spinning error loop, or a second report, show itself.
        runFor(400ms);

        // The hang-up belongs to the period of the last command unless the
        // machine held the simulator, or the tick that wrote, up so long that
        // the next tick was due first.
        const int hungUpAt = sim.timeOf(QStringLiteral("hanging up"));
        ASSERT_GE(hungUpAt, 0) << sim.collect().toStdString();
        ASSERT_FALSE(rig.periodAtWrite.empty());
        const bool heldUp = simulatorHeldUp({rig.writtenAtMs.back()}, {hungUpAt}, 100) ||
                            rig.steadyAtWrite.back() - rig.periodAtWrite.back() > 50ms;
        if (heldUp && attempt < 3) {
            std::cout << "[ held up  ] the line went late in its period; trying again\n";
            continue;
        }

        EXPECT_FALSE(rig.port.isOpen());
        EXPECT_TRUE(rig.commandsEnabled());
        EXPECT_FALSE(rig.link.connected());
        EXPECT_EQ(rig.lostSignals, 1);
        ASSERT_EQ(rig.boxes.shown.size(), 1u);
        EXPECT_EQ(rig.boxes.shown[0].kind, "error");
        EXPECT_EQ(rig.boxes.shown[0].text, "The connection to the UPS was lost");
        EXPECT_NE(rig.boxes.shown[0].details.find(sim.devicePath()), std::string::npos)
            << rig.boxes.shown[0].details;
        // In the user's words, not the system call's ("Inappropriate ioctl").
        EXPECT_NE(rig.boxes.shown[0].details.find("the device went away"), std::string::npos)
            << rig.boxes.shown[0].details;
        EXPECT_EQ(static_cast<int>(sim.commands().size()), GetParam().hangupAfter);
        // Reported when the line went, in the tick of the last command and
        // not at the next tick's write: the port must not keep failing (and
        // spinning) until something is sent.
        EXPECT_EQ(static_cast<int>(rig.port.written().size()), GetParam().hangupAfter);
        if (!heldUp)
            EXPECT_TRUE(rig.periodAtLost == rig.periodAtWrite.back())
                << "lost reported in a later tick";
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, HangUp,
                         ::testing::Values(HangUpCase{"MidRead", 4, false},
                                           HangUpCase{"MidSave", 13, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The user-interface thread is late -----------------------------------
//
// A busy machine can hold the program back for a while. The UPS must still
// get a full period to answer each command, and a reply that is already
// there when a tick falls due belongs to the command before it.

TEST(LateThread, TheTickAfterALateOneComesAFullPeriodLater)
{
    QTimerAdapter timer;
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    std::vector<std::chrono::steady_clock::time_point> periods;
    QObject::connect(&timer, &QTimerAdapter::tick, &timer, [&] {
        ticks.push_back(clock.elapsed());
        periods.push_back(timer.periodStarted());
        if (ticks.size() == 2)
            timer.stop();
    });
    clock.start();
    timer.start();
    // The thread is busy from 100 ms to 350 ms: the first tick, due at
    // 200 ms, comes late.
    QTimer::singleShot(100ms, &timer, [] { std::this_thread::sleep_for(250ms); });
    ASSERT_TRUE(runUntil([&] { return ticks.size() == 2; }, 3s));
    EXPECT_GE(ticks[0], 340);
    // Measured between the periods' starts: the time a tick handler is
    // reached may itself be late, which would shorten the gap behind it.
    const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(periods[1] - periods[0]);
    EXPECT_GE(gap, 200ms) << "a second command only " << gap.count() << " us after the first";
    runFor(300ms);
    EXPECT_EQ(ticks.size(), 2u) << "ticked after stop()";
}

TEST(LateThread, AReplyWaitingWhenATickFallsDueIsTakenFirst)
{
    // Each reply comes 100 ms after its command.
    SimProgram sim({"--delay", "100"});
    Rig rig(sim.devicePath());
    rig.link.LMDButton1Click();
    ASSERT_TRUE(runUntil([&] { return sim.commands().size() == 1; }, 2s));
    // Held back past the reply and the next tick: when the thread runs
    // again the reply to "V?" has been waiting, and the tick is due.
    std::this_thread::sleep_for(350ms);
    ASSERT_TRUE(runUntil([&] { return !rig.timer.isActive(); }, 6s));

    EXPECT_EQ(rig.panel.StatusText, kReadDone);
    EXPECT_EQ(commandTexts(sim), kFullRead) << sim.collect().toStdString();
    EXPECT_EQ(rig.panel.maskEdit(1).text, "288");
    EXPECT_EQ(rig.panel.comboBox(1).text, "3");
}

// --- Data that arrives while a box opened by the data handler is open ------
//
// The model message is opened by the data handler itself. A modal box runs a
// nested event loop; the recording box below does the same for a while, so
// what the program does while a real box is open happens here too.

constexpr auto kBoxOpenFor = 1500ms;

TEST(ModalBox, LineArrivingWhileTheModelMessageIsOpenIsHandledInsideIt)
{
    // The identification fails the model test; "NK" follows 600 ms later,
    // unasked, while the message is open.
    SimProgram sim({"--wrong-model", "--stray-line", "600", "NK"});
    Rig rig(sim.devicePath());
    const std::string title = rig.panel.Title;
    bool closed = false;
    std::string identificationInside;
    std::string titleInside;
    rig.boxes.whileOpen = [&] {
        runFor(kBoxOpenFor);
        identificationInside = rig.link.registers().ModelReply;
        titleInside = rig.panel.Title;
        closed = true;
    };

    rig.link.LMDButton1Click();
    ASSERT_TRUE(runUntil([&] { return closed; }, 5s)) << sim.collect().toStdString();
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].kind, "message");
    // Handled inside the box, as its own line, at step 0 again.
    EXPECT_EQ(identificationInside, "NK");
    EXPECT_EQ(titleInside, title + "1");

    // Nothing of it is left to stick to the next reply: the next Connect
    // reads on from where the two lines left the sequence.
    runFor(300ms);
    EXPECT_EQ(rig.link.step(), 2);
    const auto before = sim.commands().size();
    rig.connectAndRun();
    // The unasked line took R5's turn: R5 was never read, so the read this
    // Connect completes is not trusted.
    EXPECT_EQ(rig.panel.StatusText,
              std::string(kReadDone) + " - not trusted: the UPS answered out of step");
    const Lines sent = commandTexts(sim);
    EXPECT_EQ(Lines(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
              (Lines{"R4\\r\\n", "TD\\r\\n", "F%\\r\\n", "R31\\r\\n", "R28\\r\\n", "R34\\r\\n",
                     "R42\\r\\n"}));
    EXPECT_EQ(rig.link.registers().LowerLimitReply, "06C2");
    EXPECT_EQ(rig.panel.Title, title + "1");
}

// Resident memory of this process, in bytes.
long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// A pseudo-terminal whose far end is this test: the device path for the
// link, and a thread that sends as fast as the line takes it (a USB adapter
// can ignore the line speed) until told to stop or until kFloodLimit bytes.
// With a model check, it first waits for the identification query and
// answers it with a wrong model.
class FloodingDevice
{
public:
    static constexpr long long kFloodLimit = 400LL << 20;
    enum Start
    {
        AtOnce,
        AfterWrongModel
    };

    explicit FloodingDevice(Start start) : m_start(start)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_path = ::ptsname(m_master);
        // Our own slave descriptor: raw mode, and the number stays ours.
        m_slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (m_slave < 0 || ::tcgetattr(m_slave, &t) != 0)
            return;
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        m_thread = std::thread([this] { run(); });
    }
    ~FloodingDevice()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }

    const std::string &path() const { return m_path; }
    void stop() { m_stop = true; }
    long long sent() const { return m_sent; }
    bool flooding() const { return m_flooding; }

private:
    bool waitFor(short events)
    {
        while (!m_stop) {
            pollfd p{m_master, events, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    bool writeAll(std::string_view bytes)
    {
        while (!bytes.empty() && !m_stop) {
            const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                m_sent += n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else if (!waitFor(POLLOUT)) {
                return false;
            }
        }
        return bytes.empty();
    }
    void run()
    {
        if (m_start == AfterWrongModel && !answerWithWrongModel())
            return;
        std::string block;
        while (block.size() < 64 * 1024)
            block += "PELLIX SIL 2000VA 230V\r\n0B40\r\n06C2\r\n120\r\n2409\r\n";
        m_flooding = true;
        while (!m_stop && m_sent < kFloodLimit && writeAll(block)) {
        }
        m_flooding = false;
    }
    bool answerWithWrongModel()
    {
        std::string heard;
        while (heard.find("V?\r\n") == std::string::npos) {
            if (!waitFor(POLLIN))
                return false;
            char buffer[64];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                heard.append(buffer, static_cast<std::size_t>(n));
        }
        if (!writeAll("PELLIX SIL 2000VA 230V\r\n"))
            return false;
        // Give the link the time to open its box before the flood: wrong
        // identifications and register-like replies, never "NK".
        std::this_thread::sleep_for(100ms);
        return true;
    }

    Start m_start;
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_flooding{false};
    std::atomic<long long> m_sent{0};
};

TEST(ModalBox, FloodWhileTheModelMessageIsOpenKeepsMemoryFlat)
{
    constexpr long long kAllowedGrowth = 50LL << 20;
    FloodingDevice device(FloodingDevice::AfterWrongModel);
    ASSERT_EQ(device.path().rfind("/dev/pts/", 0), 0u);
    Rig rig(device.path());
    const long long before = residentBytes();
    long long atClose = 0;
    bool closed = false;
    bool floodedWhileOpen = false;
    rig.boxes.whileOpen = [&] {
        runFor(3s);
        floodedWhileOpen = device.flooding();
        atClose = residentBytes();
        closed = true;
    };

    rig.link.LMDButton1Click();
    ASSERT_TRUE(runUntil([&] { return closed; }, 10s));
    // The box is closed; the device goes on sending for a while.
    runFor(1s);
    const long long after = residentBytes();
    device.stop();
    runFor(200ms);

    std::cout << "[ measure  ] flood of " << (device.sent() >> 20) << " MB: resident "
              << (before >> 20) << " MB before, " << (atClose >> 20) << " MB as the box closed, "
              << (after >> 20) << " MB a second later\n";
    EXPECT_TRUE(floodedWhileOpen) << "the device did not flood while the box was open";
    ASSERT_EQ(rig.boxes.shown.size(), 1u) << "a box inside the box";
    EXPECT_LT(atClose - before, kAllowedGrowth);
    EXPECT_LT(after - before, kAllowedGrowth);
    EXPECT_TRUE(rig.port.isOpen());
}

// The port holds no more than its receive queue; the rest waits in the
// system, and the sender is held back there.
TEST(ReceiveQueue, HoldsAtMostFourKilobytesWhileNobodyReads)
{
    FloodingDevice device(FloodingDevice::AtOnce);
    TerminalPortAdapter port(comOneIs(device.path()));
    port.setPortNumber(1);
    ASSERT_FALSE(port.open());
    // Nobody takes the data-available notices: nothing is read.
    qint64 most = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) {
        runFor(50ms);
        most = std::max(most, port.bytesWaiting());
    }
    device.stop();
    EXPECT_GT(most, 0) << "nothing arrived";
    EXPECT_LE(most, TerminalPortAdapter::kReceiveLimit);
    EXPECT_LT(device.sent(), 1LL << 20) << "the sender was not held back";
}

// --- A device that another program reads as well -------------------------

// Another program reading the same device without a lock takes bytes
// between the port's wake-up and its read, and the read finds nothing.
// The read notice came and the read says "try again" (or left that in
// errno): no lost device either way. The port stays open and later replies
// come through.
struct SharedCase
{
    const char *name;
    bool leaveTryAgain; // the other reader's last call ends in EAGAIN
};

void PrintTo(const SharedCase &c, std::ostream *os)
{
    *os << c.name;
}

class SharedDevice : public ::testing::TestWithParam<SharedCase>
{
};

TEST_P(SharedDevice, AReadThatFindsNothingIsNotALostDevice)
{
    // The glib event loop (Qt's default on Linux) wakes the watchers of one
    // wake-up in the order they were created; that is what puts the other
    // reader first. Qt's own loop orders them by a per-process hash.
    if (!QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"))
        GTEST_SKIP() << "needs the glib event loop to order the two readers";
    SimProgram sim({});
    const std::string path = sim.devicePath();
    // The other reader: opened and watched before the port, so in the same
    // wake-up it reads first. It takes one reply, then leaves the line.
    const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    std::string taken;
    QSocketNotifier watch(other, QSocketNotifier::Read);
    QObject::connect(&watch, &QSocketNotifier::activated, &watch, [&] {
        char buffer[256];
        const ssize_t n = ::read(other, buffer, sizeof buffer);
        if (n > 0)
            taken.append(buffer, static_cast<std::size_t>(n));
        if (taken.find('\n') != std::string::npos)
            watch.setEnabled(false);
        if (GetParam().leaveTryAgain)
            errno = EAGAIN;
    });
    Rig rig(path);

    rig.connectAndRun();
    ::close(other);

    ASSERT_EQ(taken, "PELLIX SIl 2000VA 230V\r\n") << "the other reader took nothing";
    EXPECT_EQ(rig.lostSignals, 0);
    EXPECT_TRUE(rig.port.isOpen());
    // The identification went out again on the next tick and the read went
    // on; a query sent twice may bring two answers, so the read says it is
    // out of step (and that is the only box).
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_NE(rig.boxes.shown[0].text.find("out of step"), std::string::npos);
    EXPECT_EQ(rig.panel.StatusText.rfind(kReadDone, 0), 0u) << rig.panel.StatusText;
    const Lines sent = commandTexts(sim);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "V?\\r\\n");
    EXPECT_EQ(sent[1], "V?\\r\\n");
}

INSTANTIATE_TEST_SUITE_P(Reads, SharedDevice,
                         ::testing::Values(SharedCase{"ReadError", false},
                                           SharedCase{"ResourceError", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DeviceGone, OnlyAHungUpOrInvalidDescriptorIsGone)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(slave, 0);

    EXPECT_FALSE(TerminalPortAdapter::deviceGone(slave)) << "nothing to read is not gone";
    ASSERT_EQ(::write(master, "x", 1), 1);
    EXPECT_FALSE(TerminalPortAdapter::deviceGone(slave)) << "something to read is not gone";
    ::close(master); // the far end hangs up
    EXPECT_TRUE(TerminalPortAdapter::deviceGone(slave));
    ::close(slave);
    EXPECT_TRUE(TerminalPortAdapter::deviceGone(slave)) << "a closed descriptor";
    EXPECT_TRUE(TerminalPortAdapter::deviceGone(-1));
}

// What Connect meets when the port will not open.
TEST(OpenFailures, AreMappedToTheirKindsWithTheSystemsWords)
{
    SimProgram sim({});
    const std::string path = sim.devicePath();

    TerminalPortAdapter first(comOneIs(path));
    first.setPortNumber(1);
    ASSERT_FALSE(first.open()) << "the pseudo-terminal must open";
    EXPECT_TRUE(first.isOpen());

    struct Case
    {
        const char *name;
        std::string device;
        PortErrorKind kind;
        const char *said;
    };
    const Case cases[] = {
        {"missing device", "/dev/pellix-no-such-port", PortErrorKind::EBadId,
         "/dev/pellix-no-such-port: no such device."},
        {"held by another port", path, PortErrorKind::EAlreadyOpen,
         " is in use by another program (PID "},
    };
    for (const Case &c : cases) {
        TerminalPortAdapter port(comOneIs(c.device));
        port.setPortNumber(1);
        const auto failure = port.open();
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->kind, c.kind) << c.name << ": " << PortErrorName(failure->kind);
        EXPECT_NE(failure->detail.find(c.said), std::string::npos)
            << c.name << ": " << failure->detail;
        EXPECT_FALSE(port.isOpen()) << c.name;
        EXPECT_TRUE(port.write("R5\r\n")) << c.name << ": a closed port must refuse writes";
    }

    // A port number with no device behind it: nothing was found for it, and
    // no /dev/ttyS path is guessed.
    TerminalPortAdapter port(comOneIs(path));
    port.setPortNumber(3);
    const auto failure = port.open();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, PortErrorKind::EBadId);
    EXPECT_EQ(failure->detail.substr(0, failure->detail.find('\n')),
              "No serial device is behind COM 3.");
}

// The window's Connect, like the command line, refuses the system console
// (here a fake one: sysfs names ttyFAKE0, and the fake /dev's ttyFAKE0
// leads to the simulator's pseudo-terminal) unless it is allowed.
TEST(OpenFailures, TheConsoleIsRefusedUnlessAllowed)
{
    SimProgram sim({});
    const std::string path = sim.devicePath();
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("sys/class/tty/console"));
    QDir(root.path()).mkpath(QStringLiteral("dev"));
    QDir(root.path()).mkpath(QStringLiteral("proc"));
    {
        QFile active(root.filePath(QStringLiteral("sys/class/tty/console/active")));
        ASSERT_TRUE(active.open(QIODevice::WriteOnly));
        active.write("tty0 ttyFAKE0\n");
    }
    ASSERT_TRUE(
        QFile::link(QString::fromStdString(path), root.filePath(QStringLiteral("dev/ttyFAKE0"))));
    const testing::FakeSystemFolders folders(root.path().toStdString());

    PortNames names = comOneIs(path);
    TerminalPortAdapter refused(names);
    refused.setPortNumber(1);
    const auto failure = refused.open();
    ASSERT_TRUE(failure) << "the console was opened";
    EXPECT_NE(failure->detail.find("this is the system console"), std::string::npos)
        << failure->detail;
    EXPECT_FALSE(refused.isOpen());

    names.setAllowConsole(true);
    TerminalPortAdapter allowed(names);
    allowed.setPortNumber(1);
    EXPECT_FALSE(allowed.open());
    EXPECT_TRUE(allowed.isOpen());
}

TEST(OpenFailures, ConnectShowsOneBoxAndStartsNothing)
{
    Rig rig("/dev/pellix-no-such-port");
    rig.link.LMDButton1Click();
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].text, "Cannot initialize COM port");
    EXPECT_NE(rig.boxes.shown[0].details.find("/dev/pellix-no-such-port"), std::string::npos);
    EXPECT_FALSE(rig.link.connected());
    EXPECT_FALSE(rig.timer.isActive());
    EXPECT_TRUE(rig.commandsEnabled());
}

} // namespace
} // namespace pellix
