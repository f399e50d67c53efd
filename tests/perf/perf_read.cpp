// SPDX-License-Identifier: GPL-3.0-or-later
// A read and a save over a pseudo-terminal against pellix-ups-sim, through
// the real link host (the Qt serial port and timer adapters), timed against
// their floor: one command per 200 ms tick, so no read can end before its
// ninth tick, no save's commands before their ninth, and no verified save
// before the seventeenth (nine commands, then eight registers read back).
//
//   perf-read [--rounds N] [--check LIMIT]
//
// Each round starts a new link (so Connect reads from the identification
// on), and a bare 200 ms ticker, restarted on each tick as the link's timer
// is, runs nine ticks beside it: what this machine makes of the floor just
// now (left out with --check). With --check the program fails when a median
// ratio to the floor is above LIMIT.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostrig.h"
#include "simprocess.h"

using namespace pellix;
using namespace std::chrono_literals;

namespace {

constexpr double kTickMs = 200;
constexpr std::string_view kReadDone = " Reading data from UPS completed";
constexpr std::string_view kSaveSent = " Saving Complete";
constexpr std::string_view kSaveVerified = " Saving Complete (verified)";

// Milliseconds from `start` until the status text first reads `text`, or -1
// when it does not within the limit.
qint64 untilStatus(testing::HostRig &rig, std::string_view text, const QElapsedTimer &start,
                   std::chrono::milliseconds limit)
{
    qint64 at = -1;
    QEventLoop loop;
    const auto watch = QObject::connect(&rig.host, &LinkHost::changed, &loop, [&] {
        if (at < 0 && rig.panel.StatusText == text) {
            at = start.elapsed();
            loop.quit();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (rig.panel.StatusText != text)
        loop.exec();
    else
        at = start.elapsed();
    QObject::disconnect(watch);
    return at;
}

// Nine ticks of a bare ticker like the link's timer: each period counted
// from the tick before.
qint64 bareTicks(int ticks)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.setInterval(static_cast<int>(kTickMs));
    int fired = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (++fired == ticks)
            loop.quit();
        else
            timer.start();
    });
    QElapsedTimer clock;
    clock.start();
    timer.start();
    loop.exec();
    return clock.elapsed();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figure
{
    const char *what;
    int ticks;
    std::vector<double> ms;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    double limit = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--check") == 0)
            limit = std::atof(argv[i + 1]);
    }

    sim::testing::SimProgram sim({});
    const std::string device = sim.devicePath();
    if (device.rfind("/dev/pts/", 0) != 0) {
        std::fprintf(stderr, "perf-read: pellix-ups-sim gave no pseudo-terminal\n");
        return 1;
    }

    Figure read{"Connect to \" Reading data from UPS completed\"", 9, {}};
    Figure save{"Save Config to \" Saving Complete\"", 9, {}};
    Figure verified{"Save Config to \" Saving Complete (verified)\"", 17, {}};
    Figure bare{"bare 200 ms ticker, nine ticks", 9, {}};
    for (int round = 0; round < rounds; ++round) {
        testing::HostRig rig(device);
        QElapsedTimer clock;
        clock.start();
        rig.link.LMDButton1Click();
        const qint64 readMs = untilStatus(rig, kReadDone, clock, 10s);
        clock.start();
        rig.link.LMDButton4Click();
        const qint64 saveMs = untilStatus(rig, kSaveSent, clock, 10s);
        const qint64 verifiedMs = untilStatus(rig, kSaveVerified, clock, 10s);
        if (readMs < 0 || saveMs < 0 || verifiedMs < 0 || !rig.boxes.shown.empty()) {
            std::fprintf(stderr, "perf-read: round %d did not end as it should (status \"%s\")\n",
                         round + 1, rig.panel.StatusText.c_str());
            return 1;
        }
        read.ms.push_back(static_cast<double>(readMs));
        save.ms.push_back(static_cast<double>(saveMs));
        verified.ms.push_back(static_cast<double>(verifiedMs));
        if (limit <= 0) // a check needs no yardstick, only the time
            bare.ms.push_back(static_cast<double>(bareTicks(9)));
    }

    const double bareRatio = bare.ms.empty() ? 0 : median(bare.ms) / (9 * kTickMs);
    std::printf("Read and save over a pseudo-terminal, %d rounds, medians against the floor "
                "(ticks x 200 ms):\n",
                rounds);
    bool withinLimit = true;
    for (const Figure *f : {&read, &save, &verified, &bare}) {
        if (f->ms.empty())
            continue;
        const double floorMs = f->ticks * kTickMs;
        const double ratio = median(f->ms) / floorMs;
        std::printf("  %-50s %7.1f ms  floor %5.0f ms  ratio %.4f", f->what, median(f->ms), floorMs,
                    ratio);
        if (f != &bare && bareRatio > 0)
            std::printf("  (bare ticker's ratio %.4f)", bareRatio);
        std::printf("\n");
        if (limit > 0 && f != &bare && ratio > limit)
            withinLimit = false;
    }
    if (!withinLimit) {
        std::printf("FAILED: a ratio is above %.2f\n", limit);
        return 1;
    }
    return 0;
}
