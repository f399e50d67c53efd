// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's start-up against a Qt Core + Network program, measured
// side by side: the yardstick (core-version, a QCoreApplication that prints a
// version line) and pellix-config's `--version`, `fields`, `ports` and a
// `read` against pellix-ups-sim on a pseudo-terminal run in turns, so that
// whatever else the machine does weighs on all alike, and the medians are
// compared. Each run's CPU time (user + system) and peak resident memory
// come from wait4 on a child forked from this small program (a child forked
// from a big one would count the parent's pages in its peak until exec).
//
//   cli-bench RUNS SIMULATOR YARDSTICK PROGRAM [LABEL=PROGRAM...]
//
// A further program (another build of pellix-config, as LABEL=PATH) runs in
// the same turns, for a before/after table. The read's row holds the whole
// read (ten exchanges paced by the 200 ms tick): start-up plus the link's
// work.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Sample
{
    double cpuMs = 0;
    double peakMb = 0;
};

double ms(const timeval &t)
{
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

// One run with its output thrown away; the exit status, -1 when it did not
// start or was killed.
int runOnce(const std::vector<std::string> &argv, Sample &sample)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child)
        return -1;
    sample.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    sample.peakMb = usage.ru_maxrss / 1024.0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string loadAverage()
{
    char text[64] = {};
    if (std::FILE *file = std::fopen("/proc/loadavg", "r")) {
        float a = 0, b = 0, c = 0;
        if (std::fscanf(file, "%f %f %f", &a, &b, &c) == 3)
            std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a, b, c);
        std::fclose(file);
    }
    return text;
}

std::string baseName(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// pellix-ups-sim on a pseudo-terminal of its own: the device it names on its
// first line. What it logs after is read and dropped, so it never blocks.
struct Simulator
{
    pid_t pid = -1;
    std::string device;
    std::thread drain;

    explicit Simulator(const std::string &program)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            device += c;
        const int fd = out[0];
        drain = std::thread([fd] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            ::close(fd);
        });
    }
    ~Simulator()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (drain.joinable())
            drain.join();
    }
};

struct Job
{
    std::string label; // the program's label and the command
    std::vector<std::string> argv;
    std::vector<Sample> samples;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: cli-bench RUNS SIMULATOR YARDSTICK PROGRAM [LABEL=PROGRAM...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::string yardstick = argv[3];
    Simulator simulator(argv[2]);
    if (simulator.device.rfind("/dev/", 0) != 0) {
        std::fprintf(stderr, "cli-bench: the simulator named no pseudo-terminal\n");
        return 1;
    }
    // The environment of every run: no display, private runtime and state
    // folders (a read keeps no backup, but the folders must exist).
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    char scratch[] = "/tmp/cli-bench-XXXXXX";
    if (!::mkdtemp(scratch))
        return 1;
    ::setenv("XDG_RUNTIME_DIR", scratch, 1);
    ::setenv("XDG_STATE_HOME", scratch, 1);

    std::vector<Job> jobs = {{baseName(yardstick), {yardstick}, {}}};
    for (int k = 4; k < argc; ++k) {
        const std::string given = argv[k];
        const std::size_t equals = given.find('=');
        const std::string path = equals == std::string::npos ? given : given.substr(equals + 1);
        const std::string label =
            equals == std::string::npos ? baseName(path) : given.substr(0, equals);
        jobs.push_back({label + " --version", {path, "--version"}, {}});
        jobs.push_back({label + " fields", {path, "fields"}, {}});
        jobs.push_back({label + " ports", {path, "ports"}, {}});
        jobs.push_back(
            {label + " read", {path, "read", "--port", simulator.device, "--voltage", "230"}, {}});
    }

    // One of each first, not counted: the files come into the cache.
    Sample warm;
    for (const Job &job : jobs)
        runOnce(job.argv, warm);
    const std::string loadBefore = loadAverage();
    // In turns, each round starting one job later than the one before.
    for (int round = 0; round < runs; ++round) {
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            Job &job = jobs[(static_cast<std::size_t>(round) + k) % jobs.size()];
            // A read that a busy machine put out of step (exit 1) is run
            // again: it is not what is measured.
            Sample sample;
            int status = -1;
            for (int attempt = 0; attempt < 3 && status != 0; ++attempt)
                status = runOnce(job.argv, sample);
            if (status != 0) {
                std::fprintf(stderr, "cli-bench: %s ended with status %d\n", job.label.c_str(),
                             status);
                ::rmdir(scratch);
                return 1;
            }
            job.samples.push_back(sample);
        }
    }
    const std::string loadAfter = loadAverage();
    ::rmdir(scratch);

    std::printf("The command line against %s (Qt Core + Network), %d interleaved runs each, "
                "medians; load %s before, %s after:\n",
                jobs[0].label.c_str(), runs, loadBefore.c_str(), loadAfter.c_str());
    std::printf("  %-34s %8s %8s %8s %8s\n", "", "CPU ms", "peak MB", "CPU x", "peak x");
    double baseCpu = 0;
    double basePeak = 0;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        std::vector<double> cpu, peak;
        for (const Sample &s : jobs[k].samples) {
            cpu.push_back(s.cpuMs);
            peak.push_back(s.peakMb);
        }
        const double c = median(cpu);
        const double p = median(peak);
        if (k == 0) {
            baseCpu = c;
            basePeak = p;
            std::printf("  %-34s %8.1f %8.1f\n", jobs[k].label.c_str(), c, p);
            continue;
        }
        const bool read = jobs[k].argv.size() > 1 && jobs[k].argv[1] == "read";
        std::printf("  %-34s %8.1f %8.1f %8.2f %8.2f%s\n", jobs[k].label.c_str(), c, p, c / baseCpu,
                    p / basePeak, read ? "   (the whole read)" : "   (target: at most 1.3 each)");
    }
    return 0;
}
