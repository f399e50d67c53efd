// SPDX-License-Identifier: GPL-3.0-or-later
// A device that floods the line without ever ending a line (no LF), at full
// pseudo-terminal speed, while pellix-config is connected: first while the
// program is idle after a read, then while a message box is open (its nested
// event loop goes on reading the port). Memory must stay within 10 MB of what
// it was when the flood began, and clicks must still be handled at once.
//
//   perf-flood [--seconds S] [--check]
//
// Clicks are real mouse events posted to the event queue behind the flood's
// data notices; each is timed from posting until the button reacts. With
// --check the program fails when memory grew by more than 10 MB (the click
// times are printed, not checked: a busy machine stretches them); in a
// short run, also when it grew by more than a quarter of what was sent.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "probe.h"
#include "qt/windows/formset.h"
#include "qt/windows/unitcorvanetessor.h"
#include "qt/windows/unitnormalinputvoltage.h"
#include "sim/simulatedups.h"

using namespace pellix;
using namespace std::chrono_literals;

namespace {

// What a check skipped for a reason of the build says (CTest's skip code).
constexpr int kSkipped = 77;

constexpr long long kAllowedGrowth = 10LL << 20;
constexpr long long kLeastAllowance = 2LL << 20;

// A pseudo-terminal whose far end is a thread of this program: it answers
// every command line as the simulated UPS does, and when told to, sends
// bytes without any LF as fast as the line takes them. With a wrong model
// set, it answers the identification query with a model the program
// refuses and begins the flood right after.
class FloodingUps
{
public:
    FloodingUps()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_path = ::ptsname(m_master);
        // Our own slave descriptor: raw mode, and the number stays ours.
        m_slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (m_slave < 0 || ::tcgetattr(m_slave, &t) != 0)
            return;
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        m_thread = std::thread([this] { run(); });
    }
    ~FloodingUps()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }

    const std::string &path() const { return m_path; }
    void flood(bool on) { m_flooding = on; }
    void floodAfterWrongModel() { m_wrongModel = true; }
    bool flooding() const { return m_flooding; }
    long long sent() const { return m_sent; }

private:
    void run()
    {
        // Text a UPS might send, with 8-bit and control bytes, but no LF.
        std::string block;
        while (block.size() < 64 * 1024)
            block += "PELLIX SIL 2000VA 230V\r0B40 06C2\t120\x01\xe9\x7f 2409 ";
        std::size_t offset = 0;
        std::string heard;
        while (!m_stop) {
            pollfd p{m_master, static_cast<short>(POLLIN | (m_flooding ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if (p.revents & POLLIN) {
                char buffer[256];
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0)
                    heard.append(buffer, static_cast<std::size_t>(n));
                answer(heard);
            }
            if (m_flooding && (p.revents & POLLOUT)) {
                const ssize_t n = ::write(m_master, block.data() + offset, block.size() - offset);
                if (n > 0) {
                    m_sent += n;
                    offset = (offset + static_cast<std::size_t>(n)) % block.size();
                }
            }
        }
    }
    void answer(std::string &heard)
    {
        for (std::size_t end; (end = heard.find('\n')) != std::string::npos;) {
            const std::string line = heard.substr(0, end + 1);
            heard.erase(0, end + 1);
            if (m_flooding)
                continue; // a flooding device answers nothing
            m_ups.faults.wrongModel = m_wrongModel;
            const std::string reply = m_ups.receive(line);
            writeAll(reply);
            if (m_wrongModel && line.rfind("V?", 0) == 0) {
                // A line is complete only when a batch ends with its LF: the
                // program gets the time to take the reply on its own.
                std::this_thread::sleep_for(100ms);
                m_flooding = true;
            }
        }
    }
    void writeAll(std::string_view bytes)
    {
        while (!bytes.empty() && !m_stop) {
            const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
            if (n > 0)
                bytes.remove_prefix(static_cast<std::size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
    }

    sim::SimulatedUps m_ups;
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_flooding{false};
    std::atomic<bool> m_wrongModel{false};
    std::atomic<long long> m_sent{0};
};

QPoint clickPoint(QAbstractButton *button)
{
    if (!qobject_cast<QRadioButton *>(button))
        return button->rect().center();
    QStyleOptionButton option;
    option.initFrom(button);
    return button->style()
        ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button)
        .center();
}

// Posts a left click (press and release) to `button`, behind whatever the
// event queue already holds, as the window system hands one over.
void postClick(QAbstractButton *button)
{
    const QPointF at = clickPoint(button);
    const QPointF global = button->mapToGlobal(at);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                        Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                        Qt::LeftButton, Qt::NoButton, {}));
}

struct FloodFigures
{
    long long startBytes = 0;
    long long highestBytes = 0;
    long long sentBytes = 0;
    std::vector<double> clickMs;
};

// The value that `share` of the values do not exceed.
double quantile(std::vector<double> v, double share)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(share * static_cast<double>(v.size() - 1) + 0.5)];
}

void printFigures(const char *what, const FloodFigures &f)
{
    std::printf("  %-24s %5lld MB sent; resident %lld MB at the start, at most %+.1f MB; ", what,
                f.sentBytes >> 20, f.startBytes >> 20,
                static_cast<double>(f.highestBytes - f.startBytes) / (1 << 20));
    if (f.clickMs.empty())
        std::printf("no click handled\n");
    else
        std::printf("%zu clicks handled in %.1f ms (median), %.1f ms (95 %%), %.1f ms (worst)\n",
                    f.clickMs.size(), quantile(f.clickMs, 0.5), quantile(f.clickMs, 0.95),
                    quantile(f.clickMs, 1.0));
    std::fflush(stdout);
}

