// The command-line mode run as a process with no display, against
// pellix-ups-sim on a pseudo-terminal: what it prints, what it sends, and
// its exit status. What the window would show and send is taken from the
// link with a fake port answering from the same canned registers, driven
// through the panel's user acts.

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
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

constexpr const char *kMissing = "/nonexistent/pellix-cli-test";

struct Outcome
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// pellix-config with the display variables removed.
Outcome RunProgram(const QStringList &args, const QByteArray &input = {})
{
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PELLIX_CONFIG), args);
    Outcome run;
    if (!program.waitForStarted(10000)) {
        ADD_FAILURE() << program.errorString().toStdString();
        return run;
    }
    program.write(input);
    program.closeWriteChannel();
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "pellix-config did not end";
    }
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << run.err;
    run.exitCode = program.exitCode();
    return run;
}

// Every command line the simulator has received, once it has read all
// that was sent before: a marker written on the line behind them must show.
// The simulator's answer to the marker is taken off the line again, so the
// next program to open it starts clean.
std::vector<std::string> Received(SimProgram &sim, const std::string &device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << device;
    if (fd >= 0) {
        const QString logged = QStringLiteral("> MARK");
        const auto marks = sim.collect().count(logged);
        const char marker[] = "MARK\r\n";
        EXPECT_EQ(::write(fd, marker, sizeof marker - 1), static_cast<ssize_t>(sizeof marker - 1));
        QElapsedTimer clock;
        clock.start();
        while (sim.collect().count(logged) == marks && clock.elapsed() < 5000)
            sim.process().waitForReadyRead(100);
        EXPECT_GT(sim.collect().count(logged), marks) << "the marker did not arrive";
        std::string answer;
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
    for (const auto &c : sim.commands()) {
        std::string text = c.command.toStdString();
        if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\\r\\n") == 0)
            text.resize(text.size() - 4);
        if (text != "MARK")
            out.push_back(text);
    }
    return out;
}

std::vector<std::string> SetCommands(const std::vector<std::string> &commands)
{
    std::vector<std::string> out;
    for (const auto &c : commands)
        if (c == "Xw" || c.find('=') != std::string::npos)
            out.push_back(c);
    return out;
}

const std::vector<std::string> kReadQueries{"V?",  "R5",  "R4",  "TD", "F%",
                                            "R31", "R28", "R34", "R42"};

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
    pellix::testing::LinkRig<> rig;
    rig.connect();
    EXPECT_TRUE(rig.runToEnd(20));
    const auto read = rig.port.commands().size();
    edits(rig.panel);
    rig.link.LMDButton4Click(230);
    EXPECT_TRUE(rig.runToEnd(40));
    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    const auto all = rig.port.commands();
    return SetCommands({all.begin() + static_cast<long>(read), all.end()});
}

// The window's edits that the changed profile below asks for.
void ProfileEdits(pellix::PanelModel &panel)
{
    panel.userEditText(1, "270"); // upper limit
    panel.userPickEntry(2, 1);    // 2 weeks auto test: Disable
    panel.userPickEntry(7, 1);    // overload alarm: No
    panel.userPickEntry(10, 0);   // commercial shutdown when overload: Enable
    panel.userEditText(4, "100"); // turn on delay
}

