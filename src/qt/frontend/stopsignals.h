// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <memory>
#include <string>

class QSocketNotifier;

namespace pellix {

// SIGINT, SIGTERM and SIGHUP, for both front ends.
//
// CatchStopSignals is the first thing main does, so no signal finds the
// program with the default action (a death that leaves a lock behind).
// While nothing is held (no port, no lock, no file being written), a
// signal ends the program at once: the handler writes its notice and exits
// with 128 + the signal, as shells expect. Once a front end holds
// something (StopSignalsDeferred), the handler only writes the signal's
// number into a pipe (the self-pipe); the front end hears it through a
// StopSignalNotifier in its event loop, or asks TakeStopSignal where no
// loop runs, and ends in order: the port closed, the lock removed.
//
// SIGXFSZ is ignored (a write beyond the file size limit then fails with
// EFBIG and is reported like a full disk), and so is SIGPIPE (a closed
// pipe is an output error, not a silent death).
void CatchStopSignals();

// The signal's name: "SIGINT", "SIGTERM", "SIGHUP".
const char *StopSignalName(int signal);

// While one exists, signals wait in the pipe for the front end.
class StopSignalsDeferred
{
public:
    StopSignalsDeferred();
    // Signals from now on end the program at once; one that came while
    // deferred stays for TakeStopSignal.
    ~StopSignalsDeferred();
    Q_DISABLE_COPY_MOVE(StopSignalsDeferred)
};

// Reads what the pipe holds: the first signal caught since the last call
// that returned one, or 0. Never blocks.
int TakeStopSignal();

// Every signal, as it comes, in the event loop (a QSocketNotifier on the
// pipe). Signals caught before it existed are delivered on the first turn
// of the loop.
class StopSignalNotifier : public QObject
{
    Q_OBJECT

public:
    explicit StopSignalNotifier(QObject *parent = nullptr);
    ~StopSignalNotifier() override;

signals:
    void caught(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace pellix
