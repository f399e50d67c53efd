#include "qt/cli/subcommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <unistd.h>

#include "core/codec/numbertext.h"
#include "core/panel/factorydefaults.h"
#include "core/panel/panelmodel.h"
#include "core/panel/savecheck.h"
#include "core/profile/fields.h"
#include "qt/app/cmdline.h"
#include "qt/app/options.h"
#include "qt/cli/cliboxes.h"
#include "qt/cli/profilejson.h"
#include "qt/serial/linkhost.h"

namespace pellix {

namespace {

using namespace std::chrono_literals;

constexpr int kNothingChanged = 0;
constexpr int kFailed = 1;
constexpr int kChanged = 2;

// A whole run (read, save and read-back) takes about six seconds; a run
// that has not ended by then never will.
constexpr std::chrono::milliseconds kRunLimit = 60s;

constexpr std::string_view kVerified = " Saving Complete (verified)";
constexpr std::string_view kReadDone = " Reading data from UPS completed";

enum class Format
{
    Text,
    Json
};

struct CliOptions
{
    std::string command;
    std::optional<std::string> port;
    std::optional<std::int64_t> voltage;
    std::vector<std::string> sets;
    std::optional<std::string> profile;
    Format format = Format::Text;
    bool dryRun = false;
    bool anyModel = false;
    bool allowOutOfRange = false;
    bool help = false;
    std::optional<std::string> backup; // --backup FILE
    bool noBackup = false;
};

// Each line of `text` on standard error, behind the program's name.
void sayLines(const std::string &text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (!line.empty())
            std::fprintf(stderr, "pellix-config: %s\n", line.c_str());
        begin = end + 1;
    }
    std::fflush(stderr);
}

int failWith(const std::string &text)
{
    sayLines(text);
    return kFailed;
}

std::string commandUsage(const std::string &command);

// A usage mistake: what is wrong, then the command's right form.
int refuseUsage(const std::string &command, const std::string &text);

void print(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printJson(const QJsonObject &object)
{
    print(QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString());
}

// The commands, in the order --help lists them.
struct CommandSpec
{
    std::string name;
    std::string summary;  // its line in the program's --help
    std::string synopsis; // after "Usage: pellix-config "
    std::string description;
};

const std::vector<CommandSpec> &commands()
{
    static const std::vector<CommandSpec> table{
        {"read", "Read a UPS and print its settings, or a profile with --format json.",
         "read --port DEVICE --voltage VOLTS [--format text|json]",
         "Reads the UPS once and prints every setting as the window shows it, with its\n"
         "unit and the register words as read. --format json prints a profile for apply.\n"},
        {"save", "Change settings by name and save them when something differs.",
         "save --port DEVICE --voltage VOLTS --set FIELD=VALUE...\n"
         "                          [--dry-run] [--allow-out-of-range] [--backup "
         "FILE|--no-backup]\n"
         "                          [--format text|json]",
         "Reads the UPS, makes the changes as the window would and, when something\n"
         "differs, keeps a backup of the settings as read, saves and reads back. Prints\n"
         "each change and, last, whether the UPS holds them (\"verified\"). FIELD is a\n"
         "setting's name, in any case, with - or _ between its words.\n"},
        {"apply", "Make a UPS hold the settings of a profile.",
         "apply --port DEVICE [--voltage VOLTS] [--dry-run]\n"
         "                           [--any-model] [--allow-out-of-range]\n"
         "                           [--backup FILE|--no-backup] [--format text|json] PROFILE",
         "Like save, with the values of a profile (a file, or - for standard input).\n"
         "A backup written by save or apply is a profile: applying it restores the unit.\n"},
        {"defaults", "Print the factory defaults for a nominal voltage.",
         "defaults --voltage VOLTS [--format text|json]",
         "Prints the factory defaults for that nominal voltage; json prints a profile.\n"},
        {"ports", "List the device behind each \"COM n\".", "ports",
         "Lists the device behind each \"COM n\" (as --list-ports).\n"},
    };
    return table;
}

std::vector<std::string> commandNames()
{
    std::vector<std::string> names;
    for (const CommandSpec &command : commands())
        names.push_back(command.name);
    return names;
}

// Every option of every command, with the commands that take it: a command
// is parsed with its rows, and an option of another command is named as such.
struct CommandOption
{
    OptionSpec spec;
    std::vector<std::string> commands; // empty: every command
};

const std::vector<CommandOption> &commandOptions()
{
    static const std::vector<CommandOption> table{
        {{{"h", "help"}, "", "Displays this help."}, {}},
        {{{"port"},
          "DEVICE",
          "The device the UPS is on: a serial device, a USB-serial\n"
          "adapter or a /dev/serial/by-id link; never empty."},
         {"read", "save", "apply"}},
        {{{"voltage"}, "VOLTS", "The UPS's nominal voltage: 100, 110, 220, 230 or 240."},
         {"read", "save", "apply", "defaults"}},
        {{{"set"}, "FIELD=VALUE", "A setting to change; may be given many times."}, {"save"}},
        {{{"dry-run"}, "", "Read and print the difference; send nothing but the read."},
         {"save", "apply"}},
        {{{"any-model"}, "", "Apply a profile read from a unit of another model."}, {"apply"}},
        {{{"allow-out-of-range"},
          "",
          "Send values outside the range the window's limit dialogs\n"
          "and spinners offer."},
         {"save", "apply"}},
        {{{"backup"},
          "FILE",
          "Where the settings as read are kept before anything is\n"
          "sent (default: a new file in\n"
          "$XDG_STATE_HOME/pellix-config/backups/)."},
         {"save", "apply"}},
        {{{"no-backup"}, "", "Keep no backup."}, {"save", "apply"}},
        {{{"format"}, "text|json", "What to print: text (the default) or JSON."},
         {"read", "save", "apply", "defaults"}},
    };
    return table;
}

bool takes(const CommandOption &option, const std::string &command)
{
    return option.commands.empty() || std::find(option.commands.begin(), option.commands.end(),
                                                command) != option.commands.end();
}

std::vector<OptionSpec> optionsOf(const std::string &command)
{
    std::vector<OptionSpec> table;
    for (const CommandOption &option : commandOptions())
        if (takes(option, command))
            table.push_back(option.spec);
    return table;
}

const CommandSpec &commandSpec(const std::string &command)
{
    for (const CommandSpec &spec : commands())
        if (spec.name == command)
            return spec;
    return commands().back();
}

// "save and apply", "read, save and apply".
std::string listed(const std::vector<std::string> &words)
{
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return out;
}

std::string commandUsage(const std::string &command)
{
    const CommandSpec &spec = commandSpec(command);
    return "Usage: pellix-config " + spec.synopsis + "\n" + spec.description + "\nOptions:\n" +
           OptionLines(optionsOf(command));
}

int refuseUsage(const std::string &command, const std::string &text)
{
    sayLines(text);
    // The synopsis on one line.
    std::string synopsis;
    for (const char c : commandSpec(command).synopsis)
        if (c == '\n')
            synopsis += ' ';
        else if (c != ' ' || synopsis.empty() || synopsis.back() != ' ')
            synopsis += c;
    sayLines("usage: pellix-config " + synopsis + " (see pellix-config " + command + " --help)");
    return kUsageExit;
}

std::optional<CliOptions> parseOptions(const std::vector<std::string> &args, std::string *error)
{
    CliOptions options;
    options.command = args.front();
    const std::string &command = options.command;
    auto fail = [&](const std::string &why) -> std::optional<CliOptions> {
        *error = why;
        return std::nullopt;
    };
    auto quoted = [](const std::string &arg) { return "\"" + ShownArgument(arg) + "\""; };

    const std::vector<OptionSpec> table = optionsOf(command);
    ParsedArguments parsed;
    ArgumentMistake mistake;
    if (!ParseArguments(table, std::vector<std::string>(args.begin() + 1, args.end()), &parsed,
                        &mistake)) {
        const std::string &name = mistake.option;
        switch (mistake.kind) {
        case ArgumentMistake::Unknown: {
            std::string why = command + " takes no option " + quoted(name);
            for (const CommandOption &option : commandOptions())
                if (FindOption({option.spec}, name))
                    return fail(why + " (an option of " + listed(option.commands) + ")");
            return fail(why + DidYouMean(name, OptionNames(table)));
        }
        case ArgumentMistake::TakesNoValue:
            return fail(name + " takes no value");
        case ArgumentMistake::ValueMissing:
            return fail(name + " needs a value: " + name + " " +
                        FindOption(table, name)->valueName);
        case ArgumentMistake::OptionForValue:
            return fail(name + " needs a value (" + name + " " +
                        FindOption(table, name)->valueName + "), but the option " +
                        quoted(mistake.next) + " follows it");
        default:
            return fail(ShownArgument(name));
        }
    }
    options.help = parsed.isSet("h");
    options.dryRun = parsed.isSet("dry-run");
    options.anyModel = parsed.isSet("any-model");
    options.allowOutOfRange = parsed.isSet("allow-out-of-range");
    options.noBackup = parsed.isSet("no-backup");
    options.sets = parsed.values("set");

    for (const std::string &arg : parsed.positional()) {
        if (command != "apply")
            return fail("unexpected argument " + quoted(arg));
        if (options.profile)
            return fail("one profile only (" + quoted(*options.profile) + " and " + quoted(arg) +
                        ")");
        options.profile = arg;
    }
    for (const char *name : {"port", "voltage", "format", "backup"})
        if (parsed.values(name).size() > 1)
            return fail(std::string("--") + name + " is given twice");

    if (const auto ports = parsed.values("port"); !ports.empty()) {
        // Never empty: an empty device would be the default one, and the
        // default of the first port is often the system console.
        if (ports.front().empty())
            return fail("--port is given an empty device path");
        options.port = ports.front();
    }
    if (const auto voltages = parsed.values("voltage"); !voltages.empty()) {
        const std::string &value = voltages.front();
        const NumberText number = ReadNumberText(value);
        if (!number.ok() || value.find_first_not_of("0123456789") != std::string::npos ||
            !IsNominalVoltage(number.value))
            return fail("--voltage: " + quoted(value) + " is not one of 100, 110, 220, 230, 240");
        options.voltage = number.value;
    }
    if (const auto formats = parsed.values("format"); !formats.empty()) {
        if (formats.front() == "text")
            options.format = Format::Text;
        else if (formats.front() == "json")
            options.format = Format::Json;
        else
            return fail("--format: " + quoted(formats.front()) + " is not text or json");
    }
    if (const auto backups = parsed.values("backup"); !backups.empty()) {
        if (backups.front().empty())
            return fail("--backup is given an empty path");
        if (options.noBackup)
            return fail("--backup and --no-backup contradict each other; give one");
        options.backup = backups.front();
    }
    if (options.help)
        return options;
    const bool needsPort = command == "read" || command == "save" || command == "apply";
    if (needsPort && !options.port)
        return fail(command + " needs --port DEVICE");
    const bool needsVoltage = command == "read" || command == "save" || command == "defaults";
    if (needsVoltage && !options.voltage)
        return fail(command + " needs --voltage VOLTS (100, 110, 220, 230 or 240)");
    if (command == "save" && options.sets.empty())
        return fail("save needs at least one --set FIELD=VALUE");
    if (command == "apply" && !options.profile)
        return fail("apply needs a PROFILE (a file, or - for standard input)");
    return options;
}

// A field's name as given, in any case and with - for _ ("Shutdown-Delay").
std::string fieldName(std::string name)
{
    for (char &c : name)
        c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::vector<std::string> fieldNames()
{
    std::vector<std::string> names;
    for (const FieldSpec &field : Fields())
        names.emplace_back(field.name);
    return names;
}

// The requested values of --set FIELD=VALUE.
std::optional<std::vector<FieldRequest>> parseSets(const CliOptions &options,
                                                   std::vector<std::string> *problems)
{
    std::vector<FieldRequest> request;
    for (const std::string &set : options.sets) {
        const std::size_t equals = set.find('=');
        if (equals == std::string::npos) {
            problems->push_back("--set \"" + ShownArgument(set) + "\": expected FIELD=VALUE");
            continue;
        }
        const std::string given = set.substr(0, equals);
        const std::string name = fieldName(given);
        const FieldSpec *field = FindField(name);
        if (!field) {
            const std::string nearest = Nearest(name, fieldNames());
            problems->push_back("--set: unknown field \"" + ShownArgument(given) + "\"" +
                                (nearest.empty() ? "; the fields are " + listed(fieldNames())
                                                 : "; did you mean " + nearest + "?"));
            continue;
        }
        bool twice = false;
        for (const auto &r : request)
            twice = twice || r.field == field;
        if (twice) {
            problems->push_back("--set: " + name + " is given twice");
            continue;
        }
        std::string why;
        if (auto value = ParseFieldText(*field, set.substr(equals + 1), &why))
            request.push_back({field, std::move(*value)});
        else
            problems->push_back("--set " + why);
    }
    if (problems->empty())
        *problems = CheckRequest(request, static_cast<std::uint8_t>(*options.voltage),
                                 options.allowOutOfRange);
    if (!problems->empty())
        return std::nullopt;
    return request;
}

std::optional<QByteArray> readProfileText(const std::string &path, std::string *error)
{
    if (path == "-") {
        const std::string text((std::istreambuf_iterator<char>(std::cin)),
                               std::istreambuf_iterator<char>());
        return QByteArray::fromStdString(text);
    }
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = ShownArgument(path) + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    return file.readAll();
}

// The window's messages speak of its buttons; here the same advice is in
// the words of the commands.
std::string inCommandWords(std::string text)
{
    static const std::pair<std::string_view, std::string_view> words[] = {
        {"and press Connect again.", "and run the command again."},
        {"Read Config shows what the UPS holds.", "pellix-config read shows what the UPS holds."},
        {"Read Config shows what it holds.", "pellix-config read shows what it holds."},
        {"Save Config will not write them back until Read Config gets a clean read.",
         "Nothing is saved from this read; run the command again."},
        {"Nothing was saved: Read Config first.",
         "Nothing was saved; run the command again for a clean read."},
    };
    for (const auto &[window, command] : words)
        for (std::size_t at = text.find(window); at != std::string::npos;
             at = text.find(window, at + command.size()))
            text.replace(at, window.size(), command);
    return text;
}

// A field's value as a person reads it: a number with its unit.
std::string withUnit(const FieldSpec &field, const FieldValue &value, const std::string &text)
{
    if (field.unit.empty() || !std::holds_alternative<std::int64_t>(value))
        return text;
    return text + " " + std::string(field.unit);
}

std::string fieldLines(const PanelModel &panel)
{
    std::string out;
    for (const FieldSpec &field : Fields())
        out += std::string(field.name) + ": " +
               withUnit(field, ShownValue(panel, field), ShownText(panel, field)) +
               (FieldEnabled(panel, field) ? "" : " (disabled)") + "\n";
    return out;
}

// "field: before -> after" lines, each behind `prefix`.
std::string differenceLines(const std::vector<FieldChange> &diff, const std::string &prefix = {})
{
    std::string out;
    for (const FieldChange &change : diff)
        out += prefix + std::string(change.field->name) + ": " +
               withUnit(*change.field, change.before, RenderValue(change.before)) + " -> " +
               withUnit(*change.field, change.after, RenderValue(change.after)) + "\n";
    return out;
}

// The link host with its panel, on the device given with --port as "COM 1".
class Session
{
public:
    Session(const PortNames &ports, const CliOptions &options)
        : m_boxes(options.allowOutOfRange, "--allow-out-of-range answers \"Yes\""),
          m_host(m_panel, m_boxes, ports), m_progress(::isatty(STDERR_FILENO) == 1)
    {
        m_clock.start();
        QObject::connect(&m_host, &LinkHost::changed, &m_host, [this] { showProgress(); });
    }

    PanelModel &panel() { return m_panel; }
    UpsLink &link() { return m_host.link(); }
    CliBoxes &boxes() { return m_boxes; }

    // Connect: opens the port and reads the whole configuration. True when
    // the read completed with nothing to report.
    bool read()
    {
        m_panel.userSelectPort(0); // "COM 1"
        link().LMDButton1Click();
        return runToEnd() && m_panel.StatusText == kReadDone;
    }

    // Save Config with its read-back. True when the UPS holds what was sent.
    bool save(std::uint8_t nominalVoltage)
    {
        // The command each step of the save sends, for the progress line.
        RegisterState copy = link().registers();
        for (int step = 0; step <= UpsLink::kLastStep; ++step)
            m_saveCommands[static_cast<std::size_t>(step)] =
                ExchangeRowFor(step)->build(copy, m_panel);
        link().LMDButton4Click(nominalVoltage);
        return runToEnd() && m_panel.StatusText == kVerified;
    }

    // Why the last run failed: the boxes it showed, or else its status line.
    std::string failure() const
    {
        if (m_boxes.failed())
            return inCommandWords(m_boxes.reason());
        if (m_timedOut)
            return "no end within " + std::to_string(kRunLimit.count() / 1000) + " s";
        std::string status = m_panel.StatusText;
        while (!status.empty() && status.front() == ' ')
            status.erase(0, 1);
        if (status == "Communication error !")
            return "no answer from the UPS (" + status + ")";
        return status;
    }

private:
    // Runs the event loop until the sequence has stopped, a box was shown
    // or the run's time is up.
    bool runToEnd()
    {
        const auto ended = [this] { return m_boxes.failed() || !m_host.timer().isActive(); };
        if (!ended()) {
            QEventLoop loop;
            const auto check = [&] {
                if (ended())
                    loop.quit();
            };
            QObject::connect(&m_host, &LinkHost::changed, &loop, check, Qt::QueuedConnection);
            const qint64 left = std::max<qint64>(0, kRunLimit.count() - m_clock.elapsed());
            QTimer::singleShot(std::chrono::milliseconds(left), &loop, [&] {
                m_timedOut = true;
                loop.quit();
            });
            loop.exec();
        }
        if (m_progressShown) {
            std::fputs("\n", stderr);
            m_progressShown = false;
        }
        return !m_boxes.failed() && !m_timedOut && !m_host.timer().isActive();
    }

    void showProgress()
    {
        if (!m_progress || !m_host.timer().isActive())
            return;
        const UpsLink &link = m_host.link();
        const int step = link.step();
        if (step > UpsLink::kLastStep)
            return;
        const bool saving = !link.readMode() && !link.verifying();
        const char *what = link.readMode() ? "reading" : saving ? "saving" : "checking";
        // The command on the line: a save sends its set commands ("Xw",
        // "R5=0A8C"), a read and the check after a save their queries.
        const auto &sent = m_saveCommands[static_cast<std::size_t>(step)];
        if (saving && !sent)
            return;
        const std::string line = "step " + std::to_string(step + 1) + "/9 " + what + " " +
                                 (saving ? *sent : std::string(ExchangeRowFor(step)->query));
        if (line == m_lastProgress)
            return;
        m_lastProgress = line;
        std::fprintf(stderr, "\r\033[Kpellix-config: %s", line.c_str());
        std::fflush(stderr);
        m_progressShown = true;
    }

    PanelModel m_panel;
    CliBoxes m_boxes;
    LinkHost m_host;
    QElapsedTimer m_clock;
    bool m_timedOut = false;
    bool m_progress;
    bool m_progressShown = false;
    std::string m_lastProgress;
    std::array<std::optional<std::string>, UpsLink::kLastStep + 1> m_saveCommands;
};

// "COM 1" is the device given with --port, by the rules of --com1 (a path
// that is not UTF-8 is followed to its device); no other number has one.
std::optional<PortNames> portNamesFor(const std::string &device, std::string *error)
{
    ProgramOptions program;
    program.devices[0] = device;
    const auto checked = PortNamesFor(program, error);
    if (!checked) {
        if (error->rfind("--com1", 0) == 0)
            error->replace(0, 6, "--port");
        return std::nullopt;
    }
    PortNames names;
    names.setOverride(1, checked->deviceFor(1));
    return names;
}

std::string joinLines(const std::vector<std::string> &lines)
{
    std::string out;
    for (const auto &line : lines)
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

std::string registersLine(const std::vector<RegisterWord> &words)
{
    std::string line = "registers:";
    for (const RegisterWord &word : words)
        if (word.word)
            line += " " + std::string(word.name) + "=" + ShownArgument(*word.word);
    return line + "\n";
}

int runRead(const CliOptions &options, const PortNames &ports)
{
    Session session(ports, options);
    if (!session.read())
        return failWith(session.failure());
    const RegisterState &registers = session.link().registers();
    const auto words = RegisterWords(registers, session.panel());
    const auto voltage = static_cast<std::uint8_t>(*options.voltage);
    if (options.format == Format::Json) {
        printJson(ProfileObject(registers.ModelReply, voltage, session.panel(), words));
    } else {
        print("model: " + ShownArgument(registers.ModelReply) +
              "\nvoltage: " + std::to_string(voltage) + " V\n" + fieldLines(session.panel()) +
              registersLine(words));
    }
    return kNothingChanged;
}

struct ChangeReport
{
    bool changed = false;
    bool verified = false;
    std::vector<FieldChange> diff;
    std::vector<std::string> commands;
    std::optional<std::string> backup; // the file the settings as read went to
    std::string error;
};

int report(const CliOptions &options, const ChangeReport &r)
{
    if (options.format == Format::Json) {
        QJsonArray diff;
        for (const FieldChange &change : r.diff)
            diff.append(
                QJsonObject{{QStringLiteral("field"),
                             QString::fromUtf8(change.field->name.data(),
                                               static_cast<qsizetype>(change.field->name.size()))},
                            {QStringLiteral("before"), JsonValueOf(change.before)},
                            {QStringLiteral("after"), JsonValueOf(change.after)}});
        QJsonArray commands;
        for (const std::string &command : r.commands)
            commands.append(JsonText(command));
        QJsonObject out{
            {QStringLiteral("changed"), r.changed},
            {QStringLiteral("dry_run"), options.dryRun},
            {QStringLiteral("verified"), r.verified},
            {QStringLiteral("diff"), diff},
            {QStringLiteral("commands"), commands},
            {QStringLiteral("backup"), r.backup ? QJsonValue(JsonText(*r.backup)) : QJsonValue()}};
        if (!r.error.empty())
            out.insert(QStringLiteral("error"), QString::fromStdString(r.error));
        printJson(out);
    } else {
        // Standard output holds only what was done; a difference that did
        // not reach the UPS, or was not confirmed there, goes with the reason.
        std::string out;
        if (r.backup)
            out += "backup: " + ShownArgument(*r.backup) + "\n";
        if (r.error.empty()) {
            out += differenceLines(r.diff);
            if (r.diff.empty())
                out += "nothing to change\n";
            else if (options.dryRun)
                out += "dry run: nothing was sent\n";
            else
                out += "verified: the UPS holds what was sent\n";
        }
        print(out);
        if (!r.error.empty())
            sayLines(differenceLines(r.diff, r.changed ? "not verified: " : "not written: "));
    }
    if (!r.error.empty())
        return failWith(r.error);
    return r.changed ? kChanged : kNothingChanged;
}

// Where the settings as read go by default: a new file under
// $XDG_STATE_HOME/pellix-config/backups/ (~/.local/state without it),
// named by the time (UTC) and the device.
QString defaultBackupPath(const std::string &device)
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            c = '-';
    name.erase(0, name.find_first_not_of("-."));
    const QString stem =
        state + QStringLiteral("/pellix-config/backups/") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) +
        QStringLiteral("-") + QString::fromStdString(name);
    QString path = stem + QStringLiteral(".json");
    for (int n = 2; QFile::exists(path); ++n)
        path = stem + QStringLiteral("-") + QString::number(n) + QStringLiteral(".json");
    return path;
}

// Writes the profile `backup` to --backup FILE or the default place, whole
// or not at all. The path written, or nullopt with the reason in `error`.
std::optional<std::string> writeBackup(const CliOptions &options, const QJsonObject &backup,
                                       std::string *error)
{
    const QString path = options.backup ? QString::fromLocal8Bit(options.backup->c_str())
                                        : defaultBackupPath(*options.port);
    const std::string shown = options.backup ? *options.backup : path.toStdString();
    if (!options.backup && !QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = "cannot make the backup folder " +
                 ShownArgument(QFileInfo(path).absolutePath().toStdString());
        return std::nullopt;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(backup).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        *error = "cannot write the backup " + ShownArgument(shown) + ": " +
                 file.errorString().toStdString();
        return std::nullopt;
    }
    return shown;
}

// Read, compare, change through the panel as a user would, and save only
// when something differs.
int runChange(const CliOptions &options, const PortNames &ports,
              const std::vector<FieldRequest> &request, const std::optional<std::string> &model,
              std::uint8_t voltage)
{
    Session session(ports, options);
    if (!session.read())
        return failWith(session.failure());

    ChangeReport r;
    const std::string &unitModel = session.link().registers().ModelReply;
    if (model && *model != unitModel && !options.anyModel) {
        r.error = "the unit identifies as \"" + ShownArgument(unitModel) +
                  "\", the profile is for \"" + ShownArgument(*model) +
                  "\"; nothing was sent (--any-model applies it all the same)";
        return report(options, r);
    }
    r.diff = Difference(session.panel(), request);
    if (r.diff.empty())
        return report(options, r);
    // The settings as read, before the panel is changed: the backup.
    const QJsonObject asRead =
        ProfileObject(unitModel, voltage, session.panel(),
                      RegisterWords(session.link().registers(), session.panel()));
    if (auto refused = ApplyChanges(session.panel(), r.diff)) {
        r.error = *refused + "; nothing was sent";
        return report(options, r);
    }
    r.commands = SetCommandsFor(session.link().registers(), session.panel());
    if (options.dryRun) {
        // The question Save Config would ask, answered as the save would.
        if (const auto values = OutOfRangeValues(session.panel(), voltage);
            !values.empty() && !session.boxes().confirm(OutOfRangeQuestion(values))) {
            r.error = session.boxes().reason();
            return report(options, r);
        }
        r.changed = true;
        return report(options, r);
    }
    if (!options.noBackup) {
        std::string why;
        r.backup = writeBackup(options, asRead, &why);
        if (!r.backup) {
            r.error = why + "; nothing was sent (--no-backup saves without one)";
            return report(options, r);
        }
    }
    const bool saved = session.save(voltage);
    // Whether a command left at all: a save refused before its first tick
    // (a question answered "No") sent nothing.
    r.changed = session.link().readMode() == false;
    r.verified = saved;
    if (!saved)
        r.error = session.failure();
    return report(options, r);
}

int runDefaults(const CliOptions &options)
{
    PanelModel panel;
    const auto voltage = static_cast<std::uint8_t>(*options.voltage);
    LoadFactoryDefaults(panel, voltage);
    if (options.format == Format::Json) {
        printJson(ProfileObject(std::nullopt, voltage, panel, std::nullopt));
        return kNothingChanged;
    }
    std::string out = "voltage: " + std::to_string(voltage) + " V\n";
    for (const FieldSpec &field : Fields()) {
        const FieldValue value = ShownValue(panel, field);
        out += std::string(field.name) + ": " + withUnit(field, value, RenderValue(value)) + "\n";
    }
    print(out);
    return kNothingChanged;
}

} // namespace

bool IsSubcommand(std::string_view arg)
{
    for (const CommandSpec &command : commands())
        if (arg == command.name)
            return true;
    return false;
}

std::string SubcommandsUsage()
{
    std::string usage = "Commands (no display needed; see pellix-config COMMAND --help):\n";
    for (const CommandSpec &command : commands()) {
        std::string line = "  " + command.name;
        line.resize(13, ' ');
        usage += line + command.summary + "\n";
    }
    return usage;
}

std::string EveryCommandsUsage()
{
    std::string usage;
    for (const CommandSpec &command : commands())
        usage += "\n" + commandUsage(command.name);
    return usage;
}

std::string CommandMistake(const std::vector<std::string> &args)
{
    if (args.empty())
        return {};
    // A word where a command goes is a misspelled command; a device would
    // be a path.
    const std::string &first = args.front();
    if (!IsOptionArgument(first) && first.find('/') == std::string::npos && !first.empty()) {
        const std::string nearest = Nearest(first, commandNames());
        if (!nearest.empty())
            return "unknown command \"" + ShownArgument(first) + "\"; did you mean " + nearest +
                   "? (pellix-config " +
                   commandSpec(nearest).synopsis.substr(0,
                                                        commandSpec(nearest).synopsis.find('\n')) +
                   ")";
        return "unknown command \"" + ShownArgument(first) + "\"; the commands are " +
               listed(commandNames()) + " (a device is given with the port's option, e.g. --com1 " +
               ShownArgument(first) + ")";
    }
    // The window has no use for an option of the commands: it is one left
    // out (pellix-config --port ... meant pellix-config read --port ...).
    for (const std::string &arg : args) {
        if (arg == "--")
            break;
        if (!IsOptionArgument(arg) || IsProgramOption(arg) || IsQtOption(arg))
            continue;
        // The option itself, or the one it is a slip for.
        std::string name = arg.substr(0, arg.find('='));
        std::string slip;
        for (const CommandOption &option : commandOptions()) {
            if (option.commands.empty())
                continue;
            const std::string nearest = Nearest(name, OptionNames({option.spec}));
            if (!nearest.empty() && nearest != name && slip.empty())
                slip = nearest;
        }
        if (!slip.empty())
            return "unknown option \"" + ShownArgument(name) + "\"; did you mean " + slip +
                   "? It is an option of a command, e.g. pellix-config " +
                   [&] {
                       for (const CommandOption &option : commandOptions())
                           if (FindOption({option.spec}, slip))
                               return option.commands.front();
                       return std::string();
                   }() +
                   " ... " + slip;
        for (const CommandOption &option : commandOptions()) {
            if (option.commands.empty() || !FindOption({option.spec}, arg))
                continue;
            const std::string name = arg.substr(0, arg.find('='));
            const CommandSpec &example = commandSpec(option.commands.front());
            return name + " is an option of the command" +
                   (option.commands.size() > 1 ? "s " : " ") + listed(option.commands) +
                   ", given after the command, e.g. pellix-config " +
                   example.synopsis.substr(0, example.synopsis.find('\n'));
        }
    }
    return {};
}

int RunSubcommand(const std::vector<std::string> &args)
{
    std::string error;
    const std::optional<CliOptions> options = parseOptions(args, &error);
    if (!options)
        return refuseUsage(args.front(), error);
    if (options->help) {
        print(commandUsage(options->command));
        return kNothingChanged;
    }
    const std::string &command = options->command;
    if (command == "ports") {
        const auto names = PortNamesFor(ProgramOptions{}, &error);
        if (!names)
            return failWith(error);
        print(PortListing(*names));
        return kNothingChanged;
    }
    if (command == "defaults")
        return runDefaults(*options);

    // Everything the command line says is checked before the port is opened.
    std::vector<FieldRequest> request;
    std::optional<std::string> model;
    std::uint8_t voltage = options->voltage ? static_cast<std::uint8_t>(*options->voltage) : 0;
    std::vector<std::string> problems;
    if (command == "save") {
        auto sets = parseSets(*options, &problems);
        if (!sets)
            return refuseUsage(command, joinLines(problems));
        request = std::move(*sets);
    } else if (command == "apply") {
        const auto text = readProfileText(*options->profile, &error);
        if (!text)
            return failWith(error);
        auto profile = ParseProfile(*text, options->allowOutOfRange, &problems);
        if (!profile) {
            std::string out = "the profile is refused, nothing was sent:";
            for (const auto &problem : problems)
                out += "\n" + problem;
            return failWith(out);
        }
        if (options->voltage && *options->voltage != profile->voltage)
            return failWith("--voltage " + std::to_string(*options->voltage) +
                            " differs from the profile's voltage " +
                            std::to_string(profile->voltage));
        request = std::move(profile->fields);
        model = std::move(profile->model);
        voltage = profile->voltage;
    }
    const auto ports = portNamesFor(*options->port, &error);
    if (!ports)
        return failWith(error);

    int argc = 1;
    char name[] = "pellix-config";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (command == "read")
        return runRead(*options, *ports);
    return runChange(*options, *ports, request, model, voltage);
}

} // namespace pellix
