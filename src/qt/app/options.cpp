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

#include "core/netserial/netaddress.h"
#include "qt/serial/portscan.h"

namespace pellix {

namespace {

// The conversion QSerialPortAdapter applies to a device name.
bool survivesAsText(const std::string &bytes)
{
    return QString::fromStdString(bytes).toStdString() == bytes;
}

bool isOption(const std::string &arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

// "--com1" .. "--com4" (with or without "=VALUE"): the port number, else 0.
int portOption(const std::string &name)
{
    if (name.size() == 6 && name.compare(0, 5, "--com") == 0 && name[5] >= '1' && name[5] <= '4')
        return name[5] - '0';
    return 0;
}

} // namespace

std::string ShownArgument(const std::string &arg)
{
    const bool utf8 = survivesAsText(arg);
    std::string shown;
    for (const char ch : arg) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += ch;
        }
    }
    return shown;
}

std::string ShownBytes(const std::string &bytes)
{
    std::string shown;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += ch;
        }
    }
    return shown;
}

std::string ShownLines(const std::string &text)
{
    std::string shown;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        shown += ShownArgument(text.substr(begin, end - begin));
        if (end < text.size())
            shown += '\n';
        begin = end + 1;
    }
    return shown;
}

namespace {
std::string g_outputError; // the first failed write to standard output or error
}

bool WriteOut(std::FILE *stream, std::string_view text)
{
    const bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
                    std::fflush(stream) == 0;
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
    ProgramOptions options;
    auto fail = [error](std::string why) -> std::optional<ProgramOptions> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    auto quoted = [](const std::string &arg) { return "\"" + ShownArgument(arg) + "\""; };

    bool onlyPlainArguments = false; // after "--"
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (onlyPlainArguments || !isOption(arg)) {
            // A device given without its option would otherwise be ignored
            // and "COM n" would open its default device instead.
            return fail("unexpected argument " + quoted(arg) +
                        "; a device is given with the port's option, e.g. --com1 " +
                        ShownArgument(arg));
        }
        if (arg == "--") {
            onlyPlainArguments = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const bool hasValue = equals != std::string::npos;

        if (const int n = portOption(name)) {
            std::string device;
            if (hasValue) {
                device = arg.substr(equals + 1);
            } else if (i + 1 >= args.size()) {
                return fail(name + " needs a device path, e.g. " + name + " /dev/ttyUSB0");
            } else if (isOption(args[i + 1])) {
                return fail(name + " needs a device path, but the option " + quoted(args[i + 1]) +
                            " follows it");
            } else {
                device = args[++i];
            }
            // An empty device must not mean "the default": the default of
            // COM 1 is often the system console.
            if (device.empty())
                return fail(name + " is given an empty device path; give a device or leave " +
                            name + " out (\"COM " + std::to_string(n) +
                            "\" then opens a serial device found on this machine, if any; see "
                            "--list-ports)");
            std::string &slot = options.devices[static_cast<std::size_t>(n - 1)];
            if (!slot.empty())
                return fail(name + " is given twice (" + quoted(slot) + " and " + quoted(device) +
                            "); give each port once");
            slot = std::move(device);
            continue;
        }

        if (name == "--tls-ca") {
            std::string file = hasValue ? arg.substr(equals + 1) : std::string();
            if (!hasValue && i + 1 < args.size() && !isOption(args[i + 1]))
                file = args[++i];
            if (file.empty() || !options.tlsCa.empty())
                return fail("--tls-ca needs one file of CA certificates (PEM)");
            options.tlsCa = std::move(file);
            continue;
        }

        bool *flag = nullptr;
        if (name == "-h" || name == "-?" || name == "--help")
            flag = &options.help;
        else if (name == "-v" || name == "--version")
            flag = &options.version;
        else if (name == "--demo")
            flag = &options.demo;
        else if (name == "--list-ports")
            flag = &options.listPorts;
        else if (name == "--allow-console")
            flag = &options.allowConsole;
        if (flag) {
            if (hasValue)
                return fail(name + " takes no value");
            *flag = true;
            continue;
        }

        if (unknown == UnknownArguments::Refuse)
            return fail("unknown option " + quoted(arg));
        // Perhaps one of Qt's options, perhaps with its value.
        if (i + 1 < args.size() && !isOption(args[i + 1]) && args[i + 1] != "--")
            ++i;
    }
    return options;
}

std::string ProgramUsage()
{
    std::string usage =
        "Usage: pellix-config [options]\n"
        "Reads, edits and writes the configuration of Pellix Sine / Corvane / Tessor UPS\n"
        "units over a serial line.\n"
        "\n"
        "Options:\n"
        "  -h, --help           Displays this help.\n"
        "  -v, --version        Displays version information.\n";
    for (int n = 1; n <= 4; ++n) {
        char line[160];
        std::snprintf(line, sizeof line, "  --com%d DEVICE        The device \"COM %d\" opens.\n",
                      n, n);
        usage += line;
    }
    usage += "  --demo               Start a simulated UPS on a pseudo-terminal and put it on\n"
             "                       \"COM 1\" (unless --com1 is given), to try the program\n"
             "                       without a UPS.\n"
             "  --list-ports         Lists the device behind each \"COM n\" and ends.\n"
             "  --allow-console      Lets a port name the system console's device. Without it\n"
             "                       the console is refused: UPS commands sent there reach\n"
             "                       the console line (its logins, the kernel's messages) and\n"
             "                       a mistyped port would reconfigure it. Only for a UPS\n"
             "                       that really hangs on the console port.\n"
             "  --tls-ca FILE        Check the certificates of TLS network ports against the\n"
             "                       CAs in FILE (PEM) instead of the system's.\n"
             "\n"
             "A DEVICE with a '/' is a path, relative to the working folder; a bare name\n"
             "(ttyUSB0) is looked for in the working folder, then in /dev.\n"
             "\n"
             "Where no option names its device, \"COM n\" is a serial device found on this\n"
             "machine: USB adapters first (in the order of their /dev/serial/by-id names),\n"
             "then on-board ports. The system console's port is never offered.\n"
             "A DEVICE may be a serial port on the network: rfc2217://HOST:PORT (the program\n"
             "sets 4800 8N1 through RFC 2217), tcp://HOST:PORT (raw; the server sets the\n"
             "line), or either over TLS: rfc2217+tls://, tcp+tls://. HOST is a name, an IPv4\n"
             "address or an IPv6 address in brackets.\n"
             "\n"
             "A device may also be given as --com1=DEVICE. Qt's own options (-platform NAME,\n"
             "-style NAME and the like) are passed on to Qt.\n";
    return usage;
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
