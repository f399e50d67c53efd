// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of pellix-config: which argument lists are taken and what
// they mean, which are refused and that the refusal names the option; a
// device path that is not valid UTF-8 opening the pseudo-terminal it leads to.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "qt/app/options.h"
#include "qt/frontend/cmdline.h"
#include "qt/frontend/devicepath.h"
#include "qt/frontend/output.h"
#include "qt/serial/terminalportadapter.h"

namespace pellix {
namespace {

using Args = std::vector<std::string>;
using Devices = std::array<std::string, 4>;

// One row of the accepted table: an argument list, the mode it is parsed in, and what the result
// must hold. The flags at the end default to false and are filled by position (demo, help,
// version), so a row stops at the last one it expects true: a tail of false, true means help
// without demo.
struct Accepted
{
    const char *name;
    Args args;
    UnknownArguments unknown;
    // Indexed by COM number minus one. A shorter list in a row leaves the remaining entries as
    // empty strings, so {"", "/nonexistent/ttyUSB1"} says that COM 2 alone was named.
    Devices devices;
    bool demo = false;
    bool help = false;
    bool version = false;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. With it a failing row is reported by its name; without it the parameter would be
// dumped as raw bytes.
void PrintTo(const Accepted &c, std::ostream *os)
{
    *os << c.name;
}

class OptionsAccepted : public ::testing::TestWithParam<Accepted>
{
};

TEST_P(OptionsAccepted, MeanWhatTheySay)
{
    const Accepted &c = GetParam();
    std::string error;
    const auto options = ParseProgramOptions(c.args, c.unknown, &error);
    // An ASSERT and not an EXPECT, because the lines below dereference the optional. The parser's
    // own message goes into the failure.
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->devices, c.devices);
    EXPECT_EQ(options->demo, c.demo);
    EXPECT_EQ(options->help, c.help);
    EXPECT_EQ(options->version, c.version);
}

// The two ways to treat an option the program does not know. Refuse makes it an error, as for a
// left-over -platform; LetThrough leaves such an option to Qt, but still refuses plain arguments
// and near misses of the program's own options.
constexpr auto kStrict = UnknownArguments::Refuse;
constexpr auto kLenient = UnknownArguments::LetThrough;

// EveryPortAndDemo gives the ports in the order 4, 3, 2, 1 and mixes both spellings, so it passes
// only if each device lands by its number and not by its place. A device that begins with a dash
// is taken only behind an equals sign here; as a separate argument, the refused rows show an
// option in that place being turned down.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionsAccepted,
    ::testing::Values(
        Accepted{"Nothing", {}, kStrict, {}},
        Accepted{"DeviceAsNextArgument", {"--com1", "/nonexistent/ttyUSB0"}, kStrict, {"/nonexistent/ttyUSB0"}},
        Accepted{"DeviceAfterEquals", {"--com2=/nonexistent/ttyUSB1"}, kStrict, {"", "/nonexistent/ttyUSB1"}},
        Accepted{"DeviceWithADashAfterEquals", {"--com4=-odd"}, kStrict, {"", "", "", "-odd"}},
        Accepted{"EveryPortAndDemo",
                 {"--com4", "/d/4", "--demo", "--com3=/d/3", "--com2", "/d/2", "--com1", "/d/1"},
                 kStrict,
                 {"/d/1", "/d/2", "/d/3", "/d/4"},
                 true},
        Accepted{"DoubleDashAtTheEnd", {"--demo", "--"}, kStrict, {}, true},
        Accepted{"Help", {"--help"}, kStrict, {}, false, true},
        Accepted{"ShortHelp", {"-h"}, kStrict, {}, false, true},
        Accepted{"QuestionMarkHelp", {"-?"}, kStrict, {}, false, true},
        Accepted{"Version", {"--version"}, kStrict, {}, false, false, true},
        Accepted{"ShortVersion", {"-v"}, kStrict, {}, false, false, true},
        Accepted{"CapitalShortVersion", {"-V"}, kStrict, {}, false, false, true},
        // Before QApplication has taken its own options out.
        Accepted{"QtOptionWithItsValue",
                 {"-platform", "offscreen", "--com1", "/nonexistent/ttyUSB0"},
                 kLenient,
                 {"/nonexistent/ttyUSB0"}},
        Accepted{"QtOptionWithoutValue", {"-reverse", "--demo"}, kLenient, {}, true},
        Accepted{"HelpBehindAQtOption", {"-style", "Fusion", "--help"}, kLenient, {}, false, true},
        // Qt's options that look like slips of ours are still Qt's.
        Accepted{"QtOptionsNearOurs",
                 {"-session", "s1", "-reverse", "--demo"},
                 kLenient,
                 {},
                 true}),
    [](const auto &info) { return std::string(info.param.name); });

// One row of the refused table. It lists fragments of the message and not its full text, so the
// wording around them can change while the option or device at fault must still be named.
struct Refused
{
    const char *name;
    Args args;
    UnknownArguments unknown;
    std::vector<std::string> said; // each must be in the message
};

void PrintTo(const Refused &c, std::ostream *os)
{
    *os << c.name;
}

class OptionsRefused : public ::testing::TestWithParam<Refused>
{
};

TEST_P(OptionsRefused, NameWhatIsWrong)
{
    const Refused &c = GetParam();
    std::string error;
    const auto options = ParseProgramOptions(c.args, c.unknown, &error);
    // The streamed text dereferences the optional, which is sound because GoogleTest evaluates it
    // only when the assertion fails, and that is when a value is present.
    ASSERT_FALSE(options) << "taken, devices: " << options->devices[0] << " "
                          << options->devices[1];
    for (const std::string &part : c.said)
        EXPECT_NE(error.find(part), std::string::npos)
            << "\"" << part << "\" missing in: " << error;
    // The message has to stay on one line even when an argument holds a line break: in the
    // ControlCharactersShown row the newline must come out as the four characters \x0A.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// Rows in the lenient mode check that letting Qt's options through does not let mistakes through
// with them. In PlainArgumentAfterAQtOptionsValue the word offscreen belongs to -platform, and
// only the path behind it is the stray argument to be quoted.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionsRefused,
    ::testing::Values(
        // An empty device must not quietly mean "whatever is found".
        Refused{"EmptyAfterEquals", {"--com1="}, kStrict, {"--com1", "empty", "--list-ports"}},
        Refused{"EmptyArgument", {"--com3", ""}, kStrict, {"--com3", "empty", "--list-ports"}},
        Refused{"EmptyBeforeQt", {"--com1="}, kLenient, {"--com1", "empty"}},
        Refused{"NoDeviceAtTheEnd", {"--demo", "--com2"}, kStrict, {"--com2 needs a device"}},
        Refused{"OptionWhereTheDeviceGoes",
                {"--com1", "--demo"},
                kStrict,
                {"--com1 needs a device", "\"--demo\""}},
        // A device without its option would be ignored.
        Refused{"PlainArgument",
                {"/nonexistent/ttyUSB0"},
                kStrict,
                {"\"/nonexistent/ttyUSB0\"", "--com1 /nonexistent/ttyUSB0"}},
        Refused{"PlainArgumentBeforeQt", {"/nonexistent/ttyUSB0"}, kLenient, {"\"/nonexistent/ttyUSB0\""}},
        Refused{
            "PlainArgumentAfterAFlag", {"--demo", "/nonexistent/ttyUSB0"}, kStrict, {"\"/nonexistent/ttyUSB0\""}},
        Refused{"PlainArgumentAfterAQtOptionsValue",
                {"-platform", "offscreen", "/nonexistent/ttyUSB0"},
                kLenient,
                {"\"/nonexistent/ttyUSB0\""}},
        Refused{
            "PlainArgumentAfterDoubleDash", {"--", "/nonexistent/ttyUSB0"}, kLenient, {"\"/nonexistent/ttyUSB0\""}},
        // Keeping the last of two would silently drop the first.
        Refused{"PortTwice",
                {"--com1", "/dev/a", "--com1", "/dev/b"},
                kStrict,
                {"--com1", "twice", "\"/dev/a\"", "\"/dev/b\""}},
        Refused{"PortTwiceInBothForms",
                {"--com4=/dev/a", "--com4", "/dev/a"},
                kLenient,
                {"--com4", "twice"}},
        Refused{"UnknownOption", {"--bogus"}, kStrict, {"unknown option \"--bogus\""}},
        // A slip of one of the program's options is no Qt option, even
        // before QApplication has run.
        Refused{"Misspelled", {"--lsit-ports"}, kStrict, {"\"--lsit-ports\"", "did you mean --list-ports?"}},
        Refused{"MisspelledBeforeQt", {"--dmeo"}, kLenient, {"\"--dmeo\"", "did you mean --demo?"}},
        Refused{"SingleDashPortBeforeQt", {"-com1", "/dev/a"}, kLenient, {"did you mean --com1?"}},
        Refused{"FifthPort", {"--com5", "/dev/a"}, kStrict, {"\"--com5\""}},
        Refused{"SingleDashPort", {"-com1", "/dev/a"}, kStrict, {"\"-com1\""}},
        // After QApplication has run, a Qt option left over is not one.
        Refused{"QtOptionLeftOver", {"-platform", "offscreen"}, kStrict, {"\"-platform\""}},
        Refused{"FlagWithAValue", {"--demo=yes"}, kStrict, {"--demo takes no value"}},
        Refused{"ControlCharactersShown", {"/dev/tty\nUSB0"}, kStrict, {"/dev/tty\\x0AUSB0"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OptionsUsage, NamesEveryOptionAndNoGuessedDevice)
{
    const std::string usage = ProgramUsage();
    for (const char *part : {"--com1 DEVICE", "--com4 DEVICE", "--demo", "--help", "--version",
                             "--list-ports", "--help-all", "console"})
        EXPECT_NE(usage.find(part), std::string::npos) << part << " missing in:\n" << usage;
    // The help text must not show a concrete serial device, which a reader could take for a
    // default.
    EXPECT_EQ(usage.find("/dev/ttyS"), std::string::npos) << usage;
}

// --help-all has a flag of its own and must not set help as well, so a caller can tell the two
// requests apart.
TEST(OptionsUsage, HelpAllIsAnOption)
{
    std::string error;
    const auto options = ParseProgramOptions({"--help-all"}, kLenient, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->helpAll);
    EXPECT_FALSE(options->help);
}

// What "did you mean" offers: a slip of one or two letters (a swap is one),
// never a word that merely shares a few.
TEST(Suggestion, OnlyForASlip)
{
    const std::vector<std::string> commands{"read", "save", "apply", "defaults", "ports"};
    // Each pair is what was typed and the word to offer, with an empty string for no offer. "raed"
    // is a swap of two neighbours, "sav" lacks one letter and "reed" has one wrong; "r" begins
    // "read" but is three letters short of it, so nothing is offered.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"raed", "read"},    {"sav", "save"},  {"aply", "apply"}, {"defualts", "defaults"},
        {"port", "ports"},   {"reed", "read"}, {"xyz", ""},       {"list", ""},
        {"r", ""},           {"", ""},         {"status", ""},    {"/dev/ttyUSB0", ""}};
    for (const auto &[given, nearest] : cases)
        EXPECT_EQ(Nearest(given, commands), nearest) << given;
    EXPECT_EQ(Nearest("shutdown_dealy", {"shutdown_delay", "turn_on_delay"}), "shutdown_delay");
    // The result is a tail for an error message, with its own leading separator, and is empty when
    // no candidate is near.
    EXPECT_EQ(DidYouMean("--dryrun", {"--dry-run", "--port"}), "; did you mean --dry-run?");
    EXPECT_EQ(DidYouMean("--bogus", {"--dry-run", "--port"}), "");
}

// The bytes of a value come back as given, whatever Qt's parser makes of
// them on the way: a path that is not UTF-8 still names its file.
TEST(ParseArguments, KeepsTheBytesOfValuesAndPlainArguments)
{
    // The first field holds every name of an option, the second the placeholder of its value. An
    // empty placeholder makes the option a flag, which is why "quiet" refuses a value in the next
    // test.
    const std::vector<OptionRow> table{{{"f", "file"}, "FILE", ""}, {{"quiet"}, "", ""}};
    // Several kinds of invalid UTF-8: bytes that never occur in it, a lead byte followed by a
    // plain parenthesis, and an encoded surrogate. A conversion to QString and back that replaced
    // any of them would change the string.
    const std::string odd = "/tmp/a\xFF\xFE\xC3(b\xED\xB2\x80";
    ParsedArguments parsed;
    ArgumentMistake mistake;
    // The second value contains a further equals sign, so only the first one may split the
    // argument. A lone dash is a plain argument, and after the double dash even --quiet is one, so
    // it must turn up among the positional arguments.
    ASSERT_TRUE(ParseArguments(table, {"--file", odd, "--file=" + odd + "=x", "-f", "ÄÖ",
                                       "--quiet", odd, "-", "--", "--quiet"},
                               &parsed, &mistake))
        << mistake.option;
    // Values given as --file and as -f are collected under one option, in the order of the command
    // line, and can be asked for by either name.
    EXPECT_EQ(parsed.values("f"), (std::vector<std::string>{odd, odd + "=x", "ÄÖ"}));
    EXPECT_TRUE(parsed.isSet("quiet"));
    EXPECT_EQ(parsed.positional(), (std::vector<std::string>{odd, "-", "--quiet"}));
}

TEST(ParseArguments, NamesEachMistake)
{
    const std::vector<OptionRow> table{{{"file"}, "FILE", ""}, {{"quiet"}, "", ""}};
    struct Case
    {
        Args args;
        ArgumentMistake::Kind kind;
        std::string option;
        // The argument found where a value was expected. It is filled for OptionForValue and
        // expected to be empty for the other kinds.
        std::string next;
    };
    // Long names need two dashes and may not be shortened, so -file and --h are both unknown. A
    // missing value has two kinds: with --file last there is nothing after it, while in --file
    // --quiet the next argument is itself an option and is reported too. For --quiet=yes the
    // option is named without its value.
    const std::vector<Case> cases{
        {{"--fiel", "x"}, ArgumentMistake::Unknown, "--fiel", ""},
        {{"-file", "x"}, ArgumentMistake::Unknown, "-file", ""},
        {{"--h"}, ArgumentMistake::Unknown, "--h", ""},
        {{"--quiet=yes"}, ArgumentMistake::TakesNoValue, "--quiet", ""},
        {{"--quiet", "--file"}, ArgumentMistake::ValueMissing, "--file", ""},
        {{"--file", "--quiet"}, ArgumentMistake::OptionForValue, "--file", "--quiet"},
    };
    for (const Case &c : cases) {
        // Both results are made anew for each case, so nothing left from one mistake can satisfy
        // the checks of the next.
        ParsedArguments parsed;
        ArgumentMistake mistake;
        EXPECT_FALSE(ParseArguments(table, c.args, &parsed, &mistake)) << c.args.front();
        EXPECT_EQ(mistake.kind, c.kind) << c.args.front();
        EXPECT_EQ(mistake.option, c.option);
        EXPECT_EQ(mistake.next, c.next);
    }
}

TEST(OptionsListPorts, OneLinePerComNumber)
{
    std::string error;
    const auto options = ParseProgramOptions({"--list-ports"}, kStrict, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->listPorts);

    PortNames names;
    // A port set by option is listed with that option in brackets, where a found one shows its
    // description. The control character in the path must be printed as an escape, so that it
    // cannot act on the terminal.
    names.setOverride(1, "/tmp/pty-\x01");
    names.setFound(2, "/nonexistent/ttyUSB0", "FT232R USB UART, serial A1");
    names.setFound(3, "/dev/ttyS1", "on-board serial port");
    // COM 4 was given neither an override nor a found device, yet it keeps its line: the listing
    // has one for each of the four numbers.
    EXPECT_EQ(PortListing(names), "COM 1  /tmp/pty-\\x01  (--com1)\n"
                                  "COM 2  /nonexistent/ttyUSB0  FT232R USB UART, serial A1\n"
                                  "COM 3  /dev/ttyS1  on-board serial port\n"
                                  "COM 4  no device\n");
}

// One start of the program: its arguments, the environment variables it would see, and whether a
// message about a missing display is due.
struct Display
{
    const char *name;
    Args args;
    std::map<std::string, std::string> environment;
    bool missing;
};

void PrintTo(const Display &c, std::ostream *os)
{
    *os << c.name;
}

class MissingDisplayCases : public ::testing::TestWithParam<Display>
{
};

TEST_P(MissingDisplayCases, OnlyWhenQtWouldFindNone)
{
    const Display &c = GetParam();
    // The environment is handed in as a lookup function, so the rows do not depend on the display
    // of the machine running the test. A name absent from the map gives an empty string, which
    // makes an unset variable and an empty one the same.
    const std::string why = MissingDisplay(c.args, [&c](const char *name) {
        const auto it = c.environment.find(name);
        return it == c.environment.end() ? std::string() : it->second;
    });
    // An empty answer means that Qt has something to draw on; otherwise the text is the reason to
    // print.
    EXPECT_EQ(!why.empty(), c.missing) << why;
    if (c.missing) {
        EXPECT_NE(why.find("DISPLAY"), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
}

// One non-empty display variable, or a platform or display chosen by variable or option, is enough
// to silence the message. The option counts with one dash or two.
INSTANTIATE_TEST_SUITE_P(
    Display, MissingDisplayCases,
    ::testing::Values(Display{"Nothing", {}, {}, true},
                      Display{
                          "EmptyVariables", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
                      Display{"X11", {}, {{"DISPLAY", ":0"}}, false},
                      Display{"Wayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
                      Display{"PlatformChosen", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
                      Display{"PlatformOption", {"-platform", "offscreen"}, {}, false},
                      Display{"PlatformOptionTwoDashes", {"--platform", "offscreen"}, {}, false},
                      Display{"DisplayOption", {"-display", ":1"}, {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A pseudo-terminal and a symbolic link to it whose name is not valid UTF-8.
struct OddlyNamedPty
{
    // Stays at -1 until a pseudo-terminal is open, which tells the destructor whether there is a
    // descriptor to close.
    int master = -1;
    std::string slave;
    std::string directory;
    // Set last, and only when every step before it worked. A constructor cannot return a failure,
    // so an empty link is the sign of one, and a test must check it before using the rest.
    std::string link;

    OddlyNamedPty()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
        // O_NONBLOCK lets a read with nothing waiting return at once, which the polling loop in
        // the test below relies on.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The slave side cannot be opened until unlockpt has succeeded, so both calls come before
        // its name is taken.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        // ptsname returns a static buffer that a later call may overwrite, so the name is copied
        // into a string.
        slave = ::ptsname(master);
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/pellix-options-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        directory = pattern;
        const std::string name = directory + "/com\xFF\xFE";
        if (::symlink(slave.c_str(), name.c_str()) == 0)
            link = name;
    }
    // Undoes just the steps that were reached. The link goes before its folder, because rmdir
    // removes only an empty one.
    ~OddlyNamedPty()
    {
        if (!link.empty())
            ::unlink(link.c_str());
        if (!directory.empty())
            ::rmdir(directory.c_str());
        if (master >= 0)
            ::close(master);
    }
};

// Every port named: nothing here can reach a default device.
Args everyPortBut(int n, const std::string &device)
{
    Args args;
    // With n = 2 this gives --com1 /nonexistent/pellix-test-com1, --com2 and the device, then
    // --com3 and --com4 with paths of their own that do not exist.
    for (int port = 1; port <= 4; ++port)
        args.insert(args.end(),
                    {"--com" + std::to_string(port),
                     port == n ? device : "/nonexistent/pellix-test-com" + std::to_string(port)});
    return args;
}

TEST(NonUtf8Device, OpensThePseudoTerminalItLeadsTo)
{
    // Declared before the port, so it is destroyed after it: the master side and the link outlive
    // the adapter's use of them.
    OddlyNamedPty pty;
    ASSERT_FALSE(pty.link.empty()) << "no pseudo-terminal or link: " << std::strerror(errno);

    std::string error;
    const auto options = ParseProgramOptions(everyPortBut(2, pty.link), kStrict, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->devices[1], pty.link); // the bytes as given
    const auto ports = PortNamesFor(*options, &error);
    ASSERT_TRUE(ports) << error;

    TerminalPortAdapter port(*ports);
    port.setPortNumber(2);
    // The result is empty on success and otherwise carries the reason, so the assertion reads the
    // opposite way to the ones above. The write further down reports in the same way.
    const auto refused = port.open();
    ASSERT_FALSE(refused) << refused->detail;

    // What the program sends arrives at this very pseudo-terminal.
    ASSERT_FALSE(port.write("V?\r\n"));
    std::string received;
    QElapsedTimer clock;
    clock.start();
    // Ends when the four bytes of the command are in or after five seconds. Events are processed
    // on each round so that Qt can do any sending it has put off, and a read that finds nothing
    // returns -1 and is skipped.
    while (received.size() < 4 && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        char buffer[16];
        const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    }
    // The comparison covers the line ending too. A line left with output translation on would turn
    // the newline into CR LF and deliver "V?\r\r\n".
    EXPECT_EQ(received, "V?\r\n");
    port.close();
}

TEST(NonUtf8Device, ThatLeadsNowhereIsRefusedNotReplaced)
{
    std::string error;
    const auto options =
        ParseProgramOptions(everyPortBut(3, "/nonexistent/pellix-test-\xFF"), kStrict, &error);
    // Parsing succeeds here, since it does not look at the file system. The refusal comes from
    // PortNamesFor, where the path has to lead somewhere.
    ASSERT_TRUE(options) << error;
    const auto ports = PortNamesFor(*options, &error);
    EXPECT_FALSE(ports) << "COM 3 opens " << ports->deviceFor(3);
    EXPECT_NE(error.find("--com3"), std::string::npos) << error;
    // The doubled backslash looks for the four characters \xFF: the message shows the odd byte as
    // an escape and not raw.
    EXPECT_NE(error.find("pellix-test-\\xFF"), std::string::npos) << error;
}

// Each front end names its own option in the message: the window its
// --comN, a command its --port.
TEST(CheckedDevice, NamesTheOptionItWasGivenWith)
{
    const std::pair<const char *, const char *> refused[] = {
        {"/nonexistent/pellix-test-\xFF", "--port"}, // not UTF-8, leads nowhere
        {"rfc2217://", "--port"},                      // an address without a host
        {"tcp://127.0.0.1:99999", "--com2"},          // a port number out of range
    };
    for (const auto &[given, option] : refused) {
        std::string error;
        EXPECT_FALSE(CheckedDevice(given, option, &error)) << given;
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the option and a colon.
        EXPECT_EQ(error.rfind(std::string(option) + ": ", 0), 0u) << error;
    }
    // A new string, so the last check proves that the accepted devices left no message. The second
    // of them does not exist either, but its name is valid UTF-8, and for such a path that is no
    // reason to refuse it.
    std::string error;
    EXPECT_EQ(CheckedDevice("tcp://127.0.0.1:4001", "--port", &error), "tcp://127.0.0.1:4001");
    EXPECT_EQ(CheckedDevice("/nonexistent/ttyUSB0", "--port", &error), "/nonexistent/ttyUSB0");
    EXPECT_EQ(error, "");
}

TEST(Utf8Device, IsKeptAsGivenEvenWhenItDoesNotExistYet)
{
    // A link such as /dev/serial/by-id/... is followed when the port opens,
    // not at start-up: an adapter plugged in later still counts.
    std::string error;
    const std::string device = "/nonexistent/pellix-test-ÄÖ";
    const auto options = ParseProgramOptions(everyPortBut(1, device), kStrict, &error);
    ASSERT_TRUE(options) << error;
    const auto ports = PortNamesFor(*options, &error);
    ASSERT_TRUE(ports) << error;
    // The path comes back byte for byte although nothing is there, unlike the path with an invalid
    // byte in the test for COM 3 above.
    EXPECT_EQ(ports->deviceFor(1), device);
}

// Device names as the shell means them: a name with a '/' is a path from
// the working folder, a bare one is looked for there and then in /dev.
TEST(DevicePath, MeansWhatTheShellMeans)
{
    QTemporaryDir folder;
    // getcwd reports the working folder with symbolic links resolved. The canonical path is
    // spelled the same way, so the expected strings still match when the temporary folder is
    // reached through a link.
    const std::string here = QDir(folder.path()).canonicalPath().toStdString();
    // Given a null buffer, getcwd allocates one with malloc, hence std::free as the deleter. The
    // old folder has to be noted before the change below.
    const std::unique_ptr<char, decltype(&std::free)> before(::getcwd(nullptr, 0), &std::free);
    ASSERT_EQ(::chdir(here.c_str()), 0);
    // Opening the stream is enough to create the file. The one named null has a namesake in /dev,
    // which is what lets a case below show that the working folder comes first.
    std::ofstream(here + "/myups") << "";
    std::ofstream(here + "/null") << "";

    // A relative path is joined to the folder as it stands, without tidying: ./myups keeps its dot
    // in the result. ttyUSB7 gets its /dev path simply because no such file is in the folder.
    const std::pair<const char *, std::string> cases[] = {
        {"myups", here + "/myups"},         // found here
        {"null", here + "/null"},           // here before /dev
        {"ttyUSB7", "/dev/ttyUSB7"},        // not here: /dev
        {"pts/9", here + "/pts/9"},         // a path, never /dev/pts/9
        {"./myups", here + "/./myups"},     // a path from here
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},   // absolute as given
    };
    for (const auto &[name, path] : cases)
        EXPECT_EQ(DevicePath(name), path) << name;

    // --com1 takes the same meaning, and --allow-console reaches the port.
    std::string error;
    auto options = ParseProgramOptions({"--com1", "myups", "--com2", "/nonexistent/a", "--com3",
                                        "/nonexistent/b", "--com4", "/nonexistent/c",
                                        "--allow-console"},
                                       UnknownArguments::Refuse, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->allowConsole);
    const auto ports = PortNamesFor(*options, &error);
    ASSERT_TRUE(ports) << error;
    // The port list already holds the full path, not the bare name that was given on the command
    // line.
    EXPECT_EQ(ports->deviceFor(1), here + "/myups");
    EXPECT_TRUE(ports->allowConsole());
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow, and before the temporary folder is removed at the end of this scope.
    ASSERT_EQ(::chdir(before.get()), 0);
}

} // namespace
} // namespace pellix
