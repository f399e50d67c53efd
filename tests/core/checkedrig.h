// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The link rig as the link's unit tests drive it: every tick asserts that
// the timer is running, and sequences run to their end within a bound.

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "linkrig.h"

namespace pellix::testing {

struct Rig : LinkRig<>
{
    void tick()
    {
        ASSERT_TRUE(timer.active) << "tick while the timer is stopped";
        link.Timer1Timer();
    }
    // Ticks `times` times, each tick's command answered at once.
    void tickAndAnswer(int times)
    {
        for (int i = 0; i < times; ++i) {
            tick();
            answer();
        }
    }
    // Ticks and answers until the timer stops (bounded: a save and its
    // read-back take some twenty ticks).
    void runSequence(int maxTicks = 40)
    {
        ASSERT_TRUE(runToEnd(maxTicks)) << "sequence did not end";
    }
    // Connect and a clean first read of the canned registers.
    void connectAndRead()
    {
        connect();
        runSequence();
        ASSERT_EQ(panel.StatusText, " Reading data from UPS completed");
        ASSERT_TRUE(boxes.shown.empty());
    }
    std::vector<std::string> commandsFrom(std::size_t first) const
    {
        const auto all = port.commands();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }
    bool commandsEnabled() const
    {
        for (int n = 1; n <= 7; ++n)
            if (panel.lmdButton(n).enabled != panel.RadioGroup1.enabled)
                ADD_FAILURE() << "command group split at LMDButton" << n;
        return panel.RadioGroup1.enabled;
    }
    bool contains(std::size_t box, std::string_view text) const
    {
        return box < boxes.shown.size() && boxes.shown[box].text.find(text) != std::string::npos;
    }
};

} // namespace pellix::testing
