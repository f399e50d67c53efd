// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/subcommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/codec/numbertext.h"
#include "core/panel/factorydefaults.h"
#include "core/panel/limittables.h"
#include "core/panel/panelmodel.h"
#include "core/profile/fields.h"
#include "qt/app/cmdline.h"
#include "qt/app/options.h"
#include "qt/app/stopsignals.h"
#include "qt/cli/backupstore.h"
#include "qt/cli/cliboxes.h"
#include "qt/cli/fieldlist.h"
#include "qt/cli/profilejson.h"
#include "qt/serial/linkhost.h"

namespace pellix {

namespace {

using namespace std::chrono_literals;

constexpr int kDone = 0;
constexpr int kFailed = 1;
// Only with --detailed-exitcodes: done, and the unit changed (or would).
// Scripts under "set -e" take any other status than 0 for a failure.
constexpr int kChanged = 2;

// What the run did that a failure to write its output does not undo.
std::string g_doneAllTheSame;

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
    std::optional<std::string> tlsCa; // --tls-ca: the CAs a TLS address is checked against
    std::optional<std::int64_t> voltage;
    std::vector<std::string> sets;
    std::optional<std::string> profile;
    Format format = Format::Text;
    bool dryRun = false;
    bool anyModel = false;
    bool allowOutOfRange = false;
    bool detailedExitcodes = false;
    bool allowConsole = false;
    bool help = false;
    std::optional<std::string> backup; // --backup FILE
    bool noBackup = false;
};

// Each line of `text` on standard error, behind the program's name. Bytes
// that came from outside (a profile, an option, the UPS) may be in it:
// control characters and what is not UTF-8 are shown as \xHH, so no escape
// sequence reaches the terminal and no CR LF forges a line of its own.
void sayLines(const std::string &text)
{
    std::string out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (!line.empty())
            out += "pellix-config: " + ShownArgument(line) + "\n";
        begin = end + 1;
    }
    WriteOut(stderr, out);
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
    WriteOut(stdout, text);
}

// Text output that holds what the UPS said (its words are Latin-1, and may
// hold control characters): every line as ShownBytes shows it.
void printShown(const std::string &text)
{
    print(ShownByteLines(text));
}

// --- Signals -------------------------------------------------------------
//
// SIGINT, SIGTERM and SIGHUP are caught from the first thing main does (see
// stopsignals.h). Until a run holds a port, nothing needs finishing and a
// signal ends the program at once. From then on it waits in the signal pipe:
// a session hears it in its event loop (a save in progress decides what to
// do about it, see Session::handleSignal), the steps between the session's
// loops ask for it, and a signal that came as the run ended is heard once
// the port and its lock are gone.

void printJson(const QJsonObject &object)
{
    print(QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString());
}

// The commands, in the order --help lists them.
struct CommandRow
{
    std::string name;
    std::string summary;  // its line in the program's --help
    std::string synopsis; // after "Usage: pellix-config "
    std::string description;
};

