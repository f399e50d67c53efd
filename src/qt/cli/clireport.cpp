// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/clireport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "qt/cli/outcomewords.h"
#include "qt/frontend/output.h"
#include "qt/frontend/stopsignals.h"

namespace pellix::cli {

// Each line of `text` on standard error, behind the program's name. Bytes
// that came from outside (a profile, an option, the UPS) may be in it:
// control characters and what is not UTF-8 are shown as \xHH, so no escape
// sequence reaches the terminal and no CR LF forges a line of its own.
void SayLines(const std::string &text)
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

int FailWith(const std::string &text)
{
    SayLines(text);
    return kFailed;
}

void Print(const std::string &text)
{
    WriteOut(stdout, text);
}

// Text output that holds what the UPS said (its words are Latin-1, and may
// hold control characters): every line as ShownBytes shows it.
void PrintShown(const std::string &text)
{
    Print(ShownByteLines(text));
}

void PrintJson(const QJsonObject &object)
{
    Print(QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString());
}

int RefuseUsage(const std::string &command, const std::string &text)
{
    SayLines(text);
    SayLines("usage: pellix-config " + OneLineSynopsis(command) + " (see pellix-config " + command +
             " --help)");
    return kUsageExit;
}

// A field's value as a person reads it: a number with its unit.
std::string WithUnit(const FieldSpec &field, const FieldValue &value, const std::string &text)
{
    if (field.unit.empty() || !std::holds_alternative<std::int64_t>(value))
        return text;
    return text + " " + std::string(field.unit);
}

std::string FieldLines(const PanelModel &panel)
{
    std::string out;
    for (const FieldSpec &field : Fields())
        out += std::string(field.name) + ": " +
               WithUnit(field, ShownValue(panel, field), ShownText(panel, field)) +
               (FieldEnabled(panel, field) ? "" : " (disabled)") + "\n";
    return out;
}

// "field: before -> after" lines, each behind `prefix`.
std::string DifferenceLines(const std::vector<FieldChange> &diff, const std::string &prefix)
{
    std::string out;
    for (const FieldChange &change : diff)
        out += prefix + std::string(change.field->name) + ": " +
               WithUnit(*change.field, change.before, RenderValue(change.before)) + " -> " +
               WithUnit(*change.field, change.after, RenderValue(change.after)) + "\n";
    return out;
}

std::string JoinLines(const std::vector<std::string> &lines)
{
    std::string out;
    for (const auto &line : lines)
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

std::string RegistersLine(const std::vector<RegisterWord> &words)
{
    std::string line = "registers:";
    for (const RegisterWord &word : words)
        if (word.word)
            line += " " + std::string(word.name) + "=" + ShownBytes(*word.word);
    return line + "\n";
}

// The exit status of a run a signal ended, with its one-line notice.
int Interrupted(int signal, const std::string &what)
{
    SayLines(std::string(StopSignalName(signal)) + " received: " + what);
    return 128 + signal;
}

int Report(const CliOptions &options, const ChangeReport &r)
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
        const auto jsonLines = [](const std::vector<std::string> &lines) {
            QJsonArray array;
            for (const std::string &line : lines)
                array.append(JsonText(line));
            return array;
        };
        QJsonObject out{
            {QStringLiteral("changed"), r.changed},
            {QStringLiteral("dry_run"), options.dryRun},
            {QStringLiteral("verified"), r.verified},
            {QStringLiteral("diff"), diff},
            {QStringLiteral("commands"), jsonLines(r.commands)},
            {QStringLiteral("sent"), jsonLines(r.sent)},
            {QStringLiteral("not_sent"), jsonLines(r.unsent)},
            {QStringLiteral("backup"), r.backup ? QJsonValue(JsonText(*r.backup)) : QJsonValue()}};
        if (!r.device.empty())
            out.insert(QStringLiteral("device"), QString::fromLocal8Bit(r.device.c_str()));
        if (!r.error.empty())
            out.insert(QStringLiteral("error"), QString::fromStdString(ShownLines(r.error)));
        PrintJson(out);
    } else {
        // Standard output holds only what was done; a difference that did
        // not reach the UPS, or was not confirmed there, goes with the reason.
        if (r.backup)
            Print("backup: " + ShownArgument(*r.backup) + "\n");
        if (r.error.empty()) {
            std::string out = DifferenceLines(r.diff);
            if (r.diff.empty())
                out += "nothing to change\n";
            else if (options.dryRun)
                out += "dry run: nothing was sent\n";
            else
                out += SentCommandsText(r.sent, r.unsent) +
                       "\nverified: the UPS holds what was sent\n";
            PrintShown(out);
        } else {
            SayLines(DifferenceLines(r.diff, r.changed ? "not verified: " : "not written: "));
        }
    }
    if (!r.error.empty())
        return FailWith(r.error);
    return r.changed && options.detailedExitcodes ? kChanged : kDone;
}

int Tell(const CliOptions &options, const CommandEnd &end)
{
    switch (end.kind) {
    case CommandEnd::Kind::Done:
        if (end.json)
            PrintJson(*end.json);
        else if (end.upsBytes)
            PrintShown(end.out);
        else
            Print(end.out);
        return kDone;
    case CommandEnd::Kind::Refused:
        return RefuseUsage(end.command, end.reason);
    case CommandEnd::Kind::Failed:
        return FailWith(end.reason);
    case CommandEnd::Kind::Stopped:
        return Interrupted(end.signal, end.reason);
    case CommandEnd::Kind::Changed:
        break;
    }
    const int status = Report(options, end.change);
    return end.signal ? 128 + end.signal : status;
}

} // namespace pellix::cli
