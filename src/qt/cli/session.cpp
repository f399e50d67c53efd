// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/session.h"

#include <QTimer>
#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/link/exchange.h"
#include "qt/cli/clireport.h"
#include "qt/cli/outcomewords.h"
#include "qt/frontend/output.h"

namespace pellix::cli {

namespace {

using namespace std::chrono_literals;

// How long a read, or the check of what the UPS holds after a save, may
// take before it is given up: each takes about two seconds, and one that
// has not ended by then never will. The save's set commands themselves are
// never cut off: the UPS answers each or the save fails after three ticks.
constexpr std::chrono::milliseconds kRunLimit = 60s;

// The limit in force. PELLIX_RUN_LIMIT_MS shortens it for the program's own
// tests, which must not wait a minute; it is no option for users.
std::chrono::milliseconds runLimit()
{
    const QByteArray given = qgetenv("PELLIX_RUN_LIMIT_MS");
    bool ok = false;
    const qint64 ms = given.toLongLong(&ok);
    return ok && ms > 0 ? std::chrono::milliseconds(ms) : kRunLimit;
}

// The columns of the terminal on standard error, asked each time (it may
// have been resized); 80 where it does not say.
std::size_t terminalColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

Session::Session(const PortNames &ports, bool allowOutOfRange, bool quiet)
    : m_boxes(allowOutOfRange, "--allow-out-of-range answers \"Yes\""),
      m_host(m_panel, m_boxes, ports), m_progress(!quiet && ::isatty(STDERR_FILENO) == 1),
      m_limit(runLimit())
{
    m_phaseClock.start();
    QObject::connect(&m_host, &LinkHost::changed, &m_host, [this] {
        if (m_saving && link().verifying() && !m_checkClock.isValid())
            m_checkClock.start();
        showProgress();
    });
    QObject::connect(&m_signals, &StopSignalNotifier::caught, &m_signals,
                     [this](int signal) { handleSignal(signal); });
    QObject::connect(&m_host, &LinkHost::stoppedAfterSave, &m_host, [this] { stop(); });
    QObject::connect(&m_host, &LinkHost::wrote, &m_host,
                     [this](const QByteArray &bytes) { noteWritten(bytes); });
}

bool Session::read()
{
    m_phaseClock.restart();
    m_phase = Phase::Reading;
    m_panel.userSelectPort(0); // "COM 1"
    link().LMDButton1Click();
    return runToEnd() && ExitStatusFor(link().lastOutcome()) == kDone;
}

bool Session::save(std::uint8_t nominalVoltage)
{
    // The command each step of the save sends, for the progress line.
    RegisterState copy = link().registers();
    for (int step = 0; step <= UpsLink::kLastStep; ++step)
        m_stepCommands[static_cast<std::size_t>(step)] = ExchangeRowFor(step)->build(copy, m_panel);
    m_saveWrites.clear();
    m_phaseClock.restart();
    m_checkClock.invalidate();
    m_phase = Phase::BeforeSave;
    m_saving = true;
    link().LMDButton4Click(nominalVoltage);
    const bool ended = runToEnd();
    m_saving = false;
    return ended && !m_signal && ExitStatusFor(link().lastOutcome()) == kDone;
}

int Session::takeSignal()
{
    if (const int signal = TakeStopSignal(); signal && !m_signal) {
        m_signal = signal;
        m_signalCount = 1;
    }
    return m_signal;
}

std::vector<std::string> Session::saveCommands() const
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = m_saveWrites.find("\r\n", begin)) != std::string::npos;
         begin = end + 2)
        lines.push_back(m_saveWrites.substr(begin, end - begin));
    if (begin < m_saveWrites.size())
        lines.push_back(m_saveWrites.substr(begin));
    return lines;
}

std::string Session::failure() const
{
    const std::optional<Outcome> &outcome = m_host.link().lastOutcome();
    const std::string note = m_host.router().lateAnswersNote();
    // A box the outcome does not make (a question answered "No", an error
    // the link did not expect) speaks for itself.
    if (m_boxes.failed())
        return outcome && WindowReport(*outcome) ? OutcomeText(*outcome, note) : m_boxes.reason();
    if (m_timedOut)
        return timeUpReason();
    return outcome ? OutcomeText(*outcome, note) : m_boxes.reason();
}

