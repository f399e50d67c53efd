// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include "qt/frontend/cmdline.h"
#include "qt/frontend/devicepath.h"
#include "qt/frontend/output.h"
#include "system/portscan.h"

namespace pellix {

namespace {

// The name as the option table holds it, without dashes: 2 gives "com2". ParseProgramOptions and
// PortNamesFor build their names through it too, and put "--" in front only for messages, so the
// lookups cannot drift from the table.
std::string comOption(int n)
{
    return "com" + std::to_string(n);
}

// The window's options: parsed, refused and listed in --help from here.
const std::vector<OptionRow> &windowOptions()
{
    // Built once, on the first call. The parser, the slip search and the help text are all handed
    // this same table by reference, so it must stay unchanged afterwards.
    static const std::vector<OptionRow> table = [] {
        // One row holds every spelling of one option, so -h, -? and --help are a single flag.
        // ParseProgramOptions asks for "h" and "v", the first names of their rows: renaming those
        // here means renaming them there. The second field is empty for a flag and names the value
        // otherwise.
        std::vector<OptionRow> options{{{"h", "?", "help"}, "", "Displays this help."},
                                       {{"help-all"},
                                        "",
                                        "Displays this help, every command's options and the\n"
                                        "options Qt takes."},
                                       {{"v", "V", "version"}, "", "Displays version information."}};
        // The range 1 to 4 matches the four elements of ProgramOptions::devices, and the loops
        // below that read the options back run over the same range.
        for (int n = 1; n <= 4; ++n)
            options.push_back(
                {{comOption(n)}, "DEVICE", "The device \"COM " + std::to_string(n) + "\" opens."});
        options.push_back({{"demo"},
                           "",
                           "Start a simulated UPS on a pseudo-terminal and put it on\n"
                           "\"COM 1\" (unless --com1 is given), to try the program\n"
                           "without a UPS."});
        options.push_back({{"list-ports"}, "", "Lists the device behind each \"COM n\" and ends."});
        options.push_back({{"allow-console"},
                           "",
                           "Lets a port name the system console's device. Without it\n"
                           "the console is refused: UPS commands sent there reach\n"
                           "the console line (its logins, the kernel's messages) and\n"
                           "a mistyped port would reconfigure it. Only for a UPS\n"
                           "that really hangs on the console port."});
        options.push_back({{"tls-ca"},
                           "FILE",
                           "Check the certificates of TLS network ports against the\n"
                           "CAs in FILE (PEM) instead of the system's."});
        return options;
    }();
    return table;
}

} // namespace

bool IsQtOption(std::string name)
{
    // Only exempts a name from being taken for a slip, here and in CommandMistake.
    // withoutUnknownOptions drops any option the window's table lacks, whether it stands in this
    // list or not.
    static const char *const qt[] = {"platform",
                                     "platformpluginpath",
                                     "platformtheme",
                                     "plugin",
                                     "qwindowgeometry",
                                     "qwindowicon",
                                     "qwindowtitle",
                                     "reverse",
                                     "session",
                                     "display",
                                     "geometry",
                                     "title",
                                     "name",
                                     "style",
                                     "stylesheet",
                                     "widgetcount",
                                     "sync",
                                     "nograb",
                                     "dograb",
                                     "visual",
                                     "ncols",
                                     "cmap",
                                     "fn",
                                     "font",
                                     "bg",
                                     "background",
                                     "fg",
                                     "foreground",
                                     "btn",
                                     "button",
                                     "im",
                                     "inputstyle",
                                     "qmljsdebugger",
                                     "testability"};
    // Every leading dash goes, so "-style" and "--style" compare alike. An argument of dashes
    // alone becomes empty and matches nothing.
    name.erase(0, name.find_first_not_of('-'));
    // Cuts a value off: "style=Fusion" becomes "style". Without a '=' find gives npos and the
    // whole name stays.
    name = name.substr(0, name.find('='));
    // The std::string on the left makes this a comparison of text, not of pointers. It is exact: a
    // shortened name or other capitals do not match.
    for (const char *option : qt)
        if (name == option)
            return true;
    return false;
}

bool IsProgramOption(std::string_view arg)
{
    // The argument goes in whole, dashes and "=value" included; a null result means no row of the
    // table has that name.
    return FindOption(windowOptions(), arg) != nullptr;
}

namespace {

// The arguments without those the table does not know, which may be Qt's
// own options, each with the plain argument after it (its value, perhaps).
// One that is near an option of the table's and none of Qt's is a slip, and
// is returned in `slip`.
std::vector<std::string> withoutUnknownOptions(const std::vector<std::string> &args,
                                               std::string *slip)
{
    // Keeps the order of what remains, because a device path is tied to its option only by
    // standing right after it.
    std::vector<std::string> known;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--") {
            // The "--" is copied along with all that follows it, unexamined, so that
            // ParseArguments meets the same end of options as in the full command line.
            known.insert(known.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        // The value of a known option is kept here as well: in "--com1 /dev/ttyUSB0" the path
        // comes round as a plain argument in the next turn.
        if (!IsOptionArgument(arg) || FindOption(windowOptions(), arg)) {
            known.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(0, arg.find('='));
        // Only the first slip is remembered. One is enough, since ParseProgramOptions then refuses
        // the whole command line without parsing it.
        if (slip->empty() && !IsQtOption(name) &&
            !Nearest(name, OptionNames(windowOptions())).empty())
            *slip = name;
        // In "-style Fusion --help", "Fusion" is skipped with "-style" and "--help" is still seen.
        // Left in, "Fusion" would be refused as an unexpected argument. After an option that takes
        // no value, such as -reverse, a stray word is skipped too; the second parse, with Refuse,
        // reports it if QApplication leaves it.
        if (i + 1 < args.size() && !IsOptionArgument(args[i + 1]) && args[i + 1] != "--")
            ++i;
    }
    return known;
}

// Every value the window's options take is a device, but for --tls-ca's.
const MistakeWords &windowMistakeWords()
{
    static const MistakeWords words{
        [](const std::string &option) {
            return "unknown option " + Quoted(option) +
                   DidYouMean(option, OptionNames(windowOptions()));
        },
        [](const OptionRow &, const std::string &option, bool followed) -> std::string {
            if (followed)
                return "a device path";
            if (option == "--tls-ca")
                return "one file of CA certificates (PEM)";
            // The option's own name goes into the example: for --com2 this reads "a device path,
            // e.g. --com2 /dev/ttyUSB0".
            return "a device path, e.g. " + option + " /dev/ttyUSB0";
        }};
    return words;
}

} // namespace

std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string> &args,
                                                  UnknownArguments unknown, std::string *error)
{
    // Lets each check below store its reason and leave in one return statement; a null `error`
    // just drops the reason.
    auto fail = [error](std::string why) -> std::optional<ProgramOptions> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    ParsedArguments parsed;
    ArgumentMistake mistake;
    std::string slip;
    // With Refuse the arguments are taken as they are and `slip` stays empty, so an unknown option
    // is left for ParseArguments to find.
    const std::vector<std::string> known =
        unknown == UnknownArguments::LetThrough ? withoutUnknownOptions(args, &slip) : args;
    // A slip is put in the form of an unknown option, so that both get the same wording and the
    // same suggestion from windowMistakeWords.
    if (!slip.empty())
        mistake = {ArgumentMistake::Unknown, slip, {}};
    // The slip is tested first: ParseArguments is then not run and cannot overwrite the mistake
    // just filled in. A mistake anywhere outranks --help and --version, which main looks at only
    // after a successful parse.
    if (!slip.empty() || !ParseArguments(windowOptions(), known, &parsed, &mistake))
        return fail(MistakeText(mistake, windowOptions(), windowMistakeWords()));
    if (!parsed.positional().empty()) {
        // A device given without its option would otherwise be ignored and
        // "COM n" would open its default device instead.
        const std::string &arg = parsed.positional().front();
        return fail("unexpected argument " + Quoted(arg) +
                    "; a device is given with the port's option, e.g. --com1 " +
                    ShownArgument(arg));
    }

    ProgramOptions options;
    // COM n lives at index n - 1: --com3 fills devices[2]. An element left empty means the option
    // was not given, and PortNamesFor leaves that number to the port scan.
    for (int n = 1; n <= 4; ++n) {
        const std::string name = "--" + comOption(n);
        const std::vector<std::string> devices = parsed.values(comOption(n));
        if (devices.empty())
            continue;
        // Keeping the last of two would silently drop the first.
        if (devices.size() > 1)
            return fail(name + " is given twice (" + Quoted(devices[0]) + " and " +
                        Quoted(devices[1]) + "); give each port once");
        // An empty device must not mean "the default": the default of
        // COM 1 is often the system console.
        if (devices[0].empty())
            return fail(name + " is given an empty device path; give a device or leave " + name +
                        " out (\"COM " + std::to_string(n) +
                        "\" then opens a serial device found on this machine, if any; see "
                        "--list-ports)");
        // Stored as typed; PortNamesFor is what puts it through CheckedDevice.
        options.devices[static_cast<std::size_t>(n - 1)] = devices[0];
    }
    parsed.readFlags({{"h", &options.help},
                      {"help-all", &options.helpAll},
                      {"v", &options.version},
                      {"demo", &options.demo},
                      {"list-ports", &options.listPorts},
                      {"allow-console", &options.allowConsole}});
    const std::vector<std::string> caFiles = parsed.values("tls-ca");
    // "--tls-ca=" is refused like a second file: an empty tlsCa stands for "not given", so the
    // window would start without loading the CAs the user asked for.
    if (caFiles.size() > 1 || (caFiles.size() == 1 && caFiles[0].empty()))
        return fail("--tls-ca needs one file of CA certificates (PEM)");
    if (!caFiles.empty())
        options.tlsCa = caFiles[0];
    return options;
}

std::string ProgramUsage()
{
    // The option lines come from the table, so a new row shows up here by itself. The paragraphs
    // after them are fixed text and have to be kept in step by hand with how devices are found and
    // opened.
    return "Usage: pellix-config [options]\n"
           "Reads, edits and writes the configuration of Pellix Sine / Corvane / Tessor UPS\n"
           "units over a serial line.\n"
           "\n"
           "Options:\n" +
           OptionLines(windowOptions()) +
           "\n"
           "A DEVICE with a '/' is a path, relative to the working folder; a bare name\n"
           "(ttyUSB0) is looked for in the working folder, then in /dev.\n"
           "\n"
           "Where no option names its device, \"COM n\" is a serial device found on this\n"
           "machine: USB adapters first (in the order of their /dev/serial/by-id names),\n"
           "then on-board ports. The system console's port is never offered.\n"
           "\n"
           "A DEVICE may be a serial port on the network: rfc2217://HOST:PORT (the program\n"
           "sets 4800 8N1 through RFC 2217), tcp://HOST:PORT (raw; the server sets the\n"
           "line), or either over TLS: rfc2217+tls://, tcp+tls://. HOST is a name, an IPv4\n"
           "address or an IPv6 address in brackets.\n"
           "\n"
           "A device may also be given as --com1=DEVICE. Qt's own options (-platform NAME,\n"
           "-style NAME and the like; see --help-all) are passed on to Qt.\n";
}

std::string QtOptionsUsage()
{
    // A selection, kept apart from the list in IsQtOption: a name added to one does not appear in
    // the other.
    return "Qt's options (passed on to Qt, which documents them):\n"
           "  -platform NAME[:OPTIONS]\n"
           "                       The window system: xcb, wayland, offscreen, ...\n"
           "  -display DISPLAY     The X display the windows open on.\n"
           "  -style NAME          The widget style, e.g. Fusion.\n"
           "  -stylesheet FILE     A style sheet for the windows.\n"
           "  -reverse             Lays the windows out from right to left.\n"
           "  -qwindowgeometry GEOMETRY\n"
           "                       The size and place of the first window.\n"
           "  -qwindowtitle TITLE  The title of the first window.\n"
           "  -qwindowicon FILE    The icon of the windows.\n";
}

std::optional<PortNames> PortNamesFor(const ProgramOptions &options, std::string *error)
{
    // Starts as four empty strings; with only --com2 given, just devices[1] is filled before
    // SystemPortNames gets the array.
    std::array<std::string, 4> devices;
    for (int n = 1; n <= 4; ++n) {
        const std::string &given = options.devices[static_cast<std::size_t>(n - 1)];
        if (given.empty())
            continue;
        // The message for a bad device is the one CheckedDevice leaves in `error`; nothing is
        // added here, and the first bad device ends the search.
        const std::optional<std::string> device = CheckedDevice(given, "--" + comOption(n), error);
        if (!device)
            return std::nullopt;
        devices[static_cast<std::size_t>(n - 1)] = *device;
    }
    PortNames names = SystemPortNames(devices);
    // The permission travels with the names instead of being applied here, so it has to be set
    // before they are returned.
    names.setAllowConsole(options.allowConsole);
    return names;
}

std::string MissingDisplay(const std::vector<std::string> &args,
                           const std::function<std::string(const char *)> &environment)
{
    // Naming a platform or display anywhere among the arguments settles the matter before the
    // environment is asked; whether it works is for Qt to find out.
    for (const std::string &arg : args) {
        // Qt takes its options with one dash or two.
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(1) : arg;
        if (name == "-platform" || name == "-display")
            return {};
    }
    // Empty counts as unset, so DISPLAY="" is no display. One variable with a value is enough.
    if (!environment("QT_QPA_PLATFORM").empty() || !environment("DISPLAY").empty() ||
        !environment("WAYLAND_DISPLAY").empty())
        return {};
    return "no display found (DISPLAY and WAYLAND_DISPLAY are not set): the program shows a "
           "window and needs a graphical desktop session (--help and --version work without)";
}

} // namespace pellix
