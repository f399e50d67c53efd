// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line mode run as a process with no display, against
// pellix-ups-sim on a pseudo-terminal: what it prints, what it sends, and
// its exit status. What the window would show and send is taken from the
// link with a fake port answering from the same canned registers, driven
// through the panel's user acts.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/profile/fields.h"
#include "linkrig.h"
#include "simprocess.h"

namespace {

using namespace std::chrono_literals;
using pellix::sim::testing::SimProgram;

// Stands in for a device that cannot be opened. The input tests pass it as the port, so a run that
// got as far as opening it would fail with "Cannot initialize COM port" and give itself away. Some
// cases also use it where the port is never reached because the values are refused first.
constexpr const char *kMissing = "/nonexistent/pellix-cli-test";

// The result of one finished run. Standard output and standard error are kept apart because the
// tests hold the two to different rules: results go to the first, while reasons, notes and
// progress go to the second.
struct Outcome
{
    // Stays -1 when the process could not be started. None of the statuses the tests expect (0, 1,
    // 2 and 64) equals it, so a run that never happened cannot pass for a real one.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// pellix-config with the display variables removed. Its backups go to
// `state` (as XDG_STATE_HOME), by default a folder removed after the run.
Outcome RunProgram(const QStringList &args, const QByteArray &input = {}, const QString &state = {})
{
    // A fresh folder for each run, removed with its contents when the function returns. The
    // default backup folder lies inside it, so a test that wants to look at a backup afterwards
    // has to pass its own `state`.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well as the two display variables: a platform named in the caller's
    // environment could let Qt start without a display and hide that a subcommand needs one.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // A save or apply that changes something writes a backup below this folder. Without the
    // redirection the tests would leave their files in the state folder of the user running them.
    environment.insert(QStringLiteral("XDG_STATE_HOME"),
                       state.isEmpty() ? runtime.filePath(QStringLiteral("state")) : state);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PELLIX_CONFIG), args);
    Outcome run;
    // A failed start is reported with ADD_FAILURE and not ASSERT, because the ASSERT macros return
    // without a value and cannot be used in a function that returns an Outcome. The caller goes on
    // with exitCode -1.
    if (!program.waitForStarted(10000)) {
        ADD_FAILURE() << program.errorString().toStdString();
        return run;
    }
    program.write(input);
    // Gives the program an end of file once the queued input has been written. A command that
    // takes its profile from "-" would otherwise wait for more input until the time limit; with
    // empty `input` it sees the end at once.
    program.closeWriteChannel();
    // The limit covers a whole exchange with the simulator, including the waits for answers that
    // do not come. Past it the process is killed and then waited for, so it is gone before its
    // output is collected and the QProcess is destroyed.
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "pellix-config did not end";
    }
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    // A crash or a kill is reported here, apart from the exit code, which means something only for
    // a process that ended by itself. What it wrote to standard error goes with the failure.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << run.err;
    run.exitCode = program.exitCode();
    return run;
}

// What the program wrote to its terminal: everything the master end of a
// pseudo-terminal still holds, read until it has been quiet for 200 ms; the
// master end is closed after.
std::string DrainTerminal(int master)
{
    // Callers close their own copy of the terminal end before calling, and the program has ended
    // by then. Reading the master then returns what is still buffered and after that an error,
    // which also ends the loop; the quiet time is the other way out. The text is read only after
    // the run, so it has to fit in the terminal's buffer.
    std::string shown;
    char buffer[4096];
    pollfd in{master, POLLIN, 0};
    while (::poll(&in, 1, 200) > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    return shown;
}

// Every command line the simulator has received, once it has read all
// that was sent before: a marker written on the line behind them must show.
// The simulator's answer to the marker is taken off the line again, so the
// next program to open it starts clean.
std::vector<std::string> Received(SimProgram &sim, const std::string &device)
{
    // O_NOCTTY keeps the simulator's terminal from becoming the controlling terminal of the test
    // process. O_NONBLOCK keeps a read from hanging when there is nothing to take.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << device;
    if (fd >= 0) {
        const QString logged = QStringLiteral("> MARK");
        // The markers of earlier calls are still in the log, so the loop below waits for the count
        // to grow and not for the text to appear. On a second call in one test `marks` is 1 and
        // the wait ends at 2.
        const auto marks = sim.collect().count(logged);
        const char marker[] = "MARK\r\n";
        // Six bytes go out: "MARK" with its carriage return and line feed. The -1 leaves out the
        // terminating zero of the array, which the simulator would otherwise get as the start of
        // the next command.
        EXPECT_EQ(::write(fd, marker, sizeof marker - 1), static_cast<ssize_t>(sizeof marker - 1));
        QElapsedTimer clock;
        clock.start();
        while (sim.collect().count(logged) == marks && clock.elapsed() < 5000)
            sim.process().waitForReadyRead(100);
        EXPECT_GT(sim.collect().count(logged), marks) << "the marker did not arrive";
        std::string answer;
        // `waited` counts only the 100 ms polls in which nothing came, so an answer arriving in
        // pieces is put together until its line feed. Five seconds of silence end the wait and
        // fail the check below.
        for (int waited = 0; answer.find('\n') == std::string::npos && waited < 5000;) {
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, 100) > 0) {
                char buffer[64];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    answer.append(buffer, static_cast<std::size_t>(n));
            } else {
                waited += 100;
            }
        }
        EXPECT_NE(answer.find('\n'), std::string::npos) << "the marker was not answered";
        ::close(fd);
    }
    std::vector<std::string> out;
    // The list goes back to the start of the simulator and is not cut at the last call. Tests that
    // look at one run take the size before it and compare the part behind that, as in CliApply;
    // the markers are left out, so they never shift these counts.
    for (const std::string &text : sim.commandLines())
        if (text != "MARK")
            out.push_back(text);
    return out;
}

// Picks the commands that write from a mixed list, in their order: the opening "Xw" and whatever
// carries a value, such as "R5=0A8C". Queries such as "R5" or "V?" are dropped. An empty result is
// how the tests state that nothing on the unit was asked to change.
std::vector<std::string> SetCommands(const std::vector<std::string> &commands)
{
    std::vector<std::string> out;
    for (const auto &c : commands)
        if (c == "Xw" || c.find('=') != std::string::npos)
            out.push_back(c);
    return out;
}

// The text output without its first line when that names the backup.
std::string WithoutBackupLine(const std::string &out)
{
    // rfind with position 0 asks whether the text starts with the prefix. Text that does not is
    // returned whole, so a run without a backup can be compared in the same way. A backup line
    // with no line feed behind it also comes back whole, as npos + 1 is 0.
    if (out.rfind("backup: ", 0) != 0)
        return out;
    return out.substr(out.find('\n') + 1);
}

// The closing line of a text save or apply that changed something and was read back. A run with
// nothing to change prints "nothing to change" instead, and a failed one does not print this.
constexpr const char *kVerifiedLine = "verified: the UPS holds what was sent\n";

// The nine queries of one read, in the order they are sent; several tests compare the simulator's
// log with this list element by element. A save's read-back repeats it without "V?", which makes
// eight.
const std::vector<std::string> kReadQueries{"V?",  "R5",  "R4",  "TD", "F%",
                                            "R31", "R28", "R34", "R42"};

// Parses program output and records a failure, with the text, if it is no JSON. The test then goes
// on with an empty object, as it also does for JSON that is no object, so the value checks that
// follow fail as well instead of reading something invalid.
QJsonObject JsonOf(const std::string &text)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// The window on the canned registers: a read, then the given user acts,
// then Save Config; returns the commands of the save.
template <typename Edits> std::vector<std::string> WindowSave(Edits edits)
{
    // A rig of its own for each call, starting from the canned registers, so the edits of one test
    // do not carry over into another. The checks in here are EXPECT, since the function has to
    // return a value.
    pellix::testing::LinkRig<> rig;
    rig.connect();
    EXPECT_TRUE(rig.runToEnd(20));
    // Remembers how many commands connecting and reading took. What lies behind that mark is the
    // save and its read-back, and SetCommands then drops the read-back's queries.
    const auto read = rig.port.commands().size();
    edits(rig.panel);
    // Starts the save for the nominal voltage 230, the value the command-line runs compared with
    // it use. The status text checked below is the window's own word that the read-back agreed, so
    // the returned list is that of a complete save.
    rig.link.LMDButton4Click(230);
    EXPECT_TRUE(rig.runToEnd(40));
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    const auto all = rig.port.commands();
    return SetCommands({all.begin() + static_cast<long>(read), all.end()});
}

// The window's edits that the changed profile below asks for.
void ProfileEdits(pellix::PanelModel &panel)
{
    // These five acts and the five values set in ChangedProfile describe the same change, once by
    // control number and entry position and once by field name and text. Change both together, or
    // the comparison of the window's commands with the program's loses its meaning.
    panel.userEditText(1, "270"); // upper limit
    panel.userPickEntry(2, 1);    // 2 weeks auto test: Disable
    panel.userPickEntry(7, 1);    // overload alarm: No
    panel.userPickEntry(10, 0);   // commercial shutdown when overload: Enable
    panel.userEditText(4, "100"); // turn on delay
}

// A test's set-up read. On a machine so busy that the simulator missed a
// tick the program rightly calls the read out of step and exits 1; the
// set-up is then tried again, as a user would, before the test proper.
std::string ReadProfile(const std::string &device)
{
    Outcome read;
    // Only exit status 1 together with "out of step" is worth another try; any other result leaves
    // the loop at once and is judged below. After the third try the last result stands. A repeated
    // read adds its queries to the log, so tests take their `before` count after this call.
    for (int attempt = 0; attempt < 3; ++attempt) {
        read = RunProgram({"read", "--port", QString::fromStdString(device), "--voltage", "230",
                           "--format", "json"});
        if (read.exitCode != 1 || read.err.find("out of step") == std::string::npos)
            break;
        std::cout << "[ held up  ] set-up read out of step; trying again\n";
    }
    EXPECT_EQ(read.exitCode, 0) << read.err;
    return read.out;
}

// Turns the profile just read into one that differs from the unit in five fields: 288 to 270 V,
// auto test off, overload alarm off, commercial shutdown on overload on, and 90 to 100 s turn-on
// delay. The other fields keep the values read, so they add nothing to the difference; the null
// for the lower limit must not count as a change either.
QByteArray ChangedProfile(const std::string &profile)
{
    QJsonObject object = JsonOf(profile);
    // The nested object is taken out as a copy, changed, and put back at the end. Changing the
    // result of value() directly would not reach `object`.
    QJsonObject fields = object.value(QStringLiteral("fields")).toObject();
    fields[QStringLiteral("upper_limit")] = 270;
    fields[QStringLiteral("auto_test")] = QStringLiteral("disable"); // any case
    fields[QStringLiteral("overload_alarm")] = QStringLiteral("No");
    fields[QStringLiteral("commercial_shutdown_on_overload")] = QStringLiteral("Enable");
    fields[QStringLiteral("turn_on_delay")] = 100;
    fields[QStringLiteral("lower_limit")] = QJsonValue::Null; // left as it is
    object[QStringLiteral("fields")] = fields;
    return QJsonDocument(object).toJson();
}

