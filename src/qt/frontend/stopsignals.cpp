// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/frontend/stopsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pellix {

namespace {

// The read end, then the write end; -1 means there is no pipe. The handler writes each deferred
// signal's number, and TakeStopSignal or StopSignalNotifier reads it.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_deferred = 0;

// Who calls this: the kernel, on SIGINT, SIGTERM or SIGHUP. Only
// async-signal-safe calls.
extern "C" void onStopSignal(int signal)
{
    // The write below can change errno under the code that the signal interrupted.
    const int saved = errno;
    // Without a pipe a deferred signal could not be passed on, so it ends the program even then.
    // The exit status follows the shell's custom: SIGINT, 2, gives 130.
    if (!g_deferred || g_pipe[1] < 0) {
        const char *text = signal == SIGINT    ? "pellix-config: interrupted (SIGINT)\n"
                           : signal == SIGTERM ? "pellix-config: terminated (SIGTERM)\n"
                                               : "pellix-config: hung up (SIGHUP)\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
        ::_exit(128 + signal);
    }
    const auto byte = static_cast<unsigned char>(signal);
    // The pipe does not block, so when it is full the byte is dropped and the handler still
    // returns.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void CatchStopSignals()
{
    // With these two ignored, a closed pipe or a file over the size limit makes write() fail with
    // EPIPE or EFBIG instead of killing the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // A second call keeps the existing pipe. It is made before the handlers are installed, since
    // they read g_pipe.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

const char *StopSignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

StopSignalsDeferred::StopSignalsDeferred()
{
    // A flag, not a count: of two objects alive at once, the first to be destroyed ends the
    // deferral for both.
    g_deferred = 1;
}

StopSignalsDeferred::~StopSignalsDeferred()
{
    g_deferred = 0;
}

int TakeStopSignal()
{
    int first = 0;
    unsigned char signal = 0;
    // Empties the pipe, so later signals are discarded along with the first. The result is 0 when
    // none came.
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], &signal, 1) == 1)
        if (!first)
            first = signal;
    return first;
}

StopSignalNotifier::StopSignalNotifier(QObject *parent) : QObject(parent)
{
    if (g_pipe[0] < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char signal = 0;
        // One activation can stand for several signals, so it reads until the pipe is empty. Bytes
        // read here are gone for TakeStopSignal.
        while (::read(g_pipe[0], &signal, 1) == 1)
            emit caught(signal);
    });
}

StopSignalNotifier::~StopSignalNotifier() = default;

} // namespace pellix
