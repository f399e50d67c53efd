// SPDX-License-Identifier: GPL-3.0-or-later
// The command line among the machine's other programs, run as a process
// against pellix-ups-sim on a pseudo-terminal: serial locks kept as other
// serial programs keep them (in a lock folder of the test's own), signals
// during a save, output that cannot be written, profiles that never end,
// device names as the shell means them, and the system console (a fake one,
// made of a sysfs folder and a link to the test's pseudo-terminal).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "simprocess.h"

namespace {

using namespace std::chrono_literals;
using pellix::sim::testing::SimProgram;

struct Outcome
{
    int exitCode = -1;
    bool crashed = false;
    std::string out;
    std::string err;
};

// How a run is set up beyond its arguments: RunSetup::locks(dir) and the
// with... changes below.
struct RunSetup
{
    QByteArray input;
    QString lockDir;    // PELLIX_LOCK_DIR, when not empty
    QString workingDir; // the run's working folder, when not empty
    QString stdoutFile; // standard output into this file, when not empty
    std::vector<std::pair<QString, QString>> environment; // more variables
    QStringList wrapper;           // a program the run goes through (setpriv ...)
    std::function<void()> inChild; // run in the child before the program starts

    static RunSetup locks(const QTemporaryDir &dir)
    {
        RunSetup setup;
        setup.lockDir = dir.path();
        return setup;
    }
    RunSetup &&withStdout(const QString &file) &&
    {
        stdoutFile = file;
        return std::move(*this);
    }
    RunSetup &&in(const QString &folder) &&
    {
        workingDir = folder;
        return std::move(*this);
    }
    RunSetup &&with(std::vector<std::pair<QString, QString>> variables) &&
    {
        environment = std::move(variables);
        return std::move(*this);
    }
    RunSetup &&through(QStringList program) &&
    {
        wrapper = std::move(program);
        return std::move(*this);
    }
    RunSetup &&inTheChild(std::function<void()> change) &&
    {
        inChild = std::move(change);
        return std::move(*this);
    }
};

void prepare(QProcess &program, const QStringList &args, const RunSetup &setup,
             const QTemporaryDir &runtime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The backups of save and apply stay in the run's own folder.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), runtime.path() + QStringLiteral("/state"));
    if (!setup.lockDir.isEmpty())
        environment.insert(QStringLiteral("PELLIX_LOCK_DIR"), setup.lockDir);
    for (const auto &[name, value] : setup.environment)
        environment.insert(name, value);
    program.setProcessEnvironment(environment);
    if (!setup.workingDir.isEmpty())
        program.setWorkingDirectory(setup.workingDir);
    if (!setup.stdoutFile.isEmpty())
        program.setStandardOutputFile(setup.stdoutFile);
    if (setup.inChild)
        program.setChildProcessModifier(setup.inChild);
    if (setup.wrapper.isEmpty()) {
        program.setProgram(QStringLiteral(PELLIX_CONFIG));
        program.setArguments(args);
    } else {
        program.setProgram(setup.wrapper.front());
        program.setArguments(setup.wrapper.mid(1) + QStringList{QStringLiteral(PELLIX_CONFIG)} +
                             args);
    }
}

Outcome finish(QProcess &program, std::chrono::milliseconds limit = 30s)
{
    Outcome run;
    if (!program.waitForFinished(static_cast<int>(limit.count()))) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "pellix-config did not end";
    }
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    run.crashed = program.exitStatus() != QProcess::NormalExit;
    run.exitCode = program.exitCode();
    return run;
}

Outcome RunProgram(const QStringList &args, const RunSetup &setup = {})
{
    QTemporaryDir runtime;
    QProcess program;
    prepare(program, args, setup, runtime);
    program.start();
    if (!program.waitForStarted(10000)) {
        ADD_FAILURE() << program.errorString().toStdString();
        return {};
    }
    program.write(setup.input);
    program.closeWriteChannel();
    Outcome run = finish(program);
    EXPECT_FALSE(run.crashed) << run.err;
    return run;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

bool isSetCommand(const std::string &c)
{
    return c == "Xw" || c.find('=') != std::string::npos;
}

// Waits (bounded) until the simulator has logged a command that `match` takes.
template <typename Match> bool WaitForCommand(SimProgram &sim, Match match)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        for (const std::string &c : sim.commandLines())
            if (match(c))
                return true;
        sim.process().waitForReadyRead(20);
    }
    return false;
}

// Everything the simulator got, once what was sent has surely arrived: the
// program has ended, and a little time for the simulator to log it.
std::vector<std::string> SettledCommands(SimProgram &sim)
{
    for (int i = 0; i < 10; ++i)
        sim.process().waitForReadyRead(50);
    return sim.commandLines();
}

