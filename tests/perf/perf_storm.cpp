// SPDX-License-Identifier: GPL-3.0-or-later
// A hostile serial port server on 127.0.0.1: it speaks RFC 2217 far enough
// to confirm 4800 8N1, then sends Telnet option requests as fast as the
// connection takes them and never reads again. The program must keep its
// memory flat whatever the server sends, in the window's link host (run
// here, in this process) and in the command line (run as a process):
//
//   echo storm    IAC DO ECHO IAC WILL ECHO over and over: each request is
//                 refused once, the rest need no answer
//   toggle storm  IAC WONT BINARY IAC WILL BINARY over and over: each one
//                 changes the option's state and is answered, the answers
//                 pile up unread, and the program gives the server up with
//                 the reason, once
//
//   perf-storm [--seconds S] [--check] [--program PATH] [--command-line-only]
//
// --program runs another build's pellix-config as the command line (to
// compare with a build before a change).
//
// With --check it fails when resident memory grew by more than 10 MB
// during a storm (a program that kept the answers grows by hundreds of MB
// within seconds), or when the toggle storm was not reported once as a lost
// connection naming the reason.

#include <QCoreApplication>
#include <QTime>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/link/upslink.h"
#include "fakes.h"
#include "probe.h"
#include "qt/serial/linkhost.h"
#include "sim/simulatedups.h"

extern char **environ;

using namespace pellix;
using namespace std::chrono_literals;

namespace {

constexpr int kSkipped = 77;
constexpr long long kAllowedGrowth = 10LL << 20;

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253;

std::string bytes(std::initializer_list<int> codes)
{
    std::string out;
    for (const int c : codes)
        out += static_cast<char>(c);
    return out;
}

// Agreement to COM port control and every line setting confirmed as asked.
std::string confirmation()
{
    auto answer = [](int command, std::initializer_list<int> value) {
        return bytes({kIac, kSb, 44, command + 100}) + bytes(value) + bytes({kIac, kSe});
    };
    return bytes({kIac, kDo, 44}) + answer(1, {0, 0, 0x12, 0xC0}) + answer(2, {8}) +
           answer(3, {1}) + answer(4, {1}) + answer(5, {1});
}

// The server, on a thread of its own, one client at a time.
class StormServer
{
public:
    enum class Start
    {
        Never,        // takes the connection and says nothing
        AtOnce,       // agrees to COM port control, then storms: the open never completes
        AfterConfirm, // confirms the line, then storms
        WhenTold,     // confirms the line, answers as a UPS until storm() is called
    };

    StormServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StormServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    std::string address() const { return "rfc2217://127.0.0.1:" + std::to_string(m_port); }
    bool listening() const { return m_port != 0; }
    // How the next connection goes, and which requests it storms with.
    void prepare(Start start, std::string block)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_start = start;
        m_block = std::move(block);
        m_storming = false;
    }
    void storm() { m_storming = true; }
    long long sent() const { return m_sent; }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int client =
                ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                continue;
            serve(client);
            ::close(client);
        }
    }

    // Writes what it can without waiting; false once the client is gone.
    bool push(int client, std::string &pending)
    {
        while (!pending.empty()) {
            const ssize_t n = ::send(client, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (n > 0) {
                m_sent += n;
                pending.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                return true;
            } else {
                return false;
            }
        }
        return true;
    }

    void serve(int client)
    {
        Start start;
        std::string block;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            start = m_start;
            block = m_block;
        }
        std::string pending;
        if (start != Start::Never)
            pending = start == Start::AtOnce ? bytes({kIac, kDo, 44}) : confirmation();
        if (start == Start::AtOnce || start == Start::AfterConfirm)
            m_storming = true;
        sim::SimulatedUps ups;
        std::string telnet; // what the client sent, Telnet commands still in
        while (!m_stop) {
            const bool storming = m_storming;
            // A storming server never reads: the client's answers stay in
            // the connection.
            const bool writing = storming || !pending.empty();
            pollfd p{client, static_cast<short>((storming ? 0 : POLLIN) | (writing ? POLLOUT : 0)),
                     0};
            if (::poll(&p, 1, 20) < 0)
                return;
            if (p.revents & (POLLHUP | POLLERR))
                return;
            if (!storming && (p.revents & POLLIN)) {
                char buffer[512];
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n == 0)
                    return;
                if (n > 0)
                    telnet.append(buffer, static_cast<std::size_t>(n));
                if (start == Start::WhenTold)
                    pending += ups.receive(lineBytes(telnet));
            }
            if (storming && pending.size() < 64 * 1024)
                for (int i = 0; i < 4096; ++i)
                    pending += block;
            if ((p.revents & POLLOUT) && !push(client, pending))
                return;
        }
    }

    // Takes the serial line's bytes out of `telnet`, leaving a command cut
    // at the end for the next read.
    static std::string lineBytes(std::string &telnet)
    {
        std::string data;
        std::size_t i = 0;
        while (i < telnet.size()) {
            const auto c = static_cast<unsigned char>(telnet[i]);
            if (c != kIac) {
                data += telnet[i++];
                continue;
            }
            if (i + 1 >= telnet.size())
                break;
            const auto command = static_cast<unsigned char>(telnet[i + 1]);
            if (command == kIac) {
                data += telnet[i];
                i += 2;
            } else if (command == kSb) {
                const std::size_t end = telnet.find(bytes({kIac, kSe}), i + 2);
                if (end == std::string::npos)
                    break;
                i = end + 2;
            } else if (command >= kWill) {
                if (i + 2 >= telnet.size())
                    break;
                i += 3;
            } else {
                i += 2;
            }
        }
        telnet.erase(0, i);
        return data;
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_storming{false};
    std::mutex m_mutex; // guards m_start and m_block, read at each connection
    Start m_start = Start::Never;
    std::string m_block;
    std::atomic<long long> m_sent{0};
};

