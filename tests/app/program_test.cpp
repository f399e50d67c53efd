// SPDX-License-Identifier: GPL-3.0-or-later
// pellix-config run as a process where there is no display (no DISPLAY, no
// WAYLAND_DISPLAY, no QT_QPA_PLATFORM), as on a server or over ssh: --help
// and --version answer, a start says in one line what is missing, a refused
// command line says why; none of them aborts. Every port is named in the
// cases that could get as far as the window, so no default device is in play.

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Invocation
{
    const char *name;
    std::vector<const char *> args;
    int exitCode;
    std::vector<std::string> out;         // each must be on standard output
    std::vector<std::string> err;         // each must be on the last line of standard error
    bool oneErrorLine = true;             // standard error is that line alone (or empty)
    std::vector<std::string> absent = {}; // each must not be on standard error
};

void PrintTo(const Invocation &c, std::ostream *os)
{
    *os << c.name;
}

class ProgramWithoutDisplay : public ::testing::TestWithParam<Invocation>
{
};

TEST_P(ProgramWithoutDisplay, AnswersAndEnds)
{
    const Invocation &c = GetParam();
    QTemporaryDir runtime; // private, for the cases where Qt starts
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    QStringList args;
    for (const char *arg : c.args)
        args << QString::fromUtf8(arg);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PELLIX_CONFIG), args);
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "still running: it went on to show the window";
    }
    const std::string out = program.readAllStandardOutput().toStdString();
    const std::string err = program.readAllStandardError().toStdString();
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "crashed or aborted; standard error:\n"
                                                          << err;
    EXPECT_EQ(program.exitCode(), c.exitCode) << "standard error:\n" << err;

    for (const std::string &part : c.out)
        EXPECT_NE(out.find(part), std::string::npos) << part << " missing in:\n" << out;
    std::string lastLine = err;
    if (!lastLine.empty() && lastLine.back() == '\n')
        lastLine.pop_back();
    lastLine = lastLine.substr(lastLine.rfind('\n') + 1);
    for (const std::string &part : c.err)
        EXPECT_NE(lastLine.find(part), std::string::npos) << part << " missing in:\n" << err;
    for (const std::string &part : c.absent)
        EXPECT_EQ(err.find(part), std::string::npos) << part << " in:\n" << err;
    if (c.oneErrorLine && !err.empty()) {
        EXPECT_EQ(err, lastLine + "\n") << "more than one line";
    }
    if (c.exitCode == 0) {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(out, "") << "nothing is started, nothing printed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramWithoutDisplay,
    ::testing::Values(
        Invocation{
            "Help",
            {"--help"},
            0,
            {"Usage: pellix-config", "--com1 DEVICE", "--com4 DEVICE", "--demo", "--list-ports"},
            {}},
        // The port list needs no display and opens nothing: devices that
        // do not exist are listed as given.
        Invocation{"ListPorts",
                   {"--list-ports", "--com1", "/nonexistent/a", "--com2", "/nonexistent/b",
                    "--com3", "/nonexistent/c", "--com4=/nonexistent/d"},
                   0,
                   {"COM 1  /nonexistent/a  (--com1)\nCOM 2  /nonexistent/b  (--com2)\n"
                    "COM 3  /nonexistent/c  (--com3)\nCOM 4  /nonexistent/d  (--com4)\n"},
                   {}},
        Invocation{"ListPortsOneGiven",
                   {"--com3", "/nonexistent/c", "--list-ports"},
                   0,
                   {"COM 1  ", "\nCOM 3  /nonexistent/c  (--com3)\nCOM 4  "},
                   {}},
        Invocation{"Version", {"--version"}, 0, {"pellix-config " PELLIX_VERSION "\n"}, {}},
        Invocation{
            "HelpBehindQtOptions", {"-style", "Fusion", "-reverse", "-h"}, 0, {"Usage:"}, {}},
        Invocation{
            "Start", {}, 1, {}, {"pellix-config: no display found", "DISPLAY", "WAYLAND_DISPLAY"}},
        Invocation{"DemoStart",
                   {"--demo", "--com2", "/nonexistent/a", "--com3", "/nonexistent/b", "--com4",
                    "/nonexistent/c"},
                   1,
                   {},
                   {"no display found"}},
        Invocation{"EmptyPort", {"--com1="}, 64, {}, {"pellix-config: --com1 ", "--help"}},
        Invocation{"PlainDevice",
                   {"/nonexistent/ttyUSB0"},
                   64,
                   {},
                   {"\"/nonexistent/ttyUSB0\"", "--com1", "--help"}},
        Invocation{"PortTwice",
                   {"--com1", "/nonexistent/a", "--com1", "/nonexistent/b"},
                   64,
                   {},
                   {"--com1", "twice", "--help"}},
        // Qt takes -platform and -reverse; what it leaves is refused.
        Invocation{"LeftOverAfterQt",
                   {"-platform", "offscreen", "-reverse", "stray", "--com1", "/nonexistent/a",
                    "--com2", "/nonexistent/b", "--com3", "/nonexistent/c", "--com4",
                    "/nonexistent/d"},
                   64,
                   {},
                   {"unexpected argument \"stray\"", "--help"},
                   false},
        // A command's help lists its short options beside the long ones;
        // names too long for the column put the text on the next line.
        Invocation{"CommandHelpWithShortOptions",
                   {"save", "-h"},
                   0,
                   {"  -h, --help           Displays this help.\n",
                    "  -p, --port DEVICE    The device the UPS is on",
                    "  -n, --dry-run        Read and print the difference",
                    "  -f, --format text|json\n                       What to print: text"},
                   {}},
        Invocation{"HelpAll",
                   {"--help-all"},
                   0,
                   {"--com1 DEVICE", "-platform", "Usage: pellix-config save", "--set FIELD=VALUE",
                    "--backup FILE", "Usage: pellix-config apply"},
                   {}},
        // Words meant for a command are no start of the window, with a
        // display or without.
        Invocation{"MisspelledCommand",
                   {"raed", "--port", "/nonexistent/a", "--voltage", "230"},
                   64,
                   {},
                   {"unknown command \"raed\"", "did you mean read?", "read --port DEVICE"}},
        Invocation{"UnknownCommand",
                   {"frobnicate"},
                   64,
                   {},
                   {"unknown command \"frobnicate\"",
                    "read, save, apply, defaults, fields, ports and probe"}},
        // A command cut short, or in capitals, is that command; a word
        // near none gets the list alone, and the window's port option only
        // when the word is a device's name.
        Invocation{"CommandCutShort",
                   {"def", "--voltage", "230"},
                   64,
                   {},
                   {"unknown command \"def\"; did you mean defaults? (pellix-config defaults "
                    "--voltage VOLTS"}},
        Invocation{"CommandInCapitals", {"READ"}, 64, {}, {"did you mean read?"}},
        Invocation{"StatusIsNoCommand",
                   {"status"},
                   64,
                   {},
                   {"unknown command \"status\"; the commands are read, save, apply"},
                   true,
                   {"--com1", "did you mean"}},
        Invocation{"DeviceNameAlone",
                   {"ttyUSB0"},
                   64,
                   {},
                   {"unknown command \"ttyUSB0\"", "e.g. --com1 ttyUSB0"}},
        // A command's short option is named as one, like its long form.
        Invocation{"CommandsShortOptionAlone",
                   {"-p", "/nonexistent/a"},
                   64,
                   {},
                   {"-p is an option of the commands read, save, apply, fields and probe"}},
        Invocation{"CommandsOptionAlone",
                   {"--port", "/nonexistent/a", "--voltage", "230"},
                   64,
                   {},
                   {"--port is an option of the commands read, save, apply, fields and probe",
                    "pellix-config read --port DEVICE"}},
        Invocation{"CommandsOptionMisspelled",
                   {"--dryrun"},
                   64,
                   {},
                   {"did you mean --dry-run?", "pellix-config save"}},
        Invocation{"OwnOptionMisspelled", {"--lsit-ports"}, 64, {}, {"did you mean --list-ports?"}},
        // Near an option of both the window and the commands: the window's.
        Invocation{"SharedOptionMisspelled",
                   {"--allow-consol"},
                   64,
                   {},
                   {"unknown option \"--allow-consol\"; did you mean --allow-console? (see"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
