// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellix {

// Four-digit hex words as they travel on the serial line. Strict on output
// (always four upper-case digits), lenient on input (anything that is not a
// hex digit, and any missing position, reads as 0).
class THexTool
{
public:
    THexTool() = default;
    virtual ~THexTool() = default;

    char HexDigitChar(std::uint8_t digit) const;
    std::uint8_t HexDigitValue(char c) const;
    std::string FormatHexWord(std::uint16_t value) const;
    std::uint16_t ParseHexWord(std::string_view text) const;
};

// The one installed instance. The main window creates it when it starts and
// destroys it when it closes; outside that span it is null, never dangling.
// The core does not read it directly: it goes through hexTool() below, which
// falls back to a local instance when HexTool is null.
extern THexTool *HexTool;

// Owns HexTool for the life of whoever holds it: creating one installs the
// global, destroying it (or calling reset) removes it again.
class HexToolLifetime
{
public:
    HexToolLifetime();
    ~HexToolLifetime();
    HexToolLifetime(const HexToolLifetime &) = delete;
    HexToolLifetime &operator=(const HexToolLifetime &) = delete;

    void reset();

private:
    bool m_owner = false;
};

// Codec access for the rest of the core: the global instance while it exists,
// otherwise, silently, a function-local one. Keeps the core usable from tests
// and from a handler that runs after the window has closed.
const THexTool &hexTool();

} // namespace pellix
