// Runs many complete read and save sequences through the link, one byte per
// data-available event (the worst batching a serial line can give), and
// prints the CPU time per sequence. The 200 ms timer is fired by hand, so the
// figure is the program's own work, not the line's.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "fakes.h"
#include "core/link/upslink.h"

using namespace pellix;

namespace {

struct Rig
{
    PanelModel panel;
    testing::FakePort port;
    testing::FakeTimer timer;
    testing::RecordingBoxes boxes;
    UpsLink link{panel, port, timer, boxes};

    void run()
    {
        while (timer.active) {
            link.Timer1Timer();
            const std::string bytes = port.inbox;
            port.inbox.clear();
            for (char c : bytes)
                link.ComPort1TriggerAvail(port.queue(std::string_view(&c, 1)));
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    Rig rig;
    rig.panel.userSelectPort(0);
    rig.link.LMDButton1Click();
    rig.run();

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        rig.link.LMDButton3Click();
        rig.run();
        rig.link.LMDButton4Click();
        rig.run();
        rig.port.writes.clear();
    }
    const auto elapsed =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start);
    std::printf("%d read+save pairs, %.2f us per pair, %zu boxes\n", rounds,
                elapsed.count() / rounds, rig.boxes.shown.size());
    return rig.boxes.shown.empty() && rig.panel.StatusText == " Saving Complete" ? 0 : 1;
}
