#pragma once

#include <array>
#include <string>

namespace pellix {

// Which device "COM n" opens. By default COM n is the system's own n-th
// serial port; an override (a USB adapter, a /dev/serial/by-id link, a
// pseudo-terminal) replaces it for that number only.
class PortNames
{
public:
    // n is 1..4; anything else gives an empty name.
    std::string deviceFor(int n) const;
    void setOverride(int n, std::string device);
    bool hasOverride(int n) const;

private:
    std::array<std::string, 4> m_overrides;
};

} // namespace pellix