const std::string kEcho = bytes({kIac, kDo, 1, kIac, kWill, 1});
const std::string kToggle = bytes({kIac, kWont, 0, kIac, kWill, 0});

struct Figures
{
    long long startBytes = 0;
    long long highestBytes = 0;
    long long sentBytes = 0;
    long long growth() const { return highestBytes - startBytes; }
};

void printFigures(const char *what, const Figures &f)
{
    std::printf("  %-44s %6lld MB sent; resident %lld MB at the start, at most %+.1f MB\n", what,
                f.sentBytes >> 20, f.startBytes >> 20, static_cast<double>(f.growth()) / (1 << 20));
    std::fflush(stdout);
}

// The link host as the window runs it, boxes recorded.
struct Host
{
    explicit Host(const std::string &address) : host(panel, boxes, ports(address))
    {
        panel.RadioGroup1.index = 0; // "COM 1"
    }
    static PortNames ports(const std::string &address)
    {
        PortNames names;
        names.setOverride(1, address);
        return names;
    }
    PanelModel panel;
    testing::RecordingBoxes boxes;
    LinkHost host;
};

// Samples this process's resident memory every 50 ms while `run` runs
// (nested event loops included: the open runs one).
Figures measured(StormServer &server, const std::function<void()> &run)
{
    Figures f;
    f.startBytes = f.highestBytes = perf::residentBytes();
    const long long sentBefore = server.sent();
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, &sample,
                     [&] { f.highestBytes = std::max(f.highestBytes, perf::residentBytes()); });
    sample.start(50);
    run();
    sample.stop();
    f.highestBytes = std::max(f.highestBytes, perf::residentBytes());
    f.sentBytes = server.sent() - sentBefore;
    return f;
}

std::string boxesText(const testing::RecordingBoxes &boxes)
{
    std::string out;
    for (const auto &box : boxes.shown)
        out += "    [" + box.text + "] " + box.details + "\n";
    return out.empty() ? "    no box\n" : out;
}

// The command line as a process: its peak resident memory (from the
// kernel's accounting of the child) and what it said on standard error.
struct Run
{
    long long peakBytes = 0;
    int status = -1; // exit status, or 128 + the signal that ended it
    std::string stderrText;
};

