// SPDX-License-Identifier: GPL-3.0-or-later
#include "fields.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

#include "core/codec/escapedbytes.h"
#include "core/codec/numbertext.h"
#include "core/panel/savecheck.h"

namespace pellix {

namespace {

// Turns settings known by name into acts on the panel model, and the panel's state back into
// values and text. A request goes through CheckRequest first, which rewrites a choice's text into
// the entry's own spelling. Difference then keeps what differs from the panel, and ApplyChanges
// carries that out through the panel's user acts. The later steps compare texts exactly, so they
// rely on that rewriting. Entries and ranges come from one shared reference panel, so a request
// can be checked before there is a panel read from a unit.
constexpr std::string_view kMute = kMuteAlarmField;
constexpr std::string_view kTurnOnControl = kTurnOnControlField;
constexpr std::string_view kTurnOnDelay = kTurnOnDelayField;

// The entries never change at run time: one panel holds them for all.
const PanelModel &referencePanel()
{
    // Built on the first call and kept until the program ends, so the entry lists handed out by
    // reference stay valid. It holds nothing read from a unit: take entries and ranges from it,
    // not values or enabled states.
    static const PanelModel panel;
    return panel;
}

// A plain decimal: an optional "-", then digits only.
bool isDecimal(std::string_view text)
{
    // "-5" passes; "-" and "" fail because no digit is left, and "+5" or " 5" fail on their first
    // character.
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A text the user gave, in quotes; its control characters as \xHH, so a
// line break in a value cannot start a message line of its own.
std::string quoted(std::string_view text)
{
    // The parameter must be unsigned: as a signed char, a byte from 0x80 up would be negative,
    // count as below 0x20 and be escaped, which would break up UTF-8 text.
    return "\"" + EscapedBytes(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; }) + "\"";
}

std::string entryList(const FieldSpec &field)
{
    std::string out;
    for (const auto &entry : FieldEntries(field))
        out += (out.empty() ? "" : ", ") + quoted(entry);
    return out;
}

// The value a choice of `name` will have once the request is made: the
// requested one, else the one shown.
FieldValue resulting(const PanelModel &panel, const std::vector<FieldChange> &changes,
                     std::string_view name)
{
    // The request is searched before the panel, which still shows the old choice until the acts
    // are made.
    for (const auto &change : changes)
        if (change.field->name == name)
            return change.after;
    // The result of FindField is used unchecked, so `name` has to be an existing field.
    return ShownValue(panel, *FindField(name));
}

bool holds(const FieldValue &value, std::string_view text)
{
    // False for a number or none as well as for another text. Case counts, so a request has to
    // carry the entry's own spelling by now.
    const auto *s = std::get_if<std::string>(&value);
    return s && *s == text;
}

} // namespace

std::span<const FieldSpec> Fields()
{
    return kFieldRows;
}

const FieldSpec *FindField(std::string_view name)
{
    return FieldRowNamed(name);
}

const std::vector<std::string> &FieldEntries(const FieldSpec &field)
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::vector<std::string> none;
    return field.kind == FieldKind::Number ? none
                                           : referencePanel().comboBox(field.control).entries;
}

std::optional<ValueRange> FieldRange(const FieldSpec &field, std::uint8_t nominalVoltage)
{
    if (field.kind == FieldKind::Choice)
        return std::nullopt;
    // The values are positions counted from 1, so ten entries give 1 to 10. The nominal voltage
    // plays no part.
    if (field.kind == FieldKind::NumberChoice)
        return ValueRange{1, static_cast<int>(FieldEntries(field).size())};
    return AllowedRange(referencePanel(), field.control, nominalVoltage);
}

const std::string &ShownText(const PanelModel &panel, const FieldSpec &field)
{
    return field.kind == FieldKind::Number ? panel.maskEdit(field.control).text
                                           : panel.comboBox(field.control).text;
}

bool FieldEnabled(const PanelModel &panel, const FieldSpec &field)
{
    return field.kind == FieldKind::Number ? panel.maskEdit(field.control).enabled
                                           : panel.comboBox(field.control).enabled;
}

// Yields a value of the field's own kind or none, so that Difference can compare it directly with
// a checked request.
FieldValue ShownValue(const PanelModel &panel, const FieldSpec &field)
{
    if (field.kind == FieldKind::Number) {
        const NumberText number = ReadNumberText(panel.maskEdit(field.control).text);
        if (!number.ok())
            return {};
        return std::int64_t{number.value};
    }
    const ChoiceBox &box = panel.comboBox(field.control);
    // A negative index means no entry is selected. This has to be tested before the index is used:
    // -1 would become the number 0 below, or a huge subscript after the cast.
    if (box.index < 0)
        return {};
    // Index 0 is told as 1; ApplyChanges takes the 1 off again when it picks the entry.
    if (field.kind == FieldKind::NumberChoice)
        return std::int64_t{box.index + 1};
    return box.entries[static_cast<std::size_t>(box.index)];
}

