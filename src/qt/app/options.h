// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command line of pellix-config. It is read from the argument bytes as
// the system passed them, not from QCoreApplication::arguments(): a device
// path need not be valid UTF-8, and --help, --version and a mistyped option
// must be answered where no QApplication can be created (no display).

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/portnames.h"

namespace pellix {

struct ProgramOptions
{
    std::array<std::string, 4> devices; // --com1..--com4 as given; empty: not given
    std::string tlsCa;                  // --tls-ca FILE: the CAs TLS addresses are checked against
    bool demo = false;
    bool help = false;
    bool helpAll = false;   // --help-all: the help, every command's and Qt's options
    bool listPorts = false; // --list-ports: print what COM 1..4 stand for and end
    bool version = false;
    bool allowConsole = false; // --allow-console: the console's device may be named
};

// What an argument the program does not know means. Until QApplication has
// taken out Qt's own options (-platform NAME, -style NAME, -reverse ...), an
// unknown option may be one of those: it is let through, with the plain
// argument after it (its value, perhaps). What is left once QApplication has
// run is parsed again, refusing anything unknown.
enum class UnknownArguments
{
    LetThrough,
    Refuse
};

// Parses the arguments after the program name. On a mistake returns nullopt
// and says why in `error`, naming the option or the argument.
std::optional<ProgramOptions> ParseProgramOptions(const std::vector<std::string> &args,
                                                  UnknownArguments unknown, std::string *error);

// Whether the option `arg` ("--name" or "--name=value") is one of the
// window's, and whether it is one of Qt's (-platform, --style, ...).
bool IsProgramOption(std::string_view arg);
bool IsQtOption(std::string name);

// The --help text.
std::string ProgramUsage();

// The options Qt takes before the program sees its own, for --help-all.
std::string QtOptionsUsage();

// The devices "COM 1".."COM 4" open, as names the serial port takes: the
// devices given with --comN (by the rules of CheckedDevice), and for the
// other numbers those the system's port scan finds (SystemPortNames). When
// a device given cannot be opened as asked, returns nullopt and says why in
// `error`: never a default device instead of the one asked for.
std::optional<PortNames> PortNamesFor(const ProgramOptions &options, std::string *error);

// Why the window could not be shown, as one line, or empty when a display is
// there. Only the default choice of window system is judged: with no display
// named by DISPLAY, WAYLAND_DISPLAY or -display, QApplication would abort.
// An explicit -platform or QT_QPA_PLATFORM is left to Qt. `environment`
// gives a variable's value (empty when unset).
std::string MissingDisplay(const std::vector<std::string> &args,
                           const std::function<std::string(const char *)> &environment);

} // namespace pellix
