#include "qt/cli/subcommands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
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

const char *const kCommands[] = {"read", "save", "apply", "defaults", "ports"};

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
    bool help = false;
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

void print(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printJson(const QJsonObject &object)
{
    print(QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString());
}

std::string commandUsage(const std::string &command)
{
    if (command == "read")
        return "Usage: pellix-config read --port DEVICE --voltage VOLTS [--format text|json]\n"
               "                          [--tls-ca FILE]\n"
               "Reads the UPS once and prints every setting as the window shows it, with the\n"
               "register words as read. --format json prints a profile for apply.\n";
    if (command == "save")
        return "Usage: pellix-config save --port DEVICE --voltage VOLTS --set FIELD=VALUE...\n"
               "                          [--dry-run] [--allow-out-of-range] [--format text|json]\n"
               "                          [--tls-ca FILE]\n"
               "Reads the UPS, makes the changes as the window would and, when something\n"
               "differs, saves and reads back. Prints the difference.\n";
    if (command == "apply")
        return "Usage: pellix-config apply --port DEVICE [--voltage VOLTS] [--dry-run]\n"
               "                           [--any-model] [--allow-out-of-range]\n"
               "                           [--format text|json] [--tls-ca FILE] PROFILE\n"
               "Like save, with the values of a profile (a file, or - for standard input).\n"
               "DEVICE may be a network port: rfc2217://HOST:PORT, tcp://HOST:PORT, or either\n"
               "over TLS (rfc2217+tls://, tcp+tls://), checked against the system's CAs or\n"
               "those of --tls-ca FILE.\n";
    if (command == "defaults")
        return "Usage: pellix-config defaults --voltage VOLTS [--format text|json]\n"
               "Prints the factory defaults for that nominal voltage; json prints a profile.\n";
    return "Usage: pellix-config ports\n"
           "Lists the device behind each \"COM n\" (as --list-ports).\n";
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
    auto allowed = [&](const std::string &name) {
        if (name == "--help" || name == "-h")
            return true;
        if (name == "--format")
            return command != "ports";
        if (name == "--voltage")
            return command != "ports";
        if (name == "--port" || name == "--tls-ca")
            return command == "read" || command == "save" || command == "apply";
        if (name == "--dry-run" || name == "--allow-out-of-range")
            return command == "save" || command == "apply";
        if (name == "--set")
            return command == "save";
        if (name == "--any-model")
            return command == "apply";
        return false;
    };

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            if (command != "apply")
                return fail("unexpected argument \"" + ShownArgument(arg) + "\"");
            if (options.profile)
                return fail("one profile only (\"" + ShownArgument(*options.profile) + "\" and \"" +
                            ShownArgument(arg) + "\")");
            options.profile = arg;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (!allowed(name))
            return fail(command + " takes no option \"" + ShownArgument(name) + "\"");
        const bool takesValue = name == "--port" || name == "--voltage" || name == "--set" ||
                                name == "--format" || name == "--tls-ca";
        if (!takesValue) {
            if (equals != std::string::npos)
                return fail(name + " takes no value");
            if (name == "--help" || name == "-h")
                options.help = true;
            else if (name == "--dry-run")
                options.dryRun = true;
            else if (name == "--any-model")
                options.anyModel = true;
            else if (name == "--allow-out-of-range")
                options.allowOutOfRange = true;
            continue;
        }
        std::string value;
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return fail(name + " needs a value");

        if (name == "--port") {
            // Never empty: an empty device would be the default one, and the
            // default of the first port is often the system console.
            if (value.empty())
                return fail("--port is given an empty device path");
            if (options.port)
                return fail("--port is given twice");
            options.port = value;
        } else if (name == "--tls-ca") {
            if (value.empty() || options.tlsCa)
                return fail("--tls-ca needs one file of CA certificates (PEM)");
            options.tlsCa = value;
        } else if (name == "--voltage") {
            const NumberText number = ReadNumberText(value);
            if (!number.ok() || value.find_first_not_of("0123456789") != std::string::npos ||
                !IsNominalVoltage(number.value))
                return fail("--voltage: \"" + ShownArgument(value) +
                            "\" is not one of 100, 110, 220, 230, 240");
            if (options.voltage)
                return fail("--voltage is given twice");
            options.voltage = number.value;
        } else if (name == "--format") {
            if (value == "text")
                options.format = Format::Text;
            else if (value == "json")
                options.format = Format::Json;
            else
                return fail("--format: \"" + ShownArgument(value) + "\" is not text or json");
        } else {
            options.sets.push_back(value);
        }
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
        const std::string name = set.substr(0, equals);
        const FieldSpec *field = FindField(name);
        if (!field) {
            problems->push_back("--set: unknown field \"" + ShownArgument(name) + "\"");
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
        link().LMDButton4Click(nominalVoltage);
        return runToEnd() && m_panel.StatusText == kVerified;
    }

    // Why the last run failed: the boxes it showed, or else its status line.
    std::string failure() const
    {
        if (m_boxes.failed())
            return m_boxes.reason();
        if (m_timedOut)
            return "no end within " + std::to_string(kRunLimit.count() / 1000) + " s";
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
        if (!m_host.router().onNetwork())
            return {};
        const std::string note = m_host.networkPort().lateAnswersNote();
        return note.empty() ? note : "\n" + note;
    }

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
        const char *what = link.readMode() ? "reading" : link.verifying() ? "checking" : "saving";
        const std::string line = "step " + std::to_string(step + 1) + "/9 " + what + " " +
                                 std::string(ExchangeRowFor(step)->query);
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
              "\nvoltage: " + std::to_string(voltage) + "\n" + RenderFields(session.panel()) +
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
        QJsonObject out{{QStringLiteral("changed"), r.changed},
                        {QStringLiteral("dry_run"), options.dryRun},
                        {QStringLiteral("verified"), r.verified},
                        {QStringLiteral("diff"), diff},
                        {QStringLiteral("commands"), commands}};
        if (!r.error.empty())
            out.insert(QStringLiteral("error"), QString::fromStdString(r.error));
        printJson(out);
    } else {
        print(RenderDifference(r.diff));
    }
    if (!r.error.empty())
        return failWith(r.error);
    return r.changed ? kChanged : kNothingChanged;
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
    std::string out = "voltage: " + std::to_string(voltage) + "\n";
    for (const FieldSpec &field : Fields())
        out += std::string(field.name) + ": " + RenderValue(ShownValue(panel, field)) + "\n";
    print(out);
    return kNothingChanged;
}

} // namespace

