#include "portnames.h"

namespace pellix {

std::string PortNames::deviceFor(int n) const
{
    if (n < 1 || n > 4)
        return {};
    if (!m_overrides[static_cast<std::size_t>(n - 1)].empty())
        return m_overrides[static_cast<std::size_t>(n - 1)];
#ifdef _WIN32
    return "COM" + std::to_string(n);
#else
    return "/dev/ttyS" + std::to_string(n - 1);
#endif
}

void PortNames::setOverride(int n, std::string device)
{
    if (n >= 1 && n <= 4)
        m_overrides[static_cast<std::size_t>(n - 1)] = std::move(device);
}

bool PortNames::hasOverride(int n) const
{
    return n >= 1 && n <= 4 && !m_overrides[static_cast<std::size_t>(n - 1)].empty();
}

} // namespace pellix
