// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The "fields" command: every setting a profile or --set names, with its
// unit and the values it takes (for one nominal voltage, or for each), and
// beside it what a unit's window would show. Everything it says comes from
// the field table and the save check of the core, so the listing cannot
// drift from what save and apply accept.

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>

namespace pellix {

class PanelModel;

// A table with one line per field: name, unit, allowed values and, when a
// unit was read, its value (" (disabled)" where the window has it disabled).
std::string FieldsText(std::optional<std::uint8_t> voltage, const PanelModel *unit);

// The same as JSON:
//   { "voltage": 230 | null, "fields": [ { "name", "label", "kind",
//     "unit", "choices" | "range", "range_by_voltage", "enabled_by",
//     "value", "enabled" }, ... ] }
QJsonObject FieldsJson(std::optional<std::uint8_t> voltage, const PanelModel *unit);

std::string FieldsUsage();

} // namespace pellix