std::string LockNameFor(const std::string &device)
{
    std::string name = device.substr(std::strlen("/dev/"));
    for (char &c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

std::string ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void WriteFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Nothing in the test's lock folder: no lock, no half-made one.
bool LockFolderIsEmpty(const QTemporaryDir &locks)
{
    return QDir(locks.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

// ---------------------------------------------------------------------------
// Locks

struct LockForm
{
    const char *name;
    std::string (*contents)(int pid);
};

void PrintTo(const LockForm &c, std::ostream *os)
{
    *os << c.name;
}

class CliLockedPort : public ::testing::TestWithParam<LockForm>
{
};

// A live process's lock in any of the forms serial programs write: refused
// with its process named, nothing sent, the lock left exactly as it was.
TEST_P(CliLockedPort, LiveHolderIsHonouredAndItsLockKept)
{
    QTemporaryDir locks;
    SimProgram sim({});
    const std::string device = sim.devicePath();
    QProcess holder; // a live process that is not this test
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(holder.waitForStarted());
    const int pid = static_cast<int>(holder.processId());
    const QString lock = locks.filePath(q(LockNameFor(device)));
    const std::string held = GetParam().contents(pid);
    WriteFile(lock, held);

    const Outcome run =
        RunProgram({"read", "--port", q(device), "--voltage", "230"}, RunSetup::locks(locks));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        contains(run.err, "in use by another program (PID " + std::to_string(pid) + ", sleep)"))
        << run.err;
    EXPECT_EQ(ReadFile(lock), held);
    EXPECT_EQ(SettledCommands(sim), std::vector<std::string>{});
    holder.kill();
    holder.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CliLockedPort,
    ::testing::Values(LockForm{"TenColumns",
                               [](int pid) {
                                   char text[16];
                                   std::snprintf(text, sizeof text, "%10d\n", pid);
                                   return std::string(text);
                               }},
                      LockForm{"Plain", [](int pid) { return std::to_string(pid) + "\n"; }},
                      LockForm{"Binary",
                               [](int pid) {
                                   std::string bytes(sizeof pid, '\0');
                                   std::memcpy(bytes.data(), &pid, sizeof pid);
                                   return bytes;
                               }}),
    [](const auto &info) { return std::string(info.param.name); });

// Two runs on one port: the second is told who holds it; the first ends
// normally and takes its lock away with it.
TEST(CliLocks, SecondRunIsRefusedAndTheFirstRemovesItsLock)
{
    QTemporaryDir locks;
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const QString lock = locks.filePath(q(LockNameFor(device)));

    QTemporaryDir runtime;
    QProcess first;
    prepare(first, {"read", "--port", q(device), "--voltage", "230"}, RunSetup::locks(locks),
            runtime);
    first.start();
    ASSERT_TRUE(first.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(lock) && clock.elapsed() < 10000)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(QFile::exists(lock)) << "the first run wrote no lock";
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(first.processId()));
    EXPECT_EQ(ReadFile(lock), expected) << "the standard ASCII form";

    const Outcome second =
        RunProgram({"read", "--port", q(device), "--voltage", "230"}, RunSetup::locks(locks));
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(contains(second.err, "in use by another program (PID " +
                                         std::to_string(first.processId()) + ", pellix-config)"))
        << second.err;

    const Outcome firstRun = finish(first);
    EXPECT_EQ(firstRun.exitCode, 0) << firstRun.err;
    EXPECT_FALSE(QFile::exists(lock)) << "the first run left its lock behind";
}

// A root run killed in the middle leaves a root-owned lock of a dead
// process in the sticky lock folder; another user cannot remove it, and
// must not be refused for it.
TEST(CliLocks, AnotherUsersStaleLockBlocksNoOne)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a lock another user cannot remove";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs setpriv to run as another user";
    QTemporaryDir locks;
    ASSERT_EQ(::chmod(locks.path().toLocal8Bit().constData(), 01777), 0);
    SimProgram sim({});
    const std::string device = sim.devicePath();
    ASSERT_EQ(::chmod(device.c_str(), 0666), 0) << "the test's own pseudo-terminal";
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const QString lock = locks.filePath(q(LockNameFor(device)));
    char stale[16];
    std::snprintf(stale, sizeof stale, "%10d\n", static_cast<int>(dead));
    WriteFile(lock, stale);

    const Outcome run =
        RunProgram({"read", "--port", q(device), "--voltage", "230"},
                   RunSetup::locks(locks).through(
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}));
    if (contains(run.err, "Permission denied") && !contains(run.err, "pellix-config:"))
        GTEST_SKIP() << "the program cannot be run as nobody here: " << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(lock), stale) << "another user's lock is left alone";
}

// ---------------------------------------------------------------------------
// Signals

struct SignalCase
{
    const char *name;
    int signal;
    int status;
    bool twice;
};

void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliSignal : public ::testing::TestWithParam<SignalCase>
{
};

