// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the end-to-end tests share: the window's link host without the
// window (the same wiring of the adapters' signals to the link, boxes
// recorded instead of shown), COM 1 mapped to the simulator's
// pseudo-terminal, and a bounded wait on the event loop.

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "core/link/upslink.h"
#include "fakes.h"
#include "qt/serial/linkhost.h"
#include "rununtil.h"

namespace pellix::testing {

inline void runFor(std::chrono::milliseconds span)
{
    runUntil([] { return false; }, span);
}

inline PortNames comOneIs(const std::string &device)
{
    PortNames names;
    names.setOverride(1, device);
    return names;
}

struct HostRig
{
    explicit HostRig(const std::string &device) : host(panel, boxes, comOneIs(device))
    {
        panel.RadioGroup1.index = 0; // "COM 1"
    }

    bool commandsEnabled() const
    {
        for (int n = 1; n <= 7; ++n)
            if (!panel.lmdButton(n).enabled)
                return false;
        return panel.RadioGroup1.enabled;
    }

    PanelModel panel;
    RecordingBoxes boxes;
    LinkHost host;
    QSerialPortAdapter &port = host.port();
    QTimerAdapter &timer = host.timer();
    UpsLink &link = host.link();
};

} // namespace pellix::testing
