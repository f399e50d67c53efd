// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/subcommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <cctype>
#include <variant>

#include "core/panel/factorydefaults.h"
#include "core/panel/limittables.h"
#include "core/panel/panelmodel.h"
#include "core/profile/fields.h"
#include "core/registers/identification.h"
#include "qt/cli/backupstore.h"
#include "qt/cli/clireport.h"
#include "qt/cli/commandtable.h"
#include "qt/cli/fieldlist.h"
#include "qt/cli/profileinput.h"
#include "qt/cli/profilejson.h"
#include "qt/cli/session.h"
#include "qt/frontend/devicepath.h"
#include "qt/frontend/output.h"
#include "qt/frontend/stopsignals.h"
#include "qt/serial/networkportadapter.h"
#include "system/portscan.h"

// --- Signals -------------------------------------------------------------
//
// SIGINT, SIGTERM and SIGHUP are caught from the first thing main does (see
// stopsignals.h). Until a run holds a port, nothing needs finishing and a
// signal ends the program at once. From then on it waits in the signal pipe:
// a session hears it in its event loop (a save in progress decides what to
// do about it, see Session::handleSignal), the steps between the session's
// loops ask for it, and a signal that came as the run ended is heard once
// the port and its lock are gone.

namespace pellix {

namespace {

using namespace cli;

// What the run did that a failure to write its output does not undo.
std::string g_doneAllTheSame;

// A field's name as given, in any case and with - for _ ("Shutdown-Delay").
std::string fieldName(std::string name)
{
    for (char &c : name)
        c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The requested values of --set FIELD=VALUE. Without --voltage the two
// limits' ranges wait for the voltage the unit names (see checkAfterRead).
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
            const std::string nearest = Nearest(name, NamesOf(Fields()));
            problems->push_back("--set: unknown field \"" + ShownArgument(given) + "\"" +
                                (nearest.empty() ? "; the fields are " + Listed(NamesOf(Fields()))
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
        *problems =
            CheckRequest(request, options.voltage ? static_cast<std::uint8_t>(*options.voltage) : 0,
                         options.allowOutOfRange);
    if (!problems->empty())
        return std::nullopt;
    return request;
}

// The device the port opened: the given path with symbolic links followed.
std::string openedDevice(const std::string &device)
{
    return DeviceBehind(device).value_or(device);
}

// What a save or apply that a signal stopped before "Xw" went out says.
constexpr const char *kNothingSent = "stopped: nothing was sent";

using Kind = CommandEnd::Kind;

CommandEnd ended(Kind kind, std::string text)
{
    CommandEnd end;
    end.kind = kind;
    (kind == Kind::Done ? end.out : end.reason) = std::move(text);
    return end;
}

// `upsBytes`: `out` holds what the UPS said.
CommandEnd done(std::string out, bool upsBytes = false)
{
    CommandEnd end = ended(Kind::Done, std::move(out));
    end.upsBytes = upsBytes;
    return end;
}

CommandEnd done(QJsonObject json)
{
    CommandEnd end;
    end.json = std::move(json);
    return end;
}

CommandEnd failed(std::string reason)
{
    return ended(Kind::Failed, std::move(reason));
}

CommandEnd refused(const std::string &command, std::string reason)
{
    CommandEnd end = ended(Kind::Refused, std::move(reason));
    end.command = command;
    return end;
}

CommandEnd stopped(int signal, std::string what)
{
    CommandEnd end = ended(Kind::Stopped, std::move(what));
    end.signal = signal;
    return end;
}

CommandEnd changed(ChangeReport report, int signal = 0)
{
    CommandEnd end;
    end.kind = Kind::Changed;
    end.signal = signal;
    end.change = std::move(report);
    return end;
}

// --- The nominal voltage -------------------------------------------------
//
// The limit tables depend on the unit's nominal voltage. A unit names it in
// its identification ("PELLIX SIl 2000VA 230V"); a voltage given (--voltage,
// or an applied profile's "voltage") is used as given all the same, for a
// 230 V unit may run on 220 or 240 V mains, with a note naming both. Read,
// save and apply settle it once the read is done and before anything is
// sent; a unit that names none, with none given, is refused then, after the
// read and with nothing sent.

// Where the voltage a run uses came from.
enum class VoltageFrom
{
    Option,  // --voltage
    Profile, // the "voltage" of the profile applied
    Unit,    // the unit's identification
};

struct SettledVoltage
{
    std::uint8_t volts = 0;
    VoltageFrom from = VoltageFrom::Option;
    std::optional<std::uint8_t> named; // what the unit names, when it names one
};

// The voltage given, or else the one `identification` names; nullopt when
// neither is known. A given voltage other than the one named is noted.
std::optional<SettledVoltage> settleVoltage(std::optional<std::uint8_t> given, VoltageFrom from,
                                            const std::string &identification)
{
    SettledVoltage settled;
    if (const auto named = NominalVoltageOf(identification))
        settled.named = static_cast<std::uint8_t>(*named);
    if (!given) {
        if (!settled.named)
            return std::nullopt;
        settled.volts = *settled.named;
        settled.from = VoltageFrom::Unit;
        return settled;
    }
    settled.volts = *given;
    settled.from = from;
    if (settled.named && *settled.named != *given)
        SayLines(
            "note: using " +
            (from == VoltageFrom::Option ? "--voltage " : std::string("the profile's voltage ")) +
            std::to_string(*given) + "; the unit names " + std::to_string(*settled.named) + " V (" +
            identification + ")");
    return settled;
}

// The refusal of a run whose unit names no voltage, with none given.
CommandEnd noVoltageNamed(const std::string &command, const std::string &identification)
{
    return refused(command, command + " needs --voltage VOLTS (" + NominalVoltagesText(" or ") +
                                "): the unit names none (it identifies as " +
                                Quoted(identification) + ")" +
                                (command == "read" ? "" : "; nothing was sent"));
}

// The voltage the unit names, as the remedy of a check made for another.
std::optional<NamedVoltage> namedRemedy(const SettledVoltage &voltage)
{
    if (!voltage.named || *voltage.named == voltage.volts)
        return std::nullopt;
    return NamedVoltage{*voltage.named, NamedVoltage::Source::Unit,
                        voltage.from == VoltageFrom::Profile ? NamedVoltage::Given::ProfileKey
                                                             : NamedVoltage::Given::Option};
}

CommandEnd runRead(const CliOptions &options, const PortNames &ports)
{
    Session session(ports, options.allowOutOfRange);
    const bool read = session.read();
    if (session.takeSignal())
        return stopped(session.signal(), "stopped; nothing was saved");
    if (!read)
        return failed(session.failure());
    const RegisterState &registers = session.link().registers();
    const auto words = RegisterWords(registers, session.panel());
    const auto settled = settleVoltage(
        options.voltage ? std::optional(static_cast<std::uint8_t>(*options.voltage)) : std::nullopt,
        VoltageFrom::Option, registers.ModelReply);
    if (!settled)
        return noVoltageNamed(options.command, registers.ModelReply);
    const std::uint8_t voltage = settled->volts;
    if (options.format == Format::Json)
        return done(ProfileObject(registers.ModelReply, voltage, session.panel(), words));
    return done("model: " + ShownBytes(registers.ModelReply) +
                    "\nvoltage: " + std::to_string(voltage) + " V" +
                    (settled->from == VoltageFrom::Unit ? " (named by the unit)" : "") + "\n" +
                    FieldLines(session.panel()) + RegistersLine(words),
                true);
}

// Read, compare, change through the panel as a user would, and save only
// when something differs.
CommandEnd runChange(const CliOptions &options, const PortNames &ports,
                     std::vector<FieldRequest> request, const std::optional<std::string> &model,
                     std::optional<std::uint8_t> givenVoltage)
{
    Session session(ports, options.allowOutOfRange);
    const bool read = session.read();
    if (session.takeSignal())
        return stopped(session.signal(), kNothingSent);
    if (!read)
        return failed(session.failure());

    ChangeReport r;
    r.device = openedDevice(ports.deviceFor(1));
    const std::string &unitModel = session.link().registers().ModelReply;
    if (model && *model != unitModel && !options.anyModel) {
        r.error = "the unit identifies as " + Quoted(unitModel) + ", the profile is for " +
                  Quoted(*model) + "; nothing was sent (--any-model applies it all the same)";
        return changed(r);
    }
    // The voltage is settled before anything is sent, and the values that
    // waited for it are checked now: no setting goes out checked against
    // another voltage than the one the run uses.
    const auto settled = settleVoltage(
        givenVoltage, options.command == "apply" ? VoltageFrom::Profile : VoltageFrom::Option,
        unitModel);
    if (!settled)
        return noVoltageNamed(options.command, unitModel);
    const std::uint8_t voltage = settled->volts;
    if (!givenVoltage) {
        if (auto problems = CheckRequest(request, voltage, options.allowOutOfRange);
            !problems.empty())
            return refused(options.command, JoinLines(problems) + "\nnothing was sent");
    }
    r.diff = Difference(session.panel(), request);
    if (r.diff.empty())
        return changed(r);
    // The settings as read, before the panel is changed: the backup.
    const QJsonObject asRead =
        ProfileObject(unitModel, voltage, session.panel(),
                      RegisterWords(session.link().registers(), session.panel()));
    if (auto refusal = ApplyChanges(session.panel(), r.diff)) {
        r.error = *refusal + "; nothing was sent";
        return changed(r);
    }
    // A question the save check answers "No" names the unit's own voltage
    // first, where its tables hold what the save would send.
    if (const auto named = namedRemedy(*settled);
        named && OutOfRangeValues(session.panel(), named->volts).empty())
        session.boxes().setWhenNo(NamedVoltageRemedy(*named) +
                                  "; --allow-out-of-range answers \"Yes\"");
    if (options.dryRun) {
        r.commands = SetCommandsFor(session.link().registers(), session.panel());
        // Every check Save Config makes, its question answered as the save
        // would: a dry run that passes is a save that starts.
        if (!session.link().saveChecksPass(voltage))
            r.error = session.failure();
        else
            r.changed = true;
        return changed(r);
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
            return changed(r);
        }
        r.backup = std::get<std::string>(kept);
    }
    // Until "Xw" has gone out a signal calls the save off: the backup is
    // written, nothing was sent.
    if (session.takeSignal())
        return stopped(session.signal(), kNothingSent);
    // The set commands the save is to send, before it changes the registers.
    const std::vector<std::string> planned =
        SetCommandsFor(session.link().registers(), session.panel());
    const bool saved = session.save(voltage);
    if (const int signal = session.signal()) {
        // What went out is what the port was handed; the read-back did not
        // run, so nothing about what the UPS holds is claimed.
        const std::vector<std::string> sent = session.saveCommands();
        if (sent.empty())
            return stopped(signal, kNothingSent);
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
        return changed(r, signal);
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
    return changed(r);
}

// The fields with their allowed values; with --port beside the unit's own.
CommandEnd runFields(const CliOptions &options, const std::optional<PortNames> &ports)
{
    const std::optional<std::uint8_t> voltage =
        options.voltage ? std::optional(static_cast<std::uint8_t>(*options.voltage)) : std::nullopt;
    std::optional<Session> session;
    if (ports) {
        session.emplace(*ports, options.allowOutOfRange);
        const bool read = session->read();
        if (session->takeSignal())
            return stopped(session->signal(), "stopped; nothing was saved");
        if (!read)
            return failed(session->failure());
    }
    const PanelModel *unit = session ? &session->panel() : nullptr;
    if (options.format == Format::Json)
        return done(FieldsJson(voltage, unit));
    return done(FieldsText(voltage, unit));
}

CommandEnd runDefaults(const CliOptions &options)
{
    PanelModel panel;
    const auto voltage = static_cast<std::uint8_t>(*options.voltage);
    LoadFactoryDefaults(panel, voltage);
    if (options.format == Format::Json)
        return done(ProfileObject(std::nullopt, voltage, panel, std::nullopt));
    std::string out = "voltage: " + std::to_string(voltage) + " V\n";
    for (const FieldSpec &field : Fields()) {
        const FieldValue value = ShownValue(panel, field);
        out += std::string(field.name) + ": " + WithUnit(field, value, RenderValue(value)) + "\n";
    }
    return done(out);
}

// What a command asks of the UPS, checked before the port is opened.
struct Request
{
    std::vector<FieldRequest> fields;
    std::optional<std::string> model;    // apply: the model the profile was read from
    std::optional<std::uint8_t> voltage; // none: the one the unit names
};

// The fields of save's --set or apply's profile, or why not.
std::variant<Request, CommandEnd> requestOf(const CliOptions &options)
{
    Request request;
    if (options.voltage)
        request.voltage = static_cast<std::uint8_t>(*options.voltage);
    std::vector<std::string> problems;
    if (options.command == "save") {
        auto sets = parseSets(options, &problems);
        if (!sets)
            return refused(options.command, JoinLines(problems));
        request.fields = std::move(*sets);
    } else if (options.command == "apply") {
        std::string error;
        const auto text = ReadProfileText(*options.profile, &error);
        if (!text)
            return failed(error);
        auto profile = ParseProfile(*text, options.allowOutOfRange, &problems);
        if (!profile)
            return failed("the profile is refused, nothing was sent:\n" + JoinLines(problems));
        if (options.voltage && *options.voltage != profile->voltage)
            return failed("--voltage " + std::to_string(*options.voltage) +
                          " differs from the profile's voltage " +
                          std::to_string(profile->voltage));
        request.fields = std::move(profile->fields);
        request.model = std::move(profile->model);
        request.voltage = profile->voltage;
    }
    return request;
}

// `deferred` holds off signals once the run is to hold a port.
CommandEnd runCommand(const CliOptions &options, std::optional<StopSignalsDeferred> &deferred)
{
    const std::string &command = options.command;
    if (options.help)
        return done(CommandUsage(command));
    if (command == "ports")
        return done(PortListing(SystemPortNames({})));
    if (command == "defaults")
        return runDefaults(options);
    if (command == "fields" && !options.port)
        return runFields(options, std::nullopt);

    // Everything the command line says is checked before the port is opened.
    auto request = requestOf(options);
    if (auto *end = std::get_if<CommandEnd>(&request))
        return std::move(*end);
    // A malformed address is a mistake on the command line, as in the window.
    std::string error;
    const auto device = CheckedDevice(*options.port, "--port", &error);
    if (!device)
        return refused(command, error);
    // "COM 1" is the device given with --port; no other number has one.
    PortNames ports;
    ports.setOverride(1, *device);
    ports.setAllowConsole(options.allowConsole);

    // From here on the run holds a port, a lock, files: a signal waits
    // until they are let go of in order, and its report is printed.
    deferred.emplace();
    int argc = 1;
    char name[] = "pellix-config";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Only once the application object exists: Qt sets up its TLS backend
    // through it. A file without a certificate is a mistake in the option.
    if (options.tlsCa && !UseTlsCaFile(*options.tlsCa, &error))
        return refused(command, error);
    if (command == "read")
        return runRead(options, ports);
    if (command == "fields")
        return runFields(options, ports);
    const Request &asked = std::get<Request>(request);
    return runChange(options, ports, asked.fields, asked.model, asked.voltage);
}

int runSubcommand(const std::vector<std::string> &args)
{
    std::string error;
    const std::optional<CliOptions> options = ParseCommandLine(args, &error);
    if (!options)
        return RefuseUsage(args.front(), error);
    std::optional<StopSignalsDeferred> deferred;
    return Tell(*options, runCommand(*options, deferred));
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
        status = Interrupted(signal, "the run had ended; what it printed stands");
    return FinishOutput(status, g_doneAllTheSame);
}

} // namespace pellix