// Builds the expected text from a window model fed with the same registers, walking the field
// table in its order, so name, value, unit and the disabled mark are all checked against what the
// window holds. The log must then equal the nine queries exactly: a repeated or additional command
// fails the test too.
TEST(CliRead, PrintsWhatTheWindowShowsAndSendsOnlyQueries)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const Outcome run =
        RunProgram({"read", "--port", QString::fromStdString(device), "--voltage", "230"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "") << "no progress where standard error is no terminal";

    pellix::testing::LinkRig<> window;
    window.connect();
    ASSERT_TRUE(window.runToEnd(20));
    std::string expected = "model: PELLIX SIl 2000VA 230V\nvoltage: 230 V\n";
    for (const auto &field : pellix::Fields()) {
        // A field's control number is looked up among the edits for a number and among the combo
        // boxes for a choice, so the kind has to be settled before either is asked.
        const int n = field.control;
        const bool edit = field.kind == pellix::FieldKind::Number;
        const auto &text = edit ? window.panel.maskEdit(n).text : window.panel.comboBox(n).text;
        const bool enabled =
            edit ? window.panel.maskEdit(n).enabled : window.panel.comboBox(n).enabled;
        // Volts and seconds with their unit.
        const std::string unit = edit ? " " + std::string(field.unit) : "";
        // A setting that is switched off by another one is still printed with its value, marked
        // "(disabled)", and is not left out.
        expected +=
            std::string(field.name) + ": " + text + unit + (enabled ? "" : " (disabled)") + "\n";
    }
    // The raw words behind the settings, as the unit sent them. R5 is the upper limit in tenths of
    // a volt (0B40 is 2880, so 288 V) and R4 the lower one (06C2 is 1730, so 173 V).
    expected += "registers: R5=0B40 R4=06C2 TD=120 F%=6 R31=2409 R28=1A00 R34=8D41 R42=F05A\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(Received(sim, device), kReadQueries);
}

// With standard error on a terminal, the nine steps show there as they go;
// standard output keeps the settings alone.
TEST(CliRead, ShowsProgressOnATerminal)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    // The slave end can be opened only after grantpt and unlockpt have prepared it, hence the
    // fixed order of the next calls. O_NOCTTY on both opens keeps the test process from taking the
    // new terminal as its controlling one.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    QProcess program;
    program.setProcessEnvironment(environment);
    // Runs in the child between fork and exec, after QProcess has set up its own channels, so the
    // terminal replaces the pipe for standard error while standard output stays a pipe. Only calls
    // allowed after a fork may go in here; dup2 is one of them.
    program.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    program.start(QStringLiteral(PELLIX_CONFIG),
                  {"read", "--port", QString::fromStdString(device), "--voltage", "230"});
    // The parent still holds `terminal` while the child runs and closes it right after. Only then
    // has the slave end no user left, so DrainTerminal can come to its end.
    ASSERT_TRUE(program.waitForFinished(30000));
    ::close(terminal);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput().left(6), "model:");

    const std::string shown = DrainTerminal(master);
    // The first and the last step are checked. Nine is the number of queries in a read, and the
    // text names the query being made.
    EXPECT_NE(shown.find("pellix-config: step 1/9 reading V?"), std::string::npos) << shown;
    EXPECT_NE(shown.find("pellix-config: step 9/9 reading R42"), std::string::npos) << shown;
}

// A save's progress names the commands it sends, not the queries of a read.
TEST(CliSave, ProgressNamesTheCommandSent)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    QTemporaryDir state;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    // This run does not go through RunProgram and really changes the unit, so it needs a state
    // folder of its own for the backup. It is removed when the test ends.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    program.start(QStringLiteral(PELLIX_CONFIG), {"save", "--port", QString::fromStdString(device),
                                                  "--voltage", "230", "--set", "upper_limit=270"});
    ASSERT_TRUE(program.waitForFinished(30000));
    ::close(terminal);
    EXPECT_EQ(program.exitCode(), 0);
    const std::string shown = DrainTerminal(master);
    // The save counts its own nine steps: "Xw" first, then the eight registers, starting with the
    // upper limit. 270 V is sent as 2700 tenths, which is 0A8C. The words "saving" and "checking"
    // tell the writes from the read-back behind them.
    EXPECT_NE(shown.find("step 1/9 saving Xw"), std::string::npos) << shown;
    EXPECT_NE(shown.find("step 2/9 saving R5=0A8C"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("saving V?"), std::string::npos) << shown;
    EXPECT_NE(shown.find("checking R5"), std::string::npos) << shown;
}

// Pins the shape and types of the JSON profile that apply later accepts: numbers for limits,
// delays and the tolerance, text for the choices, and registers as the text the unit sent. keys()
// returns the names in sorted order, so the first check does not depend on the order in the
// output. F% holds twice the tolerance, 6 for 3, and the low twelve bits of F05A are 05A, the 90 s
// turn-on delay.
TEST(CliRead, JsonIsAProfile)
{
    SimProgram sim({});
    const QJsonObject profile = JsonOf(ReadProfile(sim.devicePath()));
    EXPECT_EQ(profile.keys(), (QStringList{"fields", "format", "model", "registers", "voltage"}));
    EXPECT_EQ(profile.value("format"), QJsonValue(1));
    EXPECT_EQ(profile.value("model").toString(), "PELLIX SIl 2000VA 230V");
    EXPECT_EQ(profile.value("voltage").toInt(), 230);
    const QJsonObject fields = profile.value("fields").toObject();
    EXPECT_EQ(fields.size(), 18);
    EXPECT_EQ(fields.value("upper_limit"), QJsonValue(288));
    EXPECT_EQ(fields.value("frequency_tolerance"), QJsonValue(3));
    EXPECT_EQ(fields.value("mute_alarm"), QJsonValue("No"));
    EXPECT_EQ(fields.value("battery_shutdown_on_low_battery"), QJsonValue("Enable"));
    EXPECT_EQ(fields.value("turn_on_delay"), QJsonValue(90));
    const QJsonObject registers = profile.value("registers").toObject();
    EXPECT_EQ(registers.value("R31"), QJsonValue("2409"));
    EXPECT_EQ(registers.value("R42"), QJsonValue("F05A"));
}

// A unit's own profile changes nothing: no "Xw", no set command, only the
// read's queries.
TEST(CliApply, OwnProfileSendsNoSetCommand)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const std::string profile = ReadProfile(device);
    // The set-up read and the marker are behind this count, so the difference taken below belongs
    // to the apply run alone. It must be nine: the unit is read, compared with the profile, and
    // neither written nor read back.
    const auto before = Received(sim, device).size();
    // No --voltage is given: the profile carries the voltage it was read with. The lone "-" takes
    // the profile from standard input.
    const Outcome run = RunProgram({"apply", "--port", QString::fromStdString(device), "-"},
                                   QByteArray::fromStdString(profile));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "nothing to change\n") << "no backup either";
    EXPECT_EQ(run.err, "");
    const auto received = Received(sim, device);
    EXPECT_EQ(received.size() - before, kReadQueries.size());
    EXPECT_EQ(SetCommands(received), std::vector<std::string>{});
}

// The main check that the two front ends agree. The same change is made once by the program
// against the simulator and once by the window model against its fake port; the commands reported,
// those received and those of the window must all be equal, in order.
TEST(CliApply, ChangedProfileSendsWhatTheWindowSendsThenVerifies)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ChangedProfile(ReadProfile(device)));
    file.close();
    const auto before = Received(sim, device).size();

    const Outcome run =
        RunProgram({"apply", "--port", QString::fromStdString(device), "--format", "json", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const QJsonObject result = JsonOf(run.out);
    // With --format json a finished apply reports as one object: whether anything changed, whether
    // the read-back agreed, the backup's path, the differences and the commands. An "error" key
    // appears only on failure, so its absence is checked as well.
    EXPECT_EQ(result.value("changed"), QJsonValue(true));
    EXPECT_EQ(result.value("verified"), QJsonValue(true));
    EXPECT_EQ(result.value("dry_run"), QJsonValue(false));
    EXPECT_TRUE(result.value("backup").isString());
    EXPECT_FALSE(result.contains("error"));
    const QJsonArray diff = result.value("diff").toArray();
    // ASSERT, because the lines below index into the array; with fewer entries they would compare
    // values that are not there. The entries follow the field order, which puts the upper limit
    // first and the turn-on delay last. "disable" from the profile is reported as "Disable", the
    // way the choice is spelled.
    ASSERT_EQ(diff.size(), 5);
    EXPECT_EQ(diff[0].toObject(),
              (QJsonObject{{"field", "upper_limit"}, {"before", 288}, {"after", 270}}));
    EXPECT_EQ(diff[1].toObject(),
              (QJsonObject{{"field", "auto_test"}, {"before", "Enable"}, {"after", "Disable"}}));
    EXPECT_EQ(diff[4].toObject(),
              (QJsonObject{{"field", "turn_on_delay"}, {"before", 90}, {"after", 100}}));

    const std::vector<std::string> window = WindowSave(ProfileEdits);
    std::vector<std::string> printed;
    for (const auto &command : result.value("commands").toArray())
        printed.push_back(command.toString().toStdString());
    EXPECT_EQ(printed, window);

    const auto all = Received(sim, device);
    const std::vector<std::string> sent(all.begin() + static_cast<long>(before), all.end());
    // With nine set commands the run comes to 26 lines: nine queries for the read before, nine for
    // the save, and eight for the read-back.
    EXPECT_EQ(SetCommands(sent), window);
    // The read before, the save, and its read-back (R5 to R42).
    EXPECT_EQ(sent.size(), kReadQueries.size() + window.size() + 8);
    const auto registers = sim.registers();
    // The simulator's own registers show that the values arrived: 0A8C is 2700 tenths of a volt,
    // and the low twelve bits of F064 are 064, which is 100 s. The top four bits of R42 stay as
    // they were read.
    EXPECT_EQ(registers.at("R5"), "0A8C");
    EXPECT_EQ(registers.at("R42"), "F064");
}

// A dry run still reads the unit, because the difference can only be worked out against what it
// holds, and then stops. The log of the first run must equal the nine queries of one read, which
// also shows that no read-back follows.
TEST(CliApply, DryRunPrintsTheDifferenceAndSendsNoSetCommand)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const QByteArray changed = ChangedProfile(ReadProfile(device));
    const auto before = Received(sim, device).size();

    const Outcome run =
        RunProgram({"apply", "--dry-run", "--port", QString::fromStdString(device), "-"}, changed);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "upper_limit: 288 V -> 270 V\n"
                       "auto_test: Enable -> Disable\n"
                       "overload_alarm: Yes -> No\n"
                       "commercial_shutdown_on_overload: Disable -> Enable\n"
                       "turn_on_delay: 90 s -> 100 s\n"
                       "dry run: nothing was sent\n");
    const auto all = Received(sim, device);
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              kReadQueries);

    const Outcome json = RunProgram({"apply", "--dry-run", "--detailed-exitcodes", "--format",
                                     "json", "--port", QString::fromStdString(device), "-"},
                                    changed);
    // A difference was found, and --detailed-exitcodes turns that into status 2; the text run
    // above without the option ended with 0 for the same difference.
    EXPECT_EQ(json.exitCode, 2) << json.err;
    const QJsonObject result = JsonOf(json.out);
    EXPECT_EQ(result.value("dry_run"), QJsonValue(true));
    EXPECT_EQ(result.value("changed"), QJsonValue(true));
    EXPECT_EQ(result.value("verified"), QJsonValue(false));
    // A default QJsonValue is null and not undefined, so the key has to be present with null: a
    // missing key would give undefined and fail the comparison.
    EXPECT_EQ(result.value("backup"), QJsonValue()) << "a dry run keeps no backup";
    // The report lists the nine commands a save would send, although none of them went out.
    EXPECT_EQ(result.value("commands").toArray().size(), 9);
    EXPECT_EQ(SetCommands(Received(sim, device)), std::vector<std::string>{});
}