Run runCommandLine(const std::string &programPath, const std::string &address,
                   std::chrono::milliseconds limit)
{
    Run r;
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // In the sanitizer build freed blocks would stay resident in ASan's
    // quarantine; the child measures what it keeps, not what it churns.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    env.emplace_back("ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=0");
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = programPath, read = "read", port = "--port", where = address,
                voltage = "--voltage", volts = "230";
    char *argv[] = {program.data(), read.data(),  port.data(), where.data(),
                    voltage.data(), volts.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(errPipe[0]);
        return r;
    }
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    rusage usage{};
    bool killed = false;
    for (;;) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
            r.stderrText.append(buffer, static_cast<std::size_t>(n));
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(20ms);
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
        r.stderrText.append(buffer, static_cast<std::size_t>(n));
    ::close(errPipe[0]);
    r.peakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

void printRun(const char *what, const Run &r, long long baseline)
{
    std::printf("  %-44s peak %lld MB (%+.1f MB over a quiet server), exit %d\n", what,
                r.peakBytes >> 20, static_cast<double>(r.peakBytes - baseline) / (1 << 20),
                r.status);
    std::string said = r.stderrText;
    for (std::size_t at = 0;
         (at = said.find('\n', at)) != std::string::npos && at + 1 < said.size();)
        said.insert(at + 1, "    "), at += 5;
    std::printf("    %s", said.empty() ? "(nothing on standard error)\n" : said.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 3;
    bool check = false;
    bool commandLineOnly = false;
    std::string program = PELLIX_CONFIG;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc)
            program = argv[++i];
        else if (std::strcmp(argv[i], "--command-line-only") == 0)
            commandLineOnly = true;
    }
    const auto span = std::chrono::milliseconds(std::chrono::seconds(seconds));
    if (check && perf::asanQuarantineOn()) {
        std::printf("skipped: AddressSanitizer's quarantine is on\n");
        return kSkipped;
    }
    StormServer server;
    if (!server.listening()) {
        std::fprintf(stderr, "perf-storm: cannot listen on 127.0.0.1\n");
        return 1;
    }
    bool failed = false;
    auto expect = [&](bool ok, const std::string &what) {
        if (!ok) {
            std::printf("FAILED: %s\n", what.c_str());
            failed = true;
        }
    };
    auto bounded = [&](const char *what, long long growth) {
        expect(growth <= kAllowedGrowth, std::string(what) + ": memory grew by " +
                                             std::to_string(growth >> 20) + " MB (allowed " +
                                             std::to_string(kAllowedGrowth >> 20) + " MB)");
    };

    // The command line first: the link host's connections are closed for
    // good only once its sockets are deleted, late.
    std::printf("The command line as a process (read --port %s):\n", server.address().c_str());
    server.prepare(StormServer::Start::Never, {});
    const Run quiet = runCommandLine(program, server.address(), span + 10s);
    printRun("a server that never answers", quiet, quiet.peakBytes);
    expect(quiet.status == 1, "the command line against a quiet server did not exit 1");
    for (const auto &[name, start] :
         {std::pair{"echo storm while negotiating", StormServer::Start::AtOnce},
          std::pair{"echo storm after the line was confirmed", StormServer::Start::AfterConfirm}}) {
        server.prepare(start, kEcho);
        const Run r = runCommandLine(program, server.address(), span + 2s);
        printRun(name, r, quiet.peakBytes);
        bounded(name, r.peakBytes - quiet.peakBytes);
        expect(r.stderrText.find("QObject::") == std::string::npos,
               "a Qt warning: " + r.stderrText);
    }
    if (!commandLineOnly)
        std::printf("Option request storms for %d s, link host in this process:\n", seconds);
    if (!commandLineOnly) {
        // During the open: the negotiation gives up after its own time.
        Host h(server.address());
        server.prepare(StormServer::Start::AtOnce, kEcho);
        const Figures f = measured(server, [&] { h.host.link().LMDButton1Click(); });
        printFigures("echo storm while negotiating", f);
        std::printf("%s", boxesText(h.boxes).c_str());
        bounded("echo storm while negotiating", f.growth());
        expect(h.boxes.shown.size() == 1, "one box for the failed open");
    }
    for (const auto &[name, block] :
         commandLineOnly ? std::vector<std::pair<const char *, std::string>>{}
                         : std::vector<std::pair<const char *, std::string>>{
                               {"echo storm, connected and idle after a read", kEcho},
                               {"toggle storm, connected and idle after a read", kToggle}}) {
        Host h(server.address());
        server.prepare(StormServer::Start::WhenTold, block);
        h.host.link().LMDButton1Click();
        if (!testing::runUntil([&] { return !h.host.timer().isActive(); }, 15s) ||
            !h.boxes.shown.empty() || !h.host.link().connected()) {
            std::fprintf(stderr, "perf-storm: the read did not complete\n%s",
                         boxesText(h.boxes).c_str());
            return 1;
        }
        const Figures f = measured(server, [&] {
            server.storm();
            testing::runUntil([] { return false; }, span);
        });
        printFigures(name, f);
        std::printf("%s", boxesText(h.boxes).c_str());
        bounded(name, f.growth());
        if (block == kToggle) {
            // Its answers pile up unread: given up with the reason, once.
            expect(h.boxes.shown.size() == 1 &&
                       h.boxes.shown[0].text == "The connection to the UPS was lost" &&
                       h.boxes.shown[0].details.find(
                           "the server sends option requests without reading") != std::string::npos,
                   "the toggle storm was not reported once as a lost connection with its reason");
            expect(!h.host.link().connected(), "still connected after the toggle storm");
        } else {
            // Each request refused once: nothing piles up, the port stays.
            expect(h.boxes.shown.empty(), "a box during the echo storm");
        }
    }

    return check && failed ? 1 : 0;
}
