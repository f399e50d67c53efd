// SPDX-License-Identifier: GPL-3.0-or-later
// The probe command as a process: pellix-ups-sim on pseudo-terminals (a
// unit, another model of the series, a silent line, a unit of another
// series) and a ser2net on 127.0.0.1 in front of one, all asked in one run;
// --all over fake system folders whose devices lead to the simulators' own
// pseudo-terminals (one held by a lock of the test's own, one the console),
// never the machine's devices.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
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
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<QString, QString>>;

Outcome RunProgram(const QStringList &args, const QTemporaryDir &locks,
                   const Environment &more = {})
{
    QTemporaryDir runtime;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Locks in a folder of the test's own.
    environment.insert(QStringLiteral("PELLIX_LOCK_DIR"), locks.path());
    for (const auto &[name, value] : more)
        environment.insert(name, value);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PELLIX_CONFIG), args);
    Outcome run;
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "pellix-config did not end";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    run.exitCode = program.exitCode();
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    return run;
}

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Everything the simulator got, once what was sent has surely arrived (the
// program has ended), with a little time for the simulator to log it.
std::vector<std::string> SettledCommands(SimProgram &sim)
{
    for (int i = 0; i < 10; ++i)
        sim.process().waitForReadyRead(50);
    return sim.commandLines();
}

// The output line that reports `port`, split into its port, result word and
// the rest; empty when there is none.
struct ReportLine
{
    std::string port, result, detail;
};
ReportLine LineFor(const std::string &out, const std::string &port)
{
    std::size_t begin = 0;
    while (begin < out.size()) {
        std::size_t end = out.find('\n', begin);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(begin, end - begin);
        if (line.rfind(port + " ", 0) == 0) {
            const std::size_t word = line.find_first_not_of(' ', port.size());
            const std::size_t afterWord = line.find(' ', word);
            const std::size_t detail = line.find_first_not_of(' ', afterWord);
            return {port, line.substr(word, afterWord - word),
                    detail == std::string::npos ? std::string() : line.substr(detail)};
        }
        begin = end + 1;
    }
    return {};
}

// ser2net with a configuration of our own (never the system's), no UUCP
// locks, in the foreground, on 127.0.0.1 only.
class Ser2net
{
public:
    ~Ser2net()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }

    QString start(const std::string &device)
    {
        {
            QTcpServer listener;
            listener.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
            m_port = listener.serverPort();
        }
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QStringLiteral("connection: &ups\n"
                                  "    accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                                  "    connector: serialdev,%2,9600e71,local\n")
                       .arg(m_port)
                       .arg(q(device))
                       .toUtf8());
        file.close();
        m_process.start(QStringLiteral("ser2net"),
                        {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config,
                         QStringLiteral("-P"), m_dir.filePath(QStringLiteral("ser2net.pid"))});
        if (!m_process.waitForStarted())
            return {};
        // Ready once it takes a connection (closed at once; ser2net frees
        // the port again).
        for (int i = 0; i < 200; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            if (socket.waitForConnected(100)) {
                socket.disconnectFromHost();
                QThread::msleep(300);
                return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port);
            }
            QThread::msleep(50);
        }
        return {};
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

bool HaveSer2net()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty();
}