// Both spellings of the option are used, "--set NAME=VALUE" and "--set=NAME=VALUE", the latter
// with a second equals sign that belongs to the setting. The difference is printed in field order
// and not in the order given, so the shutdown delay comes before the mute setting that was named
// first.
TEST(CliSave, SetsByNameAsTheWindowWould)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const Outcome run = RunProgram({"save", "--port", QString::fromStdString(device), "--voltage",
                                    "230", "--set", "mute_alarm=yes", "--set=shutdown_delay=60"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(WithoutBackupLine(run.out),
              std::string("shutdown_delay: 120 s -> 60 s\nmute_alarm: No -> Yes\n") +
                  kVerifiedLine);
    const auto window = WindowSave([](pellix::PanelModel &panel) {
        panel.userEditText(3, "60");
        panel.userPickEntry(5, 0);
    });
    EXPECT_EQ(SetCommands(Received(sim, device)), window);
    // Muting takes the alarm word from 1A00 to 00FF, with bits 0 to 7 set.
    EXPECT_EQ(sim.registers().at("R28"), "00FF");
}

// Out of range only when asked for: Save Config's question is then answered
// "Yes", as the window's user would.
TEST(CliSave, OutOfRangeWhenAllowed)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const QStringList args{
        "save",  "--port",          QString::fromStdString(device), "--voltage", "230",
        "--set", "upper_limit=320", "--allow-out-of-range"};
    // `args` is copied before the options are added, so the real save below runs with the same
    // arguments less the dry-run ones. The dry run goes first and must leave the unit unchanged,
    // which the empty list of set commands confirms.
    const Outcome dry = RunProgram(QStringList(args) << "--dry-run"
                                                     << "--detailed-exitcodes"
                                                     << "--format"
                                                     << "json");
    EXPECT_EQ(dry.exitCode, 2) << dry.err;
    // Position 0 is "Xw", so position 1 is the upper limit: 320 V is 3200 tenths, 0C80 in
    // hexadecimal.
    EXPECT_EQ(JsonOf(dry.out).value("commands").toArray().at(1), QJsonValue("R5=0C80"));
    EXPECT_EQ(SetCommands(Received(sim, device)), std::vector<std::string>{});

    const Outcome run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(WithoutBackupLine(run.out),
              std::string("upper_limit: 288 V -> 320 V\n") + kVerifiedLine);
    EXPECT_EQ(sim.registers().at("R5"), "0C80");
}

// One way a unit can fail, as options for the simulator, together with what the program must say
// about it. The last member tells whether a result object is expected: a failure before or during
// the read leaves standard output empty, one after it still reports in JSON.
struct UnitCase
{
    // Becomes the last part of the test's name, so it has to be unique within the list and made of
    // letters, digits and underscores.
    const char *name;
    QStringList sim;
    bool change; // apply a changed profile, else read
    // Parts that must each occur somewhere on standard error. Their order is not checked here.
    std::vector<std::string> err;
    bool jsonError; // the failure came after the read: the json result says so
};

// googletest finds this by argument-dependent lookup and prints the name in its messages; without
// it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const UnitCase &c, std::ostream *os)
{
    *os << c.name;
}

// An empty fixture that only carries the parameter type; each test starts its own simulator.
class CliUnitFails : public ::testing::TestWithParam<UnitCase>
{
};

TEST_P(CliUnitFails, ExitsOneWithTheReason)
{
    const UnitCase &c = GetParam();
    std::string profile;
    {
        // The profile has to come from a unit that answers properly, since the one under test may
        // not even complete a read. The inner block ends this simulator before the faulty one is
        // started. Cases that only read are given the profile too, and it plays no part in them.
        SimProgram good({});
        profile = ChangedProfile(ReadProfile(good.devicePath())).toStdString();
    }
    SimProgram sim(c.sim);
    const std::string device = sim.devicePath();
    const QStringList args =
        c.change
            ? QStringList{"apply", "--format", "json", "--port", QString::fromStdString(device),
                          "-"}
            : QStringList{"read", "--port", QString::fromStdString(device), "--voltage", "230"};
    const Outcome run = RunProgram(args, QByteArray::fromStdString(profile));
    EXPECT_EQ(run.exitCode, 1);
    for (const auto &part : c.err)
        EXPECT_NE(run.err.find(part), std::string::npos) << part << " missing in:\n" << run.err;
    // Whatever the failure, the first thing on standard error is the program's own name, so the
    // reason can be told apart from other output in a script's log.
    EXPECT_EQ(run.err.rfind("pellix-config: ", 0), 0u) << run.err;
    if (c.jsonError) {
        const QJsonObject result = JsonOf(run.out);
        // The object must say "verified": false as well as give the reason, so a script that looks
        // at just one of the two still sees the failure.
        EXPECT_EQ(result.value("verified"), QJsonValue(false));
        EXPECT_TRUE(result.value("error").isString());
    } else {
        EXPECT_EQ(run.out, "");
    }
}

// The option decides where the exchange breaks. "--nk-for R4" refuses the query, so the read fails
// and no JSON follows; "--nk-for R5=" lets the query pass and refuses the write, so the failure
// comes after the read. With "--ignore-sets" the commands are answered but not kept, and the
// read-back finds 0B40 where 0A8C was sent.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliUnitFails,
    ::testing::Values(
        UnitCase{"Refusing",
                 {"--nk"},
                 false,
                 {"pellix-config: This program can use only with Marquent Pellix series"},
                 false},
        UnitCase{"Silent", {"--silent"}, false, {"no answer from the UPS"}, false},
        UnitCase{"SilentOnApply", {"--silent"}, true, {"no answer from the UPS"}, false},
        UnitCase{"RefusesARegister",
                 {"--nk-for", "R4"},
                 false,
                 {"refused these registers", "Lower limit of input voltage (R4)"},
                 false},
        UnitCase{"RefusesASetCommand",
                 {"--nk-for", "R5="},
                 true,
                 {"The UPS refused these commands", "R5=0A8C"},
                 true},
        UnitCase{"KeepsNothing",
                 {"--ignore-sets"},
                 true,
                 {"The UPS does not hold what was saved", "sent 0A8C, read back 0B40"},
                 true},
        UnitCase{"OtherModel",
                 {"--wrong-model"},
                 true,
                 {"This program can use only with Marquent Pellix series"},
                 false},
        // Two lines in one write make one line: the read is not trusted.
        UnitCase{
            "TwoAnswersInOneLine", {"--glue-line", "R34", "0B40"}, false, {"out of step"}, false},
        UnitCase{"TwoAnswersInOneLineOnSave",
                 {"--glue-line", "R31=", "OK"},
                 true,
                 {"could not be checked", "out of step"},
                 true}),
    [](const auto &info) { return std::string(info.param.name); });

// The report must be taken from what was really written to the line and not from the plan: a
// command sent twice has to appear twice. The comparison with the simulator's log holds in both
// outcomes below, so it comes before the branch.
TEST(CliApply, CommandsAreTheLinesThePortWrote)
{
    // "Xw" is answered after a tick: it goes out again, and every later
    // answer is taken for the next command's. The report lists what went
    // out, and the save is not verified.
    SimProgram sim({"--late-for", "Xw", "300"});
    const std::string device = sim.devicePath();
    const std::string profile = ChangedProfile(ReadProfile(device)).toStdString();
    const auto before = Received(sim, device).size();

    const Outcome run =
        RunProgram({"apply", "--format", "json", "--port", QString::fromStdString(device), "-"},
                   QByteArray::fromStdString(profile));
    const QJsonObject result = JsonOf(run.out);
    std::vector<std::string> printed;
    for (const auto &command : result.value("commands").toArray())
        printed.push_back(command.toString().toStdString());
    const auto all = Received(sim, device);
    const auto sent = SetCommands({all.begin() + static_cast<long>(before), all.end()});
    EXPECT_EQ(printed, sent);
    EXPECT_EQ(result.value("changed"), QJsonValue(true));
    // The number of "Xw" lines tells which of two outcomes took place, since the timing depends on
    // the machine. One means the late answer still came in time, and the save has to succeed; more
    // than one means the answers are shifted against the commands, and the run must end as not
    // verified.
    if (std::count(sent.begin(), sent.end(), "Xw") == 1) {
        // So slow a machine that the answer came within the tick: sound.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(result.value("verified"), QJsonValue(false));
    EXPECT_NE(run.err.find("out of step"), std::string::npos) << run.err;
}

// The same text is applied twice. The first run must stop because the profile's model is not the
// unit's, and the second, with --any-model, must go through. The second also shows that the
// refusal was about the model alone and not about the changed fields.
TEST(CliApply, UnitOfAnotherModelIsRefusedBeforeAnySetCommand)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    QJsonObject profile = JsonOf(ReadProfile(device));
    profile[QStringLiteral("model")] = QStringLiteral("PELLIX SIl 1000VA 230V");
    // The fields are replaced by changed ones so that there would be something to write. With the
    // unit's own values, an empty list of set commands would prove nothing.
    profile[QStringLiteral("fields")] =
        JsonOf(ChangedProfile(ReadProfile(device)).toStdString()).value("fields");
    const QByteArray text = QJsonDocument(profile).toJson();

    const Outcome refused =
        RunProgram({"apply", "--port", QString::fromStdString(device), "-"}, text);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("identifies as \"PELLIX SIl 2000VA 230V\""), std::string::npos)
        << refused.err;
    // Checked before the second run, because the log covers the whole life of the simulator and
    // that run does send set commands.
    EXPECT_EQ(SetCommands(Received(sim, device)), std::vector<std::string>{});

    const Outcome anyModel =
        RunProgram({"apply", "--any-model", "--port", QString::fromStdString(device), "-"}, text);
    EXPECT_EQ(anyModel.exitCode, 0) << anyModel.err;
}