const std::vector<CommandRow> &commands()
{
    static const std::vector<CommandRow> table{
        {"read", "Read a UPS and print its settings, or a profile with --format json.",
         "read --port DEVICE --voltage VOLTS [--format text|json]\n"
         "                          [--allow-console] [--tls-ca FILE]",
         "Reads the UPS once and prints every setting as the window shows it, with its\n"
         "unit and the register words as read. --format json prints a profile for apply.\n"},
        {"save", "Change settings by name and save them when something differs.",
         "save --port DEVICE --voltage VOLTS --set FIELD=VALUE...\n"
         "                          [--dry-run] [--allow-out-of-range] "
         "[--detailed-exitcodes]\n"
         "                          [--backup FILE|--no-backup] [--format text|json]\n"
         "                          [--allow-console] [--tls-ca FILE]",
         "Reads the UPS, makes the changes as the window would and, when something\n"
         "differs, keeps a backup of the settings as read, saves and reads back. Prints\n"
         "each change and, last, whether the UPS holds them (\"verified\"). FIELD is a\n"
         "setting's name, in any case, with - or _ between its words;\n"
         "pellix-config fields lists every FIELD with its unit and allowed values.\n"
         "Exits 0 when done (changed or not), 1 on failure, 64 on a mistake in the\n"
         "command line; with --detailed-exitcodes, 2 when the unit was changed (or with\n"
         "--dry-run would be).\n"},
        {"apply", "Make a UPS hold the settings of a profile.",
         "apply --port DEVICE [--voltage VOLTS] [--dry-run]\n"
         "                           [--any-model] [--allow-out-of-range]\n"
         "                           [--detailed-exitcodes] [--backup FILE|--no-backup]\n"
         "                           [--format text|json] [--allow-console]\n"
         "                           [--tls-ca FILE] PROFILE",
         "Like save, with the values of a profile (a file, or - for standard input).\n"
         "A backup written by save or apply is a profile: applying it restores the unit.\n"
         "DEVICE may be a network port: rfc2217://HOST:PORT, tcp://HOST:PORT, or either\n"
         "over TLS (rfc2217+tls://, tcp+tls://), checked against the system's CAs or\n"
         "those of --tls-ca FILE.\n"},
        {"defaults", "Print the factory defaults for a nominal voltage.",
         "defaults --voltage VOLTS [--format text|json]",
         "Prints the factory defaults for that nominal voltage; json prints a profile.\n"},
        {"fields", "List the settings with their units and allowed values.",
         "fields [--voltage VOLTS] [--port DEVICE] [--format text|json]\n"
         "                            [--allow-console] [--tls-ca FILE]",
         "Lists every setting that --set and profiles name: its unit and the values it\n"
         "takes, for the nominal voltage given or for each. With --port, reads the UPS\n"
         "once and shows its value beside each (nothing is written).\n"},
        {"ports", "List the device behind each \"COM n\".", "ports",
         "Lists the device behind each \"COM n\" (as --list-ports).\n"},
    };
    return table;
}

std::vector<std::string> commandNames()
{
    std::vector<std::string> names;
    for (const CommandRow &command : commands())
        names.push_back(command.name);
    return names;
}

// Every option of every command, with the commands that take it: a command
// is parsed with its rows, and an option of another command is named as such.
struct CommandOption
{
    OptionRow row;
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
         {"read", "save", "apply", "fields"}},
        {{{"voltage"}, "VOLTS", "The UPS's nominal voltage: 100, 110, 220, 230 or 240."},
         {"read", "save", "apply", "defaults", "fields"}},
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
        {{{"detailed-exitcodes"},
          "",
          "Exit 2 when the unit was changed (or with --dry-run would\n"
          "be); without it a change done exits 0."},
         {"save", "apply"}},
        {{{"format"}, "text|json", "What to print: text (the default) or JSON."},
         {"read", "save", "apply", "defaults", "fields"}},
        {{{"allow-console"},
          "",
          "Lets --port name the system console's device, which is\n"
          "refused otherwise. Only for a UPS that really hangs on\n"
          "the console port."},
         {"read", "save", "apply", "fields"}},
        {{{"tls-ca"},
          "FILE",
          "Check the certificates of a TLS network port against the\n"
          "CAs in FILE (PEM) instead of the system's."},
         {"read", "save", "apply", "fields"}},
    };
    return table;
}

bool takes(const CommandOption &option, const std::string &command)
{
    return option.commands.empty() || std::find(option.commands.begin(), option.commands.end(),
                                                command) != option.commands.end();
}

std::vector<OptionRow> optionsOf(const std::string &command)
{
    std::vector<OptionRow> table;
    for (const CommandOption &option : commandOptions())
        if (takes(option, command))
            table.push_back(option.row);
    return table;
}

const CommandRow &commandRow(const std::string &command)
{
    for (const CommandRow &row : commands())
        if (row.name == command)
            return row;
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
    const CommandRow &row = commandRow(command);
    return "Usage: pellix-config " + row.synopsis + "\n" + row.description + "\nOptions:\n" +
           OptionLines(optionsOf(command));
}

