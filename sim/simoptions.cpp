// SPDX-License-Identifier: GPL-3.0-or-later
#include "simoptions.h"

#include <charconv>
#include <set>

#include "core/codec/escapedbytes.h"

namespace pellix::sim {

namespace {

// Turns the command line into a SimOptions value and holds the text helpers for usage, register
// dumps and escaped log bytes. The parser walks the arguments once and looks each up in a table of
// bare flags, then in a table of options with one bounded number, then in a chain of options with
// a syntax of their own. Table entries carry small functions that reach into the options being
// filled. The first bad argument ends the parse with a message and no options. A repeated option
// replaces its earlier value, except that command lists and registers accumulate.
bool readCount(const std::string &text, long long &value)
{
    const char *end = text.data() + text.size();
    // from_chars skips no spaces and accepts no plus sign, and it reports overflow through ec.
    // "12ms" stops at the m, so ptr differs from end and the text is refused; "-5" parses but
    // fails the sign test.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0;
}

// "R5,TD=" into its commands; false for an empty one.
bool readCommandList(const std::string &list, std::set<std::string, std::less<>> &into)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // On the last item comma is npos, and the oversized count makes substr take the rest.
        // "R5,TD=" gives "R5" from 0, then "TD=" from 3.
        const std::string item = list.substr(start, comma - start);
        if (item.empty())
            return false;
        into.insert(item);
        if (comma == std::string::npos)
            return true;
        // After a trailing comma start equals the list's size, which substr still allows. The item
        // is then empty, so "R5," is refused, although R5 is already in the set; callers drop the
        // options on failure.
        start = comma + 1;
    }
}

// The options that are a word alone, and what each turns on.
struct FlagOption
{
    std::string_view name;
    // Returns a reference into the given options, so the parser can set the flag through it. The
    // lambdas capture nothing and therefore convert to this plain pointer.
    bool &(*flag)(SimOptions &);
};

// Each lambda must spell out its bool & return type; without it the lambda would return a copy and
// no longer fit the field.
const FlagOption kFlagOptions[] = {
    {"--help", [](SimOptions &o) -> bool & { return o.help; }},
    {"-h", [](SimOptions &o) -> bool & { return o.help; }},
    {"--silent", [](SimOptions &o) -> bool & { return o.reply.silent; }},
    {"--noise", [](SimOptions &o) -> bool & { return o.reply.noise; }},
    {"--wrong-model", [](SimOptions &o) -> bool & { return o.reply.wrongModel; }},
    {"--nk", [](SimOptions &o) -> bool & { return o.reply.answerNK; }},
    {"--ignore-sets", [](SimOptions &o) -> bool & { return o.reply.ignoreSets; }},
    {"--garble", [](SimOptions &o) -> bool & { return o.reply.garble; }},
    {"--wrong-register", [](SimOptions &o) -> bool & { return o.reply.wrongRegister; }},
    {"--flood", [](SimOptions &o) -> bool & { return o.line.flood; }},
    {"--dump-on-exit", [](SimOptions &o) -> bool & { return o.dumpOnExit; }},
    {"--show-line", [](SimOptions &o) -> bool & { return o.showLine; }},
};

// The options that take one whole number: its range, what is said when the
// number is missing or outside it, and where it goes.
struct CountOption
{
    std::string_view name;
    // Both bounds are inclusive. The text in needs repeats them, so a changed bound has to be
    // changed there too.
    long long least;
    long long most;
    std::string_view needs;
    void (*set)(SimOptions &, long long);
};

// The upper bounds also protect the narrowing casts in the setters: the values stored as int stop
// at 65535 and 1000000. The bound 64LL << 20 is the 67108864 named in its message.
const CountOption kCountOptions[] = {
    {"--chunk-gap", 1, 10000, "--chunk-gap needs a number of milliseconds (1..10000)",
     [](SimOptions &o, long long n) { o.line.chunkGap = Millis(n); }},
    {"--duplicate", 0, 60000, "--duplicate needs a number of milliseconds (0..60000)",
     [](SimOptions &o, long long n) { o.line.duplicate = Millis(n); }},
    {"--long-line", 1, 64LL << 20, "--long-line needs a number of bytes (1..67108864)",
     [](SimOptions &o, long long n) { o.line.longLine = static_cast<std::size_t>(n); }},
    {"--hangup-idle", 1, 3600000, "--hangup-idle needs a number of milliseconds (1..3600000)",
     [](SimOptions &o, long long n) { o.line.hangupIdle = Millis(n); }},
    {"--store-off-by", 1, 65535, "--store-off-by needs a number (1..65535)",
     [](SimOptions &o, long long n) { o.reply.storeOffBy = static_cast<int>(n); }},
    {"--delay", 0, 60000, "--delay needs a number of milliseconds (0..60000)",
     [](SimOptions &o, long long n) { o.line.delay = Millis(n); }},
    {"--chunk", 1, 4096, "--chunk needs a number of bytes (1..4096)",
     [](SimOptions &o, long long n) { o.line.chunk = static_cast<std::size_t>(n); }},
    {"--hangup-after", 1, 1000000, "--hangup-after needs a number of command lines (1 or more)",
     [](SimOptions &o, long long n) { o.line.hangupAfter = static_cast<int>(n); }},
};