// One command line or profile that has to be turned down without a unit, with the parts its
// message must contain. Cases that leave out the last member expect status 1.
struct BadInput
{
    const char *name;
    QStringList args;        // the port is one that does not exist
    // Given to the program as standard input. It is a C string, so the text ends at the first zero
    // byte; control characters meant to arrive inside a key are therefore written as JSON escapes,
    // as in kOddKey. For profiles built below it points into a global that lives until the program
    // ends.
    const char *profileEdit; // a JSON text replacing the whole profile, or empty
    std::vector<std::string> err;
    // The split runs along where the mistake lies: a profile or its file at fault gives 1, also
    // where --voltage contradicts the profile, while a bad option, field name or --set value gives
    // 64.
    int exitCode = 1; // 64: a mistake on the command line
};

void PrintTo(const BadInput &c, std::ostream *os)
{
    *os << c.name;
}

class CliRefusesInput : public ::testing::TestWithParam<BadInput>
{
};

// Refused before the port is opened: the port given does not exist, and a
// run that got as far as opening it would say "Cannot initialize COM port".
TEST_P(CliRefusesInput, BeforeOpeningThePort)
{
    const BadInput &c = GetParam();
    const Outcome run = RunProgram(c.args, QByteArray(c.profileEdit));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // Nothing may be printed as a result when the input is refused, so a script reading standard
    // output gets no half-finished text.
    EXPECT_EQ(run.out, "");
    // A mistake on the command line comes with the command's right form.
    if (c.exitCode == 64) {
        // The first argument is the subcommand, so a mistake in "save ..." must bring up the usage
        // line of save and not a general one.
        EXPECT_NE(
            run.err.find("pellix-config: usage: pellix-config " + c.args.front().toStdString()),
            std::string::npos)
            << run.err;
    }
    EXPECT_EQ(run.err.find("Cannot initialize COM port"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("pellix-config: ", 0), 0u) << run.err;
    for (const auto &part : c.err)
        EXPECT_NE(run.err.find(part), std::string::npos) << part << " missing in:\n" << run.err;
    // Whatever the input held, the terminal gets lines of printable text,
    // each the program's own.
    std::size_t lineStart = 0;
    // Some cases put escape sequences, line feeds and forged "pellix-config: " lines into keys and
    // values. This loop checks that they come out escaped: control bytes other than the line feed
    // are refused, and the text before each line feed must begin with the program's prefix, which
    // is 15 characters long. A line feed let through from the input would start a line without it,
    // or one that a reader takes for real.
    for (std::size_t i = 0; i < run.err.size(); ++i) {
        // Plain char may be signed, and a byte of 0x80 or more would then be negative and fail the
        // range test. As unsigned char the bytes of UTF-8 text pass.
        const auto byte = static_cast<unsigned char>(run.err[i]);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << "raw byte " << int(byte);
        if (byte == '\n') {
            EXPECT_EQ(run.err.compare(lineStart, 15, "pellix-config: "), 0) << run.err;
            lineStart = i + 1;
        }
    }
}

// The fields of a valid profile, with one key replaced (or added) by the case.
QByteArray Profile(const QString &model, int voltage, const QJsonObject &change,
                   const QStringList &drop = {}, const QJsonObject &top = {})
{
    // Starts with each known field at null, which means "leave it as it is", so a case differs
    // from a valid profile just in what it names. `change` replaces or adds fields, `drop` takes
    // some away to make them missing, and `top` sets keys of the outer object. No "format" key is
    // written unless a case asks for it in `top`.
    QJsonObject fields;
    // The name is passed with its length, because a string view's data need not end in a zero
    // byte.
    for (const auto &field : pellix::Fields())
        fields[QString::fromLatin1(field.name.data(), static_cast<int>(field.name.size()))] =
            QJsonValue::Null;
    for (auto it = change.begin(); it != change.end(); ++it)
        fields[it.key()] = it.value();
    for (const auto &key : drop)
        fields.remove(key);
    // An empty model becomes null, a profile bound to no particular unit. The registers are null
    // too, since they were read from nowhere.
    QJsonObject object{{"model", model.isEmpty() ? QJsonValue() : QJsonValue(model)},
                       {"voltage", voltage},
                       {"fields", fields},
                       {"registers", QJsonValue()}};
    for (auto it = top.begin(); it != top.end(); ++it)
        object[it.key()] = it.value();
    return QJsonDocument(object).toJson();
}

// The misspelled key is added beside the real one, so the profile is complete and the unknown key
// is its one mistake.
const QByteArray kUnknownField = Profile({}, 230, {{"upper_limt", 264}});
const QByteArray kMissingField = Profile({}, 230, {}, {"auto_test"});
// The right number written as text: a profile wants a JSON number here, whereas --set takes its
// values as text.
const QByteArray kWrongType = Profile({}, 230, {{"shutdown_delay", "60"}});
// 320 V lies above the 299 V allowed for a 230 V unit. The profile is refused for this without any
// unit being asked.
const QByteArray kOutOfRange = Profile({}, 230, {{"upper_limit", 320}});
// The model differs from the real one in case alone, a capital L for the small l in "SIl". That is
// the 10th character counted from the P, and the message has to point to it, since the two are
// hard to tell apart by eye.
const QByteArray kWrongModel = Profile("PELLIX SIL 2000VA 230V", 230, {});
const QByteArray kUnknownKey = Profile({}, 230, {}, {}, {{"comment", "x"}});
const QByteArray kBadVoltage = Profile({}, 231, {});
const QByteArray kAllNull = Profile({}, 230, {});
// The backup alarm can be chosen only while the unit is not muted, so asking for both is a
// contradiction within the profile and is refused before any unit is read.
const QByteArray kMutedAlarm = Profile({}, 230, {{"mute_alarm", "Yes"}, {"backup_alarm", "Yes"}});

// The command line shared by the profile cases: the profile comes from standard input and the port
// does not exist, so the outcome rests on the profile alone.
const QStringList kApply{"apply", "--port", kMissing, "-"};

// A profile text with `extra` put in before the closing brace of its
// outermost object (or, with `inFields`, of its "fields").
QByteArray WithKey(const QByteArray &profile, const QByteArray &extra, bool inFields = false)
{
    // Works on the text because a QJsonObject holds each key once and could not express a repeated
    // one. The first closing brace is that of "fields", the one nested object in these profiles,
    // and the last one is that of the outer object. The leading comma requires that the object
    // already has a key.
    QByteArray text = profile;
    const qsizetype at = inFields ? text.indexOf('}') : text.lastIndexOf('}');
    return text.insert(at, ", " + extra);
}

const QByteArray kModelTwice = WithKey(kWrongModel, "\"model\": null");
const QByteArray kFieldTwice = WithKey(kAllNull, "\"upper_limit\": 264", true);
// The escape 0064 is the letter d, so this key is "model" once decoded. It must count as a
// repetition, which a comparison of the raw key text would not notice.
const QByteArray kEscapedTwice = WithKey(kWrongModel, "\"mo\\u0064el\": null");
// Numbers as the file writes them: no double of the JSON reader (1e+20,
// 100000000000000000000) stands in for the text in a message.
const QByteArray kHugeNumber =
    Profile({}, 230, {{"shutdown_delay", 4242}}).replace("4242", "99999999999999999999");
const QByteArray kHugeExponent =
    Profile({}, 230, {{"turn_on_delay", 4242}}).replace("4242", "1.5E+300");
// 2.50 would come back from a double as 2.5; the message has to show it as it stands in the file.
const QByteArray kOtherFormat =
    Profile({}, 230, {}, {}, {{"format", 4242}}).replace("4242", "2.50");
// The escapes stand for a carriage return, a line feed, an escape character, a bell and a zero
// byte inside a key. Printed raw they would forge a line of the program's own and send a command
// to the terminal.
const QByteArray kOddKey =
    WithKey(kAllNull, "\"x\\r\\npellix-config: forged\\u001b[2J\\u0007\\u0000y\": 1");
// 1,126,400 spaces, just over the 1,048,576 bytes of 1 MiB. The limit has to stop the reading, as
// blank input would otherwise be complained about for another reason.
const QByteArray kHuge(1100 * 1024, ' ');

// Each case fails for the one reason it names and leaves the rest of its input valid where it can,
// so the message is sure to come from the check meant. The exact limits matter: 16 bits of tenths
// of a volt end at 65535, so 6553 V fits and 6554 does not; the turn-on delay has twelve bits, so
// 4095 s fits and 4096 does not.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliRefusesInput,
    ::testing::Values(
        BadInput{
            "UnknownField", kApply, kUnknownField.constData(), {"fields.upper_limt: unknown key"}},
        BadInput{"MissingField", kApply, kMissingField.constData(), {"fields.auto_test: missing"}},
        BadInput{"WrongType",
                 kApply,
                 kWrongType.constData(),
                 {"fields.shutdown_delay: expected a whole number"}},
        BadInput{"OutOfRange",
                 kApply,
                 kOutOfRange.constData(),
                 {"fields.upper_limit: 320 is out of range"}},
        BadInput{"WrongModel", kApply, kWrongModel.constData(), {"model: ", "10th character"}},
        BadInput{"UnknownKey", kApply, kUnknownKey.constData(), {"comment: unknown key"}},
        BadInput{"BadVoltage", kApply, kBadVoltage.constData(), {"voltage: expected one of"}},
        BadInput{"MutedAlarm", kApply, kMutedAlarm.constData(), {"fields.backup_alarm: must be"}},
        BadInput{"NotJson", kApply, "{\"model\": ", {"not JSON"}},
        BadInput{"ModelTwice", kApply, kModelTwice.constData(), {"model: given twice"}},
        BadInput{
            "FieldTwice", kApply, kFieldTwice.constData(), {"fields.upper_limit: given twice"}},
        BadInput{"EscapedKeyTwice", kApply, kEscapedTwice.constData(), {"model: given twice"}},
        BadInput{"NumberTooLarge",
                 kApply,
                 kHugeNumber.constData(),
                 {"fields.shutdown_delay: 99999999999999999999 is too large"}},
        BadInput{"ExponentTooLarge",
                 kApply,
                 kHugeExponent.constData(),
                 {"fields.turn_on_delay: 1.5E+300 is too large"}},
        BadInput{"FormatAsWritten",
                 kApply,
                 kOtherFormat.constData(),
                 {"format: 2.50 is not a profile format this program reads"}},
        BadInput{"ControlCharactersInAKey",
                 kApply,
                 kOddKey.constData(),
                 {"x\\x0D\\x0Apellix-config: forged\\x1B[2J\\x07\\x00y: unknown key"}},
        BadInput{"StandardInputOver1MiB", kApply, kHuge.constData(), {"larger than 1 MiB"}},
        BadInput{"EmptyProfile", kApply, "", {"standard input: no data"}},
        BadInput{"DeviceAsProfile",
                 {"apply", "--port", kMissing, "/dev/zero"},
                 "",
                 {"/dev/zero: not a regular file or a FIFO"}},
        BadInput{"FolderAsProfile", {"apply", "--port", kMissing, "/"}, "", {"/: is a folder"}},
        BadInput{"VoltageDiffers",
                 {"apply", "--voltage", "220", "--port", kMissing, "-"},
                 kAllNull.constData(),
                 {"--voltage 220 differs from the profile's voltage 230"}},
        BadInput{"NoProfileFile",
                 {"apply", "--port", kMissing, "/nonexistent/unit.json"},
                 "",
                 {"/nonexistent/unit.json: "}},
        BadInput{"SetUnknownField",
                 {"save", "--port", kMissing, "--voltage", "230", "--set", "upper=264"},
                 "",
                 {"unknown field \"upper\""},
                 64},
        BadInput{"SetNotANumber",
                 {"save", "--port", kMissing, "--voltage", "230", "--set", "upper_limit=264V"},
                 "",
                 {"upper_limit: \"264V\" is not a whole number"},
                 64},
        BadInput{"SetTooLarge",
                 {"save", "--port", kMissing, "--voltage", "230", "--set",
                  "shutdown_delay=99999999999999999999"},
                 "",
                 {"shutdown_delay: 99999999999999999999 is too large"},
                 64},
        BadInput{"SetControlCharacters",
                 {"save", "--port", kMissing, "--voltage", "230", "--set",
                  "auto_test=\x1b[2J\x07\r\npellix-config: forged"},
                 "",
                 {"auto_test: \"\\x1B[2J\\x07\\x0D\\x0Apellix-config: forged\" is not one of"},
                 64},
        BadInput{"SetOutOfRange",
                 {"save", "--port", kMissing, "--voltage", "100", "--set", "upper_limit=264"},
                 "",
                 {"upper_limit: 264 is out of range (110 to 124 V for a 100 V unit"},
                 64},
        // --allow-out-of-range answers the range question, never the
        // register's size: wrapped, 6554 V would be stored as 0.4 V.
        BadInput{"SetBeyondTheRegisterEvenAllowed",
                 {"save", "--port", kMissing, "--voltage", "230", "--set", "upper_limit=6554",
                  "--allow-out-of-range"},
                 "",
                 {"upper_limit: 6554 cannot be stored in the UPS (it holds 0 to 6553 V)"},
                 64},
        BadInput{"SetTurnOnDelayBeyondTwelveBitsEvenAllowed",
                 {"save", "--port", kMissing, "--voltage", "230", "--set", "turn_on_delay=4096",
                  "--allow-out-of-range", "--dry-run"},
                 "",
                 {"turn_on_delay: 4096 cannot be stored in the UPS (it holds 0 to 4095 s)"},
                 64},
        BadInput{"SetNoEntry",
                 {"save", "--port", kMissing, "--voltage", "230", "--set", "auto_test=on"},
                 "",
                 {"auto_test: \"on\" is not one of"},
                 64},
        BadInput{"SaveWithoutSet",
                 {"save", "--port", kMissing, "--voltage", "230"},
                 "",
                 {"--set FIELD=VALUE"},
                 64},
        BadInput{"ReadWithoutPort", {"read", "--voltage", "230"}, "", {"needs --port"}, 64},
        BadInput{"EmptyPort", {"read", "--port=", "--voltage", "230"}, "", {"empty device"}, 64},
        BadInput{"OddVoltage",
                 {"read", "--port", kMissing, "--voltage", "231"},
                 "",
                 {"--voltage: \"231\""},
                 64},
        BadInput{"OptionOfAnotherCommand",
                 {"read", "--port", kMissing, "--voltage", "230", "--dry-run"},
                 "",
                 {"read takes no option \"--dry-run\" (an option of save and apply)"},
                 64},
        BadInput{"SetMisspelledField",
                 {"save", "--port", kMissing, "--voltage", "230", "--set", "shutdown_dealy=60"},
                 "",
                 {"unknown field \"shutdown_dealy\"; did you mean shutdown_delay?"},
                 64},
        BadInput{"SetFieldNoneIsNear",
                 {"save", "--port", kMissing, "--voltage", "230", "--set", "colour=red"},
                 "",
                 {"unknown field \"colour\"; the fields are upper_limit, ", " and turn_on_delay"},
                 64},
        BadInput{
            "MisspelledOption",
            {"save", "--port", kMissing, "--voltage", "230", "--set", "mute_alarm=No", "--dryrun"},
            "",
            {"save takes no option \"--dryrun\"; did you mean --dry-run?"},
            64},
        BadInput{"OptionWhereTheValueGoes",
                 {"read", "--port", "--voltage", "230"},
                 "",
                 {"--port needs a value (--port DEVICE), but the option \"--voltage\" follows it"},
                 64},
        BadInput{
            "BackupAndNoBackup",
            {"apply", "--port", kMissing, "--backup", "/nonexistent/b.json", "--no-backup", "-"},
            kAllNull.constData(),
            {"--backup and --no-backup"},
            64},
        BadInput{"FieldsTakeNoSet",
                 {"fields", "--set", "upper_limit=264"},
                 "",
                 {"fields takes no option \"--set\" (an option of save)"},
                 64},
        BadInput{"FieldsOddVoltage", {"fields", "--voltage", "99"}, "", {"--voltage: \"99\""}, 64},
        BadInput{"FormatOfAnotherVersion",
                 kApply,
                 "{\"format\": 2, \"model\": null, \"comment\": 1}",
                 {"format: 2 is not a profile format this program reads"}},
        BadInput{"BadFormat",
                 {"defaults", "--voltage", "230", "--format", "xml"},
                 "",
                 {"--format: \"xml\""},
                 64}),
    [](const auto &info) { return std::string(info.param.name); });