int refuseUsage(const std::string &command, const std::string &text)
{
    sayLines(text);
    // The synopsis on one line.
    std::string synopsis;
    for (const char c : commandRow(command).synopsis)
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

    const std::vector<OptionRow> table = optionsOf(command);
    ParsedArguments parsed;
    ArgumentMistake mistake;
    if (!ParseArguments(table, std::vector<std::string>(args.begin() + 1, args.end()), &parsed,
                        &mistake)) {
        const std::string &name = mistake.option;
        switch (mistake.kind) {
        case ArgumentMistake::Unknown: {
            std::string why = command + " takes no option " + quoted(name);
            for (const CommandOption &option : commandOptions())
                if (FindOption({option.row}, name))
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
    options.detailedExitcodes = parsed.isSet("detailed-exitcodes");
    options.allowConsole = parsed.isSet("allow-console");
    options.sets = parsed.values("set");

    for (const std::string &arg : parsed.positional()) {
        if (command != "apply")
            return fail("unexpected argument " + quoted(arg));
        if (options.profile)
            return fail("one profile only (" + quoted(*options.profile) + " and " + quoted(arg) +
                        ")");
        options.profile = arg;
    }
    for (const char *name : {"port", "voltage", "format", "backup", "tls-ca"})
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
    if (const auto cas = parsed.values("tls-ca"); !cas.empty()) {
        if (cas.front().empty())
            return fail("--tls-ca needs one file of CA certificates (PEM)");
        options.tlsCa = cas.front();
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

// A profile is a few hundred bytes; anything near this is not one.
constexpr qint64 kProfileLimit = 1 << 20;
// A pipe or FIFO must deliver the whole profile within this.
constexpr std::chrono::milliseconds kProfileWait = 5s;

// The profile's bytes: from a regular file, a FIFO or standard input, at
// most kProfileLimit of them, within kProfileWait. Anything else (a device
// such as /dev/zero, a folder) is refused before it is read.
std::optional<QByteArray> readProfileText(const std::string &path, std::string *error)
{
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : ShownArgument(path);
    int fd = STDIN_FILENO;
    if (!standardInput) {
        // Non-blocking: opening a FIFO nobody writes to would wait forever.
        do
            fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            *error = name + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    const auto done = [&](std::optional<QByteArray> result) {
        if (!standardInput)
            ::close(fd);
        return result;
    };
    const auto tooLarge = [&] {
        *error = name + ": larger than 1 MiB, which no profile is";
        return done(std::nullopt);
    };
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        *error = name + ": " + std::strerror(errno);
        return done(std::nullopt);
    }
    if (S_ISDIR(info.st_mode)) {
        *error = name + ": is a folder, not a profile";
        return done(std::nullopt);
    }
    if (!standardInput && !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
        *error = name + ": not a regular file or a FIFO; give a profile file, or - to read "
                        "standard input";
        return done(std::nullopt);
    }
    if (S_ISREG(info.st_mode) && info.st_size > kProfileLimit)
        return tooLarge();

    QByteArray text;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = kProfileWait.count() - clock.elapsed();
        pollfd ready{fd, POLLIN, 0};
        const int got = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0) {
            *error = name +
                     (text.isEmpty() ? ": no data within " : ": the profile did not end within ") +
                     std::to_string(kProfileWait.count() / 1000) + " s" +
                     (text.isEmpty() ? " (is anything writing to it?)" : "");
            return done(std::nullopt);
        }
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            *error = name + ": " + std::strerror(errno);
            return done(std::nullopt);
        }
        if (n == 0)
            break;
        text.append(buffer, n);
        if (text.size() > kProfileLimit)
            return tooLarge();
    }
    if (text.isEmpty()) {
        *error = name + ": no data (the profile is empty)";
        return done(std::nullopt);
    }
    return done(text);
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

// How long a read, or the check of what the UPS holds after a save, may
// take before it is given up: each takes about two seconds, and one that
// has not ended by then never will. The save's set commands themselves are
// never cut off: the UPS answers each or the save fails after three ticks.
constexpr std::chrono::milliseconds kRunLimit = 60s;

// The limit in force. PELLIX_RUN_LIMIT_MS shortens it for the program's own
// tests, which must not wait a minute; it is no option for users.
std::chrono::milliseconds runLimit()
{
    const QByteArray given = qgetenv("PELLIX_RUN_LIMIT_MS");
    bool ok = false;
    const qint64 ms = given.toLongLong(&ok);
    return ok && ms > 0 ? std::chrono::milliseconds(ms) : kRunLimit;
}

// What a run was doing when its time ran out.
enum class Phase
{
    Reading,
    BeforeSave, // Save Config pressed, "Xw" not yet out
    Checking,   // the read-back after the save's set commands
};

// The link host with its panel, on the device given with --port as "COM 1".
class Session
{
public:
    Session(const PortNames &ports, const CliOptions &options)
        : m_boxes(options.allowOutOfRange, "--allow-out-of-range answers \"Yes\""),
          m_host(m_panel, m_boxes, ports), m_progress(::isatty(STDERR_FILENO) == 1),
          m_limit(runLimit())
    {
        m_phaseClock.start();
        QObject::connect(&m_host, &LinkHost::changed, &m_host, [this] {
            if (m_saving && link().verifying() && !m_checkClock.isValid())
                m_checkClock.start();
            showProgress();
        });
        QObject::connect(&m_signals, &StopSignalNotifier::caught, &m_signals,
                         [this](int signal) { handleSignal(signal); });
        QObject::connect(&m_host, &LinkHost::stoppedAfterSave, &m_host, [this] { stop(); });
        QObject::connect(&m_host, &LinkHost::wrote, &m_host,
                         [this](const QByteArray &bytes) { noteWritten(bytes); });
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    PanelModel &panel() { return m_panel; }
    UpsLink &link() { return m_host.link(); }
    CliBoxes &boxes() { return m_boxes; }

    // Connect: opens the port and reads the whole configuration. True when
    // the read completed with nothing to report.
    bool read()
    {
        m_phaseClock.restart();
        m_phase = Phase::Reading;
        m_panel.userSelectPort(0); // "COM 1"
        link().LMDButton1Click();
        return runToEnd() && m_panel.StatusText == kReadDone;
    }

    // Save Config with its read-back. True when the UPS holds what was sent.
    // `commands` are the set commands the save is to send.
    bool save(std::uint8_t nominalVoltage, [[maybe_unused]] std::size_t commands)
    {
        // The command each step of the save sends, for the progress line.
        RegisterState copy = link().registers();
        for (int step = 0; step <= UpsLink::kLastStep; ++step)
            m_stepCommands[static_cast<std::size_t>(step)] =
                ExchangeRowFor(step)->build(copy, m_panel);
        m_saveWrites.clear();
        m_phaseClock.restart();
        m_checkClock.invalidate();
        m_phase = Phase::BeforeSave;
        m_saving = true;
        link().LMDButton4Click(nominalVoltage);
        const bool ended = runToEnd();
        m_saving = false;
        const auto &verdict = link().lastSaveVerdict();
        return ended && !m_signal && verdict && verdict->verified;
    }

    // The signal that ended the run early (0: none), and whether a second
    // one stopped a save at once instead of letting its set commands go out.
    int signal() const { return m_signal; }
    bool stoppedAtOnce() const { return m_signalCount > 1; }
    // A signal that came while no event loop ran (between the session's
    // steps) ends the run as one heard in the loop would.
    int takeSignal()
    {
        if (const int signal = TakeStopSignal(); signal && !m_signal) {
            m_signal = signal;
            m_signalCount = 1;
        }
        return m_signal;
    }
    // The command lines the save wrote to the port, in order, without CR LF
    // (the read-back's queries not among them).
    std::vector<std::string> saveCommands() const
    {
        std::vector<std::string> lines;
        std::size_t begin = 0;
        for (std::size_t end; (end = m_saveWrites.find("\r\n", begin)) != std::string::npos;
             begin = end + 2)
            lines.push_back(m_saveWrites.substr(begin, end - begin));
        if (begin < m_saveWrites.size())
            lines.push_back(m_saveWrites.substr(begin));
        return lines;
    }

    // Why the last run failed: the boxes it showed, or else its status line.
    std::string failure() const
    {
        if (m_boxes.failed())
            return inCommandWords(m_boxes.reason());
        if (m_timedOut)
            return timeUpReason();
        std::string status = m_panel.StatusText;
        while (!status.empty() && status.front() == ' ')
            status.erase(0, 1);
        if (status == "Communication error !")
            status = "no answer from the UPS (" + status + ")";
        return status + lateNetworkNote();
    }

private:
    // Over a network port whose answers came later than the sequencer's
    // pace: a sentence that says so (boxes carry it already).
    std::string lateNetworkNote() const
    {
        const std::string note = m_host.router().lateAnswersNote();
        return note.empty() ? note : "\n" + note;
    }

    std::string timeUpReason() const
    {
        const std::string limit =
            "no end within " + std::to_string(m_limit.count() / 1000) + " s while ";
        switch (m_phase) {
        case Phase::Reading:
            return limit + "reading";
        case Phase::BeforeSave:
            return limit + "starting the save; nothing was sent";
        case Phase::Checking:
            break;
        }
        std::string list;
        for (const std::string &line : saveCommands())
            list += (list.empty() ? "" : ", ") + ShownBytes(line);
        return limit + "checking what the UPS holds; the save's commands went out: " + list;
    }

    void noteWritten(const QByteArray &bytes)
    {
        if (m_saving && !link().verifying())
            m_saveWrites += bytes.toStdString();
    }

    // Whether the part of the run under way has had its time. Reading, and
    // a save before "Xw" has gone out, count from their start; a save that
    // has begun is never cut in half: its time starts again with the check.
    bool timeIsUp()
    {
        if (!m_saving)
            m_phase = Phase::Reading;
        else if (m_checkClock.isValid())
            m_phase = Phase::Checking;
        else if (m_host.saveUnderway() || link().saveCommandsOut())
            return false;
        else
            m_phase = Phase::BeforeSave;
        const QElapsedTimer &clock = m_phase == Phase::Checking ? m_checkClock : m_phaseClock;
        return clock.elapsed() >= m_limit.count();
    }

    // Runs the event loop until the sequence has stopped, a box was shown
    // or the time of the part under way is up.
    bool runToEnd()
    {
        const auto ended = [this] {
            return m_boxes.failed() || !m_host.timer().isActive() || m_stopped;
        };
        if (!ended()) {
            QEventLoop loop;
            m_loop = &loop;
            const auto check = [&] {
                if (ended())
                    loop.quit();
            };
            QObject::connect(&m_host, &LinkHost::changed, &loop, check, Qt::QueuedConnection);
            QTimer limit;
            limit.setInterval(std::min<std::chrono::milliseconds>(100ms, m_limit));
            QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
                if (timeIsUp()) {
                    m_timedOut = true;
                    loop.quit();
                }
            });
            limit.start();
            loop.exec();
            m_loop = nullptr;
        }
        if (m_progressShown) {
            WriteOut(stderr, "\n");
            m_progressShown = false;
        }
        if (m_timedOut)
            link().shutdown();
        return !m_boxes.failed() && !m_timedOut && !m_host.timer().isActive() && !m_stopped;
    }

    // Who calls this: the signal pipe's notifier. Outside a save, and in a
    // save whose "Xw" has not gone out yet, the run ends now: nothing was
    // sent. The first signal once the save has begun lets its remaining set
    // commands go out (they take at most 1.6 s; a UPS left with half a
    // configuration is worse than a short wait) and skips the read-back; a
    // second one stops at once.
    void handleSignal(int signal)
    {
        ++m_signalCount;
        if (!m_signal)
            m_signal = signal;
        if (m_saving && m_signalCount == 1 && m_host.saveUnderway()) {
            if (m_progressShown) {
                WriteOut(stderr, "\n");
                m_progressShown = false;
            }
            WriteOut(stderr, std::string("pellix-config: ") + StopSignalName(signal) +
                                 " received: sending the rest of the save, then stopping "
                                 "(again to stop at once)\n");
            m_host.stopAfterSave();
            return;
        }
        stop();
    }

    void stop()
    {
        m_stopped = true;
        link().shutdown();
        if (m_loop)
            m_loop->quit();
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
        const auto &sent = m_stepCommands[static_cast<std::size_t>(step)];
        if (saving && !sent)
            return;
        const std::string line = "step " + std::to_string(step + 1) + "/9 " + what + " " +
                                 (saving ? *sent : std::string(ExchangeRowFor(step)->query));
        if (line == m_lastProgress)
            return;
        m_lastProgress = line;
        WriteOut(stderr, "\r\033[Kpellix-config: " + line);
        m_progressShown = true;
    }

    PanelModel m_panel;
    CliBoxes m_boxes;
    LinkHost m_host;
    StopSignalNotifier m_signals;
    QElapsedTimer m_phaseClock; // since the read, or the save, began
    QElapsedTimer m_checkClock; // since the read-back after the save began
    Phase m_phase = Phase::Reading;
    bool m_timedOut = false;
    bool m_progress;
    std::chrono::milliseconds m_limit;
    bool m_progressShown = false;
    std::string m_lastProgress;
    std::array<std::optional<std::string>, UpsLink::kLastStep + 1> m_stepCommands;
    std::string m_saveWrites;
    QEventLoop *m_loop = nullptr;
    int m_signal = 0;
    int m_signalCount = 0;
    bool m_stopped = false;
    bool m_saving = false;
};

// "COM 1" is the device given with --port, by the rules of --com1 (a path
// that is not UTF-8 is followed to its device); no other number has one.
std::optional<PortNames> portNamesFor(const std::string &device, bool allowConsole,
                                      std::string *error)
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
    names.setAllowConsole(allowConsole);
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
            line += " " + std::string(word.name) + "=" + ShownBytes(*word.word);
    return line + "\n";
}

// The device the port opened: the given path with symbolic links followed.
std::string openedDevice(const std::string &device)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(device.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : device;
}

// What a save or apply that a signal stopped before "Xw" went out says.
constexpr const char *kNothingSent = "stopped: nothing was sent";

// The exit status of a run a signal ended, with its one-line notice.
int interrupted(int signal, const std::string &what)
{
    sayLines(std::string(StopSignalName(signal)) + " received: " + what);
    return 128 + signal;
}

int runRead(const CliOptions &options, const PortNames &ports)
{
    Session session(ports, options);
    const bool read = session.read();
    if (session.takeSignal())
        return interrupted(session.signal(), "stopped; nothing was saved");
    if (!read)
        return failWith(session.failure());
    const RegisterState &registers = session.link().registers();
    const auto words = RegisterWords(registers, session.panel());
    const auto voltage = static_cast<std::uint8_t>(*options.voltage);
    if (options.format == Format::Json) {
        printJson(ProfileObject(registers.ModelReply, voltage, session.panel(), words));
    } else {
        printShown("model: " + ShownBytes(registers.ModelReply) +
                   "\nvoltage: " + std::to_string(voltage) + " V\n" + fieldLines(session.panel()) +
                   registersLine(words));
    }
    return kDone;
}

struct ChangeReport
{
    bool changed = false;
    bool verified = false;
    std::vector<FieldChange> diff;
    std::vector<std::string> commands;
    std::optional<std::string> backup; // the file the settings as read went to
    std::string error;
    std::string device; // the device opened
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
        if (!r.device.empty())
            out.insert(QStringLiteral("device"), QString::fromLocal8Bit(r.device.c_str()));
        if (!r.error.empty())
            out.insert(QStringLiteral("error"), QString::fromStdString(ShownLines(r.error)));
        printJson(out);
    } else {
        // Standard output holds only what was done; a difference that did
        // not reach the UPS, or was not confirmed there, goes with the reason.
        if (r.backup)
            print("backup: " + ShownArgument(*r.backup) + "\n");
        if (r.error.empty()) {
            std::string out = differenceLines(r.diff);
            if (r.diff.empty())
                out += "nothing to change\n";
            else if (options.dryRun)
                out += "dry run: nothing was sent\n";
            else
                out += "verified: the UPS holds what was sent\n";
            printShown(out);
        } else {
            sayLines(differenceLines(r.diff, r.changed ? "not verified: " : "not written: "));
        }
    }
    if (!r.error.empty())
        return failWith(r.error);
    return r.changed && options.detailedExitcodes ? kChanged : kDone;
}