// A signal while the save's set commands go out: the first lets the rest of
// them go out and skips the read-back; a second stops at once. Either way
// the report says which commands went out, claims nothing verified, and the
// status says which signal it was.
TEST_P(CliSignal, DuringASaveSaysWhatWentOut)
{
    const SignalCase &c = GetParam();
    QTemporaryDir locks;
    SimProgram sim({});
    const std::string device = sim.devicePath();
    QTemporaryDir runtime;
    QProcess program;
    prepare(program,
            {"save", "--port", q(device), "--voltage", "230", "--format", "json", "--set",
             "upper_limit=270", "--set", "shutdown_delay=60", "--set", "mute_alarm=yes", "--set",
             "turn_on_delay=100"},
            RunSetup::locks(locks), runtime);
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(WaitForCommand(sim, isSetCommand)) << "the save did not start";
    ::kill(static_cast<pid_t>(program.processId()), c.signal);
    std::string said;
    if (c.twice) {
        // Once the first is heard (two sent at once would merge into one).
        QElapsedTimer clock;
        clock.start();
        while (!contains(said, "sending the rest") && clock.elapsed() < 5000) {
            program.waitForReadyRead(20);
            said += program.readAllStandardError().toStdString();
        }
        ::kill(static_cast<pid_t>(program.processId()), c.signal);
    }
    Outcome run = finish(program);
    run.err = said + run.err;

    ASSERT_FALSE(run.crashed) << "killed by the signal, saying nothing";
    EXPECT_EQ(run.exitCode, c.status) << run.err;
    EXPECT_TRUE(contains(run.err, "received during the save")) << run.err;
    EXPECT_TRUE(contains(run.err, "Not verified")) << run.err;
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_EQ(report.value("verified"), QJsonValue(false)) << run.out;
    EXPECT_EQ(report.value("changed"), QJsonValue(true)) << run.out;

    const std::vector<std::string> received = SettledCommands(sim);
    std::vector<std::string> sets;
    std::size_t lastSet = 0;
    for (std::size_t i = 0; i < received.size(); ++i)
        if (isSetCommand(received[i])) {
            sets.push_back(received[i]);
            lastSet = i;
        }
    EXPECT_EQ(lastSet + 1, received.size()) << "a read-back query went out after the signal";
    std::vector<std::string> reported;
    for (const auto &command : report.value("commands").toArray())
        reported.push_back(command.toString().toStdString());
    EXPECT_EQ(reported, sets) << "the report names exactly the commands that went out";
    if (c.twice) {
        EXPECT_TRUE(contains(run.err, "stopped at once")) << run.err;
        EXPECT_TRUE(contains(run.err, "Not sent: ")) << run.err;
    } else {
        EXPECT_FALSE(contains(run.err, "Not sent")) << run.err;
        EXPECT_EQ(sets.size(), 9u) << "every set command of the save went out";
    }
    EXPECT_EQ(QDir(locks.path()).entryList(QDir::Files | QDir::Hidden).size(), 0)
        << "the lock outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSignal,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, 130, false},
                                           SignalCase{"Terminate", SIGTERM, 143, false},
                                           SignalCase{"HangUp", SIGHUP, 129, false},
                                           SignalCase{"InterruptTwice", SIGINT, 130, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Outside a save a signal ends the run at once, with a notice and the
// signal's status; the port's lock goes with it.
TEST(CliSignal, DuringAReadEndsAtOnce)
{
    QTemporaryDir locks;
    SimProgram sim({});
    const std::string device = sim.devicePath();
    QTemporaryDir runtime;
    QProcess program;
    prepare(program, {"read", "--port", q(device), "--voltage", "230"}, RunSetup::locks(locks),
            runtime);
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(WaitForCommand(sim, [](const std::string &c) { return c == "R5"; }));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const Outcome run = finish(program);
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 143);
    EXPECT_EQ(run.err, "pellix-config: SIGTERM received: stopped; nothing was saved\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(LockFolderIsEmpty(locks));
}

// A signal once the read is done and before "Xw" has gone out (the backup
// just written) calls the save off: nothing was sent. The test signals as
// soon as the backup is there, which is before the save's first tick; a
// machine that holds the test up past that tick puts "Xw" on the line
// first, and the save then runs as a signal during a save lets it (the
// program says so): that try is made again.
TEST(CliSignal, BeforeTheSaveBeganSendsNothing)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        QTemporaryDir locks;
        QTemporaryDir folder;
        SimProgram sim({});
        const QString backup = folder.filePath(QStringLiteral("backup.json"));
        QTemporaryDir runtime;
        QProcess program;
        prepare(program,
                {"save", "--port", q(sim.devicePath()), "--voltage", "230", "--backup", backup,
                 "--set", "shutdown_delay=60"},
                RunSetup::locks(locks), runtime);
        program.start();
        ASSERT_TRUE(program.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(backup) && program.state() == QProcess::Running &&
               clock.elapsed() < 10000)
            std::this_thread::sleep_for(1ms);
        ::kill(static_cast<pid_t>(program.processId()), SIGINT);
        const Outcome run = finish(program);
        ASSERT_FALSE(run.crashed) << run.err;
        if (contains(run.err, "received during the save"))
            continue; // "Xw" went out before the signal came
        EXPECT_EQ(run.exitCode, 130) << run.err;
        EXPECT_EQ(run.err, "pellix-config: SIGINT received: stopped: nothing was sent\n");
        for (const std::string &command : SettledCommands(sim))
            EXPECT_FALSE(isSetCommand(command)) << command;
        EXPECT_TRUE(LockFolderIsEmpty(locks)) << "the lock outlived the run";
        return;
    }
    FAIL() << "each try sent the save: a signal before \"Xw\" did not stop it";
}