std::string RenderValue(const FieldValue &value)
{
    if (const auto *number = std::get_if<std::int64_t>(&value))
        return WriteNumberText(*number);
    if (const auto *text = std::get_if<std::string>(&value))
        return *text;
    return "null";
}

std::optional<FieldValue> ParseFieldText(const FieldSpec &field, std::string_view text,
                                         std::string *error)
{
    if (field.kind == FieldKind::Choice)
        return std::string(text); // the entry is matched by CheckRequest
    const NumberText number = ReadNumberText(text);
    // Both tests are needed: isDecimal holds the text to the plain form, number.ok() tells whether
    // it could be read into a value. No range is looked at, so "0" for a tolerance choice passes
    // here and is left to CheckRequest.
    if (isDecimal(text) && number.ok())
        return std::int64_t{number.value};
    // Digits alone that do not fit are a number all the same, too large for
    // any field (as a profile's number would be told).
    if (isDecimal(text)) {
        // A caller that does not want the reason may pass a null `error`.
        if (error)
            *error = std::string(field.name) + ": " + std::string(text) + " is too large";
        return std::nullopt;
    }
    if (error)
        *error = std::string(field.name) + ": " + quoted(text) + " is not a whole number";
    return std::nullopt;
}

std::string NamedVoltageRemedy(const NamedVoltage &named)
{
    const std::string volts = WriteNumberText(named.volts);
    // What to change depends on where the used voltage was given, who is quoted on where the named
    // one came from; the two are chosen independently.
    const std::string pick = named.given == NamedVoltage::Given::Option
                                 ? "--voltage " + volts
                                 : "\"voltage\": " + volts + " in the profile";
    const std::string who =
        named.source == NamedVoltage::Source::Unit ? "the unit" : "the profile's model";
    return "try " + pick + ", " + who + " names " + volts + " V";
}