// Read, compare, change through the panel as a user would, and save only
// when something differs.
int runChange(const CliOptions &options, const PortNames &ports,
              const std::vector<FieldRequest> &request, const std::optional<std::string> &model,
              std::uint8_t voltage)
{
    Session session(ports, options);
    const bool read = session.read();
    if (session.takeSignal())
        return interrupted(session.signal(), kNothingSent);
    if (!read)
        return failWith(session.failure());

    ChangeReport r;
    r.device = openedDevice(ports.deviceFor(1));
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
    if (options.dryRun) {
        r.commands = SetCommandsFor(session.link().registers(), session.panel());
        // Every check Save Config makes, its question answered as the save
        // would: a dry run that passes is a save that starts.
        if (!session.link().saveChecksPass(voltage)) {
            r.error = session.failure();
            return report(options, r);
        }
        r.changed = true;
        return report(options, r);
    }
    if (!options.noBackup) {
        const BackupResult kept =
            WriteBackup(options.backup, *options.port,
                        QDateTime::currentDateTimeUtc()
                            .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
                            .toStdString(),
                        QJsonDocument(asRead).toJson(QJsonDocument::Indented));
        if (const auto *failure = std::get_if<BackupFailure>(&kept)) {
            r.error =
                BackupFailureText(*failure) + "; nothing was sent (--no-backup saves without one)";
            return report(options, r);
        }
        r.backup = std::get<std::string>(kept);
    }
    // Until "Xw" has gone out a signal calls the save off: the backup is
    // written, nothing was sent.
    if (session.takeSignal())
        return interrupted(session.signal(), kNothingSent);
    // The set commands the save is to send, before it changes the registers.
    const std::vector<std::string> planned =
        SetCommandsFor(session.link().registers(), session.panel());
    const bool saved = session.save(voltage, planned.size());
    if (const int signal = session.signal()) {
        // What went out is what the port was handed; the read-back did not
        // run, so nothing about what the UPS holds is claimed.
        const std::vector<std::string> sent = session.saveCommands();
        if (sent.empty())
            return interrupted(signal, kNothingSent);
        std::string list;
        for (const std::string &line : sent)
            list += (list.empty() ? "" : ", ") + line;
        std::string missing;
        for (std::size_t i = sent.size(); i < planned.size(); ++i)
            missing += (missing.empty() ? "" : ", ") + planned[i];
        r.error = std::string(StopSignalName(signal)) + " received during the save" +
                  (session.stoppedAtOnce() ? ", stopped at once" : "") +
                  ".\nSent: " + (list.empty() ? "nothing" : list) + "." +
                  (missing.empty() ? "" : "\nNot sent: " + missing + ".") +
                  "\nNot verified: the read-back was skipped; read shows what the UPS holds.";
        r.changed = !sent.empty();
        r.verified = false;
        r.commands = sent;
        report(options, r);
        return 128 + signal;
    }
    // Whether a command left at all: a save refused before its first tick
    // (a question answered "No") sent nothing.
    r.commands = session.saveCommands();
    r.changed = !r.commands.empty();
    r.verified = saved;
    if (!saved)
        r.error = session.failure();
    else
        g_doneAllTheSame = "the save itself went through and was verified";
    return report(options, r);
}