bool IsSubcommand(std::string_view arg)
{
    for (const char *command : kCommands)
        if (arg == command)
            return true;
    return false;
}

std::string SubcommandsUsage()
{
    return "Commands (no display needed; see pellix-config COMMAND --help):\n"
           "  read       Read a UPS and print its settings, or a profile with --format json.\n"
           "  save       Change settings by name and save them when something differs.\n"
           "  apply      Make a UPS hold the settings of a profile.\n"
           "  defaults   Print the factory defaults for a nominal voltage.\n"
           "  ports      List the device behind each \"COM n\".\n";
}

int RunSubcommand(const std::vector<std::string> &args)
{
    std::string error;
    const std::optional<CliOptions> options = parseOptions(args, &error);
    if (!options)
        return failWith(error + " (see pellix-config " + args.front() + " --help)");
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
    if (options->tlsCa && !UseTlsCaFile(*options->tlsCa, &error))
        return failWith(error);

    // Everything the command line says is checked before the port is opened.
    std::vector<FieldRequest> request;
    std::optional<std::string> model;
    std::uint8_t voltage = options->voltage ? static_cast<std::uint8_t>(*options->voltage) : 0;
    std::vector<std::string> problems;
    if (command == "save") {
        auto sets = parseSets(*options, &problems);
        if (!sets)
            return failWith(joinLines(problems));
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
