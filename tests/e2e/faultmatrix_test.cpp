// SPDX-License-Identifier: GPL-3.0-or-later
// The fault matrix: the real link host (UpsLink with TerminalPortAdapter and
// QTimerAdapter) against pellix-ups-sim making one fault at a time on a
// pseudo-terminal, or against a path that is no serial line at all. Every
// row checks the same things: the program neither crashes nor hangs (every
// wait is bounded), shows a bounded number of boxes (no error loop), keeps
// its memory and its port's queue bounded, and the UPS receives exactly the
// commands the panel justified, or none, as the simulator logged them.
//
// Rows that other tests already hold (a silent unit, hang-ups mid-read and
// mid-save, replies 250 ms late, another reader on the device, a unit that
// ignores set commands, a flood while the model message is open) are not
// repeated here; docs/reliability.md names them.
//
// Each row prints what it cost this process ("[ measure  ]"): CPU time,
// resident memory before and after, the most the port held unread.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "core/link/upslink.h"
#include "hostrig.h"
#include "simprocess.h"
#include "slaveend.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProgram;
using sim::testing::SlaveEnd;
using testing::runFor;
using testing::runUntil;
using Lines = std::vector<std::string>;

constexpr std::string_view kReadDone = " Reading data from UPS completed";
constexpr std::string_view kOutOfStep = " - not trusted: the UPS answered out of step";
const Lines kFullRead = {"V?", "R5", "R4", "TD", "F%", "R31", "R28", "R34", "R42"};
const Lines kReadQueries = kFullRead;
// The nominal voltage chosen at start-up, as the window hands it to a save.
constexpr std::uint8_t kNominal = 230;

// What this process has cost so far.
struct Cost
{
    long long cpuMs = 0;
    long long residentKb = 0;

    static Cost now()
    {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        Cost c;
        c.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
        std::ifstream statm("/proc/self/statm");
        long long size = 0;
        long long pages = 0;
        statm >> size >> pages;
        c.residentKb = pages * ::sysconf(_SC_PAGESIZE) / 1024;
        return c;
    }
};

// The window's link host without the window, with what a row looks at
// counted as it happens.
struct Rig : testing::HostRig
{
    explicit Rig(const std::string &device) : HostRig(device)
    {
        QObject::connect(&port, &TerminalPortAdapter::lost, &port,
                         [this](const QString &) { ++lostSignals; });
        QObject::connect(&host, &LinkHost::changed, &host,
                         [this] { mostWaiting = std::max(mostWaiting, port.bytesWaiting()); });
    }


    int lostSignals = 0;
    qint64 mostWaiting = 0;
};

// One row's run: the simulator (when the row has one), the rig on its
// pseudo-terminal, and the commands the simulator logged.
struct FaultRun
{
    explicit FaultRun(const QStringList &simArgs) : sim(simArgs), path(sim.devicePath()), rig(path)
    {
    }