// Four simulators on pseudo-terminals and one behind ser2net, asked in one
// run: each port's report, and each unit was sent "V?" CR LF once and
// nothing else.
TEST(Probe, TellsEachPortsAnswerAndSendsOnlyTheQuery)
{
    if (!HaveSer2net() && qgetenv("CI") == "true")
        FAIL() << "ser2net is missing";
    QTemporaryDir locks;
    SimProgram unit230({});
    SimProgram unit110({"--identification", "PELLIX SIl 1500VA 110V"});
    SimProgram silent({"--silent"});
    SimProgram otherSeries({"--wrong-model"});
    SimProgram networked({});
    std::vector<std::pair<SimProgram *, std::string>> ports{
        {&unit230, unit230.devicePath()},
        {&unit110, unit110.devicePath()},
        {&silent, silent.devicePath()},
        {&otherSeries, otherSeries.devicePath()}};
    Ser2net server;
    if (HaveSer2net()) {
        const QString address = server.start(networked.devicePath());
        ASSERT_FALSE(address.isEmpty()) << "ser2net did not start";
        ports.emplace_back(&networked, address.toStdString());
    }
    QStringList args{"probe"};
    for (const auto &[sim, port] : ports)
        args << "--port" << q(port);

    const Outcome run = RunProgram(args, locks);
    EXPECT_EQ(run.exitCode, 0) << run.err;

    struct Expected
    {
        std::string result, detail;
    };
    const std::vector<Expected> expected{{"unit", "PELLIX SIl 2000VA 230V, 230 V"},
                                         {"unit", "PELLIX SIl 1500VA 110V, 110 V"},
                                         {"silent", "no answer within 600 ms"},
                                         {"other", "\"PELLIX SIL 2000VA 230V\""},
                                         {"unit", "PELLIX SIl 2000VA 230V, 230 V"}};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const ReportLine line = LineFor(run.out, ports[i].second);
        EXPECT_EQ(line.result, expected[i].result) << ports[i].second << "\n" << run.out;
        EXPECT_EQ(line.detail, expected[i].detail) << ports[i].second << "\n" << run.out;
        EXPECT_EQ(SettledCommands(*ports[i].first), std::vector<std::string>{"V?"})
            << ports[i].second;
    }
    // One line per port, the result words in one column.
    EXPECT_EQ(static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')),
              ports.size())
        << run.out;
    if (!HaveSer2net())
        GTEST_SKIP() << "ser2net is missing: the network port was not asked";
}

// The JSON report: a list of one object per port with the same five members
// (a device named twice is one port), and a port that could not be opened makes the run fail after
// the others were asked.
TEST(Probe, JsonListsEveryPortAndAFailedOneFailsTheRun)
{
    QTemporaryDir locks;
    SimProgram unit({"--identification", "PELLIX SIl 2000VA"});
    SimProgram silent({"--silent"});
    const std::string missing = "/nonexistent/ttyUSB9";
    // The unit named a second time, through a link: asked once, listed once.
    const QString link = locks.filePath(QStringLiteral("unit-link"));
    ASSERT_TRUE(QFile::link(q(unit.devicePath()), link));
    const Outcome run =
        RunProgram({"probe", "--port", q(unit.devicePath()), "--port", q(missing), "--port", link,
                    "--port", q(silent.devicePath()), "--format", "json"},
                   locks);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("1 of 3 ports could not be asked"), std::string::npos) << run.err;

    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    ASSERT_TRUE(document.isArray()) << run.out;
    const QJsonArray list = document.array();
    ASSERT_EQ(list.size(), 3) << run.out;
    const QStringList members{"error", "identification", "port", "result", "voltage"};
    for (const QJsonValue &value : list)
        EXPECT_EQ(value.toObject().keys(), members) << run.out;

    // In the order given.
    const QJsonObject first = list[0].toObject();
    EXPECT_EQ(first["port"].toString(), q(unit.devicePath()));
    EXPECT_EQ(first["result"].toString(), "unit");
    EXPECT_EQ(first["identification"].toString(), "PELLIX SIl 2000VA");
    EXPECT_TRUE(first["voltage"].isNull()) << "the identification names no voltage";
    EXPECT_TRUE(first["error"].isNull());

    const QJsonObject second = list[1].toObject();
    EXPECT_EQ(second["port"].toString(), q(missing));
    EXPECT_EQ(second["result"].toString(), "failed");
    EXPECT_TRUE(second["identification"].isNull());
    EXPECT_TRUE(second["error"].toString().contains("no such device")) << run.out;

    const QJsonObject third = list[2].toObject();
    EXPECT_EQ(third["result"].toString(), "silent");
    EXPECT_TRUE(third["identification"].isNull());
    EXPECT_TRUE(third["voltage"].isNull());
    EXPECT_TRUE(third["error"].isNull());

    EXPECT_EQ(SettledCommands(unit), std::vector<std::string>{"V?"});
    EXPECT_EQ(SettledCommands(silent), std::vector<std::string>{"V?"});
}