// A signal that comes as a read ends, between the session's last look and
// the end of the program, is not lost: the status says the run was
// stopped, whatever it printed, and the lock is gone. The run is held at
// that moment by standard output: a pipe the test reads only once it has
// signalled.
TEST(CliSignal, AsTheReadEndsIsNotLost)
{
    QTemporaryDir locks;
    SimProgram sim({});
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    // Room for a few bytes only: the read's report fills it at once.
    ASSERT_GT(::fcntl(pipe[1], F_SETPIPE_SZ, 4096), 0);
    const std::string filler(4096, 'x');
    ASSERT_EQ(::write(pipe[1], filler.data(), filler.size()), ssize_t(filler.size()));
    QTemporaryDir runtime;
    QProcess program;
    prepare(program, {"read", "--port", q(sim.devicePath()), "--voltage", "230"},
            RunSetup::locks(locks), runtime);
    const int writeEnd = pipe[1];
    program.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    ::close(pipe[1]);
    // The read is done and its report being written once the program is
    // blocked writing to standard output.
    const QString syscall = QStringLiteral("/proc/%1/syscall").arg(program.processId());
    const std::string blocked = std::to_string(SYS_write) + " 0x1 ";
    QElapsedTimer clock;
    clock.start();
    while (ReadFile(syscall).rfind(blocked, 0) != 0 && clock.elapsed() < 10000)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(ReadFile(syscall).rfind(blocked, 0), 0u) << "never blocked on its output";
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    std::string out;
    char buffer[8192];
    pollfd full{pipe[0], POLLIN, 0};
    for (ssize_t n;
         ::poll(&full, 1, 10000) > 0 && (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    const Outcome run = finish(program);
    ASSERT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(contains(run.err, "pellix-config: SIGINT received")) << run.err;
    EXPECT_TRUE(contains(out, "model: PELLIX")) << "the report was written whole";
    EXPECT_TRUE(LockFolderIsEmpty(locks));
}

// A signal before any port is opened (apply waiting for its profile from a
// FIFO nobody writes yet) ends the run at once with its notice.
TEST(CliSignal, BeforeThePortIsOpenedEndsWithItsNotice)
{
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("profile"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QTemporaryDir runtime;
    QProcess program;
    prepare(program, {"apply", "--port", "/nonexistent/pellix-test", fifo}, {}, runtime);
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    // Opened for writing once the program has it open for reading.
    int writer = -1;
    QElapsedTimer clock;
    clock.start();
    while (writer < 0 && clock.elapsed() < 10000) {
        writer = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(writer, 0) << "the program never opened the profile";
    ::kill(static_cast<pid_t>(program.processId()), SIGHUP);
    const Outcome run = finish(program);
    ::close(writer);
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 129);
    EXPECT_EQ(run.err, "pellix-config: hung up (SIGHUP)\n");
}

// The window, just started (the simulated UPS of --demo says where it is
// once the application exists), ends on SIGTERM with the status and a
// notice, not by the signal's default action.
TEST(WindowSignal, RightAfterStartEndsWithItsStatus)
{
    QTemporaryDir locks;
    QTemporaryDir runtime;
    QProcess program;
    prepare(program,
            {"--demo", "--com2", "/nonexistent/a", "--com3", "/nonexistent/b", "--com4",
             "/nonexistent/c"},
            RunSetup::locks(locks).with({{"QT_QPA_PLATFORM", "offscreen"}}), runtime);
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    std::string out;
    while (!contains(out, "Simulated UPS on") && clock.elapsed() < 20000) {
        program.waitForReadyRead(50);
        out += program.readAllStandardOutput().toStdString();
    }
    ASSERT_TRUE(contains(out, "Simulated UPS on")) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const Outcome run = finish(program);
    ASSERT_FALSE(run.crashed) << "killed by the signal, saying nothing";
    EXPECT_EQ(run.exitCode, 143) << run.err;
    EXPECT_TRUE(contains(run.err, "SIGTERM")) << run.err;
    EXPECT_TRUE(LockFolderIsEmpty(locks));
}

// ---------------------------------------------------------------------------
// The time limit

// A slow but trusted line (the UPS's answers come a byte every 100 ms): the
// read and the check after the save each fit in the limit, all three
// together do not. The save's set commands all go out and it is verified.
// The limit is shortened for the test (PELLIX_RUN_LIMIT_MS).
TEST(CliTimeLimit, NeverCutsASaveInHalf)
{
    QTemporaryDir locks;
    SimProgram sim({"--chunk", "1", "--chunk-gap", "100"});
    const Outcome run =
        RunProgram({"save", "--port", q(sim.devicePath()), "--voltage", "230", "--format", "json",
                    "--no-backup", "--set", "shutdown_delay=60"},
                   RunSetup::locks(locks).with({{"PELLIX_RUN_LIMIT_MS", "9000"}}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_EQ(report.value("verified"), QJsonValue(true)) << run.out << run.err;
    std::size_t sets = 0;
    for (const std::string &command : SettledCommands(sim))
        sets += isSetCommand(command);
    EXPECT_EQ(sets, 9u);
}

// A read that does not end in time says which part it was in, sends
// nothing and leaves no lock.
TEST(CliTimeLimit, SaysWhatItWasDoing)
{
    QTemporaryDir locks;
    SimProgram sim({"--chunk", "1", "--chunk-gap", "100"});
    const Outcome run = RunProgram({"save", "--port", q(sim.devicePath()), "--voltage", "230",
                                    "--no-backup", "--set", "shutdown_delay=60"},
                                   RunSetup::locks(locks).with({{"PELLIX_RUN_LIMIT_MS", "1000"}}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "pellix-config: no end within 1 s while reading\n")) << run.err;
    for (const std::string &command : SettledCommands(sim))
        EXPECT_FALSE(isSetCommand(command)) << command;
    EXPECT_TRUE(LockFolderIsEmpty(locks));
}

// ---------------------------------------------------------------------------
// The file size limit

// Under "ulimit -f 0" the lock file cannot be written and neither can
// standard output (a file): the program is not killed by SIGXFSZ; it says
// why, exits 1, and leaves nothing in the lock folder.
TEST(CliFileSizeLimit, IsAnOutputErrorAndLeavesNoFile)
{
    QTemporaryDir locks;
    QTemporaryDir folder;
    SimProgram sim({});
    QTemporaryDir runtime;
    QProcess program;
    prepare(program, {"read", "--port", q(sim.devicePath()), "--voltage", "230"},
            RunSetup::locks(locks).withStdout(folder.filePath(QStringLiteral("out.txt"))), runtime);
    program.setChildProcessModifier([] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
    });
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    const Outcome run = finish(program);
    ASSERT_FALSE(run.crashed) << "killed by SIGXFSZ";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "pellix-config: cannot write the output (standard output: File "
                                  "too large)"))
        << run.err;
    EXPECT_TRUE(LockFolderIsEmpty(locks))
        << QDir(locks.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

// ---------------------------------------------------------------------------
// Output that cannot be written

struct OutputCase
{
    const char *name;
    QStringList args; // "DEVICE" stands for the simulator's pseudo-terminal
    const char *note; // what the run did all the same, or empty
};

void PrintTo(const OutputCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliFullDisk : public ::testing::TestWithParam<OutputCase>
{
};

QStringList withDevice(QStringList args, const std::string &device)
{
    for (QString &arg : args)
        if (arg == QLatin1String("DEVICE"))
            arg = q(device);
    return args;
}

TEST_P(CliFullDisk, IsAFailureThatSaysSo)
{
    QTemporaryDir locks;
    SimProgram sim({});
    const Outcome run = RunProgram(withDevice(GetParam().args, sim.devicePath()),
                                   RunSetup::locks(locks).withStdout("/dev/full"));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "pellix-config: cannot write the output (standard output: No "
                                  "space left on device)"))
        << run.err;
    EXPECT_TRUE(contains(run.err, GetParam().note)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliFullDisk,
    ::testing::Values(
        OutputCase{
            "ReadJson", {"read", "--port", "DEVICE", "--voltage", "230", "--format", "json"}, ""},
        OutputCase{"Defaults", {"defaults", "--voltage", "230", "--format", "json"}, ""},
        OutputCase{"Ports", {"ports"}, ""}, OutputCase{"ListPorts", {"--list-ports"}, ""},
        OutputCase{"Help", {"--help"}, ""}, OutputCase{"Version", {"--version"}, ""},
        OutputCase{"Save",
                   {"save", "--port", "DEVICE", "--voltage", "230", "--set", "shutdown_delay=60"},
                   "the save itself went through and was verified"}),
    [](const auto &info) { return std::string(info.param.name); });

// Standard output a pipe nobody reads any more: the run is not killed by
// SIGPIPE; a failed save's explanation still reaches standard error.
TEST(CliClosedPipe, IsAnOutputErrorAndTheReasonStillShows)
{
    QTemporaryDir locks;
    SimProgram sim({"--ignore-sets"});
    const std::string device = sim.devicePath();
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::close(pipe[0]); // nobody reads
    const int writeEnd = pipe[1];
    QTemporaryDir runtime;
    QProcess program;
    prepare(program,
            {"save", "--port", q(device), "--voltage", "230", "--format", "json", "--set",
             "shutdown_delay=60"},
            RunSetup::locks(locks), runtime);
    program.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    ::close(writeEnd);
    const Outcome run = finish(program);
    ASSERT_FALSE(run.crashed) << "killed by SIGPIPE";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "sent 60, read back 120")) << run.err;
    EXPECT_TRUE(contains(run.err, "standard output: Broken pipe")) << run.err;
}

// ---------------------------------------------------------------------------
// Profiles that never end

TEST(CliProfileInput, FifoWithNoWriterFailsWithinSeconds)
{
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("profile"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    const Outcome run = RunProgram({"apply", "--port", "/nonexistent/pellix-test", fifo});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "no data within 5 s")) << run.err;
    EXPECT_LT(clock.elapsed(), 20000);
}

// ---------------------------------------------------------------------------
// Device names

// In a folder whose ./null and ./myups lead to the UPS, those names open the
// UPS, as the shell would mean them; a relative path is not looked for
// under /dev; what was opened is named by its absolute path.
TEST(CliDeviceNames, MeanWhatTheShellMeans)
{
    QTemporaryDir locks;
    QTemporaryDir folder;
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const QString here = QDir(folder.path()).canonicalPath();
    for (const char *name : {"null", "myups"})
        ASSERT_TRUE(QFile::link(q(device), here + "/" + name));
    const RunSetup inFolder = RunSetup::locks(locks).in(here);

    for (const char *name : {"null", "myups", "./myups"}) {
        const Outcome run = RunProgram({"read", "--port", name, "--voltage", "230"}, inFolder);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_EQ(run.out.rfind("model: PELLIX", 0), 0u) << name;
    }

    // pts/N of the simulator exists under /dev, not here.
    const std::string relative = device.substr(std::strlen("/dev/"));
    const Outcome missing =
        RunProgram({"read", "--port", q(relative), "--voltage", "230"}, inFolder);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(contains(missing.err, here.toStdString() + "/" + relative + ": no such device"))
        << missing.err;

    const Outcome dry = RunProgram({"save", "--port", "myups", "--voltage", "230", "--dry-run",
                                    "--format", "json", "--set", "shutdown_delay=60"},
                                   inFolder);
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(dry.out)).object();
    EXPECT_EQ(report.value("device").toString().toStdString(), device) << dry.out;

    const Outcome listing = RunProgram({"--com1", "myups", "--list-ports"}, inFolder);
    EXPECT_EQ(listing.exitCode, 0);
    EXPECT_TRUE(contains(listing.out,
                         "COM 1  " + here.toStdString() + "/myups -> " + device + "  (--com1)"))
        << listing.out;
}

