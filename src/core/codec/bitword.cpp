// SPDX-License-Identifier: GPL-3.0-or-later
#include "bitword.h"

#include "core/codec/numbertext.h"
#include "core/codec/unithextools.h"

namespace pellix {

// Splits a 16-bit register word into flags and joins them again, so a save can replace some bits
// and keep the rest.
std::int32_t BitWord::SplitBits()
{
    const unsigned value = hexTool().ParseHexWord(word);
    for (int k = 0; k < 16; ++k)
        setBit(k, (value >> k) & 1u);
    return static_cast<std::int32_t>(value & 0x0FFFu);
}

std::uint16_t BitWord::JoinBits() const
{
    unsigned value = 0;
    for (int k = 0; k < 16; ++k)
        if (bit(k))
            value |= 1u << k;
    return static_cast<std::uint16_t>(value);
}

std::string BuildTurnOnWord(BitWord &turnOn, std::string_view delayText)
{
    // The error position is ignored, so "90x" still counts as 90. With the top four flags set, 90
    // (0x05A) gives "F05A".
    const std::int32_t delay = ReadNumberText(delayText).value;
    const bool fits = delay >= 0 && delay <= 0x0FFF;
    for (int k = 0; k < 12; ++k)
        turnOn.setBit(k, fits && ((delay >> k) & 1));
    return hexTool().FormatHexWord(turnOn.JoinBits());
}

} // namespace pellix
