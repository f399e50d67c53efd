// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What both front ends print: bytes from outside (an argument, a profile,
// the UPS) made safe for a terminal, and standard output and standard error
// written with every failure remembered.

#include <cstdio>
#include <string>
#include <string_view>

namespace pellix {

// Whether `bytes` come back unchanged from Qt's text (a QString made from
// them and turned back into bytes): the conversion a device name goes
// through on its way to the serial port.
bool SurvivesAsText(const std::string &bytes);

// An argument as it goes into a message: control characters and bytes that
// are not UTF-8 as \xHH, so a message stays one readable line.
std::string ShownArgument(const std::string &arg);

// ShownArgument in double quotes, as messages name what was given.
std::string Quoted(const std::string &arg);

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
