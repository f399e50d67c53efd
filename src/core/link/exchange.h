// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codec/bitword.h"
#include "core/codec/numbertext.h"
#include "core/panel/panelmodel.h"
#include "core/registers/registertable.h"

namespace pellix {

// What the link has to do after a reply was decoded.
enum class ReplyVerdict
{
    Accepted,
    // The identification reply is not one of ours: the link halts the read
    // and tells the user.
    WrongModel,
};

// One step of the register exchange: the query sent when reading, how its
// reply is decoded, and how the set command is built when saving. The query
// and the label are those of the step's register row.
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

// What a limit box shows for the word of R5 or R4: whole volts, the tenths
// dropped ("0B45", 288.5 V, shows "288").
std::string LimitTextOf(std::string_view word);

// The model test of the identification reply: its 10th character is "l".
bool PassesModelTest(std::string_view identification);

// The row of `step`, or nullptr for a step outside the table.
const ExchangeRow *ExchangeRowFor(int step);

// The register as a message names it: "Upper limit of input voltage (R5)".
std::string ExchangeFieldName(int step);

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

// What the window shows in the controls a read writes, as a read-back is
// judged against it: each edit box's number, each choice box's entry, and
// its text when no entry is chosen. A save keeps it as it starts, so that
// its read-back is judged against what the user saw when the commands were
// built: a few numbers and short texts rather than the whole panel.
struct ShownValues
{
    struct Choice
    {
        int index = -1;
        std::string text; // only while no entry is chosen: empty otherwise
    };
    std::array<NumberText, 4> numbers{}; // MaskEdit1..4, read as numbers
    std::array<Choice, 14> choices;      // ComboBox1..14

    // Takes what `panel` shows now, reusing the room its texts had.
    void take(const PanelModel &panel);
};

// ReadBackShowsPanel against what the window showed when `shown` was taken.
bool ReadBackShowsPanel(int step, const RegisterState &registers, const ShownValues &shown,
                        std::string_view readBack);

} // namespace pellix
