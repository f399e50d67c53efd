// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command line of pellix-config. It is read from the argument bytes as
// the system passed them, not from QCoreApplication::arguments(): a device
// path need not be valid UTF-8, and --help, --version and a mistyped option
// must be answered where no QApplication can be created (no display).

#include <array>
#include <cstdio>
#include <string_view>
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
    std::string tlsCa; // --tls-ca FILE: the CAs TLS addresses are checked against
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
// devices given with --comN, and for the other numbers those the system's
// port scan finds (SystemPortNames). Qt holds
// a device name as text, and a path that is not valid UTF-8 would lose its
// odd bytes on the way in and name another file; such a path is replaced by
// the path of the device it leads to (symbolic links followed). When that is
// not possible either, returns nullopt and says why in `error`: never a
// default device instead of the one asked for.
std::optional<PortNames> PortNamesFor(const ProgramOptions &options, std::string *error);

// The device a port option names, as the shell would mean it: a name with
// a '/' is a path, relative to the working folder; a bare name is looked for
// in the working folder and then in /dev. Returns an absolute path (symbolic
// links are followed only when the port opens, so an adapter plugged in
// later still counts). Every device name the user gives goes through here.
std::string DevicePath(const std::string &name);

// The --list-ports text: one line per "COM n", its device and what it is,
// or "no device".
std::string PortListing(const PortNames &names);

// Why the window could not be shown, as one line, or empty when a display is
// there. Only the default choice of window system is judged: with no display
// named by DISPLAY, WAYLAND_DISPLAY or -display, QApplication would abort.
// An explicit -platform or QT_QPA_PLATFORM is left to Qt. `environment`
// gives a variable's value (empty when unset).
std::string MissingDisplay(const std::vector<std::string> &args,
                           const std::function<std::string(const char *)> &environment);

// An argument as it goes into a message: control characters and bytes that
// are not UTF-8 as \xHH, so a message stays one readable line.
std::string ShownArgument(const std::string &arg);

// Bytes from the UPS as they go into a text: the wire is 8-bit and its
// bytes are Latin-1, not UTF-8, so every byte above 0x7F is shown as \xHH
// along with the control characters.
std::string ShownBytes(const std::string &bytes);

// A text of several lines with each line shown as ShownArgument does.
std::string ShownLines(const std::string &text);
// The same for a text that holds what the UPS said: each line as ShownBytes
// shows it.
std::string ShownByteLines(const std::string &text);

// Standard output and standard error, checked. Every write the program makes
// goes through WriteOut; a write that fails (a full disk, a closed pipe:
// SIGPIPE is ignored, so that is an error too) is remembered, and
// FinishOutput turns it into the exit status 1 with a message on standard
// error, when that is still writable. `note` says what was done all the
// same ("the UPS was changed and verified"), or is empty.
bool WriteOut(std::FILE *stream, std::string_view text);
int FinishOutput(int status, const std::string &note = {});

} // namespace pellix
