// SPDX-License-Identifier: GPL-3.0-or-later
#include "unithextools.h"

namespace pellix {

// Converts between 16-bit values and four-digit hex text, and manages the shared converter that
// hexTool() hands out. THexTool holds no data, so the fallback gives the same results as the
// installed instance. A HexToolLifetime that finds one already installed owns nothing and leaves
// it alone.
THexTool *HexTool = nullptr;

char THexTool::HexDigitChar(std::uint8_t digit) const
{
    if (digit < 10)
        return static_cast<char>('0' + digit);
    if (digit < 16)
        return static_cast<char>('A' + digit - 10);
    return '\0';
}

std::uint8_t THexTool::HexDigitValue(char c) const
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return 0;
}

std::string THexTool::FormatHexWord(std::uint16_t value) const
{
    std::string text(4, '0');
    for (int pos = 3; pos >= 0; --pos) {
        text[static_cast<std::size_t>(pos)] = HexDigitChar(value & 0xF);
        value >>= 4;
    }
    return text;
}

std::uint16_t THexTool::ParseHexWord(std::string_view text) const
{
    unsigned value = 0;
    // Missing positions count as zeros on the right, so "6" reads as 0x6000; characters after the
    // fourth are ignored.
    for (std::size_t pos = 0; pos < 4; ++pos)
        value = value * 16 + HexDigitValue(pos < text.size() ? text[pos] : '\0');
    return static_cast<std::uint16_t>(value);
}

HexToolLifetime::HexToolLifetime()
{
    if (!HexTool) {
        HexTool = new THexTool;
        m_owner = true;
    }
}

HexToolLifetime::~HexToolLifetime()
{
    reset();
}

void HexToolLifetime::reset()
{
    // Clearing m_owner makes a second call, or the destructor after an explicit reset, do nothing.
    if (m_owner) {
        delete HexTool;
        HexTool = nullptr;
        m_owner = false;
    }
}

const THexTool &hexTool()
{
    static const THexTool fallback;
    // A reference to the installed instance ends with it, so fetch it anew rather than keeping it
    // across a reset.
    return HexTool ? *HexTool : fallback;
}

} // namespace pellix