// ---------------------------------------------------------------------------
// The system console

// A fake console: sysfs says it is ttyFAKE0, and the fake /dev's ttyFAKE0
// and console lead to the simulator's pseudo-terminal.
struct FakeConsole
{
    QTemporaryDir root;
    std::vector<std::pair<QString, QString>> environment;

    explicit FakeConsole(const std::string &device)
    {
        QDir(root.path()).mkpath(QStringLiteral("sys/class/tty/console"));
        QDir(root.path()).mkpath(QStringLiteral("dev"));
        QDir(root.path()).mkpath(QStringLiteral("proc"));
        WriteFile(root.filePath(QStringLiteral("sys/class/tty/console/active")), "tty0 ttyFAKE0\n");
        WriteFile(root.filePath(QStringLiteral("proc/cmdline")), "quiet\n");
        QFile::link(q(device), root.filePath(QStringLiteral("dev/ttyFAKE0")));
        QFile::link(q(device), root.filePath(QStringLiteral("dev/console")));
        environment = {{"PELLIX_SYSFS_ROOT", root.filePath(QStringLiteral("sys"))},
                       {"PELLIX_DEV_ROOT", root.filePath(QStringLiteral("dev"))},
                       {"PELLIX_PROC_ROOT", root.filePath(QStringLiteral("proc"))}};
    }
};

