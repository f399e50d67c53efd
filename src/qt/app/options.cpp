// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <QString>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "qt/app/cmdline.h"
#include "core/codec/escapedbytes.h"
#include "core/netserial/netaddress.h"
#include "system/portscan.h"

namespace pellix {

namespace {

// Whether a device name comes back unchanged from Qt's text (UTF-8). The
// port adapters open the path as the bytes given; only what the windows
// show of it goes through text.
bool survivesAsText(const std::string &bytes)
{
    return QString::fromStdString(bytes).toStdString() == bytes;
}

std::string comOption(int n)
{
    return "com" + std::to_string(n);
}

// The window's options: parsed, refused and listed in --help from here.
const std::vector<OptionRow> &windowOptions()
{
    static const std::vector<OptionRow> table = [] {
        std::vector<OptionRow> options{{{"h", "?", "help"}, "", "Displays this help."},
                                        {{"help-all"},
                                         "",
                                         "Displays this help, every command's options and the\n"
                                         "options Qt takes."},
                                        {{"v", "version"}, "", "Displays version information."}};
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
    name.erase(0, name.find_first_not_of('-'));
    name = name.substr(0, name.find('='));
    for (const char *option : qt)
        if (name == option)
            return true;
    return false;
}

bool IsProgramOption(std::string_view arg)
{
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
    std::vector<std::string> known;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--") {
            known.insert(known.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        if (!IsOptionArgument(arg) || FindOption(windowOptions(), arg)) {
            known.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(0, arg.find('='));
        if (slip->empty() && !IsQtOption(name) &&
            !Nearest(name, OptionNames(windowOptions())).empty())
            *slip = name;
        if (i + 1 < args.size() && !IsOptionArgument(args[i + 1]) && args[i + 1] != "--")
            ++i;
    }
    return known;
}

} // namespace

std::string ShownArgument(const std::string &arg)
{
    const bool utf8 = survivesAsText(arg);
    return EscapedBytes(arg, [utf8](unsigned char c) {
        return c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8);
    });
}

std::string ShownBytes(const std::string &bytes)
{
    return EscapedBytes(bytes, [](unsigned char c) { return c < 0x20 || c >= 0x7f; });
}

namespace {

// `text` with each of its lines shown by `show`, the line ends kept.
template <typename Show> std::string eachLineShown(const std::string &text, Show show)
{
    std::string shown;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        shown += show(text.substr(begin, end - begin));
        if (end < text.size())
            shown += '\n';
        begin = end + 1;
    }
    return shown;
}

} // namespace

std::string ShownLines(const std::string &text)
{
    return eachLineShown(text, ShownArgument);
}

std::string ShownByteLines(const std::string &text)
{
    return eachLineShown(text, ShownBytes);
}

namespace {
std::string g_outputError; // the first failed write to standard output or error
}

bool WriteOut(std::FILE *stream, std::string_view text)
{
    const bool ok =
        std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
    if (!ok && g_outputError.empty())
        g_outputError = std::string(stream == stderr ? "standard error" : "standard output") +
                        ": " + std::strerror(errno);
    return ok;
}

int FinishOutput(int status, const std::string &note)
{
    if (std::fflush(stdout) != 0 && g_outputError.empty())
        g_outputError = std::string("standard output: ") + std::strerror(errno);
    if (g_outputError.empty())
        return status;
    const std::string message = "pellix-config: cannot write the output (" + g_outputError + ")" +
                                (note.empty() ? "" : "; " + note) + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    return 1;
}

std::string DevicePath(const std::string &name)
{
    if (name.empty() || name.front() == '/')
        return name;
    std::string folder;
    if (const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        cwd)
        folder = cwd.get();
    const std::string here = (folder == "/" ? "" : folder) + "/" + name;
    if (name.find('/') != std::string::npos)
        return here;
    struct stat info
    {
    };
    if (::lstat(here.c_str(), &info) == 0)
        return here;
    return "/dev/" + name;
}

std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string> &args,
                                                  UnknownArguments unknown, std::string *error)
{
    auto fail = [error](std::string why) -> std::optional<ProgramOptions> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    auto quoted = [](const std::string &arg) { return "\"" + ShownArgument(arg) + "\""; };

    ParsedArguments parsed;
    ArgumentMistake mistake;
    std::string slip;
    const std::vector<std::string> known =
        unknown == UnknownArguments::LetThrough ? withoutUnknownOptions(args, &slip) : args;
    if (!slip.empty())
        mistake = {ArgumentMistake::Unknown, slip, {}};
    if (!slip.empty() || !ParseArguments(windowOptions(), known, &parsed, &mistake)) {
        const std::string &name = mistake.option;
        switch (mistake.kind) {
        case ArgumentMistake::Unknown:
            return fail("unknown option " + quoted(name) +
                        DidYouMean(name, OptionNames(windowOptions())));
        case ArgumentMistake::TakesNoValue:
            return fail(name + " takes no value");
        case ArgumentMistake::ValueMissing:
            if (name == "--tls-ca")
                return fail("--tls-ca needs one file of CA certificates (PEM)");
            return fail(name + " needs a device path, e.g. " + name + " /dev/ttyUSB0");
        case ArgumentMistake::OptionForValue:
            return fail(name + " needs a device path, but the option " + quoted(mistake.next) +
                        " follows it");
        default:
            return fail(ShownArgument(name));
        }
    }
    if (!parsed.positional().empty()) {
        // A device given without its option would otherwise be ignored and
        // "COM n" would open its default device instead.
        const std::string &arg = parsed.positional().front();
        return fail("unexpected argument " + quoted(arg) +
                    "; a device is given with the port's option, e.g. --com1 " +
                    ShownArgument(arg));
    }

    ProgramOptions options;
    for (int n = 1; n <= 4; ++n) {
        const std::string name = "--" + comOption(n);
        const std::vector<std::string> devices = parsed.values(comOption(n));
        if (devices.empty())
            continue;
        // Keeping the last of two would silently drop the first.
        if (devices.size() > 1)
            return fail(name + " is given twice (" + quoted(devices[0]) + " and " +
                        quoted(devices[1]) + "); give each port once");
        // An empty device must not mean "the default": the default of
        // COM 1 is often the system console.
        if (devices[0].empty())
            return fail(name + " is given an empty device path; give a device or leave " + name +
                        " out (\"COM " + std::to_string(n) +
                        "\" then opens a serial device found on this machine, if any; see "
                        "--list-ports)");
        options.devices[static_cast<std::size_t>(n - 1)] = devices[0];
    }
    options.help = parsed.isSet("h");
    options.helpAll = parsed.isSet("help-all");
    options.version = parsed.isSet("v");
    options.demo = parsed.isSet("demo");
    options.listPorts = parsed.isSet("list-ports");
    options.allowConsole = parsed.isSet("allow-console");
    const std::vector<std::string> caFiles = parsed.values("tls-ca");
    if (caFiles.size() > 1 || (caFiles.size() == 1 && caFiles[0].empty()))
        return fail("--tls-ca needs one file of CA certificates (PEM)");
    if (!caFiles.empty())
        options.tlsCa = caFiles[0];
    return options;
}