std::string ReadProfile(const std::string &device)
{
    const Outcome read = RunProgram(
        {"read", "--port", QString::fromStdString(device), "--voltage", "230", "--format", "json"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    return read.out;
}

QByteArray ChangedProfile(const std::string &profile)
{
    QJsonObject object = JsonOf(profile);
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
    std::string expected = "model: PELLIX SIl 2000VA 230V\nvoltage: 230\n";
    for (const auto &field : pellix::Fields()) {
        const int n = field.control;
        const bool edit = field.kind == pellix::FieldKind::Number;
        const auto &text = edit ? window.panel.maskEdit(n).text : window.panel.comboBox(n).text;
        const bool enabled =
            edit ? window.panel.maskEdit(n).enabled : window.panel.comboBox(n).enabled;
        expected += std::string(field.name) + ": " + text + (enabled ? "" : " (disabled)") + "\n";
    }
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
    program.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    program.start(QStringLiteral(PELLIX_CONFIG),
                  {"read", "--port", QString::fromStdString(device), "--voltage", "230"});
    ASSERT_TRUE(program.waitForFinished(30000));
    ::close(terminal);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput().left(6), "model:");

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
    EXPECT_NE(shown.find("pellix-config: step 1/9 reading V?"), std::string::npos) << shown;
    EXPECT_NE(shown.find("pellix-config: step 9/9 reading R42"), std::string::npos) << shown;
}

TEST(CliRead, JsonIsAProfile)
{
    SimProgram sim({});
    const QJsonObject profile = JsonOf(ReadProfile(sim.devicePath()));
    EXPECT_EQ(profile.keys(), (QStringList{"fields", "model", "registers", "voltage"}));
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
    const Outcome run = RunProgram({"apply", "--port", QString::fromStdString(device), "-"},
                                   QByteArray::fromStdString(profile));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const auto received = Received(sim, device);
    EXPECT_EQ(received.size(), 2 * kReadQueries.size());
    EXPECT_EQ(SetCommands(received), std::vector<std::string>{});
}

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
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err, "");
    const QJsonObject result = JsonOf(run.out);
    EXPECT_EQ(result.value("changed"), QJsonValue(true));
    EXPECT_EQ(result.value("verified"), QJsonValue(true));
    EXPECT_EQ(result.value("dry_run"), QJsonValue(false));
    EXPECT_FALSE(result.contains("error"));
    const QJsonArray diff = result.value("diff").toArray();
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
    EXPECT_EQ(SetCommands(sent), window);
    // The read before, the save, and its read-back (R5 to R42).
    EXPECT_EQ(sent.size(), kReadQueries.size() + window.size() + 8);
    const auto registers = sim.registers();
    EXPECT_EQ(registers.at("R5"), "0A8C");
    EXPECT_EQ(registers.at("R42"), "F064");
}

TEST(CliApply, DryRunPrintsTheDifferenceAndSendsNoSetCommand)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const QByteArray changed = ChangedProfile(ReadProfile(device));
    const auto before = Received(sim, device).size();

    const Outcome run =
        RunProgram({"apply", "--dry-run", "--port", QString::fromStdString(device), "-"}, changed);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "upper_limit: 288 -> 270\n"
                       "auto_test: Enable -> Disable\n"
                       "overload_alarm: Yes -> No\n"
                       "commercial_shutdown_on_overload: Disable -> Enable\n"
                       "turn_on_delay: 90 -> 100\n");
    const auto all = Received(sim, device);
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              kReadQueries);

    const Outcome json = RunProgram(
        {"apply", "--dry-run", "--format", "json", "--port", QString::fromStdString(device), "-"},
        changed);
    EXPECT_EQ(json.exitCode, 2) << json.err;
    const QJsonObject result = JsonOf(json.out);
    EXPECT_EQ(result.value("dry_run"), QJsonValue(true));
    EXPECT_EQ(result.value("changed"), QJsonValue(true));
    EXPECT_EQ(result.value("verified"), QJsonValue(false));
    EXPECT_EQ(result.value("commands").toArray().size(), 9);
    EXPECT_EQ(SetCommands(Received(sim, device)), std::vector<std::string>{});
}

TEST(CliSave, SetsByNameAsTheWindowWould)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const Outcome run = RunProgram({"save", "--port", QString::fromStdString(device), "--voltage",
                                    "230", "--set", "mute_alarm=yes", "--set=shutdown_delay=60"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "shutdown_delay: 120 -> 60\nmute_alarm: No -> Yes\n");
    const auto window = WindowSave([](pellix::PanelModel &panel) {
        panel.userEditText(3, "60");
        panel.userPickEntry(5, 0);
    });
    EXPECT_EQ(SetCommands(Received(sim, device)), window);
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
    const Outcome dry = RunProgram(QStringList(args) << "--dry-run"
                                                     << "--format"
                                                     << "json");
    EXPECT_EQ(dry.exitCode, 2) << dry.err;
    EXPECT_EQ(JsonOf(dry.out).value("commands").toArray().at(1), QJsonValue("R5=0C80"));
    EXPECT_EQ(SetCommands(Received(sim, device)), std::vector<std::string>{});

    const Outcome run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "upper_limit: 288 -> 320\n");
    EXPECT_EQ(sim.registers().at("R5"), "0C80");
}

struct UnitCase
{
    const char *name;
    QStringList sim;
    bool change; // apply a changed profile, else read
    std::vector<std::string> err;
    bool jsonError; // the failure came after the read: the json result says so
};

