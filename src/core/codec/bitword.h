// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellix {

// One 16-bit register kept as its last hex word text beside one flag per bit.
// Bits the window does not show travel unchanged from the last read into the
// next save, because a save rewrites only the flags it shows and joins all 16.
struct BitWord
{
    std::string word;                    // last reply, or last word built for a save
    std::array<std::uint8_t, 16> bits{}; // index = bit number; nonzero counts as set

    // Parses `word` and rewrites all sixteen flags. Returns the low 12 bits,
    // which the R42 caller keeps as the turn-on delay.
    std::int32_t SplitBits();
    // The word built from the flags.
    std::uint16_t JoinBits() const;

    bool bit(int k) const { return bits[static_cast<std::size_t>(k)] != 0; }
    void setBit(int k, bool on) { bits[static_cast<std::size_t>(k)] = on ? 1 : 0; }
};

// The R42 word to send: the number in the turn-on delay box's text in bits
// 0..11 (a value outside 0..4095 sends 0 there), bits 12..15 as the last R42
// read left them.
std::string BuildTurnOnWord(BitWord &turnOn, std::string_view delayText);

} // namespace pellix