// The fields with their allowed values; with --port beside the unit's own.
int runFields(const CliOptions &options, const std::optional<PortNames> &ports)
{
    const std::optional<std::uint8_t> voltage =
        options.voltage ? std::optional(static_cast<std::uint8_t>(*options.voltage)) : std::nullopt;
    std::optional<Session> session;
    if (ports) {
        session.emplace(*ports, options);
        const bool read = session->read();
        if (session->takeSignal())
            return interrupted(session->signal(), "stopped; nothing was saved");
        if (!read)
            return failWith(session->failure());
    }
    const PanelModel *unit = session ? &session->panel() : nullptr;
    if (options.format == Format::Json)
        printJson(FieldsJson(voltage, unit));
    else
        print(FieldsText(voltage, unit));
    return kDone;
}

int runDefaults(const CliOptions &options)
{
    PanelModel panel;
    const auto voltage = static_cast<std::uint8_t>(*options.voltage);
    LoadFactoryDefaults(panel, voltage);
    if (options.format == Format::Json) {
        printJson(ProfileObject(std::nullopt, voltage, panel, std::nullopt));
        return kDone;
    }
    std::string out = "voltage: " + std::to_string(voltage) + " V\n";
    for (const FieldSpec &field : Fields()) {
        const FieldValue value = ShownValue(panel, field);
        out += std::string(field.name) + ": " + withUnit(field, value, RenderValue(value)) + "\n";
    }
    print(out);
    return kDone;
}

} // namespace