void PrintTo(const UnitCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliUnitFails : public ::testing::TestWithParam<UnitCase>
{
};

TEST_P(CliUnitFails, ExitsOneWithTheReason)
{
    const UnitCase &c = GetParam();
    std::string profile;
    {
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
    EXPECT_EQ(run.err.rfind("pellix-config: ", 0), 0u) << run.err;
    if (c.jsonError) {
        const QJsonObject result = JsonOf(run.out);
        EXPECT_EQ(result.value("verified"), QJsonValue(false));
        EXPECT_TRUE(result.value("error").isString());
    } else {
        EXPECT_EQ(run.out, "");
    }
}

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
                 false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CliApply, UnitOfAnotherModelIsRefusedBeforeAnySetCommand)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    QJsonObject profile = JsonOf(ReadProfile(device));
    profile[QStringLiteral("model")] = QStringLiteral("PELLIX SIl 1000VA 230V");
    profile[QStringLiteral("fields")] =
        JsonOf(ChangedProfile(ReadProfile(device)).toStdString()).value("fields");
    const QByteArray text = QJsonDocument(profile).toJson();

    const Outcome refused =
        RunProgram({"apply", "--port", QString::fromStdString(device), "-"}, text);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("identifies as \"PELLIX SIl 2000VA 230V\""), std::string::npos)
        << refused.err;
    EXPECT_EQ(SetCommands(Received(sim, device)), std::vector<std::string>{});

    const Outcome anyModel =
        RunProgram({"apply", "--any-model", "--port", QString::fromStdString(device), "-"}, text);
    EXPECT_EQ(anyModel.exitCode, 2) << anyModel.err;
}

struct BadInput
{
    const char *name;
    QStringList args;        // the port is one that does not exist
    const char *profileEdit; // a JSON text replacing the whole profile, or empty
    std::vector<std::string> err;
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
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find("Cannot initialize COM port"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("pellix-config: ", 0), 0u) << run.err;
    for (const auto &part : c.err)
        EXPECT_NE(run.err.find(part), std::string::npos) << part << " missing in:\n" << run.err;
    // Whatever the input held, the terminal gets lines of printable text,
    // each the program's own.
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < run.err.size(); ++i) {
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
    QJsonObject fields;
    for (const auto &field : pellix::Fields())
        fields[QString::fromLatin1(field.name.data(), static_cast<int>(field.name.size()))] =
            QJsonValue::Null;
    for (auto it = change.begin(); it != change.end(); ++it)
        fields[it.key()] = it.value();
    for (const auto &key : drop)
        fields.remove(key);
    QJsonObject object{{"model", model.isEmpty() ? QJsonValue() : QJsonValue(model)},
                       {"voltage", voltage},
                       {"fields", fields},
                       {"registers", QJsonValue()}};
    for (auto it = top.begin(); it != top.end(); ++it)
        object[it.key()] = it.value();
    return QJsonDocument(object).toJson();
}

const QByteArray kUnknownField = Profile({}, 230, {{"upper_limt", 264}});
const QByteArray kMissingField = Profile({}, 230, {}, {"auto_test"});
const QByteArray kWrongType = Profile({}, 230, {{"shutdown_delay", "60"}});
const QByteArray kOutOfRange = Profile({}, 230, {{"upper_limit", 320}});
const QByteArray kWrongModel = Profile("PELLIX SIL 2000VA 230V", 230, {});
const QByteArray kUnknownKey = Profile({}, 230, {}, {}, {{"comment", "x"}});
const QByteArray kBadVoltage = Profile({}, 231, {});
const QByteArray kAllNull = Profile({}, 230, {});
const QByteArray kMutedAlarm = Profile({}, 230, {{"mute_alarm", "Yes"}, {"backup_alarm", "Yes"}});

const QStringList kApply{"apply", "--port", kMissing, "-"};

// A profile text with `extra` put in before the closing brace of its
// outermost object (or, with `inFields`, of its "fields").
QByteArray WithKey(const QByteArray &profile, const QByteArray &extra, bool inFields = false)
{
    QByteArray text = profile;
    const qsizetype at = inFields ? text.indexOf('}') : text.lastIndexOf('}');
    return text.insert(at, ", " + extra);
}

const QByteArray kModelTwice = WithKey(kWrongModel, "\"model\": null");
const QByteArray kFieldTwice = WithKey(kAllNull, "\"upper_limit\": 264", true);
const QByteArray kEscapedTwice = WithKey(kWrongModel, "\"mo\\u0064el\": null");
const QByteArray kHugeNumber = Profile({}, 230, {{"shutdown_delay", 1e20}});
const QByteArray kOddKey =
    WithKey(kAllNull, "\"x\\r\\npellix-config: forged\\u001b[2J\\u0007\\u0000y\": 1");