std::string ProgramUsage()
{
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
    std::array<std::string, 4> devices;
    for (int n = 1; n <= 4; ++n) {
        const std::string &given = options.devices[static_cast<std::size_t>(n - 1)];
        std::string &slot = devices[static_cast<std::size_t>(n - 1)];
        if (given.empty())
            continue;
        // A network address is kept as given; a text that looks like one
        // but is not a good one is refused, never opened as a path.
        if (const PortTextCheck net = CheckPortText(given); !net.isDevicePath()) {
            if (net.isBad()) {
                if (error)
                    *error = "--com" + std::to_string(n) + ": " + ShownArgument(net.error);
                return std::nullopt;
            }
            slot = given;
            continue;
        }
        const std::string device = DevicePath(given);
        if (survivesAsText(device)) {
            slot = device;
            continue;
        }
        const std::unique_ptr<char, decltype(&std::free)> resolved(
            ::realpath(device.c_str(), nullptr), &std::free);
        const std::string why = resolved ? std::string() : std::strerror(errno);
        if (resolved && survivesAsText(resolved.get())) {
            slot = resolved.get();
            continue;
        }
        if (error)
            *error = "--com" + std::to_string(n) + ": the device path \"" + ShownArgument(given) +
                     "\" is not valid UTF-8 and " +
                     (resolved ? "the device it leads to, \"" + ShownArgument(resolved.get()) +
                                     "\", is not either"
                               : "cannot be followed to its device (" + why + ")") +
                     "; name the device through a path in UTF-8, a symbolic link for example";
        return std::nullopt;
    }
    PortNames names = SystemPortNames(devices);
    names.setAllowConsole(options.allowConsole);
    return names;
}

// Where a symbolic link (a /dev/serial/by-id name) leads, or empty.
static std::string linkTarget(const std::string &device)
{
    struct stat info
    {
    };
    if (::lstat(device.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return {};
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(device.c_str(), nullptr),
                                                               &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string PortListing(const PortNames &names)
{
    std::string listing;
    for (int n = 1; n <= 4; ++n) {
        const std::string device = names.deviceFor(n);
        std::string line = "COM " + std::to_string(n) + "  ";
        if (device.empty())
            line += "no device";
        else {
            line += ShownArgument(device);
            if (const std::string target = linkTarget(device); !target.empty())
                line += " -> " + ShownArgument(target);
            if (names.hasOverride(n))
                line += "  (--com" + std::to_string(n) + ")";
            else
                line += "  " + names.descriptionFor(n);
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        listing += line + "\n";
    }
    return listing;
}

std::string MissingDisplay(const std::vector<std::string> &args,
                           const std::function<std::string(const char *)> &environment)
{
    for (const std::string &arg : args) {
        // Qt takes its options with one dash or two.
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(1) : arg;
        if (name == "-platform" || name == "-display")
            return {};
    }
    if (!environment("QT_QPA_PLATFORM").empty() || !environment("DISPLAY").empty() ||
        !environment("WAYLAND_DISPLAY").empty())
        return {};
    return "no display found (DISPLAY and WAYLAND_DISPLAY are not set): the program shows a "
           "window and needs a graphical desktop session (--help and --version work without)";
}

} // namespace pellix
