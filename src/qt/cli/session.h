// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One run of the link on a command line: the link host with its panel on the
// device given with --port as "COM 1", its event loop run until the read or
// the save has ended, its progress on a terminal, the time it may take and
// what a stop signal does to it.

#include <QElapsedTimer>
#include <QEventLoop>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/panel/panelmodel.h"
#include "qt/cli/cliboxes.h"
#include "qt/frontend/stopsignals.h"
#include "qt/serial/linkhost.h"

namespace pellix::cli {

// What a run was doing when its time ran out.
enum class Phase
{
    Reading,
    BeforeSave, // Save Config pressed, "Xw" not yet out
    Checking,   // the read-back after the save's set commands
};

// The link host with its panel, on the device given with --port as "COM 1".
class Session
{
public:
    // `allowOutOfRange`: --allow-out-of-range, which answers the save's
    // questions "Yes". `quiet`: --quiet, no progress line even on a terminal.
    Session(const PortNames &ports, bool allowOutOfRange, bool quiet = false);
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    PanelModel &panel() { return m_panel; }
    UpsLink &link() { return m_host.link(); }
    CliBoxes &boxes() { return m_boxes; }

    // Connect: opens the port and reads the whole configuration. True when
    // the read completed with nothing to report.
    bool read();

    // Save Config with its read-back. True when the UPS holds what was sent.
    bool save(std::uint8_t nominalVoltage);

    // The signal that ended the run early (0: none), and whether a second
    // one stopped a save at once instead of letting its set commands go out.
    int signal() const { return m_signal; }
    bool stoppedAtOnce() const { return m_signalCount > 1; }
    // A signal that came while no event loop ran (between the session's
    // steps) ends the run as one heard in the loop would.
    int takeSignal();
    // The command lines the save wrote to the port, in order, without CR LF
    // (the read-back's queries not among them).
    std::vector<std::string> saveCommands() const;

    // Why the last run failed: the boxes it showed, or else its status line.
    std::string failure() const;

private:
    std::string timeUpReason() const;

    void noteWritten(const QByteArray &bytes);

    // Whether the part of the run under way has had its time. Reading, and
    // a save before "Xw" has gone out, count from their start; a save that
    // has begun is never cut in half: its time starts again with the check.
    bool timeIsUp();

    // Runs the event loop until the sequence has stopped, a box was shown
    // or the time of the part under way is up.
    bool runToEnd();

    // Who calls this: the signal pipe's notifier. Outside a save, and in a
    // save whose "Xw" has not gone out yet, the run ends now: nothing was
    // sent. The first signal once the save has begun lets its remaining set
    // commands go out (they take at most 1.6 s; a UPS left with half a
    // configuration is worse than a short wait) and skips the read-back; a
    // second one stops at once.
    void handleSignal(int signal);

    void stop();

    void showProgress();
    // Takes the progress line off the terminal (carriage return, erase to
    // the end of the line), so what is written next starts on a clean line.
    void clearProgress();

    PanelModel m_panel;
    CliBoxes m_boxes;
    LinkHost m_host;
    StopSignalNotifier m_signals;
    QElapsedTimer m_phaseClock; // since the read, or the save, began
    QElapsedTimer m_checkClock; // since the read-back after the save began
    Phase m_phase = Phase::Reading;
    bool m_timedOut = false;
    bool m_progress;
    std::chrono::milliseconds m_limit;
    bool m_progressShown = false;
    std::string m_lastProgress;
    std::array<std::optional<std::string>, UpsLink::kLastStep + 1> m_stepCommands;
    std::string m_saveWrites;
    QEventLoop *m_loop = nullptr;
    int m_signal = 0;
    int m_signalCount = 0;
    bool m_stopped = false;
    bool m_saving = false;
};

} // namespace pellix::cli
