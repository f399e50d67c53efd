// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/frontend/cmdline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <algorithm>
#include <cstdio>

#include "core/profile/nearest.h"
#include "qt/frontend/output.h"

namespace pellix {

namespace {

// An argument as QCommandLineParser takes it, and back: a valid UTF-8
// argument as its text; in any other, each byte above 0x7F as the lone
// surrogate U+DC80..U+DCFF, which no UTF-8 text can hold, so the bytes come
// back as they were.
QString argumentText(const std::string &bytes)
{
    const QString text = QString::fromStdString(bytes);
    // Qt puts U+FFFD in place of malformed bytes, so an argument that is not valid UTF-8 comes
    // back different and goes on to the escaping below.
    if (text.toStdString() == bytes)
        return text;
    QString escaped;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // The unsigned copy matters because a plain char may be negative. Byte 0xE9 becomes
        // U+DCE9, and argumentBytes subtracts 0xDC00 to get 0xE9 again.
        escaped += c < 0x80 ? QChar(c) : QChar(static_cast<char16_t>(0xDC00 + c));
    }
    return escaped;
}

std::string argumentBytes(const QString &text)
{
    std::string bytes;
    qsizetype begin = 0;
    // The index runs one past the last character, so that the text after the last escape, or the
    // whole of a text without escapes, is converted too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool escaped =
            i < text.size() && text[i].unicode() >= 0xDC80 && text[i].unicode() <= 0xDCFF;
        if (i < text.size() && !escaped)
            continue;
        bytes += text.mid(begin, i - begin).toStdString();
        if (escaped)
            bytes += static_cast<char>(text[i].unicode() - 0xDC00);
        begin = i + 1;
    }
    return bytes;
}

std::string nameOf(std::string_view arg)
{
    // Without an '=', find() gives npos and substr() returns the whole argument;
    // "--port=/dev/ttyS0" gives "--port".
    return std::string(arg.substr(0, arg.find('=')));
}

} // namespace

bool IsOptionArgument(std::string_view arg)
{
    // "--" passes this test too, so ParseArguments looks for it first. So does "-5": as an
    // option's value it has to be written "--name=-5", because as a separate argument it counts as
    // an option.
    return arg.size() > 1 && arg[0] == '-';
}

// Compares whole names, with one dash before a one-letter name and two before a longer one: "-p=x"
// finds "p", "-port" finds nothing. The pointer leads into `table` and lasts only while the table
// stays unchanged.
const OptionRow *FindOption(const std::vector<OptionRow> &table, std::string_view arg)
{
    const std::string name = nameOf(arg);
    for (const OptionRow &option : table)
        for (const std::string &n : option.names)
            if (name == (n.size() == 1 ? "-" : "--") + n)
                return &option;
    return nullptr;
}

std::vector<std::string> OptionNames(const std::vector<OptionRow> &table)
{
    std::vector<std::string> names;
    for (const OptionRow &option : table)
        for (const std::string &n : option.names)
            names.push_back((n.size() == 1 ? "-" : "--") + n);
    return names;
}

std::string ParsedArguments::firstName(const std::string &name) const
{
    // m_names holds only the options that were given. A name of any other option comes back as it
    // is, and isSet and values then find no match for it.
    for (const std::vector<std::string> &names : m_names)
        if (std::find(names.begin(), names.end(), name) != names.end())
            return names.front();
    return name;
}

bool ParsedArguments::isSet(const std::string &name) const
{
    return std::find(m_set.begin(), m_set.end(), firstName(name)) != m_set.end();
}

std::vector<std::string> ParsedArguments::values(const std::string &name) const
{
    const std::string first = firstName(name);
    std::vector<std::string> out;
    for (const auto &[option, value] : m_values)
        if (option == first)
            out.push_back(value);
    return out;
}

void ParsedArguments::readFlags(std::initializer_list<std::pair<const char *, bool *>> flags) const
{
    // An option that was not given sets its flag to false, so a default stored there beforehand is
    // lost.
    for (const auto &[name, flag] : flags)
        *flag = isSet(name);
}

