#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellix {

class PanelModel;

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

// The values a save would write that lie outside what suits the unit: the two
// input-voltage limits outside the range the limit dialogs offer for the
// nominal voltage chosen at start-up (no limit check when none was chosen),
// the shutdown delay outside its spinner's range, and the turn-on delay
// outside its spinner's range when it would be sent (intelligent turn-on
// control "Enable"). One line per value: its label, the value as shown, and
// the range. Empty when everything is within range. Assumes the three boxes
// a save checks for whole numbers hold whole numbers.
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