// Works for both tables because each entry type has a name, and the array size is deduced. The
// whole name must match, so "--chunk" never finds "--chunk-gap". The result points into a static
// table and stays valid.
template <typename Option, std::size_t N>
const Option *optionNamed(const Option (&options)[N], const std::string &name)
{
    for (const Option &option : options)
        if (option.name == name)
            return &option;
    return nullptr;
}

} // namespace

// This text is written by hand, apart from the option tables and the parser, so a new option or a
// changed range needs an edit here as well.
std::string SimUsage()
{
    return "Usage: pellix-ups-sim [options]\n"
           "A simulated Pellix UPS on a pseudo-terminal. Prints the path of the end to\n"
           "open as the serial port on the first line, then every command line\n"
           "received (>) and every reply sent (<), with the time.\n"
           "\n"
           "  --device PATH     serve a real serial device (null-modem cable) instead\n"
           "  --silent          never answer\n"
           "  --delay MS        answer each command MS milliseconds late\n"
           "  --chunk N         send replies in pieces of N bytes, a few ms apart\n"
           "  --chunk-gap MS    the time between two pieces of --chunk (default 4)\n"
           "  --noise           decorate replies with characters the program filters out\n"
           "  --garble          NUL and control characters in front of every reply, two\n"
           "                    8-bit bytes behind its text (before CR LF)\n"
           "  --duplicate MS    send every reply twice, the copy MS milliseconds later\n"
           "                    (0: both in one write)\n"
           "  --wrong-register  answer each register query with another register's value\n"
           "  --long-line N     answer the first command with N bytes of text and no\n"
           "                    line end, the later ones as usual\n"
           "  --flood           behind the first reply, send reply-like lines as fast as\n"
           "                    the program takes them, without end\n"
           "  --wrong-model     an identification that fails the model check\n"
           "  --identification TEXT\n"
           "                    answer \"V?\" with TEXT instead of \"PELLIX SIl 2000VA 230V\"\n"
           "                    (a unit of another size or nominal voltage)\n"
           "  --nk              answer \"NK\" to everything\n"
           "  --nk-for LIST     answer \"NK\" to these commands only, comma-separated:\n"
           "                    queries as sent (R5, V?, Xw), set commands by name\n"
           "                    and \"=\" (TD=, R31=)\n"
           "  --ignore-sets     answer set commands \"OK\" but keep the old values\n"
           "  --store-off-by N  store every set value plus N (hex words wrap at 16 bits)\n"
           "  --hangup-after N  hang up when the N-th command line arrives (unanswered)\n"
           "  --hangup-idle MS  hang up once no command line came for MS milliseconds\n"
           "                    (counted from the first one)\n"
           "  --stray-line MS TEXT\n"
           "                    send TEXT as one more line, unasked, MS milliseconds\n"
           "                    after the first reply\n"
           "  --register NAME=VALUE\n"
           "                    a unit that holds VALUE in register NAME (R5, R4, TD, F%,\n"
           "                    R31, R28, R34, R42) instead of the canned value, exactly as\n"
           "                    given (R5=0B45: 288.5 V); may be given more than once\n"
           "  --late-for LIST MS\n"
           "                    answer these commands (named as for --nk-for) MS\n"
           "                    milliseconds late, every time\n"
           "  --glue-line COMMAND TEXT\n"
           "                    send TEXT as a line of its own in the same write as\n"
           "                    every answer to COMMAND (named as for --nk-for), in\n"
           "                    front of it: two lines that arrive together\n"
           "  --dump-on-exit    print the registers when stopping (also on SIGUSR1)\n"
           "  --show-line       print the speed and character format the program set on\n"
           "                    the line (\"line 4800 8N1\") with the first command after\n"
           "                    each change\n"
           "  --help            this text\n"
           "\n"
           "Stops on SIGINT or SIGTERM.\n";
}