std::string Session::timeUpReason() const
{
    const std::string limit =
        "no end within " + std::to_string(m_limit.count() / 1000) + " s while ";
    switch (m_phase) {
    case Phase::Reading:
        return limit + "reading";
    case Phase::BeforeSave:
        return limit + "starting the save; nothing was sent";
    case Phase::Checking:
        break;
    }
    // Which commands went out follows, as after every save that sent some.
    return limit + "checking what the UPS holds; the save's commands went out";
}

void Session::noteWritten(const QByteArray &bytes)
{
    if (m_saving && !link().verifying())
        m_saveWrites += bytes.toStdString();
}

bool Session::timeIsUp()
{
    if (!m_saving)
        m_phase = Phase::Reading;
    else if (m_checkClock.isValid())
        m_phase = Phase::Checking;
    else if (m_host.saveUnderway() || link().saveCommandsOut())
        return false;
    else
        m_phase = Phase::BeforeSave;
    const QElapsedTimer &clock = m_phase == Phase::Checking ? m_checkClock : m_phaseClock;
    return clock.elapsed() >= m_limit.count();
}

bool Session::runToEnd()
{
    const auto ended = [this] {
        return m_boxes.failed() || !m_host.timer().isActive() || m_stopped;
    };
    if (!ended()) {
        QEventLoop loop;
        m_loop = &loop;
        const auto check = [&] {
            if (ended())
                loop.quit();
        };
        QObject::connect(&m_host, &LinkHost::changed, &loop, check, Qt::QueuedConnection);
        QTimer limit;
        limit.setInterval(std::min<std::chrono::milliseconds>(100ms, m_limit));
        QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
            if (timeIsUp()) {
                m_timedOut = true;
                loop.quit();
            }
        });
        limit.start();
        loop.exec();
        m_loop = nullptr;
    }
    if (m_timedOut)
        link().shutdown();
    clearProgress();
    return !m_boxes.failed() && !m_timedOut && !m_host.timer().isActive() && !m_stopped;
}

void Session::handleSignal(int signal)
{
    ++m_signalCount;
    if (!m_signal)
        m_signal = signal;
    if (m_saving && m_signalCount == 1 && m_host.saveUnderway()) {
        clearProgress();
        WriteOut(stderr, std::string("pellix-config: ") + StopSignalName(signal) +
                             " received: sending the rest of the save, then stopping "
                             "(again to stop at once)\n");
        m_host.stopAfterSave();
        return;
    }
    stop();
}

void Session::stop()
{
    m_stopped = true;
    link().shutdown();
    if (m_loop)
        m_loop->quit();
}

void Session::showProgress()
{
    if (!m_progress || !m_host.timer().isActive())
        return;
    const UpsLink &link = m_host.link();
    const int step = link.step();
    if (step > UpsLink::kLastStep)
        return;
    const bool saving = !link.readMode() && !link.verifying();
    const char *what = link.readMode() ? "reading" : saving ? "saving" : "checking";
    // The command on the line: a save sends its set commands ("Xw",
    // "R5=0A8C"), a read and the check after a save their queries.
    const auto &sent = m_stepCommands[static_cast<std::size_t>(step)];
    if (saving && !sent)
        return;
    // A command holds register words as the UPS gave them: shown escaped,
    // so no byte of theirs moves the cursor.
    std::string line = "pellix-config: step " + std::to_string(step + 1) + "/9 " + what + " " +
                       ShownBytes(saving ? *sent : std::string(ExchangeRowFor(step)->query));
    // Cut short of the last column: a line that filled it would wrap on
    // some terminals and leave its first part behind when rewritten.
    line.resize(std::min(line.size(), terminalColumns() - 1));
    if (line == m_lastProgress)
        return;
    m_lastProgress = line;
    WriteOut(stderr, "\r\033[K" + line);
    m_progressShown = true;
}

void Session::clearProgress()
{
    if (!m_progressShown)
        return;
    WriteOut(stderr, "\r\033[K");
    m_progressShown = false;
    m_lastProgress.clear();
}

} // namespace pellix::cli
