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
    BitWord Outlet; // R34: OutletWord, OutletBits
    BitWord TurnOn; // R42: TurnOnWord, TurnOnBits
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
};

// Steps run 0..kLastExchangeStep.
inline constexpr int kLastExchangeStep = 8;

// The row of `step`, or nullptr for a step outside the table.
const ExchangeRow *ExchangeRowFor(int step);

} // namespace pellix