std::vector<std::string> CheckRequest(std::vector<FieldRequest> &request,
                                      std::uint8_t nominalVoltage, bool allowOutOfRange,
                                      std::optional<NamedVoltage> named)
{
    // With the same voltage the ranges are the same too, so the hint could not help. `named` is a
    // copy, and the caller's stays as it was.
    if (named && named->volts == nominalVoltage)
        named.reset();
    std::vector<std::string> problems;
    const PanelModel &panel = referencePanel();
    // Bound by reference, because a choice's value is rewritten in the caller's request. Every
    // refusal ends the field's turn, so this loop reports at most one problem for each request.
    for (auto &[field, value] : request) {
        if (std::holds_alternative<std::monostate>(value))
            continue;
        const std::string name(field->name);
        if (field->kind == FieldKind::Choice) {
            const auto *text = std::get_if<std::string>(&value);
            if (!text) {
                problems.push_back(name + ": expected one of " + entryList(*field));
                continue;
            }
            const int entry = panel.comboBox(field->control).find(*text);
            if (entry < 0) {
                problems.push_back(name + ": " + quoted(*text) + " is not one of " +
                                   entryList(*field));
                continue;
            }
            // "enable" becomes "Enable" here. Without this, Difference would report a change where
            // the panel already shows "Enable", and the tests on "Yes", "No" and "Enable" would
            // miss it.
            value = FieldEntries(*field)[static_cast<std::size_t>(entry)];
            continue;
        }
        const auto *number = std::get_if<std::int64_t>(&value);
        if (!number) {
            problems.push_back(name + ": expected a whole number");
            continue;
        }
        if (field->kind == FieldKind::NumberChoice) {
            // FieldRange always has a value for this kind. `allowOutOfRange` is not asked, since a
            // number without an entry leaves nothing to pick.
            const ValueRange choices = *FieldRange(*field, nominalVoltage);
            if (*number < choices.low || *number > choices.high)
                problems.push_back(name + ": " + WriteNumberText(*number) +
                                   " is not one of the choices " + WriteNumberText(choices.low) +
                                   " to " + WriteNumberText(choices.high));
            continue;
        }
        // Edit boxes hold 32-bit numbers; nothing bigger reaches the panel.
        if (*number < std::numeric_limits<std::int32_t>::min() ||
            *number > std::numeric_limits<std::int32_t>::max()) {
            problems.push_back(name + ": " + WriteNumberText(*number) + " is too large");
            continue;
        }
        // What the register cannot hold is refused whatever the range
        // question would be answered: sent, it would be stored as another value.
        const int fitsUpTo = field->maxValue;
        // A `maxValue` of 0 means the field has no such bound and skips this test. With 6553, both
        // -1 and 6554 are refused.
        if (fitsUpTo > 0 && (*number < 0 || *number > fitsUpTo)) {
            problems.push_back(name + ": " + WriteNumberText(*number) +
                               " cannot be stored in the UPS (it holds 0 to " +
                               WriteNumberText(fitsUpTo) + " " + std::string(field->unit) + ")");
            continue;
        }
        // No range means no check, as for a limit when the voltage is not a nominal one.
        const auto range = FieldRange(*field, nominalVoltage);
        if (allowOutOfRange || !range)
            continue;
        if (*number < range->low || *number > range->high) {
            std::string forUnit = std::string(" ") + std::string(field->unit);
            if (field->unit == "V")
                forUnit += " for a " + WriteNumberText(nominalVoltage) + " V unit";
            // The named voltage first, where its tables hold the value.
            std::string remedy;
            // The hint appears only when the value fits the named voltage's range. A field whose
            // range does not depend on the voltage never gets it, having failed the same range
            // just above.
            if (named) {
                const auto fits = FieldRange(*field, named->volts);
                if (fits && *number >= fits->low && *number <= fits->high)
                    remedy = NamedVoltageRemedy(*named) + "; ";
            }
            problems.push_back(name + ": " + WriteNumberText(*number) + " is out of range (" +
                               WriteNumberText(range->low) + " to " + WriteNumberText(range->high) +
                               forUnit + "; " + remedy +
                               "--allow-out-of-range sends it all the same)");
        }
    }
    // A muted unit answers R28 with the mute word, which the window shows as
    // every alarm "No": asking for an alarm "Yes" beside it could never be met.
    const auto requested = [&](std::string_view name) -> const FieldValue * {
        for (const auto &r : request)
            if (r.field->name == name)
                return &r.value;
        return nullptr;
    };
    // Runs after the loop because it needs the rewritten texts: a requested "yes" is "Yes" by now.
    // Only the request counts; no panel of a unit is passed in, so a mute already in force is not
    // seen here.
    if (const FieldValue *mute = requested(kMute); mute && holds(*mute, "Yes")) {
        for (const auto &field : kFieldRows) {
            if (field.enabler != kMute)
                continue;
            const FieldValue *alarm = requested(field.name);
            if (alarm && holds(*alarm, "Yes"))
                problems.push_back(std::string(field.name) +
                                   ": must be \"No\" or null with mute_alarm \"Yes\" (a muted "
                                   "unit reports every alarm as \"No\")");
        }
    }
    return problems;
}

std::vector<FieldChange> Difference(const PanelModel &panel,
                                    const std::vector<FieldRequest> &request)
{
    std::vector<FieldChange> changes;
    // The outer loop gives the window's order whatever the order of the request. Fields are
    // matched by address, so a request must point at the table's own rows, as FindField returns
    // them, and not at a copy.
    for (const auto &field : kFieldRows) {
        for (const auto &r : request) {
            if (r.field != &field || std::holds_alternative<std::monostate>(r.value))
                continue;
            FieldValue before = ShownValue(panel, field);
            // The variants differ in kind as well as in value, so a box that shows no number
            // counts as changed by any requested number.
            if (before != r.value)
                changes.push_back({&field, std::move(before), r.value});
        }
    }
    return changes;
}

