// SPDX-License-Identifier: GPL-3.0-or-later
// The save's read-back judges what the UPS answers against what the window
// showed, register by register, in place. Copying the panel to judge a
// register costs a few dozen allocations each time (its choice lists, its
// captions), so the allocations made while the last reply is judged tell
// whether any copy was made. Every allocation of this program is counted,
// hence an executable of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "core/link/upslink.h"
#include "core/panel/panelmodel.h"
#include "linkrig.h"

namespace {

bool g_counting = false;
long g_allocations = 0;

} // namespace

void *operator new(std::size_t size)
{
    if (g_counting)
        ++g_allocations;
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace pellix;

// The allocations `work` makes.
template <typename Work> long allocationsOf(Work &&work)
{
    g_allocations = 0;
    g_counting = true;
    work();
    g_counting = false;
    return g_allocations;
}

TEST(ReadBack, JudgesTheLastReplyWithoutCopyingThePanel)
{
    pellix::testing::LinkRig<> rig;
    rig.connect(0);
    ASSERT_TRUE(rig.runToEnd(100)) << "the read";
    // A first save: what is built once on first use is not a save's cost.
    rig.link.LMDButton4Click();
    ASSERT_TRUE(rig.runToEnd(100)) << "the first save";
    ASSERT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    rig.panel.userEditText(3, "060"); // one edit, so the save has something to settle

    rig.link.LMDButton4Click();
    bool lastQueryOut = false;
    for (int i = 0; i < 100 && !lastQueryOut; ++i) {
        rig.link.Timer1Timer();
        lastQueryOut = rig.link.verifying() && rig.link.step() == UpsLink::kLastStep;
        if (!lastQueryOut)
            rig.answer();
    }
    ASSERT_TRUE(lastQueryOut) << "the read-back asks for the last register";
    ASSERT_FALSE(rig.port.inbox.empty());
    // The bytes arrive before the count starts: only the link's work counts.
    const std::uint16_t waiting = rig.port.queue(std::exchange(rig.port.inbox, {}));

    const long judging = allocationsOf([&] { rig.link.ComPort1TriggerAvail(waiting); });
    const long oneCopy = allocationsOf([&] {
        const PanelModel copy = rig.panel;
        static_cast<void>(copy);
    });

    EXPECT_EQ(rig.panel.StatusText, " Saving Complete (verified)");
    EXPECT_FALSE(rig.panel.unsavedEdits());
    EXPECT_LT(judging, oneCopy) << "the last reply and the verdict took " << judging
                                << " allocations; one copy of the panel takes " << oneCopy;
}

} // namespace
