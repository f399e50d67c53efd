// SPDX-License-Identifier: GPL-3.0-or-later
// pellix-ups-sim: a simulated Pellix UPS on a pseudo-terminal (or a real
// serial device), with the faults a real line shows. One thread, one poll()
// loop: the line, a self-pipe for signals, and the time of the next reply.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "sim/ptyups.h"
#include "sim/simoptions.h"
#include "sim/simulatedups.h"
#include "sim/upsline.h"

using namespace pellix::sim;

namespace {

// The line settings the program gave the pseudo-terminal (the master sees
// the slave's settings): "4800 8N1".
std::string lineSettings(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return "unknown";
    static constexpr struct
    {
        speed_t code;
        int baud;
    } kSpeeds[] = {{B300, 300},     {B1200, 1200},   {B2400, 2400},
                   {B4800, 4800},   {B9600, 9600},   {B19200, 19200},
                   {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    const speed_t code = ::cfgetospeed(&t);
    std::string text = "other";
    for (const auto &speed : kSpeeds)
        if (speed.code == code)
            text = std::to_string(speed.baud);
    const tcflag_t size = t.c_cflag & CSIZE;
    text += " ";
    text += size == CS5 ? '5' : size == CS6 ? '6' : size == CS7 ? '7' : '8';
    text += (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    text += (t.c_cflag & CSTOPB) ? '2' : '1';
    return text;
}

int g_signalPipe[2] = {-1, -1};

extern "C" void onSignal(int signal)
{
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool installSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1})
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

std::string timestamp()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, now.tv_nsec / 1000000);
    return text;
}

void log(const char *direction, std::string_view bytes)
{
    std::printf("%s %s %s\n", timestamp().c_str(), direction, EscapeBytes(bytes).c_str());
}

class Stopwatch
{
public:
    Millis elapsed() const
    {
        return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - m_start);
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// A piece too long to read in the log (a babbling device) is shown by its
// size and its start.
void logPiece(std::string_view bytes)
{
    constexpr std::size_t kShown = 256;
    if (bytes.size() <= kShown) {
        log("<", bytes);
        return;
    }
    std::printf("%s < [%zu bytes] %s...\n", timestamp().c_str(), bytes.size(),
                EscapeBytes(bytes.substr(0, 32)).c_str());
}

int serve(PtyUps &pty, const SimOptions &options, SimulatedUps &ups)
{
    UpsLine line(ups, options.line);
    const Stopwatch clock;
    // Bytes the program has not taken yet (a long line, a flood), sent in
    // order as it reads, before anything newer. Replies are short and a
    // flood only adds more when this is empty, so it stays small.
    std::string backlog;
    const std::string floodBlock = options.line.flood ? FloodBlock() : std::string();
    std::size_t floodAt = 0;
    long long flooded = 0;
    std::string shownLine; // the line settings last printed (--show-line)
    auto gone = [&] {
        std::printf("%s line gone\n", timestamp().c_str());
        return 1;
    };
    auto send = [&](std::string_view bytes) {
        if (backlog.empty()) {
            const auto n = pty.writeSome(bytes);
            if (!n)
                return false;
            bytes.remove_prefix(*n);
        }
        backlog.append(bytes);
        return true;
    };
    for (;;) {
        std::optional<Millis> due = line.nextDue();
        if (const auto idle = line.idleHangupDue(); idle && (!due || *idle < *due))
            due = idle;
        int timeout = -1;
        if (due)
            timeout = static_cast<int>(std::max<long long>(0, (*due - clock.elapsed()).count()));
        const bool wantOut = !backlog.empty() || line.flooding();
        const short events = static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0));
        pollfd fds[2] = {{pty.fd(), events, 0}, {g_signalPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("poll");
            return 1;
        }
        if (fds[1].revents & POLLIN) {
            char signal = 0;
            while (::read(g_signalPipe[0], &signal, 1) == 1) {
                if (signal == SIGUSR1) {
                    std::fputs(DumpRegisters(ups.registers()).c_str(), stdout);
                    std::fflush(stdout);
                } else {
                    if (flooded > 0)
                        std::printf("%s flooded %lld bytes\n", timestamp().c_str(), flooded);
                    std::printf("%s stopping\n", timestamp().c_str());
                    return 0;
                }
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const auto bytes = pty.readAvailable();
            if (!bytes)
                return gone();
            for (const auto &exchange : line.receive(*bytes, clock.elapsed())) {
                if (options.showLine) {
                    const std::string settings = lineSettings(pty.fd());
                    if (settings != shownLine) {
                        shownLine = settings;
                        std::printf("%s line %s\n", timestamp().c_str(), settings.c_str());
                    }
                }
                log(">", exchange.command);
            }
            if (line.hungUp()) {
                std::printf("%s hanging up after %d command lines\n", timestamp().c_str(),
                            line.linesReceived());
                pty.hangUp();
                return 0;
            }
        }
        if (line.hangUpIfIdle(clock.elapsed())) {
            std::printf("%s hanging up, idle for %lld ms\n", timestamp().c_str(),
                        static_cast<long long>(options.line.hangupIdle.count()));
            pty.hangUp();
            return 0;
        }
        // One write (and one log line) per piece, even when several are
        // due because this loop woke late: replies sent in pieces must
        // reach the program as pieces.
        while (const auto piece = line.nextPiece(clock.elapsed())) {
            logPiece(*piece);
            if (!send(*piece))
                return gone();
        }
        if (fds[0].revents & POLLOUT) {
            if (!backlog.empty()) {
                const auto n = pty.writeSome(backlog);
                if (!n)
                    return gone();
                backlog.erase(0, *n);
            }
            // A bounded share per pass, so commands and signals are still
            // heard while the program reads as fast as it can.
            for (int blocks = 0; blocks < 16 && backlog.empty() && line.flooding(); ++blocks) {
                const auto n = pty.writeSome(std::string_view(floodBlock).substr(floodAt));
                if (!n)
                    return gone();
                if (*n == 0)
                    break;
                if (flooded == 0)
                    std::printf("%s flooding\n", timestamp().c_str());
                flooded += static_cast<long long>(*n);
                floodAt = (floodAt + *n) % floodBlock.size();
            }
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string error;
    const auto options = ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "pellix-ups-sim: %s\n\n%s", error.c_str(), SimUsage().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(SimUsage().c_str(), stdout);
        return 0;
    }
    if (!installSignals()) {
        std::perror("pellix-ups-sim: signals");
        return 1;
    }
    auto pty = options->device.empty() ? PtyUps::openPty(&error)
                                       : PtyUps::openDevice(options->device, &error);
    if (!pty) {
        std::fprintf(stderr, "pellix-ups-sim: %s\n", error.c_str());
        return 1;
    }
    SimulatedUps ups;
    ups.faults = options->reply;
    for (const auto &[name, value] : options->registers)
        ups.registers().registers[name] = value;
    if (options->identification)
        ups.registers().identification = *options->identification;
    std::printf("%s\n", pty->devicePath().c_str());
    std::fflush(stdout);

    const int status = serve(*pty, *options, ups);
    pty->hangUp();
    if (options->dumpOnExit)
        std::fputs(DumpRegisters(ups.registers()).c_str(), stdout);
    std::fflush(stdout);
    return status;
}