bool IsSubcommand(std::string_view arg)
{
    for (const CommandRow &command : commands())
        if (arg == command.name)
            return true;
    return false;
}

std::string SubcommandsUsage()
{
    std::string usage = "Commands (no display needed; see pellix-config COMMAND --help):\n";
    for (const CommandRow &command : commands()) {
        std::string line = "  " + command.name;
        line.resize(13, ' ');
        usage += line + command.summary + "\n";
    }
    return usage;
}

std::string EveryCommandsUsage()
{
    std::string usage;
    for (const CommandRow &command : commands())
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
                   commandRow(nearest).synopsis.substr(0, commandRow(nearest).synopsis.find('\n')) +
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
            const std::string nearest = Nearest(name, OptionNames({option.row}));
            // One near a window option too is left to the window's parser.
            if (!nearest.empty() && nearest != name && slip.empty() && !IsProgramOption(nearest))
                slip = nearest;
        }
        if (!slip.empty())
            return "unknown option \"" + ShownArgument(name) + "\"; did you mean " + slip +
                   "? It is an option of a command, e.g. pellix-config " +
                   [&] {
                       for (const CommandOption &option : commandOptions())
                           if (FindOption({option.row}, slip))
                               return option.commands.front();
                       return std::string();
                   }() +
                   " ... " + slip;
        for (const CommandOption &option : commandOptions()) {
            if (option.commands.empty() || !FindOption({option.row}, arg))
                continue;
            const CommandRow &example = commandRow(option.commands.front());
            return name + " is an option of the command" +
                   (option.commands.size() > 1 ? "s " : " ") + listed(option.commands) +
                   ", given after the command, e.g. pellix-config " +
                   example.synopsis.substr(0, example.synopsis.find('\n'));
        }
    }
    return {};
}

