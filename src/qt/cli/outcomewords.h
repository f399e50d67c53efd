// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command line's words for how a press of the link ended, and what that
// means for the run. The decision is taken from the outcome alone; the words
// are made here, once, from it.

#include <optional>
#include <string>
#include <vector>

#include "core/link/ending.h"

namespace pellix::cli {

// The window's words where they speak of its buttons ("Read Config shows
// what the UPS holds."), in the words of the commands; every other text as
// the window has it.
constexpr WindowWords CommandWords()
{
    WindowWords words;
    words.readOutOfStepAdvice = " Nothing is saved from this read; run the command again.";
    words.nothingSaved = "Nothing was saved; run the command again for a clean read.";
    words.saveRefusedTail =
        "The UPS may now hold some new and some old values; pellix-config read shows what it "
        "holds.";
    words.readConfigShows = "pellix-config read shows what the UPS holds.";
    return words;
}

inline constexpr WindowWords kCommandWords = CommandWords();

// "Cannot reach rfc2217://ups.example:4001: connection refused": a network
// port's failed open, the address as given and the reason in a few words.
std::string NetworkFailureText(const NetworkOpenFailure &failure);

// Whether the press that ended with `outcome` did what a command asks of
// it: a read that got every answer, a save the UPS holds.
bool Succeeded(const Outcome &outcome);

// The exit status of a run whose last press ended with `outcome` (in time,
// with no signal): 0 when it succeeded, 1 otherwise, also when it ended with
// no outcome at all.
int ExitStatusFor(const std::optional<Outcome> &outcome);

// What the command line says about `outcome`: the text of the box the
// window would show, else its status line (without its leading blanks), in
// `words`. `lateNote`, when not empty, is the note on a network port's late
// answers, which follows where the window's box would carry it.
std::string OutcomeText(const Outcome &outcome, const std::string &lateNote = {},
                        const WindowWords &words = kCommandWords);

// The set commands of a save that did not go out: those of `planned` (what
// the save was to send, in order) behind the last one found, in order, among
// `sent` (the lines the port wrote; a line sent again is passed over).
std::vector<std::string> UnsentCommands(const std::vector<std::string> &planned,
                                        const std::vector<std::string> &sent);

// "Sent: Xw, R5=0A8C.", with "Not sent: ..." on a line of its own when some
// did not go out: what a save that began left the UPS with, however it ended.
std::string SentCommandsText(const std::vector<std::string> &sent,
                             const std::vector<std::string> &unsent);

} // namespace pellix::cli
