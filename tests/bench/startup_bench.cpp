// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of pellix-config against the bare Qt Widgets window, measured side
// by side: the two programs run in turns (A B, B A, ...) so that whatever
// else the machine does weighs on both alike, and the medians are compared.
// Each run ends at its first window on the screen (first-shown, preloaded).
//
//   startup-bench RUNS PRELOAD LABEL PROGRAM YARDSTICK [OTHER...]
//
// Prints per program the medians of the wall time from start to the first
// window, the CPU time (user + system) and the peak resident memory, then the
// ratios PROGRAM / YARDSTICK, and PROGRAM / OTHER for any further yardstick.
// The platform is whatever the environment says (QT_QPA_PLATFORM, DISPLAY);
// LABEL names it in the output.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Run
{
    double wallMs = 0;
    double cpuMs = 0;
    double peakMb = 0;
};

double ms(const timeval &t)
{
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

// One start of `program` with the preload; nullopt-like `ok` false when it
// did not end by itself (it never showed a window) within the limit.
bool runOnce(const std::string &program, const std::string &preload, Run &run)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    constexpr auto kLimit = std::chrono::seconds(30);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() - start > kLimit) {
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            std::fprintf(stderr, "startup-bench: %s showed no window in %lld s\n", program.c_str(),
                         static_cast<long long>(kLimit.count()));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.peakMb = usage.ru_maxrss / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup-bench: %s ended with status %d\n", program.c_str(), status);
        return false;
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The machine's load averages (1, 5 and 15 minutes), to print beside the
// figures: a ratio from a busy machine is read with its load.
std::string loadAverage()
{
    std::FILE *file = std::fopen("/proc/loadavg", "r");
    if (!file)
        return "?";
    double one = 0, five = 0, fifteen = 0;
    const bool read = std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    std::fclose(file);
    if (!read)
        return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

std::string baseName(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: startup-bench RUNS PRELOAD LABEL PROGRAM YARDSTICK [OTHER...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::string preload = argv[2];
    const std::string label = argv[3];
    const std::vector<std::string> programs(argv + 4, argv + argc);
    const std::size_t n = programs.size();

    const std::string loadBefore = loadAverage();
    // One start of each first, not counted: the files come into the cache.
    Run warm;
    for (const auto &program : programs)
        if (!runOnce(program, preload, warm))
            return 1;

    // In turns, each round starting one program later than the one before.
    std::vector<std::vector<Run>> results(n);
    for (int round = 0; round < runs; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t which = (static_cast<std::size_t>(round) + k) % n;
            Run run;
            if (!runOnce(programs[which], preload, run))
                return 1;
            results[which].push_back(run);
        }
    }

    std::vector<double> wall(n), cpu(n), peak(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<double> w, c, p;
        for (const Run &r : results[k]) {
            w.push_back(r.wallMs);
            c.push_back(r.cpuMs);
            p.push_back(r.peakMb);
        }
        wall[k] = median(w);
        cpu[k] = median(c);
        peak[k] = median(p);
    }
    std::printf("Start-up to the first window (%s), %d interleaved runs each, medians"
                " (load %s before, %s after):\n",
                label.c_str(), runs, loadBefore.c_str(), loadAverage().c_str());
    std::printf("  %-30s %10s %10s %10s\n", "", "wall ms", "CPU ms", "peak MB");
    for (std::size_t k = 0; k < n; ++k)
        std::printf("  %-30s %10.1f %10.1f %10.1f\n", baseName(programs[k]).c_str(), wall[k],
                    cpu[k], peak[k]);
    for (std::size_t k = 1; k < n; ++k) {
        const std::string name = "ratio to " + baseName(programs[k]);
        std::printf("  %-30s %10.3f %10.3f %10.3f%s\n", name.c_str(), wall[0] / wall[k],
                    cpu[0] / cpu[k], peak[0] / peak[k],
                    k == 1 ? "   (target: at most 1.25 each)" : "");
    }
    return 0;
}
