// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The settings of the main configuration window under stable names, for the
// command line and its profiles. Every field is one value control of the
// panel model: what a field holds is what that control shows, and a field
// is changed only through the panel's user acts, so the mute and outlet
// rules run and a disabled control stays unchanged, exactly as in the
// window. Nothing here builds a command: a save is the link's.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/link/exchange.h"
#include "core/panel/panelmodel.h"
#include "core/panel/savecheck.h"
#include "core/registers/registertable.h"

namespace pellix {

// Every field, in the window's order.
std::span<const FieldSpec> Fields();
// The field of that name, or nullptr.
const FieldSpec *FindField(std::string_view name);

// A field's value: a whole number, an entry's text, or none (the unit does
// not report it, or the control shows no value of its kind; in a request:
// leave it as it is).
using FieldValue = std::variant<std::monostate, std::int64_t, std::string>;

// The entries a choice field offers ("Enable", "Disable"); empty for numbers.
const std::vector<std::string> &FieldEntries(const FieldSpec &field);
// The whole numbers a number field may hold on a unit of that nominal
// voltage, as the window's save check allows them (for the tolerance box,
// its choices 1..10); nullopt for choices, and for the two limits when the
// voltage is not a nominal one.
std::optional<ValueRange> FieldRange(const FieldSpec &field, std::uint8_t nominalVoltage);
// The value the field's control shows: the edit box's text as a whole
// number, the selected entry; none when the control shows something else.
FieldValue ShownValue(const PanelModel &panel, const FieldSpec &field);
// The control's text, exactly as the window shows it ("060", "Not read").
const std::string &ShownText(const PanelModel &panel, const FieldSpec &field);
bool FieldEnabled(const PanelModel &panel, const FieldSpec &field);

// "288", "Enable", "null".
std::string RenderValue(const FieldValue &value);

// A value given as text (FIELD=VALUE on the command line): a decimal whole
// number for numbers, an entry's text (letters without case) for choices.
// Nullopt with the reason in `error`, which names the field.
std::optional<FieldValue> ParseFieldText(const FieldSpec &field, std::string_view text,
                                         std::string *error);

// One requested value.
struct FieldRequest
{
    const FieldSpec *field;
    FieldValue value; // none: leave as it is
};

// A nominal voltage named elsewhere than the one a check was made for: by
// the unit's identification, or by the model of a profile applied. A value
// outside the tables of the voltage used but inside those of the named one
// is told to pick the named one first, before --allow-out-of-range: a 230 V
// unit checked as a 110 V one is the likelier mistake.
struct NamedVoltage
{
    std::uint8_t volts = 0;
    enum class Source
    {
        Unit,         // the unit's reply to "V?"
        ProfileModel, // the "model" of the profile applied
    } source = Source::Unit;
    enum class Given
    {
        Option,     // --voltage on the command line
        ProfileKey, // the profile's "voltage"
    } given = Given::Option;
};

// "try --voltage 230, the unit names 230 V".
std::string NamedVoltageRemedy(const NamedVoltage &named);

// Checks requested values before anything is sent: the kind (a number for
// numbers, a string for choices), the entries of choice boxes (matched
// without case; the value becomes the entry's own text), the ranges the
// window's save check holds the edit boxes to (unless `allowOutOfRange`),
// what the registers can hold (limits 0 to 6553 V, turn-on delay 0 to
// 4095 s, whatever `allowOutOfRange` says), and the one combination a unit
// cannot hold: with "mute_alarm" "Yes" a unit reports every alarm as "No".
// A `named` voltage other than `nominalVoltage` is offered as the remedy of a
// value out of range that its tables hold. A `nominalVoltage` that is not a
// nominal one (0: not known yet) leaves the two limits' ranges unchecked.
// Each problem is one line naming the field; empty when all is well.
std::vector<std::string> CheckRequest(std::vector<FieldRequest> &request,
                                      std::uint8_t nominalVoltage, bool allowOutOfRange,
                                      std::optional<NamedVoltage> named = std::nullopt);

struct FieldChange
{
    const FieldSpec *field;
    FieldValue before;
    FieldValue after;
};

// The requested values that differ from what the panel shows, in the
// window's order. Fields requested as none are left out.
std::vector<FieldChange> Difference(const PanelModel &panel,
                                    const std::vector<FieldRequest> &request);

// Makes the changes through the panel's user acts, as a user of the window
// would: a choice that enables others first ("mute_alarm" "No",
// "intelligent_turn_on" "Enable"), one that disables them last. A field
// whose control is disabled at its turn is refused, and so is a turn-on
// delay that a save would not write ("intelligent_turn_on" not "Enable").
// Returns the refusal, naming the field, or nullopt when all were made.
std::optional<std::string> ApplyChanges(PanelModel &panel, const std::vector<FieldChange> &changes);

// The commands a save of this panel would send now, built by the exchange
// table's own builders on a copy of the register state.
std::vector<std::string> SetCommandsFor(const RegisterState &registers, const PanelModel &panel);

// "field: before -> after" lines.
std::string RenderDifference(const std::vector<FieldChange> &changes);
// "field: text" lines as the window shows the controls, a disabled one
// marked " (disabled)".
std::string RenderFields(const PanelModel &panel);

// The register words as the last read left them, by register name, in the
// order of the read. None for R42 when it was not taken (a unit without
// outlet management). TD is the shutdown-delay box's text, which a read
// sets to the reply as received.
struct RegisterWord
{
    std::string_view name;
    std::optional<std::string> word;
};
std::vector<RegisterWord> RegisterWords(const RegisterState &registers, const PanelModel &panel);

} // namespace pellix
