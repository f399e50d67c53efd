// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The facts of the window's value fields and of the UPS's registers, one row
// each: what a field or register is called, what the user knows it as, what
// its register can hold, how it travels, and which controls show it. The
// register exchange, the save checks and the named fields all read these
// rows, so none of them states a bound, a label or a number format of its
// own. Plain data: nothing here knows the panel or the link.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/codec/bitword.h"

namespace pellix {

// What the registers can hold: the limits are tenths of a volt in a 16-bit
// word, the turn-on delay is the low 12 bits of R42.
inline constexpr int kLimitMaxVolts = 6553;
inline constexpr int kTurnOnMaxSeconds = 4095;

enum class FieldKind
{
    Number,       // an edit box holding a whole number (volts, seconds)
    Choice,       // a choice box; the value is the text of one of its entries
    NumberChoice, // the tolerance box: entries "1".."10", the value is the number
};

struct FieldSpec
{
    std::string_view name;    // "upper_limit"
    FieldKind kind;           //
    int control;              // MaskEdit n for Number, ComboBox n otherwise
    std::string_view unit;    // "V", "s", or empty
    std::string_view label;   // the window's label
    std::string_view enabler; // the field whose choice enables this one, or empty
    // The largest number its register can hold (the smallest is 0); 0 when
    // the register sets no bound of its own.
    int maxValue = 0;
    // What a message calls the field where the window's label says more
    // than its name ("turn on delay time (0-4000 sec)"); empty: the label.
    std::string_view messageName = {};
};

// The fields whose choices enable others, and the delay a save writes only
// with turn-on control on.
inline constexpr std::string_view kMuteAlarmField = "mute_alarm";
inline constexpr std::string_view kTurnOnControlField = "intelligent_turn_on";
inline constexpr std::string_view kTurnOnDelayField = "turn_on_delay";

// Every field, in the window's order.
inline constexpr std::array<FieldSpec, 18> kFieldRows{{
    {"upper_limit", FieldKind::Number, 1, "V", "Upper limit of input voltage", {}, kLimitMaxVolts},
    {"lower_limit", FieldKind::Number, 2, "V", "Lower limit of input voltage", {}, kLimitMaxVolts},
    {"shutdown_delay", FieldKind::Number, 3, "s", "Time delay to shutdown UPS", {}},
    {"frequency_tolerance", FieldKind::NumberChoice, 1, {}, "Frequency Tolaerance setting", {}},
    {"auto_test", FieldKind::Choice, 2, {}, "2 weeks auto test", {}},
    {"main_fail_alarm_delay", FieldKind::Choice, 3, {}, "Main fail alarm delay", {}},
    {"backup_sound_auto_silence", FieldKind::Choice, 4, {}, "Backup sound auto silence", {}},
    {kMuteAlarmField, FieldKind::Choice, 5, {}, "Mute alarm", {}},
    {"backup_alarm", FieldKind::Choice, 6, {}, "UPS Backup alarm", kMuteAlarmField},
    {"overload_alarm", FieldKind::Choice, 7, {}, "Overload alarm", kMuteAlarmField},
    {"low_battery_alarm", FieldKind::Choice, 8, {}, "Low battery alarm", kMuteAlarmField},
    {kTurnOnControlField, FieldKind::Choice, 9, {}, "Intelligent turn on control", {}},
    {"commercial_shutdown_on_overload",
     FieldKind::Choice,
     10,
     {},
     "Shutdown when overload (on commercial power)",
     kTurnOnControlField},
    {"commercial_auto_resupply_after_overload",
     FieldKind::Choice,
     14,
     {},
     "Auto re-supply after overload (on commercial power)",
     kTurnOnControlField},
    {"battery_shutdown_on_overload",
     FieldKind::Choice,
     13,
     {},
     "Shutdown when overload (on battery)",
     kTurnOnControlField},
    {"battery_shutdown_on_high_temperature",
     FieldKind::Choice,
     11,
     {},
     "Shutdown when hi-temperature (on battery)",
     kTurnOnControlField},
    {"battery_shutdown_on_low_battery",
     FieldKind::Choice,
     12,
     {},
     "Shutdown when low-battery (on battery)",
     kTurnOnControlField},
    {kTurnOnDelayField, FieldKind::Number, 4, "s", "turn on delay time (0-4000 sec)",
     kTurnOnControlField, kTurnOnMaxSeconds, "turn on delay time"},
}};

// The field of that name, or nullptr.
constexpr const FieldSpec *FieldRowNamed(std::string_view name)
{
    for (const FieldSpec &field : kFieldRows)
        if (field.name == name)
            return &field;
    return nullptr;
}

// The field edit box `n` (MaskEdit n) or choice box `n` (ComboBox n) holds,
// or nullptr for a number no field has.
constexpr const FieldSpec *EditBoxField(int n)
{
    for (const FieldSpec &field : kFieldRows)
        if (field.kind == FieldKind::Number && field.control == n)
            return &field;
    return nullptr;
}
constexpr const FieldSpec *ChoiceBoxField(int n)
{
    for (const FieldSpec &field : kFieldRows)
        if (field.kind != FieldKind::Number && field.control == n)
            return &field;
    return nullptr;
}

// What a message calls the field: "turn on delay time".
constexpr std::string_view MessageName(const FieldSpec &field)
{
    return field.messageName.empty() ? field.label : field.messageName;
}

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

// A two-entry choice box that shows one bit of a register word.
struct BitChoice
{
    int box; // ComboBox n
    int bit;
};

// R34's bit 15: the unit has outlet management.
inline constexpr int kOutletPresentBit = 15;

// One register of the exchange, in the order a read and a save take them.
struct RegisterRow
{
    // What its query sends and its set command begins with: "R5".
    std::string_view name;
    // The one field that shows the register whole, or nullptr.
    const FieldSpec *field;
    // What the user knows it as when no single field shows it: the window's
    // label of its section, or what the step does.
    std::string_view label;
    // Travels as decimal digits ("TD=120"), not as a hex word.
    bool decimal;
    // The choice boxes that show one bit each.
    std::span<const BitChoice> bitChoices;
    // The choice box whose first entry sends `muteWord` in place of the
    // bits, and that word; 0 and empty for a register without one.
    int muteBox = 0;
    std::string_view muteWord = {};
};

inline constexpr BitChoice kOptionBits[] = {{2, 13}, {3, 3}, {4, 0}};
inline constexpr BitChoice kAlarmBits[] = {{6, 9}, {7, 12}, {8, 11}};
inline constexpr BitChoice kOutletBits[] = {{9, 8},   {10, 9},  {11, 10},
                                            {12, 11}, {13, 12}, {14, 13}};

// Steps run 0..kLastExchangeStep.
inline constexpr int kLastExchangeStep = 8;

inline constexpr std::array<RegisterRow, kLastExchangeStep + 1> kRegisterRows{{
    {"V?", nullptr, "Identification and start of a save", false, {}},
    {"R5", FieldRowNamed("upper_limit"), {}, false, {}},
    {"R4", FieldRowNamed("lower_limit"), {}, false, {}},
    {"TD", FieldRowNamed("shutdown_delay"), {}, true, {}},
    // Twice the tolerance choice.
    {"F%", FieldRowNamed("frequency_tolerance"), {}, true, {}},
    {"R31", nullptr, "Test and alarm options", false, kOptionBits},
    {"R28", nullptr, "Alarm enables", false, kAlarmBits, 5, "00FF"},
    {"R34", nullptr, "Advanced Load Outlet Management", false, kOutletBits},
    {"R42", FieldRowNamed(kTurnOnDelayField), {}, false, {}},
}};

// The register of that name ("R28"), or nullptr.
constexpr const RegisterRow *RegisterRowNamed(std::string_view name)
{
    for (const RegisterRow &row : kRegisterRows)
        if (row.name == name)
            return &row;
    return nullptr;
}

// What the user knows the register as: "Upper limit of input voltage".
constexpr std::string_view RegisterLabel(const RegisterRow &row)
{
    return row.field ? MessageName(*row.field) : row.label;
}

// Whether a save builds R34's bits 8..13 from the outlet choice boxes:
// before R34 was first read, and on a unit whose last read reported outlet
// management (bit 15). On any other unit the boxes were never filled from
// it, and R34 goes back as read.
inline bool SaveWritesOutletChoices(const RegisterState &registers)
{
    return !registers.OutletRead || registers.Outlet.bit(kOutletPresentBit);
}

} // namespace pellix