const QByteArray kHuge(1100 * 1024, ' ');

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
        BadInput{"FieldTwice",
                 kApply,
                 kFieldTwice.constData(),
                 {"fields.upper_limit: given twice"}},
        BadInput{"EscapedKeyTwice", kApply, kEscapedTwice.constData(), {"model: given twice"}},
        BadInput{"NumberTooLarge",
                 kApply,
                 kHugeNumber.constData(),
                 {"fields.shutdown_delay: 100000000000000000000 is too large"}},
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
        BadInput{"FolderAsProfile",
                 {"apply", "--port", kMissing, "/"},
                 "",
                 {"/: is a folder"}},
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
                 {"unknown field \"upper\""}},
        BadInput{"SetNotANumber",
                 {"save", "--port", kMissing, "--voltage", "230", "--set", "upper_limit=264V"},
                 "",
                 {"upper_limit: \"264V\" is not a whole number"}},
        BadInput{"SetTooLarge",
                 {"save", "--port", kMissing, "--voltage", "230", "--set",
                  "shutdown_delay=99999999999999999999"},
                 "",
                 {"shutdown_delay: 99999999999999999999 is too large"}},
        BadInput{"SetControlCharacters",
                 {"save", "--port", kMissing, "--voltage", "230", "--set",
                  "auto_test=\x1b[2J\x07\r\npellix-config: forged"},
                 "",
                 {"auto_test: \"\\x1B[2J\\x07\\x0D\\x0Apellix-config: forged\" is not one of"}},
        BadInput{"SetOutOfRange",
                 {"save", "--port", kMissing, "--voltage", "100", "--set", "upper_limit=264"},
                 "",
                 {"upper_limit: 264 is out of range (110 to 124 V for a 100 V unit"}},
        BadInput{"SetNoEntry",
                 {"save", "--port", kMissing, "--voltage", "230", "--set", "auto_test=on"},
                 "",
                 {"auto_test: \"on\" is not one of"}},
        BadInput{"SaveWithoutSet",
                 {"save", "--port", kMissing, "--voltage", "230"},
                 "",
                 {"--set FIELD=VALUE"}},
        BadInput{"ReadWithoutPort", {"read", "--voltage", "230"}, "", {"needs --port"}},
        BadInput{"EmptyPort", {"read", "--port=", "--voltage", "230"}, "", {"empty device"}},
        BadInput{"OddVoltage",
                 {"read", "--port", kMissing, "--voltage", "231"},
                 "",
                 {"--voltage: \"231\""}},
        BadInput{"OptionOfAnotherCommand",
                 {"read", "--port", kMissing, "--voltage", "230", "--dry-run"},
                 "",
                 {"read takes no option \"--dry-run\""}},
        BadInput{"BadFormat",
                 {"defaults", "--voltage", "230", "--format", "xml"},
                 "",
                 {"--format: \"xml\""}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CliRead, PortThatDoesNotExistSaysWhy)
{
    const Outcome run = RunProgram({"read", "--port", kMissing, "--voltage", "230"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("pellix-config: Cannot initialize COM port\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(kMissing), std::string::npos) << run.err;
}

// A port path is shown with its control characters escaped: an escape
// sequence in it does not reach the terminal.
TEST(CliRead, PortPathIsShownEscaped)
{
    const Outcome run =
        RunProgram({"read", "--port", "/nonexistent/\x1b]0;owned\x07", "--voltage", "230"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("/nonexistent/\\x1B]0;owned\\x07: no such device"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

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
    for (const auto &field : pellix::Fields()) {
        const QString name =
            QString::fromLatin1(field.name.data(), static_cast<int>(field.name.size()));
        EXPECT_EQ(fields.value(name), expected.contains(name) ? expected.value(name) : QJsonValue())
            << name.toStdString();
    }
    const Outcome text = RunProgram({"defaults", "--voltage", "240"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("upper_limit: 300\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("intelligent_turn_on: null\n"), std::string::npos) << text.out;
}

// A profile of defaults carries no model: it applies to the unit, and only
// the settings the defaults hold change.
TEST(CliDefaults, ApplyToAUnit)
{
    SimProgram sim({});
    const std::string device = sim.devicePath();
    const Outcome defaults = RunProgram({"defaults", "--voltage", "230", "--format", "json"});
    const Outcome run = RunProgram({"apply", "--port", QString::fromStdString(device), "-"},
                                   QByteArray::fromStdString(defaults.out));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "shutdown_delay: 120 -> 2\nauto_test: Enable -> Disable\n"
                       "main_fail_alarm_delay: Enable -> Disable\n");
}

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
    for (const char *command : {"read", "save", "apply", "defaults", "ports"})
        EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    const Outcome apply = RunProgram({"apply", "--help"});
    EXPECT_EQ(apply.exitCode, 0);
    EXPECT_NE(apply.out.find("--any-model"), std::string::npos);
}

} // namespace
