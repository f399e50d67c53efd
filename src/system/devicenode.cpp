// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/devicenode.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace pellix {

std::optional<std::string> DeviceBehind(const std::string &path)
{
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free; the deleter does that on both returns.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

} // namespace pellix
