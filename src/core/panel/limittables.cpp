// SPDX-License-Identifier: GPL-3.0-or-later
#include "limittables.h"

namespace pellix {

namespace {

struct Row
{
    std::uint8_t nominal;
    int percent[4];
    int volts[4];
};

// Fixed texts, not computed: 24 % for the last upper 100 V choice, 136 V for
// 25 % of 110 V, halves rounded down for 110 V and up for 230 V.
constexpr Row kUpper[] = {
    {100, {10, 15, 20, 24}, {110, 115, 120, 124}}, {110, {10, 15, 20, 25}, {121, 126, 132, 136}},
    {220, {15, 20, 25, 30}, {253, 264, 275, 286}}, {230, {15, 20, 25, 30}, {265, 276, 288, 299}},
    {240, {15, 20, 25, 30}, {276, 288, 300, 312}},
};

constexpr Row kLower[] = {
    {100, {5, 10, 15, 20}, {95, 90, 85, 80}},      {110, {10, 15, 20, 25}, {99, 93, 88, 82}},
    {220, {15, 20, 25, 30}, {187, 176, 165, 154}}, {230, {15, 20, 25, 30}, {196, 184, 173, 161}},
    {240, {15, 20, 25, 30}, {204, 192, 180, 168}},
};

std::string rightAligned(int value, std::size_t width)
{
    std::string text = std::to_string(value);
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

} // namespace

std::optional<LimitChoices> LimitChoicesFor(LimitKind kind, std::uint8_t nominalVoltage)
{
    const auto &table = kind == LimitKind::Upper ? kUpper : kLower;
    for (const Row &row : table) {
        if (row.nominal != nominalVoltage)
            continue;
        LimitChoices choices;
        for (std::size_t i = 0; i < 4; ++i)
            choices.captions[i] = rightAligned(row.percent[i], 4) + std::string(27, ' ') +
                                  rightAligned(row.volts[i], 3);
        choices.lastEnabled = !(kind == LimitKind::Upper && nominalVoltage == 240);
        return choices;
    }
    return std::nullopt;
}

std::string LimitValueOf(const std::string &caption)
{
    return caption.size() <= 3 ? caption : caption.substr(caption.size() - 3);
}

} // namespace pellix
