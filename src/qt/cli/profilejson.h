// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Profiles: a unit's settings as a JSON object, what "read --format json"
// prints and "apply" reads.
//
//   { "format": 1, "model": "PELLIX SIl 2000VA 230V", "voltage": 230,
//     "fields": { "upper_limit": 288, "auto_test": "Disable", ... },
//     "registers": { "R5": "0B40", ..., "R42": "F05A" } }
//
// Every field is present; null is a field the unit does not report (or, in
// a profile applied, one to leave as it is). A profile not read from a unit
// has a null "model" and null "registers". Texts from the unit travel as
// their bytes, one character per byte (codes 128..255 included).
//
// "format" is the version of this layout. A profile without it is read as
// version 1; one of another version is refused as a whole. A new version
// comes with a new key or a new meaning, never silently: readers refuse
// keys they do not know. profile.schema.json describes version 1.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/panel/panelmodel.h"
#include "core/profile/fields.h"

namespace pellix {

inline constexpr int kProfileFormat = 1;

struct Profile
{
    std::optional<std::string> model; // none: applies to any unit
    std::uint8_t voltage = 0;
    std::vector<FieldRequest> fields; // every field, in the window's order
};

// Reads a profile and checks it as CheckRequest does. On a problem returns
// nullopt with one line per problem, each naming its key.
std::optional<Profile> ParseProfile(const QByteArray &json, bool allowOutOfRange,
                                    std::vector<std::string> *problems);

QJsonValue JsonValueOf(const FieldValue &value);
// A text from the unit, one character per byte.
QJsonValue JsonText(const std::string &bytes);

// The profile of what the panel shows. `registers` none: not read from a unit.
QJsonObject ProfileObject(const std::optional<std::string> &model, std::uint8_t voltage,
                          const PanelModel &panel,
                          const std::optional<std::vector<RegisterWord>> &registers);

} // namespace pellix
