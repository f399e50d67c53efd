// SPDX-License-Identifier: GPL-3.0-or-later
// pellix-ups-sim as a person or a test runs it: a real process on a real
// pseudo-terminal. Every wait is bounded.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "simprocess.h"
#include "slaveend.h"

namespace pellix::sim {
namespace {

using namespace std::chrono_literals;
using testing::SimProgram;
using testing::SlaveEnd;

// Starts the simulator as a child process for each case, opens the pseudo-terminal it names and
// talks to it as a UPS program would. Two views are compared: the bytes that arrive on the line,
// and the log the simulator prints on its standard output. The device path is the first output
// line, so it has to be read before the line can be opened. Log checks wait for the expected text
// first, because output() returns only what has already been collected.
TEST(SimProgram, LogsEveryCommandAndReplyExactlyWithTheTime)
{
    SimProgram sim({});
    const std::string path = sim.devicePath();
    ASSERT_FALSE(path.empty()) << sim.output().toStdString();
    SlaveEnd program(path);
    ASSERT_TRUE(program.isOpen());
    ASSERT_TRUE(program.write("V?\r\n"));
    EXPECT_EQ(program.readUntil("\n", 2s).bytes, "PELLIX SIl 2000VA 230V\r\n");
    // The answer can arrive on the line before its log entry has been read from the pipe. The text
    // ends in a real newline after the escaped CR LF, so the whole log line is present when the
    // patterns run.
    ASSERT_TRUE(sim.waitForOutput(QStringLiteral("230V\\r\\n\n")));
    // MultilineOption lets ^ and $ match at each line of the log instead of only at the ends of
    // the whole output.
    const QRegularExpression command(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d{3} > V\?\\r\\n$)"),
                                     QRegularExpression::MultilineOption);
    const QRegularExpression reply(
        QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d{3} < PELLIX SIl 2000VA 230V\\r\\n$)"),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(command.match(sim.output()).hasMatch()) << sim.output().toStdString();
    EXPECT_TRUE(reply.match(sim.output()).hasMatch()) << sim.output().toStdString();
}

struct ReplyCase
{
    const char *name;
    QStringList args;
    std::string command;
    std::string reply;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReplyCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimProgramReplies : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(SimProgramReplies, AnswerOnTheWire)
{
    // A fresh process for each case, so no register or fault setting carries over to the next.
    SimProgram sim(GetParam().args);
    SlaveEnd program(sim.devicePath());
    ASSERT_TRUE(program.isOpen());
    ASSERT_TRUE(program.write(GetParam().command));
    EXPECT_EQ(program.readUntil("\n", 2s).bytes, GetParam().reply);
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores. WrongModel differs from the healthy reply in one letter only, SIL for SIl. In
// ChunkedStillWhole the 24 bytes are cut into threes, and readUntil joins them again.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimProgramReplies,
    ::testing::Values(
        ReplyCase{"Healthy", {}, "R42\r\n", "F05A\r\n"},
        ReplyCase{"Noise", {"--noise"}, "R5\r\n", "!$0B40*@\r\n"},
        ReplyCase{"WrongModel", {"--wrong-model"}, "V?\r\n", "PELLIX SIL 2000VA 230V\r\n"},
        ReplyCase{"NK", {"--nk"}, "R31\r\n", "NK\r\n"},
        ReplyCase{"ChunkedStillWhole", {"--chunk", "3"}, "V?\r\n", "PELLIX SIl 2000VA 230V\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SimProgram, ChunkOneSendsOneCharacterAtATime)
{
    SimProgram sim({"--chunk", "1"});
    SlaveEnd program(sim.devicePath());
    ASSERT_TRUE(program.isOpen());
    ASSERT_TRUE(program.write("R28\r\n"));
    EXPECT_EQ(program.readUntil("\n", 2s).bytes, "1A00\r\n");
    // Six writes, one per character. (How many reads they take on this end
    // is up to the system and to when this test gets the processor.)
    ASSERT_TRUE(sim.waitForOutput(QStringLiteral("< \\n\n")));
    EXPECT_EQ(sim.output().count(QStringLiteral(" < ")), 6) << sim.output().toStdString();
}

TEST(SimProgram, ChunkOneStillSendsOnePieceAtATimeWhenTheSimulatorWakesLate)
{
    // The simulator is stopped while its reply is due and woken long after:
    // every piece is due at once, and still goes out as a write of its own.
    SimProgram sim({"--chunk", "1", "--delay", "1000"});
    SlaveEnd program(sim.devicePath());
    ASSERT_TRUE(program.isOpen());
    ASSERT_TRUE(program.write("R28\r\n"));
    // The stop must fall between the command being read and its reply falling due. The log entry
    // proves the first, and the --delay of 1000 ms leaves time for the second.
    ASSERT_TRUE(sim.waitForOutput(QStringLiteral("> R28\\r\\n\n")));
    sim.signal(SIGSTOP);
    // Any piece logged by now would have left on time, and the late wake-up would not be tested.
    ASSERT_EQ(sim.collect().count(QStringLiteral(" < ")), 0) << "stopped too late";
    // Longer than the 1000 ms delay, so the reply falls due while the process is stopped.
    std::this_thread::sleep_for(1500ms);
    sim.signal(SIGCONT);
    EXPECT_EQ(program.readUntil("\n", 2s).bytes, "1A00\r\n");
    ASSERT_TRUE(sim.waitForOutput(QStringLiteral("< \\n\n")));
    EXPECT_EQ(sim.output().count(QStringLiteral(" < ")), 6) << sim.output().toStdString();
}

TEST(SimProgram, DelayHoldsTheAnswerBack)
{
    SimProgram sim({"--delay", "300"});
    SlaveEnd program(sim.devicePath());
    ASSERT_TRUE(program.isOpen());
    QElapsedTimer clock;
    // Started before the write, so the measured time cannot come out shorter than the simulator's
    // own wait. The 290 below leaves 10 ms of slack under the 300 ms delay.
    clock.start();
    ASSERT_TRUE(program.write("TD\r\n"));
    // This wait ends at 200 ms, before the answer is due, so nothing may have arrived.
    EXPECT_EQ(program.readUntil("\n", 200ms).bytes, "") << "answered before the delay";
    EXPECT_EQ(program.readUntil("\n", 2s).bytes, "120\r\n");
    EXPECT_GE(clock.elapsed(), 290);
}

TEST(SimProgram, SilentNeverAnswersButStillLogs)
{
    SimProgram sim({"--silent"});
    SlaveEnd program(sim.devicePath());
    ASSERT_TRUE(program.isOpen());
    ASSERT_TRUE(program.write("V?\r\n"));
    // The log entry shows that the command did arrive, so the silence checked next is not just a
    // command that was never read.
    EXPECT_TRUE(sim.waitForOutput(QStringLiteral("> V?\\r\\n")));
    EXPECT_EQ(program.readUntil("\n", 300ms).bytes, "");
}

TEST(SimProgram, HangUpAfterNClosesTheLineAndEnds)
{
    SimProgram sim({"--hangup-after", "2", "--dump-on-exit"});
    SlaveEnd program(sim.devicePath());
    ASSERT_TRUE(program.isOpen());
    ASSERT_TRUE(program.write("V?\r\n"));
    EXPECT_EQ(program.readUntil("\n", 2s).bytes, "PELLIX SIl 2000VA 230V\r\n");
    // The second command reaches the limit: it gets no reply, yet it is still carried out, as the
    // R5 value in the exit dump shows.
    ASSERT_TRUE(program.write("R5=0000\r\n"));
    const auto after = program.readUntil("\n", 2s);
    EXPECT_TRUE(after.gone);
    EXPECT_EQ(after.bytes, "");
    // finish() also collects the remaining output, so the hang-up message and the dump can be
    // checked only after it.
    ASSERT_TRUE(sim.finish());
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);
    EXPECT_TRUE(sim.output().contains(QStringLiteral("hanging up after 2 command lines")));
    EXPECT_TRUE(sim.output().contains(QStringLiteral("\nR5 0000\n"))) << sim.output().toStdString();
}

TEST(SimProgram, DumpsOnSigusr1AndStopsCleanlyOnSigtermAndSigint)
{
    // Each signal needs its own process, since the previous one has ended.
    for (const int stop : {SIGTERM, SIGINT}) {
        SimProgram sim({"--dump-on-exit"});
        SlaveEnd program(sim.devicePath());
        ASSERT_TRUE(program.isOpen());
        ASSERT_TRUE(program.write("R31=0001\r\n"));
        // Waiting for OK makes sure the new value is stored before SIGUSR1 asks for the dump.
        EXPECT_EQ(program.readUntil("\n", 2s).bytes, "OK\r\n");
        sim.signal(SIGUSR1);
        ASSERT_TRUE(sim.waitForOutput(QStringLiteral("# end\n")));
        EXPECT_TRUE(sim.output().contains(QStringLiteral("\nR31 0001\n")));
        EXPECT_TRUE(sim.output().contains(QStringLiteral("\nV? PELLIX SIl 2000VA 230V\n")));

        sim.signal(stop);
        ASSERT_TRUE(sim.finish()) << "signal " << stop;
        // NormalExit tells a handled signal from a process that the signal killed.
        EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit) << "signal " << stop;
        EXPECT_EQ(sim.process().exitCode(), 0);
        // One dump was asked for by SIGUSR1, the other comes from --dump-on-exit.
        EXPECT_EQ(sim.output().count(QStringLiteral("# end\n")), 2) << "no dump on exit";
    }
}

TEST(SimProgram, ChunkGapSpacesThePieces)
{
    SimProgram sim({"--chunk", "1", "--chunk-gap", "10"});
    SlaveEnd program(sim.devicePath());
    ASSERT_TRUE(program.isOpen());
    ASSERT_TRUE(program.write("R28\r\n"));
    EXPECT_EQ(program.readUntil("\n", 2s).bytes, "1A00\r\n");
    ASSERT_TRUE(sim.waitForOutput(QStringLiteral("< \\n\n")));
    // Six pieces, never sent before they are due: five gaps of 10 ms at
    // least, as the log shows them (times of day cut to the millisecond,
    // so a gap may show 9 ms).
    const int first = sim.timeOf(QStringLiteral("< 1"));
    const int last = sim.timeOf(QStringLiteral("< \\n"));
    EXPECT_GE(last - first, 45) << sim.output().toStdString();
}

// The babbling device: bytes without end, or without a line end, sent as
// fast as this end reads them, and logged in a few lines only.
TEST(SimProgram, LongLineAndFloodKeepSendingAsFastAsTheProgramReads)
{
    // lineEnds says whether a CR or LF is expected among the received bytes. The flood has no
    // length of its own, so reading stops after 2 MiB.
    const struct
    {
        const char *name;
        QStringList args;
        std::size_t wanted;
        bool lineEnds;
    } cases[] = {
        {"long line", {"--long-line", "1048576"}, 1048576, false},
        {"flood", {"--flood"}, 2u << 20, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimProgram sim(c.args);
        const std::string path = sim.devicePath();
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "V?\r\n", 4), 4);
        std::string got;
        QElapsedTimer clock;
        clock.start();
        char buffer[65536];
        while (got.size() < c.wanted && clock.elapsed() < 10000) {
            pollfd p{fd, POLLIN, 0};
            // A quiet 100 ms is not a failure: the loop goes round and checks the 10 second limit
            // again.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // An error or a closed line ends the reading, and the size check below then reports
            // how much was missing.
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        ASSERT_GE(got.size(), c.wanted);
        EXPECT_EQ(got.find_first_of("\r\n") != std::string::npos, c.lineEnds);
        sim.signal(SIGTERM);
        ASSERT_TRUE(sim.finish());
        // Counts all output lines, including the device path, so logging each write of this much
        // data would go over the limit.
        EXPECT_LT(sim.output().count(QLatin1Char('\n')), 10) << sim.output().toStdString();
    }
}

TEST(SimProgram, HangUpIdleClosesTheLineWhenNoCommandCame)
{
    SimProgram sim({"--hangup-idle", "300"});
    SlaveEnd program(sim.devicePath());
    ASSERT_TRUE(program.isOpen());
    ASSERT_TRUE(program.write("TD\r\n"));
    EXPECT_EQ(program.readUntil("\n", 2s).bytes, "120\r\n");
    // The simulator may start counting its idle time slightly before this clock starts, so the
    // check below accepts 250 ms for a 300 ms limit.
    QElapsedTimer clock;
    clock.start();
    const auto after = program.readUntil("\n", 3s);
    EXPECT_TRUE(after.gone);
    EXPECT_GE(clock.elapsed(), 250);
    ASSERT_TRUE(sim.finish());
    EXPECT_EQ(sim.process().exitCode(), 0);
    EXPECT_TRUE(sim.output().contains(QStringLiteral("hanging up, idle for 300 ms")));
}

TEST(SimProgram, HelpAndMistakes)
{
    SimProgram help({"--help"});
    ASSERT_TRUE(help.finish());
    EXPECT_EQ(help.process().exitCode(), 0);
    EXPECT_TRUE(help.output().contains(QStringLiteral("--hangup-after N")));

    // A refused option ends the program with code 2 and names the option on standard error.
    // finish() collects standard output only, so the message is still there to be read.
    SimProgram wrong({"--chunk", "0"});
    ASSERT_TRUE(wrong.finish());
    EXPECT_EQ(wrong.process().exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(wrong.process().readAllStandardError()).contains("--chunk"));
}

} // namespace
} // namespace pellix::sim

int main(int argc, char **argv)
{
    // Created before the tests and alive until they have all run, because they use QProcess.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Returns non-zero if a test failed, which is how the caller learns of it.
    return RUN_ALL_TESTS();
}