    // The command lines the UPS received, without CR LF.
    Lines sent()
    {
        // The simulator logs a command before it answers it: whatever the
        // link has had an answer to is in the pipe already. Take it in.
        while (sim.process().waitForReadyRead(0)) {
        }
        return sim.commandLines();
    }
    Lines sentSince(std::size_t from)
    {
        const Lines all = sent();
        return from < all.size() ? Lines(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                                 : Lines{};
    }
    bool onlyQueries()
    {
        for (const auto &c : sent())
            if (std::find(kReadQueries.begin(), kReadQueries.end(), c) == kReadQueries.end())
                return false;
        return true;
    }
    // Connect, and the loop until the read has stopped the timer.
    void connectAndRead()
    {
        rig.link.LMDButton1Click();
        ASSERT_TRUE(rig.waitForStop()) << "the read never ended";
    }
    // Save Config; returns the commands it made the UPS receive within the
    // time a save takes, and the boxes it added.
    Lines trySave(std::uint8_t nominalVoltage = kNominal)
    {
        const std::size_t before = sent().size();
        rig.link.LMDButton4Click(nominalVoltage);
        rig.waitForStop(8s);
        runFor(300ms); // anything still on its way
        return sentSince(before);
    }
    std::size_t boxes() const { return rig.boxes.shown.size(); }
    bool boxSays(std::string_view text) const
    {
        for (const auto &b : rig.boxes.shown)
            if (b.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    SimProgram sim;
    std::string path;
    Rig rig;
};

struct FaultRow
{
    const char *name;
    QStringList simArgs;
    std::function<void(FaultRun &)> act; // what the user does, and what must follow
    std::size_t maxBoxes;                // more would be an error loop
    long long maxGrowthKb = 20 * 1024;
};

void PrintTo(const FaultRow &row, std::ostream *os)
{
    *os << row.name;
}

class FaultMatrix : public ::testing::TestWithParam<FaultRow>
{
};

TEST_P(FaultMatrix, NoCrashNoHangNoLoopBoundedMemoryOnlyJustifiedCommands)
{
    const FaultRow &row = GetParam();
    FaultRun run(row.simArgs);
    ASSERT_EQ(run.path.rfind("/dev/pts/", 0), 0u) << "not a pseudo-terminal: " << run.path;
    const Cost before = Cost::now();
    QElapsedTimer clock;
    clock.start();

    row.act(run);

    // Whatever was still coming has come; an error loop would show now.
    runFor(300ms);
    const Cost after = Cost::now();
    EXPECT_LE(run.boxes(), row.maxBoxes) << "boxes: " << run.boxes();
    EXPECT_FALSE(run.rig.timer.isActive()) << "still running";
    EXPECT_LE(run.rig.mostWaiting, TerminalPortAdapter::kReceiveLimit);
    EXPECT_LT(after.residentKb - before.residentKb, row.maxGrowthKb);
    std::cout << "[ measure  ] " << row.name << ": " << clock.elapsed() << " ms, cpu "
              << after.cpuMs - before.cpuMs << " ms, resident " << before.residentKb / 1024
              << " -> " << after.residentKb / 1024 << " MB, port held at most "
              << run.rig.mostWaiting << " bytes, " << run.sent().size() << " commands, "
              << run.boxes() << " boxes\n";
    std::cout << "[ sees     ] status \"" << run.rig.panel.StatusText << "\"";
    for (const auto &box : run.rig.boxes.shown)
        std::cout << "; " << box.kind << " box \"" << box.text.substr(0, box.text.find('\n'))
                  << "\"";
    std::cout << "\n";
    ::testing::Test::RecordProperty("cpu_ms", static_cast<int>(after.cpuMs - before.cpuMs));
    ::testing::Test::RecordProperty("growth_kb",
                                    static_cast<int>(after.residentKb - before.residentKb));
}

// A clean full read: nine queries, each once, and the canned values.
void expectCleanRead(FaultRun &run)
{
    EXPECT_EQ(run.rig.panel.StatusText, kReadDone);
    EXPECT_EQ(run.sent(), kFullRead) << run.sim.collect().toStdString();
    EXPECT_EQ(run.rig.panel.maskEdit(1).text, "288");
    EXPECT_EQ(run.rig.panel.maskEdit(2).text, "173");
    EXPECT_EQ(run.rig.panel.comboBox(1).text, "3");
    EXPECT_EQ(run.rig.panel.maskEdit(4).text, "90");
    EXPECT_EQ(run.boxes(), 0u);
}

// An untrusted read: one box says so, and Save Config then sends nothing.
void expectOutOfStepAndNoSave(FaultRun &run)
{
    EXPECT_EQ(run.rig.panel.StatusText, std::string(kReadDone) + std::string(kOutOfStep));
    EXPECT_TRUE(run.onlyQueries());
    ASSERT_EQ(run.boxes(), 1u);
    EXPECT_TRUE(run.boxSays("out of step"));
    runFor(500ms); // late answers still on their way
    EXPECT_EQ(run.trySave(), Lines{});
    EXPECT_EQ(run.boxes(), 2u);
    EXPECT_TRUE(run.boxSays("Nothing was saved"));
}

// Closes the window (as its close handler does) once the UPS has received
// `commands` command lines of `expected`; nothing may leave after. What
// went out is exactly the start of `expected`: one command per tick the
// link handled before the close, the last of them possibly still in the
// port's queue when it closed.
void closeAfter(FaultRun &run, const Lines &expected, std::size_t commands)
{
    const std::size_t before = run.sent().size();
    std::size_t ticks = 0;
    QObject::connect(&run.rig.timer, &QTimerAdapter::tick, &run.rig.timer, [&] { ++ticks; });
    ASSERT_TRUE(runUntil([&] { return run.sent().size() >= before + commands; }, 6s));
    run.rig.link.shutdown();
    const std::size_t ticksAtClose = ticks;
    runFor(600ms); // three ticks' time
    EXPECT_EQ(ticks, ticksAtClose) << "ticked after the window closed";
    EXPECT_FALSE(run.rig.port.isOpen());
    EXPECT_FALSE(run.rig.timer.isActive());
    const Lines sent = run.sentSince(before);
    ASSERT_GE(sent.size(), commands);
    EXPECT_GE(sent.size() + 1, ticksAtClose);
    EXPECT_LE(sent.size(), ticksAtClose) << "sent after the window closed";
    ASSERT_LE(sent.size(), expected.size());
    EXPECT_EQ(sent,
              Lines(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(sent.size())));
}

const FaultRow kRows[] = {
    {"OneByteEvery3ms",
     {"--chunk", "1", "--chunk-gap", "3"},
     [](FaultRun &run) {
         run.connectAndRead();
         expectCleanRead(run);
     },
     0},
    {"OneByteEvery10ms",
     // The identification (24 bytes) takes longer than one tick to arrive.
     {"--chunk", "1", "--chunk-gap", "10"},
     [](FaultRun &run) {
         run.connectAndRead();
         expectCleanRead(run);
     },
     0},
    {"ControlNulAnd8BitAroundReplies",
     {"--garble"},
     [](FaultRun &run) {
         run.connectAndRead();
         // Control characters and NUL vanish; the 8-bit bytes stay in the
         // line. The hex registers read their first four characters and
         // come out right; the shutdown delay is shown as received.
         EXPECT_EQ(run.rig.panel.StatusText, kReadDone);
         EXPECT_EQ(run.sent(), kFullRead);
         EXPECT_EQ(run.rig.panel.maskEdit(1).text, "288");
         EXPECT_EQ(run.rig.panel.maskEdit(3).text, "120\x80\xFF");
         EXPECT_EQ(run.boxes(), 0u);
         // That is not a number: Save Config refuses and sends nothing.
         EXPECT_EQ(run.trySave(), Lines{});
         ASSERT_EQ(run.boxes(), 1u);
         EXPECT_TRUE(run.boxSays("is not a whole number. Nothing was saved."));
     },
     1},
    {"OneMegabyteLineWithoutLineEnd",
     {"--long-line", "1048576"},
     [](FaultRun &run) {
         run.connectAndRead();
         // The babble keeps the read alive while it lasts, and what is
         // kept of it is bounded by the line buffer.
         EXPECT_TRUE(run.onlyQueries());
         EXPECT_LE(run.sent().size(), 27u);
         EXPECT_LE(run.rig.link.registers().ModelReply.size(), ReplyLineAssembler::kCapacity);
     },
     1},
    {"FloodWhileIdle",
     {"--flood"},
     [](FaultRun &run) {
         run.connectAndRead();
         // Lines come faster than queries: the read ends at once, untrusted.
         EXPECT_TRUE(run.onlyQueries());
         EXPECT_LE(run.sent().size(), 2u);
         // Then the flood goes on with nothing running: no box, no command.
         const std::size_t boxes = run.boxes();
         const std::size_t sent = run.sent().size();
         runFor(1500ms);
         EXPECT_TRUE(run.sim.collect().contains(QStringLiteral("flooding")));
         EXPECT_EQ(run.boxes(), boxes);
         EXPECT_EQ(run.sent().size(), sent);
         EXPECT_TRUE(run.rig.port.isOpen());
     },
     1},
    {"FloodWhileTheModelMessageIsOpen",
     {"--flood", "--wrong-model"},
     [](FaultRun &run) {
         bool closed = false;
         run.rig.boxes.whileOpen = [&] {
             runFor(1500ms);
             closed = true;
         };
         run.rig.link.LMDButton1Click();
         ASSERT_TRUE(runUntil([&] { return closed; }, 6s));
         EXPECT_TRUE(run.sim.collect().contains(QStringLiteral("flooding")));
         EXPECT_EQ(run.sent(), Lines{"V?"}) << "queries sent behind the message";
         runFor(500ms);
     },
     1},
    {"Replies150msLate",
     {"--delay", "150"},
     [](FaultRun &run) {
         run.connectAndRead();
         // Each answer is due 50 ms before the next tick. A machine too
         // busy to take it in by then sends a query again, and the read
         // must then say it is out of step; otherwise it is clean.
         // A query sent again can still leave nine commands in all ("V?"
         // twice and one register never asked), so the wire decides by
         // what went out, not by how much.
         if (run.sent() == kFullRead)
             expectCleanRead(run);
         else
             expectOutOfStepAndNoSave(run);
     },
     2},
    {"Replies450msLate",
     {"--delay", "450"},
     [](FaultRun &run) {
         // Three ticks without a byte: the read gives up before the first
         // answer comes.
         run.connectAndRead();
         EXPECT_EQ(run.rig.panel.StatusText, "Communication error !");
         // The third query leaves with the tick that gives up.
         ASSERT_TRUE(runUntil([&] { return run.sent().size() >= 3; }, 2s));
         EXPECT_EQ(run.sent(), (Lines{"V?", "V?", "V?"}));
         EXPECT_EQ(run.boxes(), 0u);
         // The three answers still come, and are taken for V?, R5 and R4;
         // Save Config refuses, since the read failed.
         ASSERT_TRUE(runUntil([&] { return run.rig.link.step() == 3; }, 3s));
         EXPECT_EQ(run.trySave(), Lines{});
         EXPECT_EQ(run.boxes(), 1u);
         // Connect reads on from TD, and times out the same way; the read
         // stays marked out of step whatever completes it.
         run.connectAndRead();
         ASSERT_TRUE(runUntil([&] { return run.rig.link.step() == 6; }, 3s));
         EXPECT_EQ(run.sentSince(3), (Lines{"TD", "TD", "TD"}));
         EXPECT_TRUE(run.rig.link.lastReadOutOfStep());
     },
     1},
    {"DuplicatedRepliesInOneBatch",
     {"--duplicate", "0"},
     [](FaultRun &run) {
         run.connectAndRead();
         // A line ends only where a batch does: the two copies are one line
         // holding two answers, taken for no register, and the read is out
         // of step (as it is when the copies come as two lines).
         expectOutOfStepAndNoSave(run);
     },
     2},
    {"DuplicatedReplies40msApart",
     {"--duplicate", "40"},
     [](FaultRun &run) {
         run.connectAndRead();
         expectOutOfStepAndNoSave(run);
     },
     2},
    {"NKToEverything",
     {"--nk"},
     [](FaultRun &run) {
         run.connectAndRead();
         EXPECT_EQ(run.sent(), Lines{"V?"});
         ASSERT_EQ(run.boxes(), 1u);
         EXPECT_EQ(run.rig.boxes.shown[0].kind, "message");
         EXPECT_TRUE(run.boxSays("This program can use only with"));
     },
     1},
    {"AnswersForTheWrongRegister",
     {"--wrong-register"},
     [](FaultRun &run) {
         run.connectAndRead();
         // Nothing in a well-formed answer tells the register apart: the
         // values are shown as read. The tolerance, answered with R28's
         // "1A00", shows "0", none of its choices: Save Config refuses
         // before its range question would ask about the limits.
         EXPECT_EQ(run.sent(), kFullRead);
         EXPECT_EQ(run.rig.panel.maskEdit(1).text, "460") << "R5 answered with TD's 120";
         EXPECT_EQ(run.trySave(kNominal), Lines{}) << "saved what the window cannot show";
         ASSERT_EQ(run.boxes(), 1u);
         EXPECT_EQ(run.rig.boxes.shown[0].kind, "error");
         EXPECT_TRUE(run.boxSays("Frequency Tolaerance setting: \"0\" is not one of its choices"));
     },
     1},
    {"HangUpWhileIdle",
     {"--hangup-idle", "400"},
     [](FaultRun &run) {
         // Holds the pseudo-terminal's number, so no stranger's terminal
         // gets it after the hang-up.
         const SlaveEnd numberHeld(run.path);
         run.connectAndRead();
         EXPECT_EQ(run.rig.panel.StatusText, kReadDone);
         ASSERT_TRUE(runUntil([&] { return run.rig.lostSignals > 0; }, 3s));
         runFor(600ms);
         EXPECT_EQ(run.rig.lostSignals, 1);
         EXPECT_FALSE(run.rig.port.isOpen());
         EXPECT_FALSE(run.rig.link.connected());
         EXPECT_EQ(run.sent(), kFullRead) << "nothing after the read";
         ASSERT_EQ(run.boxes(), 1u);
         EXPECT_EQ(run.rig.boxes.shown[0].text, "The connection to the UPS was lost");
     },
     1},
    {"WindowClosedMidRead",
     {},
     [](FaultRun &run) {
         run.rig.link.LMDButton1Click();
         closeAfter(run, kFullRead, 3);
     },
     0},
    {"WindowClosedMidSave",
     {},
     [](FaultRun &run) {
         run.connectAndRead();
         run.rig.panel.userEditText(1, "270");
         run.rig.link.LMDButton4Click();
         closeAfter(run,
                    {"Xw", "R5=0A8C", "R4=06C2", "TD=120", "F%=6", "R31=2409", "R28=1A00",
                     "R34=8D41", "R42=F05A"},
                    3);
     },
     0},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Paths that are no serial line ----------------------------------------

struct OpenRow
{
    const char *name;
    std::function<std::string()> path; // made for the row, kept for its life
    const char *said;                  // in the box's details
};

void PrintTo(const OpenRow &row, std::ostream *os)
{
    *os << row.name;
}

class RefusedPort : public ::testing::TestWithParam<OpenRow>
{
};

TEST_P(RefusedPort, ConnectShowsOneBoxSendsNothingStartsNothing)
{
    const std::string path = GetParam().path();
    ASSERT_FALSE(path.empty());
    Rig rig(path);
    const Cost before = Cost::now();

    rig.link.LMDButton1Click();
    runFor(450ms); // two ticks' time, had anything started

    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].text, "Cannot initialize COM port");
    EXPECT_NE(rig.boxes.shown[0].details.find(GetParam().said), std::string::npos)
        << rig.boxes.shown[0].details;
    EXPECT_FALSE(rig.link.connected());
    EXPECT_FALSE(rig.timer.isActive());
    EXPECT_FALSE(rig.port.isOpen());
    EXPECT_TRUE(rig.commandsEnabled());
    // Read Config and Save Config refuse: nothing can be written there.
    rig.link.LMDButton3Click();
    rig.link.LMDButton4Click();
    EXPECT_EQ(rig.panel.StatusText, " Connect COM port first !");
    EXPECT_EQ(rig.boxes.shown.size(), 3u);
    const Cost after = Cost::now();
    std::cout << "[ measure  ] " << GetParam().name << ": cpu " << after.cpuMs - before.cpuMs
              << " ms, resident " << before.residentKb / 1024 << " -> " << after.residentKb / 1024
              << " MB\n";
    std::string details = rig.boxes.shown[0].details;
    std::replace(details.begin(), details.end(), '\n', ' ');
    std::cout << "[ sees     ] error box \"" << rig.boxes.shown[0].text << "\": " << details
              << "\n";
}

// Kept alive for the test program's life, so the paths stay valid.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

std::string regularFile()
{
    const QString path = scratch().filePath(QStringLiteral("not-a-port"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("R5\r\n");
    return path.toStdString();
}

// A pseudo-terminal another serial program holds: open in exclusive mode
// (which binds all but the superuser) and locked with a lock file named
// after the device in the first lock directory this user may write, where
// serial programs look for one.
std::string lockedTerminal()
{
    static int master = -1;
    static std::unique_ptr<QLockFile> lock;
    if (master < 0) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return {};
        const QString path = QString::fromLocal8Bit(::ptsname(master));
        const int holder = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (holder < 0 || ::ioctl(holder, TIOCEXCL) != 0)
            return {};
        const QString name =
            QStringLiteral("LCK..") + path.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
        for (const QString dir : {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                                  QStringLiteral("/var/spool/locks"),
                                  QStringLiteral("/var/spool/uucp"), QDir::tempPath()}) {
            if (!QFileInfo(dir).isDir() || !QFileInfo(dir).isWritable())
                continue;
            lock = std::make_unique<QLockFile>(dir + QLatin1Char('/') + name);
            lock->setStaleLockTime(0);
            if (!lock->tryLock(0))
                return {};
            break;
        }
    }
    return ::ptsname(master);
}

const OpenRow kOpenRows[] = {
    {"MissingPath", [] { return std::string("/dev/pellix-no-such-port"); }, "no such device"},
    {"DevNull", [] { return std::string("/dev/null"); }, "/dev/null"},
    {"RegularFile", regularFile, "not-a-port"},
    {"Directory", [] { return scratch().path().toStdString(); }, ""},
    {"LockedDevice", lockedTerminal, "in use by another program"},
};

INSTANTIATE_TEST_SUITE_P(Paths, RefusedPort, ::testing::ValuesIn(kOpenRows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix
