// SPDX-License-Identifier: GPL-3.0-or-later
#include "portnames.h"

namespace pellix {

namespace {

// Keeps two tables of four entries, explicit devices and scanned ones, and answers lookups from
// the explicit table first. The range is checked before slot turns 1..4 into index 0..3, so a
// number outside it reads as empty and is ignored when set.
bool inRange(int n)
{
    return n >= 1 && n <= 4;
}

std::size_t slot(int n)
{
    return static_cast<std::size_t>(n - 1);
}

} // namespace

std::string PortNames::deviceFor(int n) const
{
    if (!inRange(n))
        return {};
    if (!m_overrides[slot(n)].empty())
        return m_overrides[slot(n)];
    if (!m_found[slot(n)].device.empty())
        return m_found[slot(n)].device;
    return {};
}

std::string PortNames::descriptionFor(int n) const
{
    // The scan's words belong to the found device, so they are withheld while an override hides
    // it.
    if (!inRange(n) || !m_overrides[slot(n)].empty())
        return {};
    return m_found[slot(n)].description;
}

void PortNames::setOverride(int n, std::string device)
{
    if (inRange(n))
        m_overrides[slot(n)] = std::move(device);
}

bool PortNames::hasOverride(int n) const
{
    return inRange(n) && !m_overrides[slot(n)].empty();
}

void PortNames::setFound(int n, std::string device, std::string description)
{
    if (inRange(n))
        m_found[slot(n)] = {std::move(device), std::move(description)};
}

} // namespace pellix