TEST(CliConsole, IsRefusedUnlessAllowed)
{
    QTemporaryDir locks;
    SimProgram sim({});
    const std::string device = sim.devicePath();
    FakeConsole console(device);
    const RunSetup setup = RunSetup::locks(locks).with(console.environment);

    for (const QString &named : {q(device), console.root.filePath(QStringLiteral("dev/ttyFAKE0")),
                                 console.root.filePath(QStringLiteral("dev/console"))}) {
        const Outcome run = RunProgram({"read", "--port", named, "--voltage", "230"}, setup);
        EXPECT_EQ(run.exitCode, 1) << named.toStdString();
        EXPECT_TRUE(contains(run.err, "this is the system console")) << run.err;
        EXPECT_TRUE(contains(run.err, "--allow-console")) << run.err;
    }
    EXPECT_EQ(SettledCommands(sim), std::vector<std::string>{}) << "a command reached the console";

    const Outcome allowed =
        RunProgram({"read", "--port", q(device), "--voltage", "230", "--allow-console"}, setup);
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
}

// ---------------------------------------------------------------------------
// Bytes from the UPS in text output

// The simulator puts control characters, NUL and two 8-bit bytes into every
// reply: none of them reaches the terminal raw.
TEST(CliShownBytes, UpsRepliesInTextAreEscaped)
{
    QTemporaryDir locks;
    SimProgram sim({"--garble"});
    const Outcome run = RunProgram({"read", "--port", q(sim.devicePath()), "--voltage", "230"},
                                   RunSetup::locks(locks));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char c : run.out) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7f)) << "raw byte " << int(byte);
    }
    EXPECT_TRUE(contains(run.out, "\\x80\\xFF")) << run.out;
}

