// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small outcome fixtures for the tests of the words made from an outcome.

#include <functional>
#include <string>

#include "core/link/ending.h"

namespace pellix::fixtures {

// The box text of a read that went out of step.
inline const std::string kOutOfStepBox =
    "The UPS answered out of step: a query had to be sent again before its answer came, or "
    "more answers came than queries were sent. The values shown may belong to other "
    "registers.";

// An outcome of `ending`, with whatever `fill` adds to it.
inline Outcome OutcomeOf(Ending ending, const std::function<void(Outcome &)> &fill = {})
{
    Outcome outcome{ending};
    if (fill)
        fill(outcome);
    return outcome;
}

} // namespace pellix::fixtures