std::optional<SimOptions> ParseSimOptions(const std::vector<std::string> &args, std::string *error)
{
    SimOptions options;
    // Lets each check report and leave in one return statement; a null error pointer just drops
    // the message.
    auto fail = [error](std::string why) -> std::optional<SimOptions> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Says only that another argument follows, not that it looks like a value: "--device
        // --flood" takes "--flood" as the path.
        const bool hasValue = i + 1 < args.size();
        long long n = 0;
        if (const FlagOption *option = optionNamed(kFlagOptions, arg)) {
            option->flag(options) = true;
            continue;
        }
        if (const CountOption *option = optionNamed(kCountOptions, arg)) {
            // The order matters: hasValue guards the access to args[i + 1], and n is compared only
            // after readCount has filled it. For "--chunk 0" the number is read, but 0 is below
            // the least value 1, so the parse fails.
            if (!hasValue || !readCount(args[i + 1], n) || n < option->least || n > option->most)
                return fail(std::string(option->needs));
            option->set(options, n);
            // Steps over the number, which would otherwise be taken for an option on the next
            // pass.
            ++i;
            continue;
        }
        if (arg == "--nk-for") {
            if (!hasValue || args[i + 1].empty())
                return fail("--nk-for needs a list of commands (R5,TD=)");
            const std::string &list = args[++i];
            if (!readCommandList(list, options.reply.refused))
                return fail("--nk-for: an empty command in " + list);
        } else if (arg == "--late-for") {
            // Two values must follow, so the index test comes first. Lists from repeated options
            // merge while the delay is a single value: "--late-for R5 100 --late-for TD= 200"
            // leaves both commands with 200 ms.
            if (i + 2 >= args.size() || !readCommandList(args[i + 1], options.line.lateFor) ||
                !readCount(args[i + 2], n) || n < 1 || n > 60000)
                return fail("--late-for needs a list of commands (R5,TD=) and a number of "
                            "milliseconds (1..60000)");
            options.line.lateBy = Millis(n);
            i += 2;
        } else if (arg == "--glue-line") {
            if (i + 2 >= args.size() || args[i + 1].empty() || args[i + 2].empty() ||
                args[i + 2].find_first_of("\r\n") != std::string::npos)
                return fail("--glue-line needs a command (R34, TD=) and a one-line text");
            // The command is kept as one whole string, not split at commas as the lists are.
            options.line.gluedTo = args[i + 1];
            options.line.gluedLine = args[i + 2];
            i += 2;
        } else if (arg == "--register") {
            // A missing value becomes an empty string, which has no equals sign and so fails the
            // same check as a malformed one.
            const std::string set = hasValue ? args[++i] : std::string();
            const auto equals = set.find('=');
            const std::string name = set.substr(0, equals);
            // The canned register set decides which names exist, so a misspelled name is refused
            // here instead of adding a new register. When there is no equals sign, name holds the
            // whole text, but the first test has already refused it.
            if (equals == std::string::npos || !CannedRegisters().registers.count(name) ||
                set.find_first_of("\r\n") != std::string::npos)
                return fail("--register needs NAME=VALUE, NAME one of R5, R4, TD, F%, R31, R28, "
                            "R34, R42 and VALUE one line");
            // The split is at the first equals sign, so later ones belong to the value. "R5=0B45"
            // stores "0B45" under R5, and "R5=" stores an empty value.
            options.registers[name] = set.substr(equals + 1);
        } else if (arg == "--identification") {
            if (!hasValue || args[i + 1].empty() ||
                args[i + 1].find_first_of("\r\n") != std::string::npos)
                return fail("--identification needs a one-line text");
            options.identification = args[++i];
        } else if (arg == "--device") {
            if (!hasValue || args[i + 1].empty())
                return fail("--device needs a path");
            options.device = args[++i];
        } else if (arg == "--stray-line") {
            // Only the upper limit is tested because readCount already refuses negative numbers; 0
            // is allowed.
            if (i + 2 >= args.size() || !readCount(args[i + 1], n) || n > 60000 ||
                args[i + 2].empty())
                return fail("--stray-line needs a number of milliseconds (0..60000) and a text");
            if (args[i + 2].find_first_of("\r\n") != std::string::npos)
                return fail("--stray-line: the text is one line, without CR or LF");
            options.line.strayAfter = Millis(n);
            options.line.strayLine = args[i + 2];
            i += 2;
        } else {
            return fail("unknown option " + arg);
        }
    }
    // Asking for help does not end the parse, so a bad argument after --help still gives an error
    // instead of the usage text.
    return options;
}

// Writes one "name value" line per entry between two marker lines, which set the block apart from
// the log lines printed to the same stream. The identification is held outside the register map,
// so it gets its own "V?" line.
std::string DumpRegisters(const RegisterSet &registers)
{
    std::string out = "# registers\n";
    out += "V? " + registers.identification + "\n";
    for (const auto &[name, value] : registers.registers)
        out += name + " " + value + "\n";
    out += "# end\n";
    return out;
}

std::string EscapeBytes(std::string_view bytes)
{
    // The callback returns a replacement text for a byte, or nullopt for one that needs none.
    return ReplacedBytes(bytes, [](unsigned char c) -> std::optional<std::string> {
        switch (c) {
        case '\r':
            return "\\r";
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        // The backslash is doubled so that a received backslash followed by r reads differently
        // from an escaped carriage return.
        case '\\':
            return "\\\\";
        default:
            // Codes 32 to 126 are printable ASCII. The remaining control characters, 127 and the
            // 8-bit bytes go through HexEscaped, so a log line cannot be broken or altered by what
            // was received.
            if (c >= 32 && c < 127)
                return std::nullopt;
            return HexEscaped(c);
        }
    });
}

} // namespace pellix::sim
