// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codec/bitword.h"
#include "core/panel/panelmodel.h"

namespace pellix {

// What the UPS last said (or was last sent) for each register, kept between
// a read and the next save.
struct RegisterState
{
    std::string ModelReply;
    std::string UpperLimitReply;
    std::string LowerLimitReply;
    std::string FrequencyToleranceText;
    std::int32_t FrequencyTolerance = 0;
    BitWord Alarm;  // R28: AlarmWord, AlarmBits
    BitWord Option; // R31: OptionWord, OptionBits
    std::int32_t ShutdownDelay = 0;
    BitWord Outlet;          // R34: OutletWord, OutletBits
    bool OutletRead = false; // a read has decoded R34 (its bit 15 then tells)
    BitWord TurnOn;          // R42: TurnOnWord, TurnOnBits
    std::int32_t TurnOnDelay = 0;
};

// What the link has to do after a reply was decoded.
enum class ReplyVerdict
{
    Accepted,
    // The identification reply is not one of ours: the link halts the read
    // and tells the user.
    WrongModel,
};

// One step of the register exchange: the query sent when reading, how its
// reply is decoded, and how the set command is built when saving.
struct ExchangeRow
{
    using Decode = ReplyVerdict (*)(RegisterState &, PanelModel &, std::string_view line);
    // nullopt: nothing is sent at this step.
    using Build = std::optional<std::string> (*)(RegisterState &, const PanelModel &);

    std::string_view query;
    Decode decode;
    Build build;
    // What the user knows the register as: the window's label, or what the
    // step does when it has none.
    std::string_view label;
};

// What the registers can hold: the limits are tenths of a volt in a 16-bit
// word, the turn-on delay is the low 12 bits of R42.
inline constexpr int kLimitMaxVolts = 6553;
inline constexpr int kTurnOnMaxSeconds = 4095;

// What a limit box shows for the word of R5 or R4: whole volts, the tenths
// dropped ("0B45", 288.5 V, shows "288").
std::string LimitTextOf(std::string_view word);

// The model test of the identification reply: its 10th character is "l".
bool PassesModelTest(std::string_view identification);

// Steps run 0..kLastExchangeStep.
inline constexpr int kLastExchangeStep = 8;

// The row of `step`, or nullptr for a step outside the table.
const ExchangeRow *ExchangeRowFor(int step);

// The register as a message names it: "Upper limit of input voltage (R5)".
std::string ExchangeFieldName(int step);

// Whether a save builds R34's bits 8..13 from the outlet choice boxes:
// before R34 was first read, and on a unit whose last read reported outlet
// management (bit 15). On any other unit the boxes were never filled from
// it, and R34 goes back as read.
bool SaveWritesOutletChoices(const RegisterState &registers);

// Whether the read uses the reply of `step` at all. The turn-on delay is
// read only from a UPS that reports outlet management (R34 bit 15); any
// other UPS may refuse R42 without losing anything.
bool ExchangeReplyUsed(int step, const RegisterState &registers);

// Whether `readBack`, the reply to the query of `step`, holds the value
// that the set command `sent` ("R5=0B40") wrote, read as a read reads it:
// hex words by the value of their first four characters ("00ff" and "00FF "
// are "00FF"), decimal registers by the number their digits make ("060" and
// "6 " are 60 and 6). A reply that a read could only take for 0 because it
// is no number of its kind ("NK", "OK") never matches.
bool SavedValueMatches(int step, std::string_view sent, std::string_view readBack);

// Whether `readBack`, read as a read would read it, shows in the window what
// the window shows now for the register of `step`: the same number in an
// edit box, the same entry in a choice box. The alarm choices count only
// when the alarms are not muted, as only then does a save write them. A
// refused register ("NK") never shows it.
bool ReadBackShowsPanel(int step, const RegisterState &registers, const PanelModel &panel,
                        std::string_view readBack);

} // namespace pellix