namespace {

int runSubcommand(const std::vector<std::string> &args)
{
    std::string error;
    const std::optional<CliOptions> options = parseOptions(args, &error);
    if (!options)
        return refuseUsage(args.front(), error);
    if (options->help) {
        print(commandUsage(options->command));
        return kDone;
    }
    const std::string &command = options->command;
    if (command == "ports") {
        const auto names = PortNamesFor(ProgramOptions{}, &error);
        if (!names)
            return failWith(error);
        print(PortListing(*names));
        return kDone;
    }
    if (command == "defaults")
        return runDefaults(*options);
    if (command == "fields" && !options->port)
        return runFields(*options, std::nullopt);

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
    // A malformed address is a mistake on the command line, as in the window.
    const auto ports = portNamesFor(*options->port, options->allowConsole, &error);
    if (!ports)
        return refuseUsage(command, error);

    // From here on the run holds a port, a lock, files: a signal waits
    // until they are let go of in order.
    const StopSignalsDeferred deferred;
    int argc = 1;
    char name[] = "pellix-config";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Only once the application object exists: Qt sets up its TLS backend
    // through it. A file without a certificate is a mistake in the option.
    if (options->tlsCa && !UseTlsCaFile(*options->tlsCa, &error))
        return refuseUsage(command, error);
    if (command == "read")
        return runRead(*options, *ports);
    if (command == "fields")
        return runFields(*options, ports);
    return runChange(*options, *ports, request, model, voltage);
}

} // namespace

int RunSubcommand(const std::vector<std::string> &args)
{
    int status = runSubcommand(args);
    // A signal the run did not hear (it came as the run ended, after its
    // last look): the port and its lock are gone by now; the status says
    // the run was stopped, as the shell expects, even where its result was
    // printed whole.
    if (const int signal = TakeStopSignal(); signal && status != 128 + signal)
        status = interrupted(signal, "the run had ended; what it printed stands");
    return FinishOutput(status, g_doneAllTheSame);
}

} // namespace pellix
