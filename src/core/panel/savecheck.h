// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellix {

class PanelModel;
struct RegisterState;

// The whole numbers an edit box may hold, both bounds included.
struct ValueRange
{
    int low;
    int high;
};

// The range the save check holds edit box `maskEdit` (1..4) to: the two
// limits to the volts the limit dialogs offer for `nominalVoltage`, the two
// delays to their spinners' ranges. Nullopt when that box is not checked
// (a limit while no nominal voltage was chosen, or a box outside 1..4).
std::optional<ValueRange> AllowedRange(const PanelModel &panel, int maskEdit,
                                       std::uint8_t nominalVoltage);

// Why Save Config must not send what the panel holds: the one error box it
// shows instead, naming the field and ending "Nothing was saved."; nullopt
// when the values can go out. First every choice box whose text names one of
// its entries (letters without case) has that entry chosen (see
// PanelModel::chooseTypedEntry), so the window shows what goes out. Refused,
// whatever the range question would be answered:
// - a limit, the shutdown delay, or the turn-on delay when a save writes it
//   (intelligent turn-on control "Enable"), that is not a whole number;
// - a limit or that turn-on delay that its register cannot hold (0 to 6553 V,
//   0 to 4095 s): sent, it would be wrapped into another value;
// - a choice box a save writes whose text is not its selected entry's (the
//   alarms only when not muted, the outlet choices only on a unit that
//   reports outlet management);
// - "Mute alarm" "No" with alarm choices that, joined with the bits of the
//   last read, make the mute word 00FF: the unit would stay muted.
std::optional<std::string> SaveRefusal(PanelModel &panel, const RegisterState &registers);

// The values a save would write that lie outside what suits the unit: the two
// input-voltage limits outside the range the limit dialogs offer for the
// nominal voltage chosen at start-up (no limit check when none was chosen),
// the shutdown delay outside its spinner's range, and the turn-on delay
// outside its spinner's range when it would be sent (intelligent turn-on
// control "Enable"). One line per value: its label, the value as shown, and
// the range. Empty when everything is within range. A text that is not a
// whole number is left out: SaveRefusal refuses it before any question.
std::vector<std::string> OutOfRangeValues(const PanelModel &panel, std::uint8_t nominalVoltage);

// The question Save Config asks before it sends such values.
std::string OutOfRangeQuestion(const std::vector<std::string> &values);

// The questions asked before edits that were neither read from nor saved to
// the UPS would be replaced or thrown away.
inline constexpr const char *kDiscardOnReadQuestion =
    "The settings were changed after they were last read from or saved to the UPS.\n\n"
    "Read the settings from the UPS and lose these changes?";
inline constexpr const char *kDiscardOnCloseQuestion =
    "The settings were changed after they were last read from or saved to the UPS.\n\n"
    "Close the program and lose these changes?";

} // namespace pellix