template <typename T> T *child(QWidget *window, const char *name)
{
    auto *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "perf-flood: no %s\n", name);
        std::exit(1);
    }
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int seconds = 30;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--check") == 0)
            check = true;
    }
    const auto span = std::chrono::milliseconds(std::chrono::seconds(seconds));
    if (check && perf::asanQuarantineOn()) {
        std::printf("skipped: AddressSanitizer's quarantine is on\n");
        return kSkipped;
    }

    FloodingUps device;
    if (device.path().rfind("/dev/pts/", 0) != 0) {
        std::fprintf(stderr, "perf-flood: no pseudo-terminal\n");
        return 1;
    }
    PortNames ports;
    ports.setOverride(1, device.path());
    for (int n = 2; n <= 4; ++n)
        ports.setOverride(n, "/nonexistent/pellix-perf-com" + std::to_string(n));
    // The program's own boxes: the box of the second part is a real one.
    auto forms = std::make_unique<FormSet>(ports);
    FormNormalInputVoltage->show();
    // A voltage chosen: OK without one would ask first.
    child<QRadioButton>(FormNormalInputVoltage, "RadioGroup1Item3")->click();
    child<QPushButton>(FormNormalInputVoltage, "LMDButton1")->click();
    child<QRadioButton>(FormCorvaneTessor, "RadioGroup1Item0")->click();
    child<QPushButton>(FormCorvaneTessor, "LMDButton1")->click();
    auto *status = child<QLabel>(FormCorvaneTessor, "StatusPanel1");
    if (!perf::runUntil(
            [&] { return status->text() == QStringLiteral(" Reading data from UPS completed"); },
            10s)) {
        std::fprintf(stderr, "perf-flood: the read did not complete (status \"%s\")\n",
                     qPrintable(status->text()));
        return 1;
    }

    std::printf("Flood without LF for %d s (%s):\n", seconds,
                qPrintable(QGuiApplication::platformName()));

    // Idle: the port open, no sequence running; the user clicks the port
    // choices now and then.
    FloodFigures idle;
    {
        QAbstractButton *targets[] = {child<QRadioButton>(FormCorvaneTessor, "RadioGroup1Item1"),
                                      child<QRadioButton>(FormCorvaneTessor, "RadioGroup1Item0")};
        QElapsedTimer posted;
        int next = 0;
        for (QAbstractButton *target : targets)
            QObject::connect(target, &QAbstractButton::toggled, target, [&](bool on) {
                if (on && posted.isValid()) {
                    idle.clickMs.push_back(static_cast<double>(posted.nsecsElapsed()) / 1e6);
                    posted.invalidate();
                }
            });
        idle.startBytes = idle.highestBytes = perf::residentBytes();
        const long long sentBefore = device.sent();
        device.flood(true);
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, &sample, [&] {
            idle.highestBytes = std::max(idle.highestBytes, perf::residentBytes());
            if (!posted.isValid()) {
                posted.start();
                postClick(targets[next]);
                next = 1 - next;
            }
        });
        sample.start(250);
        perf::runUntil([] { return false; }, span);
        sample.stop();
        device.flood(false);
        idle.sentBytes = device.sent() - sentBefore;
        perf::runUntil([] { return false; }, 500ms); // the line calms down
    }
    printFigures("idle, connected", idle);

    // A box open: Read Config, the UPS answers the identification with a
    // model the program refuses and floods; the model message stays open for
    // the span, then its OK is clicked.
    FloodFigures boxed;
    {
        device.floodAfterWrongModel();
        bool boxSeen = false;
        QElapsedTimer boxOpen;
        QElapsedTimer posted;
        long long sentBefore = 0;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, &sample, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (!boxSeen) {
                boxSeen = true;
                boxOpen.start();
                sentBefore = device.sent();
                boxed.startBytes = boxed.highestBytes = perf::residentBytes();
                QObject::connect(box, &QDialog::finished, box, [&] {
                    boxed.clickMs.push_back(static_cast<double>(posted.nsecsElapsed()) / 1e6);
                });
            }
            boxed.highestBytes = std::max(boxed.highestBytes, perf::residentBytes());
            if (boxOpen.elapsed() >= span.count() && !posted.isValid()) {
                boxed.sentBytes = device.sent() - sentBefore;
                posted.start();
                postClick(box->buttons().value(0));
            }
        });
        sample.start(250);
        child<QPushButton>(FormCorvaneTessor, "LMDButton3")->click();
        perf::runUntil([&] { return !boxed.clickMs.empty(); }, span + 15s);
        sample.stop();
        device.flood(false);
        if (!boxSeen) {
            std::fprintf(stderr, "perf-flood: no box came up (status \"%s\")\n",
                         qPrintable(status->text()));
            return 1;
        }
    }
    printFigures("model message box open", boxed);

    // Within 10 MB, and in a short run (where a slow reader takes in only a
    // few megabytes) within a quarter of what was sent: memory that kept
    // what came in would grow by all of it.
    const auto bounded = [](const FloodFigures &f) {
        const long long allowed =
            std::min(kAllowedGrowth, std::max(kLeastAllowance, f.sentBytes / 4));
        return f.highestBytes - f.startBytes <= allowed;
    };
    if (check && !(bounded(idle) && bounded(boxed))) {
        std::printf("FAILED: memory grew with the flood (allowed: a quarter of what was sent, "
                    "at least %lld MB, at most %lld MB)\n",
                    kLeastAllowance >> 20, kAllowedGrowth >> 20);
        return 1;
    }
    if (check && boxed.clickMs.empty()) {
        std::printf("FAILED: the box's OK was never handled\n");
        return 1;
    }
    return 0;
}
