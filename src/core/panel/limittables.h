// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellix {

// The nominal voltages a unit is built for, in the order the "INPUT VOLTAGE"
// dialog offers them.
inline constexpr std::array<std::uint8_t, 5> kNominalVoltages = {100, 110, 220, 230, 240};

// Whether `volts` is one of kNominalVoltages.
bool IsNominalVoltage(std::int64_t volts);

// kNominalVoltages as a message names them: "100, 110, 220, 230, 240", or
// with `last` before the last one: "100, 110, 220, 230 or 240".
std::string NominalVoltagesText(std::string_view last = ", ");

// One choice of a limit dialog: the limit as a percentage of the nominal
// voltage and in volts.
struct LimitChoice
{
    int percent = 0;
    int volts = 0;
};

// The four choices of one limit dialog for one nominal voltage.
struct LimitChoices
{
    std::array<LimitChoice, 4> choices;
    bool lastEnabled = true; // the upper 30 % choice of a 240 V unit is offered disabled
};

enum class LimitKind
{
    Upper,
    Lower
};

// Nullopt for a nominal voltage that is not one of kNominalVoltages.
std::optional<LimitChoices> LimitChoicesFor(LimitKind kind, std::uint8_t nominalVoltage);

// A choice's caption, 34 characters: the percentage right-aligned in columns
// 1-4, blanks, the volts right-aligned in columns 32-34 ("  15 ...  265").
std::string LimitCaption(const LimitChoice &choice);

// What OK writes into the limit box for a choice: the volts as the caption
// ends with them, in three columns, so two-digit volts keep a blank in front.
std::string LimitBoxText(int volts);

// What OK writes for a caption that was never filled (no nominal voltage was
// chosen): the caption's last three characters, as the user sees them.
std::string LimitValueOf(const std::string &caption);

} // namespace pellix
