// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the window's options and the commands share: a table of options read
// with QCommandLineParser from the argument bytes as the system passed them,
// the exit status of a usage mistake, and "did you mean" for a misspelled
// name.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellix {

// The exit status of a command line the program refuses (EX_USAGE).
constexpr int kUsageExit = 64;

// One option: its names without dashes (one letter: "-h"; longer: "--help"),
// the name of its value (empty: the option takes none) and its line in --help.
struct OptionRow
{
    std::vector<std::string> names;
    std::string valueName;
    std::string description;
};

// A mistake on a command line, for the caller to put in its own words.
struct ArgumentMistake
{
    enum Kind
    {
        None,
        Unknown,        // `option` is in no table entry
        TakesNoValue,   // `option` was given "=VALUE"
        ValueMissing,   // `option` ends the command line
        OptionForValue, // `option` is followed by the option `next`, not a value
        Other,          // Qt's parser refused the line; `option` holds its message
    };
    Kind kind = None;
    std::string option; // as given, without its "=VALUE"
    std::string next;
};

// The options of one table found on a command line, in the order given.
class ParsedArguments
{
public:
    // `name` is any of the option's names ("p" and "port" alike).
    bool isSet(const std::string &name) const;
    // Every value given to the option, as the bytes given.
    std::vector<std::string> values(const std::string &name) const;
    // Sets each flag to whether its option (by its first name) was given.
    void readFlags(std::initializer_list<std::pair<const char *, bool *>> flags) const;
    // The plain arguments, those after "--" included.
    const std::vector<std::string> &positional() const { return m_positional; }

private:
    friend bool ParseArguments(const std::vector<OptionRow> &table,
                               const std::vector<std::string> &args, ParsedArguments *parsed,
                               ArgumentMistake *mistake);
    // The option's first name for any of its names.
    std::string firstName(const std::string &name) const;
    std::vector<std::pair<std::string, std::string>> m_values; // first name, value
    std::vector<std::string> m_set;
    std::vector<std::vector<std::string>> m_names; // each given option's names
    std::vector<std::string> m_positional;
};

// Parses `args` (the arguments after the program's name or command) with the
// options of `table`. A mistake (an option not in the table, a value missing,
// given to an option that takes none, or an option where a value belongs)
// returns false and says which in `mistake`.
bool ParseArguments(const std::vector<OptionRow> &table, const std::vector<std::string> &args,
                    ParsedArguments *parsed, ArgumentMistake *mistake);

// The table's entry that the argument `arg` ("--name", "--name=value", "-x")
// names, or nullptr.
const OptionRow *FindOption(const std::vector<OptionRow> &table, std::string_view arg);

// Whether `arg` is an option rather than a plain argument ("-" alone is a
// plain one: standard input).
bool IsOptionArgument(std::string_view arg);

// Every name of the table's options as written: "-h", "--help", ...
std::vector<std::string> OptionNames(const std::vector<OptionRow> &table);

// The --help lines of the table's options ("  -h, --help   Displays ...").
std::string OptionLines(const std::vector<OptionRow> &table);

// The candidate nearest to `given` by edit distance, when near enough to be a
// slip of the keyboard; empty otherwise.
std::string Nearest(std::string_view given, const std::vector<std::string> &candidates);

// "; did you mean X?" for the nearest candidate, or empty.
std::string DidYouMean(std::string_view given, const std::vector<std::string> &candidates);

// How a front end words the mistakes it words its own way; the rest of a
// mistake's message is the same for both.
struct MistakeWords
{
    // The whole message for an option that no row names, as given.
    std::function<std::string(const std::string &option)> unknown;
    // What the option `row` (given as `option`) needs when its value is
    // missing: "a value: --port DEVICE", or with `followed` (another option
    // stands where the value belongs) the shorter "a value (--port DEVICE)".
    std::function<std::string(const OptionRow &row, const std::string &option, bool followed)>
        needs;
};

// The one-line message for a mistake that ParseArguments found with `table`.
std::string MistakeText(const ArgumentMistake &mistake, const std::vector<OptionRow> &table,
                        const MistakeWords &words);

// The `name` of every row of a table (commands, fields), for Nearest and the
// lists in messages.
template <typename Rows> std::vector<std::string> NamesOf(const Rows &rows)
{
    std::vector<std::string> names;
    for (const auto &row : rows)
        names.emplace_back(row.name);
    return names;
}

} // namespace pellix