// Three things make this failure useful: the status, the first line in the window's words, and the
// path that was tried, on a later line. It is the counterpart of the refusal tests, which take
// this first line as the sign that the port was opened.
TEST(CliRead, PortThatDoesNotExistSaysWhy)
{
    const Outcome run = RunProgram({"read", "--port", kMissing, "--voltage", "230"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("pellix-config: Cannot initialize COM port\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(kMissing), std::string::npos) << run.err;
}

// A port path is shown with its control characters escaped: an escape
// sequence in it does not reach the terminal, and a line feed in it forges
// no line of its own.
TEST(CliRead, PortPathIsShownEscaped)
{
    // The first path holds a terminal sequence that would set a window title, the second a line
    // feed followed by the very text of a successful save. The expected text shows each control
    // byte as \x and two digits.
    const struct
    {
        const char *path;
        const char *shown;
    } cases[] = {
        {"/nonexistent/\x1b]0;owned\x07", "/nonexistent/\\x1B]0;owned\\x07: no such device"},
        {"/nonexistent/x\nverified: the UPS holds what was sent",
         "/nonexistent/x\\x0Averified: the UPS holds what was sent: no such device"},
    };
    for (const auto &c : cases) {
        const Outcome run = RunProgram({"read", "--port", c.path, "--voltage", "230"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
        // The escaped form being there does not rule out the raw byte elsewhere in the message,
        // hence this check, and the count of lines for the line feed: three, where a raw one would
        // make it four.
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
        // "Cannot initialize COM port", the path's line, the advice.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    }
}

// The defaults need a voltage but no unit, so the model and registers are null. Eleven fields have
// a default and the other seven must be null, which apply takes as "leave alone". For 240 V the
// limits are 300 and 180 V.
TEST(CliDefaults, AreAProfileWithTheOutletSectionLeftAlone)
{
    const Outcome run = RunProgram({"defaults", "--voltage", "240", "--format", "json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject profile = JsonOf(run.out);
    EXPECT_TRUE(profile.value("model").isNull());
    EXPECT_TRUE(profile.value("registers").isNull());
    const QJsonObject fields = profile.value("fields").toObject();
    const QJsonObject expected{{"upper_limit", 300},
                               {"lower_limit", 180},
                               {"shutdown_delay", 2},
                               {"frequency_tolerance", 3},
                               {"auto_test", "Disable"},
                               {"main_fail_alarm_delay", "Disable"},
                               {"backup_sound_auto_silence", "Enable"},
                               {"mute_alarm", "No"},
                               {"backup_alarm", "Yes"},
                               {"overload_alarm", "Yes"},
                               {"low_battery_alarm", "Yes"}};
    // Walks the field table and not the expected object, so a field that gained or lost its
    // default shows up. A name not listed must be there with null; a missing key would be
    // undefined and fail the comparison.
    for (const auto &field : pellix::Fields()) {
        const QString name =
            QString::fromLatin1(field.name.data(), static_cast<int>(field.name.size()));
        EXPECT_EQ(fields.value(name), expected.contains(name) ? expected.value(name) : QJsonValue())
            << name.toStdString();
    }
    const Outcome text = RunProgram({"defaults", "--voltage", "240"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("upper_limit: 300 V\n"), std::string::npos) << text.out;
    // The text form prints a setting without a default as "null" and does not drop its line.
    EXPECT_NE(text.out.find("intelligent_turn_on: null\n"), std::string::npos) << text.out;
}

// A profile of defaults carries no model: it applies to the unit, and only
// the settings the defaults hold change.
TEST(CliDefaults, ApplyToAUnit)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const Outcome defaults = RunProgram({"defaults", "--voltage", "230", "--format", "json"});
    // No --any-model is needed, as a null model fits each unit. Three lines differ; the other
    // defaults, among them the limits of 288 and 173 V, are what the canned unit already holds,
    // and the fields at null are not touched.
    const Outcome run = RunProgram({"apply", "--port", QString::fromStdString(device), "-"},
                                   QByteArray::fromStdString(defaults.out));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(WithoutBackupLine(run.out),
              std::string("shutdown_delay: 120 s -> 2 s\n"
                          "auto_test: Enable -> Disable\n"
                          "main_fail_alarm_delay: Enable -> Disable\n") +
                  kVerifiedLine);
}

// The subcommand and the older-style option must print the same. The text is not empty even on a
// machine without a serial port, so the test holds there too.
TEST(CliPorts, SameAsListPorts)
{
    const Outcome ports = RunProgram({"ports"});
    const Outcome list = RunProgram({"--list-ports"});
    EXPECT_EQ(ports.exitCode, 0);
    EXPECT_EQ(ports.out, list.out);
    EXPECT_FALSE(ports.out.empty());
}

TEST(CliHelp, NamesTheSubcommands)
{
    const Outcome help = RunProgram({"--help"});
    // The two spaces before and the space behind the name ask for an entry in the list of
    // commands; the bare word "read" or "save" could also turn up in some sentence of the help.
    for (const char *command : {"read", "save", "apply", "defaults", "fields", "ports"})
        EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    const Outcome apply = RunProgram({"apply", "--help"});
    EXPECT_EQ(apply.exitCode, 0);
    EXPECT_NE(apply.out.find("--any-model"), std::string::npos);
    const Outcome save = RunProgram({"save", "--help"});
    EXPECT_NE(save.out.find("pellix-config fields"), std::string::npos) << save.out;
    EXPECT_NE(save.out.find("--detailed-exitcodes"), std::string::npos) << save.out;
}

// The exit status scripts go by: 0 whenever the work was done, changed or
// not; 2 for a change only when asked; 1 for a failure, also one after set
// commands went out.
TEST(CliExitStatus, ChangesShowOnlyWithDetailedExitcodes)
{
    // One simulator serves all the cases, so they build on each other and their order counts: the
    // delay stays at 120 s through the first four, then goes to 60 and at last to 90. The last
    // case asks for 90 because 60 would no longer be a change.
    SimProgram sim({});
    const QString device = QString::fromStdString(sim.devicePath());
    // The common part of each command line. The loop copies it before adding the case's options,
    // so they do not pile up from one case to the next.
    const QStringList save{"save", "--port", device, "--voltage", "230"};
    struct Case
    {
        const char *name;
        QStringList extra;
        int exitCode;
        const char *shutdownDelayAfter; // the unit's TD afterwards
    };
    const Case cases[] = {
        {"unchanged", {"--set", "shutdown_delay=120"}, 0, "120"},
        {"unchanged, detailed", {"--set", "shutdown_delay=120", "--detailed-exitcodes"}, 0, "120"},
        {"would change", {"--set", "shutdown_delay=60", "--dry-run"}, 0, "120"},
        {"would change, detailed",
         {"--set", "shutdown_delay=60", "--dry-run", "--detailed-exitcodes"},
         2,
         "120"},
        {"changed", {"--set", "shutdown_delay=60"}, 0, "60"},
        {"changed, detailed", {"--set", "shutdown_delay=90", "--detailed-exitcodes"}, 2, "90"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = RunProgram(QStringList(save) << c.extra);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // The register is checked after each run, which shows that the dry runs left it alone and
        // that the real ones reached the unit, whatever the status says.
        EXPECT_EQ(sim.registers().at("TD"), c.shutdownDelayAfter);
    }

    // Sent but not kept: a failure, whatever was asked.
    SimProgram ignoring({"--ignore-sets"});
    // A failure takes precedence over the detailed status: the difference was found and sent, but
    // the read-back does not agree, so the result is 1 and not 2.
    const Outcome failed =
        RunProgram({"save", "--port", QString::fromStdString(ignoring.devicePath()), "--voltage",
                    "230", "--set", "shutdown_delay=60", "--detailed-exitcodes"});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
}

// "fields" says what save, apply and profiles accept: the names, units,
// choices and ranges, for one nominal voltage or for each.
TEST(CliFields, ListTheSettingsWithTheirAllowedValues)
{
    const Outcome text = RunProgram({"fields", "--voltage", "230"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // Returns one setting's line without its line feed, or nothing if there is none. The line feed
    // in front anchors the name to the start of a line and the space behind it ends it, so a name
    // that merely begins with the one asked for does not match. If the last line has no line feed,
    // substr stops at the end of the text.
    const auto line = [&](const std::string &out, const std::string &name) {
        const auto begin = out.find("\n" + name + " ");
        if (begin == std::string::npos)
            return std::string();
        return out.substr(begin + 1, out.find('\n', begin + 1) - begin - 1);
    };
    const struct
    {
        const char *field;
        std::vector<std::string> parts;
    } rows[] = {
        {"upper_limit", {" V ", "265 to 299"}},
        {"lower_limit", {" V ", "161 to 196"}},
        {"shutdown_delay", {" s ", "1 to 600"}},
        {"frequency_tolerance", {"1 to 10"}},
        {"mute_alarm", {"Yes, No"}},
        {"battery_shutdown_on_low_battery", {"Enable, Disable"}},
        {"turn_on_delay", {" s ", "0 to 4000"}},
    };
    // Sampled rows, one or more for each kind of setting: limits that depend on the voltage,
    // delays with fixed ranges, a number without a unit, and the two sorts of choices.
    for (const auto &row : rows) {
        const std::string shown = line(text.out, row.field);
        for (const auto &part : row.parts)
            EXPECT_NE(shown.find(part), std::string::npos) << row.field << ": " << shown;
    }
    for (const auto &field : pellix::Fields())
        EXPECT_NE(line(text.out, std::string(field.name)), "") << field.name;

    // Without a voltage the limits are given for each.
    const Outcome every = RunProgram({"fields"});
    EXPECT_EQ(every.exitCode, 0) << every.err;
    EXPECT_NE(line(every.out, "lower_limit").find("80 to 95 (100 V)"), std::string::npos)
        << every.out;
    EXPECT_NE(line(every.out, "lower_limit").find("168 to 204 (240 V)"), std::string::npos)
        << every.out;

    // JSON says the same, and what it says is what save accepts.
    const Outcome json = RunProgram({"fields", "--voltage", "100", "--format", "json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const QJsonObject listing = JsonOf(json.out);
    EXPECT_EQ(listing.value("voltage"), QJsonValue(100));
    const QJsonArray fields = listing.value("fields").toArray();
    // ASSERT, as the positions 0 and 8 are used below. They rely on the field table's order, in
    // which the upper limit is the first and the backup alarm the ninth.
    ASSERT_EQ(fields.size(), static_cast<qsizetype>(pellix::Fields().size()));
    const QJsonObject upper = fields[0].toObject();
    EXPECT_EQ(upper.value("name"), QJsonValue("upper_limit"));
    EXPECT_EQ(upper.value("unit"), QJsonValue("V"));
    EXPECT_EQ(upper.value("range").toObject(), (QJsonObject{{"min", 110}, {"max", 124}}));
    // The "value" key belongs to a listing made with a port. It has to be absent here, not null,
    // because null already means a setting without a value in a profile.
    EXPECT_FALSE(upper.contains("value")) << "no unit was read";
    const QJsonObject backupAlarm = fields[8].toObject();
    EXPECT_EQ(backupAlarm.value("choices").toArray(), (QJsonArray{"Yes", "No"}));
    // Names the setting that has to be off for this one to be open to choice, the same dependence
    // that makes a profile with both set to "Yes" invalid.
    EXPECT_EQ(backupAlarm.value("enabled_by"), QJsonValue("mute_alarm"));
    // Tries both ends of the range just listed and the values one beyond: 110 and 124 are
    // accepted, 109 and 125 are not. The port does not exist, so each of these runs fails; what
    // counts is whether it fails over the range or only later, at the port.
    for (const auto &[set, accepted] :
         {std::pair{"upper_limit=124", true}, std::pair{"upper_limit=125", false},
          std::pair{"upper_limit=110", true}, std::pair{"upper_limit=109", false}}) {
        const Outcome run =
            RunProgram({"save", "--dry-run", "--port", kMissing, "--voltage", "100", "--set", set});
        EXPECT_EQ(run.err.find("out of range") == std::string::npos, accepted) << set << run.err;
    }
}

// With --port, each setting beside the unit's own value, read once; nothing
// is written.
TEST(CliFields, WithAPortShowTheUnitsValues)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const QJsonObject profile = JsonOf(ReadProfile(device)).value("fields").toObject();
    const Outcome json = RunProgram({"fields", "--port", QString::fromStdString(device),
                                     "--voltage", "230", "--format", "json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // Puts the listed values back into the shape of a profile's "fields" object, so one comparison
    // covers each name and value against a real read of the same unit.
    QJsonObject values;
    for (const auto &field : JsonOf(json.out).value("fields").toArray()) {
        const QJsonObject object = field.toObject();
        values[object.value("name").toString()] = object.value("value");
        EXPECT_TRUE(object.value("enabled").isBool());
    }
    EXPECT_EQ(values, profile);

    const Outcome text =
        RunProgram({"fields", "--port", QString::fromStdString(device), "--voltage", "230"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("VALUE"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("265 to 299"), std::string::npos) << text.out;
    const auto received = Received(sim, device);
    EXPECT_EQ(SetCommands(received), std::vector<std::string>{});
    // Three runs touched the unit: the set-up read, the listing in JSON and the one in text. At
    // nine queries each that makes 27, so a listing reads once and not once for each setting.
    EXPECT_EQ(received.size(), 3 * kReadQueries.size());
}

// A save keeps the settings as read before it sends anything; applying
// that backup gives the unit back what it held.
TEST(CliBackup, SaveKeepsTheUnitsSettingsAndApplyRestoresThem)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    // Passed to each run of this test in place of the default folder, which is gone as soon as a
    // run is over. The backups thus stay to be looked at and applied.
    const QTemporaryDir state;
    // The whole profile as the unit stood at the start. The backup file must be equal to it, the
    // model and the raw registers included.
    const QJsonObject before = JsonOf(ReadProfile(device));
    const auto registersBefore = sim.registers();

    // Field names in any case, with - for _.
    const Outcome save =
        RunProgram({"save", "--port", QString::fromStdString(device), "--voltage", "230", "--set",
                    "Shutdown-Delay=60", "--set", "UPPER_LIMIT=270"},
                   {}, state.path());
    ASSERT_EQ(save.exitCode, 0) << save.err;
    ASSERT_EQ(
        save.out.rfind("backup: " + state.path().toStdString() + "/pellix-config/backups/", 0), 0u)
        << save.out;
    // "backup: " is eight characters long; the path runs from there to the end of the line. It is
    // used both to open the file and to hand it back to apply.
    const std::string path = save.out.substr(8, save.out.find('\n') - 8);
    EXPECT_EQ(path.substr(path.size() - 5), ".json");
    EXPECT_NE(path.find("pts"), std::string::npos) << "named by the port: " << path;
    EXPECT_EQ(WithoutBackupLine(save.out),
              std::string("upper_limit: 288 V -> 270 V\nshutdown_delay: 120 s -> 60 s\n") +
                  kVerifiedLine);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    EXPECT_EQ(JsonOf(file.readAll().toStdString()), before) << "the settings as read";
    EXPECT_EQ(sim.registers().at("R5"), "0A8C");

    // Nothing differs, a dry run, --no-backup: no new file.
    const QStringList again{
        "save",  "--port",           QString::fromStdString(device), "--voltage", "230",
        "--set", "shutdown_delay=60"};
    // Three runs that must not add a file: one that finds nothing to change, one that only
    // reports, and one told not to keep a backup. The count of files in the folder, still 1,
    // covers them all.
    EXPECT_EQ(RunProgram(again, {}, state.path()).out, "nothing to change\n");
    RunProgram({"save", "--dry-run", "--port", QString::fromStdString(device), "--voltage", "230",
                "--set", "shutdown_delay=61"},
               {}, state.path());
    // This run does change the unit, so the restore later on has three settings to put back: both
    // values of the first save and the mute setting.
    const Outcome noBackup =
        RunProgram({"save", "--no-backup", "--port", QString::fromStdString(device), "--voltage",
                    "230", "--set", "mute_alarm=yes"},
                   {}, state.path());
    EXPECT_EQ(noBackup.exitCode, 0) << noBackup.err;
    EXPECT_EQ(noBackup.out.rfind("backup: ", 0), std::string::npos) << noBackup.out;
    EXPECT_EQ(QDir(state.filePath("pellix-config/backups")).entryList(QDir::Files).size(), 1);

    // The backup is a profile: apply restores the unit, keeping a backup of
    // the state it undoes under the name asked for.
    const QString undone = state.filePath(QStringLiteral("undone.json"));
    // The file has been written before the mute setting was changed, and it still restores that
    // too, since a backup holds all the settings and not just those of its own save.
    const Outcome restore =
        RunProgram({"apply", "--port", QString::fromStdString(device), "--format", "json",
                    "--backup", undone, QString::fromStdString(path)},
                   {}, state.path());
    EXPECT_EQ(restore.exitCode, 0) << restore.err;
    const QJsonObject result = JsonOf(restore.out);
    EXPECT_EQ(result.value("verified"), QJsonValue(true));
    EXPECT_EQ(result.value("backup"), QJsonValue(undone));
    EXPECT_EQ(JsonOf(ReadProfile(device)).value("fields"), before.value("fields"));
    // The registers behind the changed limits and delays, and the outlet words, must be bit for
    // bit as before. R28 is not in this list; the mute setting is covered by the comparison of the
    // fields above.
    for (const char *r : {"R5", "TD", "R34", "R42"})
        EXPECT_EQ(sim.registers().at(r), registersBefore.at(r)) << r;
    QFile undoneFile(undone);
    ASSERT_TRUE(undoneFile.open(QIODevice::ReadOnly));
    const QJsonObject fields =
        JsonOf(undoneFile.readAll().toStdString()).value("fields").toObject();
    // The second backup holds the state just before the restore: the upper limit of the first save
    // and the mute setting of the later one. Applying it would undo the undoing.
    EXPECT_EQ(fields.value("upper_limit"), QJsonValue(270));
    EXPECT_EQ(fields.value("mute_alarm"), QJsonValue("Yes"));
}

// A backup that cannot be written stops the run before the first command.
TEST(CliBackup, ThatCannotBeWrittenSendsNothing)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const QTemporaryDir state;
    // A plain file under the name of the program's state folder makes it impossible to create that
    // folder, also for a user whom permissions would not stop.
    QFile blocker(state.filePath(QStringLiteral("pellix-config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder goes
    blocker.close();
    const auto before = Received(sim, device).size();
    // Once the default place and once a path given with --backup, both of which cannot be written.
    // Each must end the run after the read and before "Xw".
    for (const QStringList &where :
         {QStringList{}, QStringList{"--backup", "/nonexistent/pellix-cli-test/b.json"}}) {
        const Outcome run = RunProgram(QStringList{"save", "--port", QString::fromStdString(device),
                                                   "--voltage", "230", "--set", "upper_limit=270"}
                                           << where,
                                       {}, state.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("backup"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
        // The difference that was not applied is told on standard error, marked "not written",
        // while standard output stays empty, so nothing there can be mistaken for a change that
        // was made.
        EXPECT_NE(run.err.find("not written: upper_limit: 288 V -> 270 V"), std::string::npos)
            << run.err;
    }
    const auto all = Received(sim, device);
    // Two runs with one read each and no read-back. The slice starts at `before`, which was taken
    // after the simulator had been asked for the first time.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()).size(),
              2 * kReadQueries.size());
    EXPECT_EQ(SetCommands(all), std::vector<std::string>{});
    EXPECT_EQ(sim.registers().at("R5"), "0B40");
}

// A save the UPS does not keep prints no difference as if done: standard
// output names only the backup, and the difference goes with the reason,
// in the commands' words.
TEST(CliSave, FailureIsNotPrintedAsDone)
{
    // The simulator answers the set commands and keeps its old values, so the failure shows only
    // in the read-back. By then the backup has been written, and its path is the one thing printed
    // as a result.
    SimProgram sim({"--ignore-sets"});
    const std::string device = sim.devicePath();
    const Outcome run = RunProgram({"save", "--port", QString::fromStdString(device), "--voltage",
                                    "230", "--set", "upper_limit=270"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind("backup: ", 0), 0u) << run.out;
    EXPECT_EQ(WithoutBackupLine(run.out), "");
    EXPECT_NE(run.err.find("pellix-config: not verified: upper_limit: 288 V -> 270 V\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("pellix-config read shows what the UPS holds"), std::string::npos)
        << run.err;
    // The window's messages speak of its buttons. A command-line user has none, so these words
    // must have been replaced by the commands to run.
    for (const char *button : {"Read Config", "Save Config", "Connect"})
        EXPECT_EQ(run.err.find(button), std::string::npos) << run.err;
}

} // namespace

// A unit holding tenths in a limit: a save of another value writes the
// limit back as read, so the difference printed and the commands sent agree.
TEST(CliSave, LimitsTheUserLeftGoBackAsRead)
{
    // 0B45 is 2885 tenths, 288.5 V, and 06C7 is 1735, 173.5 V. A limit put together again from
    // whole volts would be 0B40 for 288 and 06C2 for 173, which changes the unit by half a volt
    // without anybody having asked.
    SimProgram sim({"--register", "R5=0B45", "--register", "R4=06C7"});
    const std::string device = sim.devicePath();
    const Outcome run = RunProgram({"save", "--port", QString::fromStdString(device), "--voltage",
                                    "230", "--set", "shutdown_delay=60", "--format", "json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject result = JsonOf(run.out);
    EXPECT_TRUE(result.value("verified").toBool()) << run.out;
    // One entry, the shutdown delay. The two limits are sent with the save but must not be
    // reported as changes, and they are still the same words in the registers afterwards.
    EXPECT_EQ(result.value("diff").toArray().size(), 1);
    const QJsonArray commands = result.value("commands").toArray();
    EXPECT_TRUE(commands.contains(QJsonValue("R5=0B45"))) << run.out;
    EXPECT_TRUE(commands.contains(QJsonValue("R4=06C7"))) << run.out;
    const auto held = sim.registers();
    EXPECT_EQ(held.at("R5"), "0B45");
    EXPECT_EQ(held.at("R4"), "06C7");
    EXPECT_EQ(held.at("TD"), "60");
}

// What the save would refuse after the read, the dry run refuses the same
// way: exit 1 with the reason, and nothing is sent by either.
struct AfterReadCase
{
    const char *name;
    QStringList sim;
    QStringList sets;
    std::string err;
};

void PrintTo(const AfterReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliRefusesAfterTheRead : public ::testing::TestWithParam<AfterReadCase>
{
};

TEST_P(CliRefusesAfterTheRead, DryRunAndSaveAlike)
{
    const AfterReadCase &c = GetParam();
    SimProgram sim(c.sim);
    const std::string device = sim.devicePath();
    // The range question answered "Yes": none of these is a question of range.
    QStringList args{"save",      "--port", QString::fromStdString(device),
                     "--voltage", "230",    "--allow-out-of-range"};
    for (const QString &set : c.sets)
        args << "--set" << set;
    // Both forms run against the same simulator. The dry run comes first, and since neither may
    // send anything, the save finds the unit in the same state; the check behind the loop covers
    // the two together.
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "save");
        const Outcome run = RunProgram(dry ? QStringList(args) << "--dry-run" : args);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_EQ(SetCommands(Received(sim, device)), std::vector<std::string>{});
}

// In the last case the register F% holds 25. It stores twice the tolerance, so the window shows
// 12, which is not one of the 1 to 10 on offer. The delay asked for is fine, but a save sends all
// the registers and would have to put some other tolerance in its place.
INSTANTIATE_TEST_SUITE_P(Cli, CliRefusesAfterTheRead,
                         ::testing::Values(
                             // The read word of a muted unit keeps bits 0-7 set: "No" with every
                             // alarm "No" would write the mute word again, and every run would
                             // report a change that never happens.
                             AfterReadCase{"UnmuteThatStaysMuted",
                                           {"--register", "R28=00FF"},
                                           {"mute_alarm=No"},
                                           "the UPS would stay muted"},
                             // Noise on the line leaves the shutdown delay with two 8-bit bytes
                             // behind its number: not a whole number, for the dry run too (which
                             // used to ask only the range question, and so passed).
                             AfterReadCase{"GarbledShutdownDelay",
                                           {"--garble"},
                                           {"upper_limit=270"},
                                           "Time delay to shutdown UPS: "},
                             // A unit whose tolerance is none of the choices: the window shows a
                             // text that is no entry, and a save would send another value.
                             AfterReadCase{
                                 "ToleranceOutsideTheChoices",
                                 {"--register", "F%=25"},
                                 {"shutdown_delay=60"},
                                 "Frequency Tolaerance setting: \"12\" is not one of its choices"}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The nominal voltage the unit names ----------------------------------

// A read without --voltage. On a machine so busy that the simulator missed a
// tick the read is rightly called out of step; it is then tried again.
Outcome ReadAgainWhenOutOfStep(const QStringList &args)
{
    // Works like ReadProfile but takes the whole command line and judges nothing, as some callers
    // expect a failure. Status 64 or 0 is returned at once; after three reads out of step the last
    // one is returned and fails in the caller.
    Outcome read;
    for (int attempt = 0; attempt < 3; ++attempt) {
        read = RunProgram(args);
        if (read.exitCode != 1 || read.err.find("out of step") == std::string::npos)
            break;
        std::cout << "[ held up  ] read out of step; trying again\n";
    }
    return read;
}

// One pairing of what the unit calls itself with what the user gave. The two texts are empty and
// not null when there is nothing to give or expect, since the test looks at their first character.
struct NamedVoltageCase
{
    const char *name;
    const char *identification; // the simulator's answer to "V?"
    const char *given;          // --voltage, or empty
    int recorded;               // the profile's "voltage"; 0: refused
    // For a refused read this is the beginning of the message; for one that succeeds it is the
    // whole of it, so an unexpected remark fails the test.
    const char *note;           // what standard error holds; empty: nothing
};

void PrintTo(const NamedVoltageCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliNamedVoltage : public ::testing::TestWithParam<NamedVoltageCase>
{
};

// The voltage a read records: the one given, else the one the unit names;
// a unit that names none needs --voltage, and gets only the read's queries.
TEST_P(CliNamedVoltage, ReadRecordsIt)
{
    const NamedVoltageCase &c = GetParam();
    SimProgram sim({"--identification", c.identification});
    const std::string device = sim.devicePath();
    QStringList args{"read", "--port", QString::fromStdString(device)};
    // Without a voltage the option is left out altogether; an empty value would be a mistake on
    // the command line.
    if (*c.given)
        args << "--voltage" << c.given;
    const Outcome json = ReadAgainWhenOutOfStep(QStringList(args) << "--format"
                                                                  << "json");
    // A voltage that nobody names is a gap in the command line, so the status is 64, although it
    // shows only after the unit has been read.
    if (c.recorded == 0) {
        EXPECT_EQ(json.exitCode, 64) << json.err;
        EXPECT_EQ(json.out, "");
        EXPECT_EQ(json.err.rfind(std::string("pellix-config: ") + c.note, 0), 0u) << json.err;
    } else {
        EXPECT_EQ(json.exitCode, 0) << json.err;
        const QJsonObject profile = JsonOf(json.out);
        EXPECT_EQ(profile.value("voltage"), QJsonValue(c.recorded));
        // The unit's own text is recorded unchanged, even where the voltage given is not the one
        // in it.
        EXPECT_EQ(profile.value("model"), QJsonValue(c.identification));
        EXPECT_EQ(json.err, *c.note ? std::string("pellix-config: ") + c.note + "\n" : "");
    }
    if (c.recorded != 0) {
        // The text says where a voltage not given came from.
        const Outcome text = ReadAgainWhenOutOfStep(args);
        EXPECT_EQ(text.exitCode, 0) << text.err;
        // The remark "(named by the unit)" appears just where --voltage was left out. The line
        // feeds on both sides pin down the whole line, so a remark too many is noticed as well.
        const std::string line = "\nvoltage: " + std::to_string(c.recorded) + " V" +
                                 (*c.given ? "" : " (named by the unit)") + "\n";
        EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
    }
    // Queries only, whatever the voltage.
    for (const std::string &command : Received(sim, device))
        EXPECT_NE(std::find(kReadQueries.begin(), kReadQueries.end(), command), kReadQueries.end())
            << command;
}

// Covers each of the five nominal voltages named by a unit, then the three ways the two sources
// can relate: they differ, they agree, or just one exists. Where they differ, the one given wins
// and a note says so; where they agree, nothing is said.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliNamedVoltage,
    ::testing::Values(
        NamedVoltageCase{"Names100", "PELLIX SIl 1000VA 100V", "", 100, ""},
        NamedVoltageCase{"Names110", "PELLIX SIl 1500VA 110V", "", 110, ""},
        NamedVoltageCase{"Names220", "PELLIX SIl 2000VA 220V", "", 220, ""},
        NamedVoltageCase{"Names230", "PELLIX SIl 2000VA 230V", "", 230, ""},
        NamedVoltageCase{"Names240", "PELLIX SIl 3000VA 240V", "", 240, ""},
        NamedVoltageCase{"NamesNone", "PELLIX SIl 2000VA", "", 0,
                         "read needs --voltage VOLTS (100, 110, 220, 230 or 240): the unit names "
                         "none (it identifies as \"PELLIX SIl 2000VA\")"},
        // A 230 V unit may run on 220 V mains: the voltage given is used.
        NamedVoltageCase{"GivenOtherThanNamed", "PELLIX SIl 2000VA 230V", "220", 220,
                         "note: using --voltage 220; the unit names 230 V (PELLIX SIl 2000VA "
                         "230V)"},
        NamedVoltageCase{"GivenAsNamed", "PELLIX SIl 2000VA 230V", "230", 230, ""},
        NamedVoltageCase{"GivenWhereNoneIsNamed", "PELLIX SIl 2000VA", "110", 110, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A save or an apply whose voltage is given, named by the unit, or neither. A null `profile` makes
// it a save, otherwise it is an apply with that text on standard input.
struct VoltageChangeCase
{
    const char *name;
    const char *identification;
    QStringList args;    // behind the command and its --port
    const char *profile; // apply: the profile on standard input
    int exitCode;
    // The order is part of the promise: the remedy most likely to be right has to be read before
    // the option that overrides the check.
    std::vector<std::string> err; // in this order on standard error
    bool sends;                   // set commands went out
};

void PrintTo(const VoltageChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliVoltageOfAChange : public ::testing::TestWithParam<VoltageChangeCase>
{
};

// The profile contradicts itself: the model says 230 V and the recorded voltage is 110. The one
// field it sets is valid for both, so any complaint comes from the limits the unit already holds.
const QByteArray kShutdownDelay60At110 =
    Profile("PELLIX SIl 2000VA 230V", 110, {{"shutdown_delay", 60}});

// Save and apply settle the voltage after the read, before anything is sent:
// values checked against a voltage the unit does not name are refused with
// the named one as the first remedy, and nothing goes out.
TEST_P(CliVoltageOfAChange, IsSettledBeforeAnythingIsSent)
{
    const VoltageChangeCase &c = GetParam();
    SimProgram sim({"--identification", c.identification});
    const std::string device = sim.devicePath();
    const QString command = c.profile ? QStringLiteral("apply") : QStringLiteral("save");
    // No backup is kept, as this test is about what is sent and said. The rest of the line is left
    // to the case, with "-" added last for an apply.
    QStringList args{command, "--port", QString::fromStdString(device), "--no-backup"};
    args << c.args;
    if (c.profile)
        args << "-";
    const Outcome run = RunProgram(args, c.profile ? QByteArray(c.profile) : QByteArray());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // Each part is looked for behind the end of the one before, which checks the order and not
    // just the presence. When one is missing the position stays, so the remaining parts are still
    // looked for and reported.
    std::size_t at = 0;
    for (const std::string &part : c.err) {
        const std::size_t found = run.err.find(part, at);
        EXPECT_NE(found, std::string::npos) << part << " missing, or out of order, in:\n"
                                            << run.err;
        at = found == std::string::npos ? at : found + part.size();
    }
    EXPECT_EQ(SetCommands(Received(sim, device)).empty(), !c.sends);
}

// The status follows the source of the bad value. A limit typed with --set that does not fit the
// named voltage is a mistake on the command line and gives 64; a limit the unit itself holds, such
// as 288 V against the 121 to 136 V of a 110 V unit, gives 1, as the command line was well formed.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliVoltageOfAChange,
    ::testing::Values(
        // The unit's limits (288 and 173 V) are those of a 230 V unit.
        VoltageChangeCase{"SaveGivenAVoltageTheUnitDoesNotName",
                          "PELLIX SIl 2000VA 230V",
                          {"--voltage", "110", "--set", "shutdown_delay=60"},
                          nullptr,
                          1,
                          {"note: using --voltage 110; the unit names 230 V",
                           "Upper limit of input voltage: 288 (allowed 121 to 136 V for a 110 V",
                           "try --voltage 230, the unit names 230 V",
                           "--allow-out-of-range answers \"Yes\""},
                          false},
        VoltageChangeCase{"SaveTakesTheNamedVoltage",
                          "PELLIX SIl 2000VA 230V",
                          {"--set", "shutdown_delay=60"},
                          nullptr,
                          0,
                          {},
                          true},
        VoltageChangeCase{"SaveWhereNoneIsNamed",
                          "PELLIX SIl 2000VA",
                          {"--set", "shutdown_delay=60"},
                          nullptr,
                          64,
                          {"save needs --voltage VOLTS", "the unit names none", "nothing was sent"},
                          false},
        // The limits' ranges wait for the voltage the unit names.
        VoltageChangeCase{
            "SaveRangeOfTheNamedVoltage",
            "PELLIX SIl 1500VA 110V",
            {"--set", "upper_limit=288"},
            nullptr,
            64,
            {"upper_limit: 288 is out of range (121 to 136 V for a 110 V unit", "nothing was sent"},
            false},
        VoltageChangeCase{"ApplyProfileOfAVoltageTheUnitDoesNotName",
                          "PELLIX SIl 2000VA 230V",
                          {},
                          kShutdownDelay60At110.constData(),
                          1,
                          {"note: using the profile's voltage 110; the unit names 230 V",
                           "try \"voltage\": 230 in the profile, the unit names 230 V",
                           "--allow-out-of-range answers \"Yes\""},
                          false}),
    [](const auto &info) { return std::string(info.param.name); });

// A profile read with a --voltage its unit does not name: its model names
// the likelier voltage, told before --allow-out-of-range.
TEST(CliApply, ProfileOutOfRangeNamesItsModelsVoltage)
{
    // Here the profile itself holds the value out of range, so it is refused before the port is
    // opened and no unit can name the voltage. The hint has to come from the model text in the
    // profile.
    const QByteArray profile = Profile("PELLIX SIl 2000VA 230V", 110, {{"upper_limit", 288}});
    const Outcome run = RunProgram({"apply", "--port", kMissing, "-"}, profile);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("fields.upper_limit: 288 is out of range (121 to 136 V for a 110 V "
                           "unit; try \"voltage\": 230 in the profile, the profile's model names "
                           "230 V; --allow-out-of-range sends it all the same)"),
              std::string::npos)
        << run.err;
}

// A unit without outlet management (R34 bit 15 clear) never had its outlet
// bits shown: the dry run and the save send R34 back as read, bits 8..13
// included, and the read-back verifies it. The outlet fields are refused,
// as nothing asked of them could reach the unit.
TEST(CliSave, OutletWordGoesBackAsReadWithoutOutletManagement)
{
    // 3F00 has bits 8 to 13 set and bit 15 clear, unlike the canned 8D41, in which bit 15 is set.
    // A save that rebuilt those bits from outlet settings the user never saw would change them.
    SimProgram sim({"--register", "R34=3F00"});
    const std::string device = sim.devicePath();
    const QStringList args{"save",
                           "--port",
                           QString::fromStdString(device),
                           "--voltage",
                           "230",
                           "--set",
                           "shutdown_delay=60",
                           "--format",
                           "json"};

    const Outcome dry = RunProgram(QStringList(args) << "--dry-run");
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_TRUE(JsonOf(dry.out).value("commands").toArray().contains(QJsonValue("R34=3F00")))
        << dry.out;

    const Outcome run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject result = JsonOf(run.out);
    EXPECT_TRUE(result.value("verified").toBool()) << run.out;
    // The dry run left nothing in the log, so this list is that of the one real save. R34 must be
    // in it exactly once and unchanged, beside the delay that was asked for.
    const auto sent = SetCommands(Received(sim, device));
    EXPECT_NE(std::find(sent.begin(), sent.end(), "R34=3F00"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "TD=60"), sent.end());
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string &c) { return c.rfind("R34=", 0) == 0; }),
              1);
    EXPECT_EQ(sim.registers().at("R34"), "3F00");

    // One field from the outlet word and one from the turn-on delay. Both are refused after the
    // read with status 1 and not 64, because only the unit can tell that it lacks them.
    for (const char *set : {"battery_shutdown_on_low_battery=Disable", "turn_on_delay=100"}) {
        SCOPED_TRACE(set);
        const Outcome refused = RunProgram(
            {"save", "--port", QString::fromStdString(device), "--voltage", "230", "--set", set});
        EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
        EXPECT_NE(refused.err.find("the unit does not report outlet management"), std::string::npos)
            << refused.err;
    }
    EXPECT_EQ(SetCommands(Received(sim, device)).size(), sent.size()) << "nothing more was sent";
}
