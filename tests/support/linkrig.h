// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A main window without the window: the panel, the link and its fakes, for
// the link's unit tests and the benchmark. The timer is fired by hand, and
// what the UPS answers is handed to the link only when the rig is told to,
// in one batch or one byte per data notice.

#include <string_view>
#include <utility>

#include "core/link/upslink.h"
#include "core/panel/panelmodel.h"
#include "fakes.h"

namespace pellix::testing {

// `Port` is a SerialPort with an `inbox` of answered, not yet delivered
// bytes, and `queue(bytes)` that puts bytes in the receive queue and
// returns how many are waiting (FakePort, or the benchmark's cheaper one).
template <typename Port = FakePort> struct LinkRig
{
    PanelModel panel;
    Port port;
    FakeTimer timer;
    RecordingBoxes boxes;
    UpsLink link{panel, port, timer, boxes};

    // Chooses "COM n+1" and clicks Connect.
    void connect(int comIndex = 0)
    {
        panel.userSelectPort(comIndex);
        link.LMDButton1Click();
    }
    // Bytes arrive on the line, announced in one notice.
    void feed(std::string_view bytes) { link.ComPort1TriggerAvail(port.queue(bytes)); }
    // Hands over what the UPS has answered so far, in one notice.
    void answer()
    {
        if (!port.inbox.empty())
            feed(std::exchange(port.inbox, {}));
    }
    // Hands over what the UPS has answered, one notice per byte: the worst
    // batching a serial line can give.
    void answerByteByByte()
    {
        const auto bytes = std::exchange(port.inbox, {});
        for (const char &c : bytes)
            feed(std::string_view(&c, 1));
    }
    // Ticks, each tick's command answered at once, until the timer stops or
    // `maxTicks` ticks have passed; says whether the timer stopped.
    bool runToEnd(int maxTicks, bool byteByByte = false)
    {
        for (int i = 0; i < maxTicks && timer.active; ++i) {
            link.Timer1Timer();
            byteByByte ? answerByteByByte() : answer();
        }
        return !timer.active;
    }
};

} // namespace pellix::testing
