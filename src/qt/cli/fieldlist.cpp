// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/fieldlist.h"

#include <QJsonArray>
#include <QString>
#include <algorithm>
#include <vector>

#include "core/codec/numbertext.h"
#include "core/panel/limittables.h"
#include "core/panel/panelmodel.h"
#include "core/profile/fields.h"
#include "qt/cli/profilejson.h"

namespace pellix {

namespace {

// Renders the core's field table as an aligned text table or as JSON, for one nominal voltage or
// for all of them. FieldsText and FieldsJson both walk Fields() in order and take ranges, choices
// and shown values from the core's functions, so they differ in form and not in source. The
// voltage and the unit are independent and both optional: no voltage means ranges are given per
// voltage where they differ, and a null unit leaves the values out. Nothing is kept between calls.
QString qstring(std::string_view text)
{
    // The length is passed along because a string_view need not end in a null byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Whether the field's range is not the same for every nominal voltage
// (the two input-voltage limits).
bool dependsOnVoltage(const FieldSpec &field)
{
    // Every voltage is compared with the first. Having no range counts as a difference when the
    // first has one, and the other way round; two missing ranges are equal. The has_value test
    // must come first, since it makes reading through `first` valid once `range` is known to be
    // set.
    const auto first = FieldRange(field, kNominalVoltages.front());
    return std::any_of(kNominalVoltages.begin(), kNominalVoltages.end(), [&](std::uint8_t volts) {
        const auto range = FieldRange(field, volts);
        return range.has_value() != first.has_value() ||
               (range && (range->low != first->low || range->high != first->high));
    });
}

std::string rangeText(const ValueRange &range)
{
    return WriteNumberText(range.low) + " to " + WriteNumberText(range.high);
}

std::string allowedText(const FieldSpec &field, std::optional<std::uint8_t> voltage)
{
    // A choice field lists its entries whatever the voltage is.
    if (field.kind == FieldKind::Choice) {
        std::string out;
        for (const auto &entry : FieldEntries(field))
            out += (out.empty() ? "" : ", ") + entry;
        return out;
    }
    // One range is enough when a voltage is given or when all of them agree; in the second case
    // the first nominal voltage stands for the rest. A field without a range gives an empty text.
    if (voltage || !dependsOnVoltage(field)) {
        const auto range = FieldRange(field, voltage.value_or(kNominalVoltages.front()));
        return range ? rangeText(*range) : std::string();
    }
    std::string out;
    // Joins one part per voltage in the form "LOW to HIGH (230 V)", with semicolons between them.
    // Voltages for which the field has no range are passed over.
    for (const std::uint8_t volts : kNominalVoltages)
        if (const auto range = FieldRange(field, volts))
            out += (out.empty() ? "" : "; ") + rangeText(*range) + " (" + WriteNumberText(volts) +
                   " V)";
    return out;
}

QJsonObject rangeObject(const ValueRange &range)
{
    return QJsonObject{{QStringLiteral("min"), range.low}, {QStringLiteral("max"), range.high}};
}

std::string padded(std::string text, std::size_t width)
{
    // Text already at or over the width is returned whole, so a long entry pushes its line to the
    // right instead of being cut.
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

} // namespace

std::string FieldsText(std::optional<std::uint8_t> voltage, const PanelModel *unit)
{
    // The widths start at the lengths of the headings FIELD and ALLOWED, 5 and 7, so the headings
    // fit even above shorter entries. All fields are measured before the first line is written;
    // with a longest name of 12 the next column starts at 14.
    std::size_t nameWidth = 5;
    std::size_t allowedWidth = 7;
    for (const FieldSpec &field : Fields()) {
        nameWidth = std::max(nameWidth, field.name.size());
        allowedWidth = std::max(allowedWidth, allowedText(field, voltage).size());
    }
    const auto line = [&](const std::string &name, const std::string &unitName,
                          const std::string &allowed, const std::string &value) {
        std::string out = padded(name, nameWidth + 2) + padded(unitName, 6);
        // ALLOWED is the last column when no unit was read, so it is not padded and `value` is
        // ignored, the VALUE heading included. The loop below strips the blanks that padding
        // leaves behind when the last cells are empty.
        out += unit ? padded(allowed, allowedWidth + 2) + value : allowed;
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out + "\n";
    };
    std::string out;
    if (voltage)
        out += "voltage: " + WriteNumberText(*voltage) + "\n";
    out += line("FIELD", "UNIT", "ALLOWED", "VALUE");
    for (const FieldSpec &field : Fields()) {
        std::string value;
        if (unit) {
            value = RenderValue(ShownValue(*unit, field));
            // A disabled field still shows its value; the mark is only added behind it.
            if (!FieldEnabled(*unit, field))
                value += " (disabled)";
        }
        out += line(std::string(field.name), std::string(field.unit), allowedText(field, voltage),
                    value);
    }
    return out;
}

QJsonObject FieldsJson(std::optional<std::uint8_t> voltage, const PanelModel *unit)
{
    QJsonArray fields;
    for (const FieldSpec &field : Fields()) {
        // An empty unit or enabler becomes null, so these keys are present in every entry and a
        // reader need not test for them.
        QJsonObject entry{
            {QStringLiteral("name"), qstring(field.name)},
            {QStringLiteral("label"), qstring(field.label)},
            {QStringLiteral("kind"),
             field.kind == FieldKind::Choice ? QStringLiteral("choice") : QStringLiteral("number")},
            {QStringLiteral("unit"),
             field.unit.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(qstring(field.unit))},
            {QStringLiteral("enabled_by"), field.enabler.empty()
                                               ? QJsonValue(QJsonValue::Null)
                                               : QJsonValue(qstring(field.enabler))},
        };
        if (field.kind == FieldKind::Choice) {
            QJsonArray choices;
            for (const auto &choice : FieldEntries(field))
                choices.append(QString::fromStdString(choice));
            entry.insert(QStringLiteral("choices"), choices);
        } else if (dependsOnVoltage(field)) {
            QJsonObject byVoltage;
            // With a voltage given, only its range goes in; without one, every voltage that has a
            // range does. JSON keys are strings, hence 230 is stored under "230".
            for (const std::uint8_t volts : kNominalVoltages)
                if (!voltage || *voltage == volts)
                    if (const auto range = FieldRange(field, volts))
                        byVoltage.insert(QString::number(volts), rangeObject(*range));
            entry.insert(QStringLiteral("range_by_voltage"), byVoltage);
            // Without a voltage no single range would be true, so "range" is null here and the
            // reader has to turn to "range_by_voltage".
            const auto range = voltage ? FieldRange(field, *voltage) : std::nullopt;
            entry.insert(QStringLiteral("range"),
                         range ? QJsonValue(rangeObject(*range)) : QJsonValue(QJsonValue::Null));
        } else if (const auto range = FieldRange(field, kNominalVoltages.front())) {
            // The range is the same for every voltage at this point, so the first will do even
            // when another was asked for. A number field without a range gets no "range" key at
            // all.
            entry.insert(QStringLiteral("range"), rangeObject(*range));
        }
        // Without a unit the two keys are left out rather than set to null.
        if (unit) {
            entry.insert(QStringLiteral("value"), JsonValueOf(ShownValue(*unit, field)));
            entry.insert(QStringLiteral("enabled"), FieldEnabled(*unit, field));
        }
        fields.append(entry);
    }
    return QJsonObject{
        {QStringLiteral("voltage"), voltage ? QJsonValue(*voltage) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("fields"), fields}};
}

} // namespace pellix