// ---------------------------------------------------------------------------
// Backups: a save sends nothing until the unit's settings as read are whole
// on the disk, in a file only the user can read, where the user meant.

// Every entry of a folder, hidden ones included.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// The entry's own mode (a link is not followed); 0 when there is none.
mode_t ModeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(path.toLocal8Bit().constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

bool SentASetCommand(SimProgram &sim)
{
    for (const std::string &c : SettledCommands(sim))
        if (isSetCommand(c))
            return true;
    return false;
}

QStringList SaveArgs(const std::string &device, int delay)
{
    return {"save",
            "--port",
            q(device),
            "--voltage",
            "230",
            "--set",
            "shutdown_delay=" + QString::number(delay)};
}

RunSetup StateIn(const QTemporaryDir &locks, const QString &state)
{
    return RunSetup::locks(locks).with({{QStringLiteral("XDG_STATE_HOME"), state}});
}

constexpr const char *kNothingSent = "; nothing was sent (--no-backup saves without one)";

class CliBackupOnAFullDisk : public ::testing::TestWithParam<bool>
{
};

// No file may grow past 64 bytes, so the backup's write fails as on a full
// disk (with "File too large" where a disk says "No space left on device").
// SIGXFSZ, ignored, is ignored in the program too.
TEST_P(CliBackupOnAFullDisk, SendsNothingAndLeavesNoFile)
{
    const bool chosen = GetParam();
    QTemporaryDir locks;
    QTemporaryDir state;
    SimProgram sim({});
    const std::string device = sim.devicePath();
    QStringList args = SaveArgs(device, 50);
    if (chosen)
        args << "--backup" << state.filePath(QStringLiteral("unit.json"));
    const Outcome run = RunProgram(args, StateIn(locks, state.path()).inTheChild([] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, std::string("File too large") + kNothingSent)) << run.err;
    EXPECT_FALSE(SentASetCommand(sim));
    const QString folder =
        chosen ? state.path() : state.filePath(QStringLiteral("pellix-config/backups"));
    EXPECT_EQ(Entries(folder), QStringList{}) << "a part-written backup or its temporary file";
}

INSTANTIATE_TEST_SUITE_P(Cli, CliBackupOnAFullDisk, ::testing::Values(false, true),
                         [](const auto &info) {
                             return std::string(info.param ? "ChosenFile" : "DefaultFolder");
                         });

// The default name of a backup made at `t` of the run on `device`.
QString BackupName(std::time_t t, const std::string &device)
{
    tm utc{};
    ::gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string name = device.substr(std::strlen("/dev/"));
    for (char &c : name)
        if (c == '/')
            c = '-';
    return QString::fromLatin1(stamp) + "-" + q(name) + ".json";
}

// Whoever can write in the backups folder can plant a link at the name the
// next backup takes; the backup goes beside it, never where it points.
TEST(CliBackup, PlantedLinksAreNotFollowed)
{
    QTemporaryDir locks;
    QTemporaryDir state;
    QTemporaryDir elsewhere;
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const QString folder = state.filePath(QStringLiteral("pellix-config/backups"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A link at the name of every second the run may take.
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + 90; ++t)
        ASSERT_TRUE(QFile::link(elsewhere.filePath(BackupName(t, device)),
                                folder + "/" + BackupName(t, device)));

    const Outcome run = RunProgram(SaveArgs(device, 50), StateIn(locks, state.path()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Entries(elsewhere.path()), QStringList{}) << "the backup went where a link points";
    QStringList files;
    for (const QString &entry : Entries(folder)) {
        const mode_t mode = ModeOf(folder + "/" + entry);
        if (S_ISREG(mode))
            files << entry;
        else
            EXPECT_TRUE(S_ISLNK(mode)) << entry.toStdString();
    }
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(files.front().endsWith(QStringLiteral("-2.json"))) << files.front().toStdString();
    EXPECT_EQ(run.out.rfind("backup: " + (folder + "/" + files.front()).toStdString() + "\n", 0),
              0u)
        << run.out;
}

// Under umask 000 the folders the program makes and the backup are still
// the user's alone.
TEST(CliBackup, IsTheUsersAloneWhateverTheUmask)
{
    QTemporaryDir locks;
    QTemporaryDir state;
    SimProgram sim({});
    const QString home = state.filePath(QStringLiteral("state")); // not there yet
    const Outcome run = RunProgram(SaveArgs(sim.devicePath(), 50),
                                   StateIn(locks, home).inTheChild([] { ::umask(0); }));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const QString &folder : {home, home + "/pellix-config", home + "/pellix-config/backups"})
        EXPECT_EQ(ModeOf(folder), S_IFDIR | 0700) << folder.toStdString();
    const QStringList files = Entries(home + "/pellix-config/backups");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(ModeOf(home + "/pellix-config/backups/" + files.front()), S_IFREG | 0600);
}

struct FolderCase
{
    const char *name;
    mode_t mode;
    bool anotherUsers; // owned by nobody (needs root)
    const char *err;
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliBackupFolder : public ::testing::TestWithParam<FolderCase>
{
};

// A backups folder someone else may write in is refused before anything is
// sent: a link planted there could send a root run's backup anywhere.
TEST_P(CliBackupFolder, OthersCanWriteInIsRefused)
{
    const FolderCase &c = GetParam();
    if (c.anotherUsers && ::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the folder to another user";
    QTemporaryDir locks;
    QTemporaryDir state;
    SimProgram sim({});
    const QString folder = state.filePath(QStringLiteral("pellix-config/backups"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), c.mode), 0);
    if (c.anotherUsers) {
        ASSERT_EQ(::chown(folder.toLocal8Bit().constData(), 65534, 65534), 0);
    }
    const Outcome run = RunProgram(SaveArgs(sim.devicePath(), 50), StateIn(locks, state.path()));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
    EXPECT_TRUE(contains(run.err, kNothingSent)) << run.err;
    EXPECT_FALSE(SentASetCommand(sim));
    EXPECT_EQ(Entries(folder), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Cli, CliBackupFolder,
                         ::testing::Values(FolderCase{"GroupWritable", 0770, false,
                                                      "may be written by others (mode 0770)"},
                                           FolderCase{"OthersWritable", 0703, false,
                                                      "may be written by others (mode 0703)"},
                                           FolderCase{"AnotherUsers", 0700, true,
                                                      "belongs to another user (uid 65534)"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct TargetCase
{
    const char *name;
    void (*make)(const QString &path, const QString &elsewhere);
    const char *refusal; // empty: the backup is written there
};

void PrintTo(const TargetCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliBackupTarget : public ::testing::TestWithParam<TargetCase>
{
};

// --backup FILE writes a regular file and nothing else: a FIFO or a folder
// named there is refused, and kept; a link there is replaced by the backup
// (what it points to is left alone); a file there is replaced whole.
TEST_P(CliBackupTarget, OnlyARegularFileIsWritten)
{
    const TargetCase &c = GetParam();
    QTemporaryDir locks;
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    SimProgram sim({});
    const QString path = dir.filePath(QStringLiteral("unit.json"));
    c.make(path, elsewhere.path());
    const mode_t kind = ModeOf(path) & S_IFMT;
    const Outcome run = RunProgram(SaveArgs(sim.devicePath(), 50) << "--backup" << path,
                                   StateIn(locks, elsewhere.path()));
    EXPECT_EQ(Entries(dir.path()), QStringList{"unit.json"}) << "no temporary file is left";
    EXPECT_EQ(Entries(elsewhere.path()), QStringList{}) << "written through a link";
    if (*c.refusal) {
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(contains(run.err, path.toStdString() + c.refusal)) << run.err;
        EXPECT_TRUE(contains(run.err, kNothingSent)) << run.err;
        EXPECT_FALSE(SentASetCommand(sim));
        EXPECT_EQ(ModeOf(path) & S_IFMT, kind) << "what was named is kept";
        return;
    }
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ModeOf(path), S_IFREG | 0600);
    const QJsonObject backup =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(path))).object();
    EXPECT_EQ(backup.value("fields").toObject().value("shutdown_delay"), QJsonValue(120))
        << ReadFile(path);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliBackupTarget,
    ::testing::Values(TargetCase{"Fifo",
                                 [](const QString &path, const QString &) {
                                     ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
                                 },
                                 " is a FIFO, not a file to write the backup to"},
                      TargetCase{"Folder",
                                 [](const QString &path, const QString &) {
                                     ASSERT_TRUE(QDir().mkdir(path));
                                 },
                                 " is a folder, not a file to write the backup to"},
                      TargetCase{"DanglingLink",
                                 [](const QString &path, const QString &elsewhere) {
                                     ASSERT_TRUE(QFile::link(elsewhere + "/unit.json", path));
                                 },
                                 ""},
                      TargetCase{"LongerReadableFile",
                                 [](const QString &path, const QString &) {
                                     WriteFile(path, std::string(8192, 'x'));
                                     ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0644), 0);
                                 },
                                 ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
