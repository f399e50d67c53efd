// SPDX-License-Identifier: GPL-3.0-or-later
#include "limittables.h"

#include <algorithm>
#include <iterator>

namespace pellix {

namespace {

// The choices of both limit dialogs for one nominal voltage.
struct Row
{
    std::uint8_t nominal;
    LimitChoice upper[4];
    LimitChoice lower[4];
};

// Fixed figures, not computed: 24 % for the last upper 100 V choice, 136 V
// for 25 % of 110 V, halves rounded down for 110 V and up for 230 V.
// clang-format off
constexpr Row kLimits[] = {
    // upper: {percent, volts} ...                  lower: {percent, volts} ...
    {100, {{10, 110}, {15, 115}, {20, 120}, {24, 124}}, {{5, 95}, {10, 90}, {15, 85}, {20, 80}}},
    {110, {{10, 121}, {15, 126}, {20, 132}, {25, 136}}, {{10, 99}, {15, 93}, {20, 88}, {25, 82}}},
    {220, {{15, 253}, {20, 264}, {25, 275}, {30, 286}}, {{15, 187}, {20, 176}, {25, 165}, {30, 154}}},
    {230, {{15, 265}, {20, 276}, {25, 288}, {30, 299}}, {{15, 196}, {20, 184}, {25, 173}, {30, 161}}},
    {240, {{15, 276}, {20, 288}, {25, 300}, {30, 312}}, {{15, 204}, {20, 192}, {25, 180}, {30, 168}}},
};
// clang-format on

// One row per nominal voltage, in the same order.
constexpr bool coversEveryNominalVoltage()
{
    if (std::size(kLimits) != kNominalVoltages.size())
        return false;
    for (std::size_t i = 0; i < kNominalVoltages.size(); ++i)
        if (kLimits[i].nominal != kNominalVoltages[i])
            return false;
    return true;
}
static_assert(coversEveryNominalVoltage());

std::string rightAligned(int value, std::size_t width)
{
    std::string text = std::to_string(value);
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

} // namespace

bool IsNominalVoltage(std::int64_t volts)
{
    return std::any_of(kNominalVoltages.begin(), kNominalVoltages.end(),
                       [volts](std::uint8_t nominal) { return nominal == volts; });
}

std::string NominalVoltagesText(std::string_view last)
{
    std::string text;
    for (const std::uint8_t volts : kNominalVoltages) {
        if (!text.empty())
            text += volts == kNominalVoltages.back() ? last : std::string_view(", ");
        text += std::to_string(volts);
    }
    return text;
}

std::optional<LimitChoices> LimitChoicesFor(LimitKind kind, std::uint8_t nominalVoltage)
{
    for (const Row &row : kLimits) {
        if (row.nominal != nominalVoltage)
            continue;
        LimitChoices choices;
        const auto &offered = kind == LimitKind::Upper ? row.upper : row.lower;
        std::copy(std::begin(offered), std::end(offered), choices.choices.begin());
        choices.lastEnabled = !(kind == LimitKind::Upper && nominalVoltage == 240);
        return choices;
    }
    return std::nullopt;
}

std::string LimitCaption(const LimitChoice &choice)
{
    return rightAligned(choice.percent, 4) + std::string(27, ' ') + LimitBoxText(choice.volts);
}

std::string LimitBoxText(int volts)
{
    return rightAligned(volts, 3);
}

std::string LimitValueOf(const std::string &caption)
{
    return caption.size() <= 3 ? caption : caption.substr(caption.size() - 3);
}

} // namespace pellix