// The text a unit of --long-line sends, as far as a probe keeps it.
std::string BabbleKept()
{
    std::string text;
    while (text.size() < 255)
        text += "PELLIX BABBLE 0123456789 ";
    return text.substr(0, 255);
}

// Lines that are not what a plain unit sends: each port is asked "V?" once
// and reported by its first complete line within 600 ms, or by what became
// of the port.
struct LineCase
{
    const char *name;
    QStringList simulator; // the simulator's options
    int exitCode;
    std::string result; // empty: any answer
    std::string detail; // empty: not compared
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProbeLine : public testing::TestWithParam<LineCase>
{
};

TEST_P(ProbeLine, IsReportedByItsFirstLineWithinThreeTicks)
{
    const LineCase &c = GetParam();
    QTemporaryDir locks;
    SimProgram sim(c.simulator);
    const std::string port = sim.devicePath();
    const Outcome run = RunProgram({"probe", "--port", q(port)}, locks);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err << run.out;
    const ReportLine line = LineFor(run.out, port);
    if (!c.result.empty())
        EXPECT_EQ(line.result, c.result) << run.out;
    else
        EXPECT_TRUE(line.result == "unit" || line.result == "other") << run.out;
    if (!c.detail.empty()) {
        EXPECT_EQ(line.detail, c.detail) << run.out;
    }
    EXPECT_EQ(SettledCommands(sim), std::vector<std::string>{"V?"});
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProbeLine,
    testing::Values(
        // Five seconds late: long after the port was closed.
        LineCase{"AnswerTooLate", {"--delay", "5000"}, 0, "silent", "no answer within 600 ms"},
        LineCase{"DecorationFiltered", {"--noise"}, 0, "unit", "PELLIX SIl 2000VA 230V, 230 V"},
        LineCase{"InPieces", {"--chunk", "3"}, 0, "unit", "PELLIX SIl 2000VA 230V, 230 V"},
        LineCase{"Refused", {"--nk"}, 0, "other", "\"NK\""},
        LineCase{"NoLineEnd",
                 {"--long-line", "1000"},
                 0,
                 "other",
                 "\"" + BabbleKept() + "\" (no line end)"},
        // Lines without end behind the answer: the port is let go of after
        // the first batch that ends a line (the answer alone, or joined
        // with the start of the flood: which one the timing decides).
        LineCase{"FloodBehindTheAnswer", {"--flood"}, 0, "", ""},
        LineCase{"HangsUp", {"--hangup-after", "1"}, 1, "failed", ""}),
    [](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

void WriteFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

// A fake machine with three on-board serial ports whose device nodes lead
// to the simulators' pseudo-terminals: ttyS1 free, ttyS2 held by a live
// process (this test's) through its lock file, ttyS0 the console.
struct FakeMachine
{
    QTemporaryDir root;
    Environment environment;

    void addPort(const QString &name, const std::string &device)
    {
        const QString tty = root.filePath(QStringLiteral("sys/class/tty/") + name);
        const QString hardware = root.filePath(QStringLiteral("sys/devices/pnp0/") + name);
        QDir().mkpath(tty);
        QDir().mkpath(hardware);
        QFile::link(hardware, tty + QStringLiteral("/device"));
        WriteFile(tty + QStringLiteral("/type"), "4\n");
        QFile::link(q(device), root.filePath(QStringLiteral("dev/") + name));
    }

    FakeMachine()
    {
        QDir(root.path()).mkpath(QStringLiteral("dev"));
        WriteFile(root.filePath(QStringLiteral("sys/class/tty/console/active")), "tty0 ttyS0\n");
        WriteFile(root.filePath(QStringLiteral("proc/cmdline")), "quiet\n");
        environment = {{"PELLIX_SYSFS_ROOT", root.filePath(QStringLiteral("sys"))},
                       {"PELLIX_DEV_ROOT", root.filePath(QStringLiteral("dev"))},
                       {"PELLIX_PROC_ROOT", root.filePath(QStringLiteral("proc"))}};
    }
};

TEST(Probe, AllAsksTheMachinesDevicesButNotTheConsoleNorALockedOne)
{
    QTemporaryDir locks;
    SimProgram asked({});
    SimProgram held({});
    SimProgram console({});
    FakeMachine machine;
    machine.addPort(QStringLiteral("ttyS0"), console.devicePath());
    machine.addPort(QStringLiteral("ttyS1"), asked.devicePath());
    machine.addPort(QStringLiteral("ttyS2"), held.devicePath());

    // The lock a terminal program on ttyS2 would keep: this test is alive.
    std::string lockName = held.devicePath().substr(std::string("/dev/").size());
    std::replace(lockName.begin(), lockName.end(), '/', '_');
    const QString lockFile = locks.filePath(q("LCK.." + lockName));
    const QByteArray lockText =
        QByteArray::number(static_cast<int>(::getpid())).rightJustified(10) + "\n";
    WriteFile(lockFile, lockText);

    const Outcome run = RunProgram({"probe", "--all"}, locks, machine.environment);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    const std::string dev = machine.root.filePath(QStringLiteral("dev/")).toStdString();
    const ReportLine unit = LineFor(run.out, dev + "ttyS1");
    EXPECT_EQ(unit.result, "unit") << run.out;
    EXPECT_EQ(unit.detail, "PELLIX SIl 2000VA 230V, 230 V") << run.out;
    const ReportLine locked = LineFor(run.out, dev + "ttyS2");
    EXPECT_EQ(locked.result, "locked") << run.out;
    EXPECT_NE(locked.detail.find("(PID " + std::to_string(::getpid())), std::string::npos)
        << run.out;
    EXPECT_EQ(LineFor(run.out, dev + "ttyS0").result, "console") << run.out;

    EXPECT_EQ(SettledCommands(asked), std::vector<std::string>{"V?"});
    EXPECT_EQ(SettledCommands(held), std::vector<std::string>{}) << "a locked device was asked";
    EXPECT_EQ(SettledCommands(console), std::vector<std::string>{}) << "the console was asked";
    // The other program's lock is left as it was.
    QFile kept(lockFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), lockText);

    // Named with --port, the console is refused as read refuses it, and a
    // locked device could not be asked: the run fails.
    const Outcome named =
        RunProgram({"probe", "--port", q(dev + "ttyS0"), "--port", q(dev + "ttyS2")}, locks,
                   machine.environment);
    EXPECT_EQ(named.exitCode, 1) << named.err << named.out;
    EXPECT_EQ(LineFor(named.out, dev + "ttyS0").result, "failed") << named.out;
    EXPECT_NE(named.out.find("this is the system console"), std::string::npos) << named.out;
    EXPECT_EQ(LineFor(named.out, dev + "ttyS2").result, "failed") << named.out;
    EXPECT_NE(named.out.find("in use by another program"), std::string::npos) << named.out;
    EXPECT_EQ(SettledCommands(held), std::vector<std::string>{});
    EXPECT_EQ(SettledCommands(console), std::vector<std::string>{});
}

struct UsageCase
{
    const char *name;
    QStringList args;
    const char *says;
};

void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProbeUsage : public testing::TestWithParam<UsageCase>
{
};

TEST_P(ProbeUsage, IsRefusedBeforeAnyPortIsOpened)
{
    QTemporaryDir locks;
    const Outcome run = RunProgram(GetParam().args, locks);
    EXPECT_EQ(run.exitCode, 64) << run.err;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, ProbeUsage,
    testing::Values(UsageCase{"NoPort", {"probe"}, "probe needs --port DEVICE"},
                    UsageCase{"EmptyPort",
                              {"probe", "--port", "/nonexistent/a", "--port", ""},
                              "--port is given an empty device path"},
                    UsageCase{"MalformedAddress",
                              {"probe", "--port", "/nonexistent/a", "--port", "tcp://127.0.0.1"},
                              "--port"},
                    UsageCase{"OptionOfAnotherCommand",
                              {"probe", "--all", "--voltage", "230"},
                              "probe takes no option \"--voltage\""}),
    [](const testing::TestParamInfo<UsageCase> &info) { return info.param.name; });

} // namespace