// Goes over the line twice: a check against `table` that names the mistakes, then Qt's parser,
// which collects the values. `parsed` is written only on success and `mistake` only on failure.
bool ParseArguments(const std::vector<OptionRow> &table, const std::vector<std::string> &args,
                    ParsedArguments *parsed, ArgumentMistake *mistake)
{
    // Each mistake named as given, before Qt's parser (whose messages know
    // neither the argument's bytes nor the program's words) sees the line.
    // An option's value is never another option: "--com1 --demo" has lost
    // its device.
    auto fail = [mistake](ArgumentMistake::Kind kind, std::string option, std::string next = {}) {
        *mistake = {kind, std::move(option), std::move(next)};
        return false;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // What follows "--" is plain and needs no check. A "--" right after an option that still
        // needs its value does not get here: it is reported as OptionForValue.
        if (arg == "--")
            break;
        if (!IsOptionArgument(arg))
            continue;
        const OptionRow *option = FindOption(table, arg);
        if (!option)
            return fail(ArgumentMistake::Unknown, nameOf(arg));
        // "--port=" counts as having a value, an empty one, and passes this check.
        const bool hasValue = arg.find('=') != std::string::npos;
        if (option->valueName.empty()) {
            if (hasValue)
                return fail(ArgumentMistake::TakesNoValue, nameOf(arg));
            continue;
        }
        if (hasValue)
            continue;
        if (i + 1 >= args.size())
            return fail(ArgumentMistake::ValueMissing, arg);
        if (IsOptionArgument(args[i + 1]))
            return fail(ArgumentMistake::OptionForValue, arg, args[i + 1]);
        ++i;
    }

    QCommandLineParser parser;
    // By default Qt reads "-ab" as the options "a" and "b"; in this mode it is one name, which is
    // also how FindOption compares it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionRow &row : table) {
        QStringList names;
        for (const std::string &n : row.names)
            names << QString::fromStdString(n);
        QCommandLineOption option(names, QString::fromStdString(row.description));
        // Qt takes a value only for an option with a value name. The check above tests the same
        // field, so both passes agree on which arguments are values.
        if (!row.valueName.empty())
            option.setValueName(QString::fromStdString(row.valueName));
        parser.addOption(option);
    }
    // Qt's parser skips the first entry as the program's name; without it the first real argument
    // would be lost.
    QStringList texts{QStringLiteral("pellix-config")};
    for (const std::string &arg : args)
        texts << argumentText(arg);
    // parse() hands its error back, where process() would print it and end the program.
    if (!parser.parse(texts))
        return fail(ArgumentMistake::Other, parser.errorText().toStdString());

    ParsedArguments result;
    // Options are collected row by row, so they stand in the table's order; the values of one
    // repeated option keep the order given.
    for (const OptionRow &row : table) {
        // Each row needs at least one name, since front() of an empty list is undefined. The first
        // name is the key that isSet and values look up.
        const QString name = QString::fromStdString(row.names.front());
        if (!parser.isSet(name))
            continue;
        result.m_set.push_back(row.names.front());
        result.m_names.push_back(row.names);
        if (!row.valueName.empty())
            for (const QString &value : parser.values(name))
                result.m_values.emplace_back(row.names.front(), argumentBytes(value));
    }
    for (const QString &arg : parser.positionalArguments())
        result.m_positional.push_back(argumentBytes(arg));
    *parsed = std::move(result);
    return true;
}

std::string OptionLines(const std::vector<OptionRow> &table)
{
    std::string out;
    for (const OptionRow &option : table) {
        std::string names;
        for (const std::string &n : option.names)
            names += (names.empty() ? "" : ", ") + std::string(n.size() == 1 ? "-" : "--") + n;
        if (!option.valueName.empty())
            names += " " + option.valueName;
        std::string line = "  " + names;
        // The description's lines, each in the column after the names.
        std::size_t begin = 0;
        // An empty description still gets one pass, which prints the names. After the last line
        // `begin` is size() + 1, which ends the loop.
        while (begin <= option.description.size()) {
            std::size_t end = option.description.find('\n', begin);
            if (end == std::string::npos)
                end = option.description.size();
            // Names too long for the column get a line of their own.
            if (line.size() >= 23) {
                out += line + "\n";
                line.clear();
            }
            // On the first line this pads the names: "  -h, --help" grows from 12 to 23
            // characters. Later lines start from an empty `line` and get 23 blanks.
            line.resize(23, ' ');
            out += line + option.description.substr(begin, end - begin) + "\n";
            line.clear();
            begin = end + 1;
        }
    }
    return out;
}

std::string Nearest(std::string_view given, const std::vector<std::string> &candidates)
{
    return NearestWord(given, candidates);
}

std::string DidYouMean(std::string_view given, const std::vector<std::string> &candidates)
{
    const std::string nearest = Nearest(given, candidates);
    return nearest.empty() ? std::string() : "; did you mean " + nearest + "?";
}

std::string MistakeText(const ArgumentMistake &mistake, const std::vector<OptionRow> &table,
                        const MistakeWords &words)
{
    const std::string &name = mistake.option;
    switch (mistake.kind) {
    case ArgumentMistake::Unknown:
        return words.unknown(name);
    case ArgumentMistake::TakesNoValue:
        return name + " takes no value";
    case ArgumentMistake::ValueMissing:
        // ParseArguments reports this kind and OptionForValue only for an option it found, so
        // FindOption has a row to return as long as `table` is the one that was parsed with.
        return name + " needs " + words.needs(*FindOption(table, name), name, false);
    case ArgumentMistake::OptionForValue:
        return name + " needs " + words.needs(*FindOption(table, name), name, true) +
               ", but the option " + Quoted(mistake.next) + " follows it";
    default:
        // Qt's message can repeat what was typed, so it is escaped like an argument. None also
        // ends here.
        return ShownArgument(name);
    }
}

} // namespace pellix