std::optional<std::string> ApplyChanges(PanelModel &panel, const std::vector<FieldChange> &changes)
{
    // The order a user of the window keeps: first a choice that enables
    // other controls, then the rest, last a choice that disables them.
    const auto rank = [](const FieldChange &change) {
        // With mute "No" and an alarm "Yes", mute goes first and opens the alarm boxes. With mute
        // "Yes" it goes last, so the alarm choices are made before the boxes close.
        if (change.field->name == kMute)
            return holds(change.after, "No") ? 0 : 2;
        if (change.field->name == kTurnOnControl)
            return holds(change.after, "Enable") ? 0 : 2;
        return 1;
    };
    std::vector<FieldChange> ordered = changes;
    // A stable sort keeps the window's order among changes of equal rank.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const auto &a, const auto &b) { return rank(a) < rank(b); });

    // The outlet section is enabled only by a read from a unit that reports
    // outlet management; on any other unit a save sends R34 as read and no
    // R42, so nothing asked of the section could reach the UPS.
    const FieldSpec &turnOnControl = *FindField(kTurnOnControl);
    // Tested before any act, so this refusal leaves the panel untouched, and it gives the real
    // reason where the general test below could only say that the control is disabled.
    if (!FieldEnabled(panel, turnOnControl)) {
        for (const auto &change : ordered)
            if (change.field == &turnOnControl || change.field->enabler == kTurnOnControl)
                return std::string(change.field->name) +
                       " cannot be changed: the window has it disabled: the unit does not "
                       "report outlet management";
    }

    // A save writes the turn-on delay (R42) only with turn-on control
    // "Enable"; a delay changed without it would be lost.
    for (const auto &change : ordered) {
        // The choice as it will be counts, not the one shown now: a delay requested together with
        // "Enable" passes while the panel still shows "Disable".
        if (change.field->name == kTurnOnDelay &&
            !holds(resulting(panel, changes, kTurnOnControl), "Enable"))
            return std::string(kTurnOnDelay) +
                   " cannot be changed: a save writes it only while intelligent_turn_on is "
                   "\"Enable\"";
    }

    for (const auto &change : ordered) {
        const FieldSpec &field = *change.field;
        // Asked at the field's own turn, since an earlier act in this loop may have enabled the
        // control. A refusal here returns with the earlier acts already made on the panel.
        if (!FieldEnabled(panel, field)) {
            std::string why;
            if (!field.enabler.empty())
                why = " while " + std::string(field.enabler) + " is " +
                      quoted(RenderValue(ShownValue(panel, *FindField(field.enabler))));
            return std::string(field.name) + " cannot be changed: the window has it disabled" + why;
        }
        // `after` must hold the field's own kind, as a checked request does: std::get throws on
        // any other. A tolerance value of 3 picks the entry at index 2.
        if (field.kind == FieldKind::Number)
            panel.userEditText(field.control, RenderValue(change.after));
        else if (field.kind == FieldKind::NumberChoice)
            panel.userPickEntry(field.control,
                                static_cast<int>(std::get<std::int64_t>(change.after)) - 1);
        else
            panel.userPickEntry(field.control,
                                panel.comboBox(field.control).find(RenderValue(change.after)));
    }
    return std::nullopt;
}

std::vector<std::string> SetCommandsFor(const RegisterState &registers, const PanelModel &panel)
{
    // The builders get a state they may write to. One copy passes through all steps, so a later
    // builder sees what an earlier one left, while the caller's registers stay as they were.
    RegisterState copy = registers;
    std::vector<std::string> commands;
    // Starts at step 0 and keeps the exchange's order. A builder that returns nothing has no
    // command to send at its step.
    for (int step = 0; step <= kLastExchangeStep; ++step)
        if (auto command = ExchangeRowFor(step)->build(copy, panel))
            commands.push_back(std::move(*command));
    return commands;
}

std::string RenderDifference(const std::vector<FieldChange> &changes)
{
    std::string out;
    for (const auto &change : changes)
        out += std::string(change.field->name) + ": " + RenderValue(change.before) + " -> " +
               RenderValue(change.after) + "\n";
    return out;
}

std::string RenderFields(const PanelModel &panel)
{
    std::string out;
    for (const auto &field : kFieldRows) {
        out += std::string(field.name) + ": " + ShownText(panel, field);
        if (!FieldEnabled(panel, field))
            out += " (disabled)";
        out += "\n";
    }
    return out;
}

std::vector<RegisterWord> RegisterWords(const RegisterState &registers, const PanelModel &panel)
{
    std::optional<std::string> turnOn;
    // An empty word means R42 was not taken, which is told as none and not as an empty text.
    if (!registers.TurnOn.word.empty())
        turnOn = registers.TurnOn.word;
    // By step, from R5 on: the identification is no register word.
    const std::optional<std::string> words[] = {
        registers.UpperLimitReply, registers.LowerLimitReply,
        panel.maskEdit(3).text,    registers.FrequencyToleranceText,
        registers.Option.word,     registers.Alarm.word,
        registers.Outlet.word,     turnOn,
    };
    // Stops the build when a step is added without its word. It compares the count alone; the
    // order of the list has to be kept by hand.
    static_assert(std::size(words) == kLastExchangeStep);
    std::vector<RegisterWord> out;
    // The names are indexed by step, the words by step less one: step 1 joins kRegisterRows[1]
    // with words[0].
    for (int step = 1; step <= kLastExchangeStep; ++step)
        out.push_back({kRegisterRows[static_cast<std::size_t>(step)].name,
                       words[static_cast<std::size_t>(step - 1)]});
    return out;
}

} // namespace pellix
