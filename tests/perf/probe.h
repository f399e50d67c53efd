// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the performance probes measure about their own process: how often the
// user-interface thread woke up, how much CPU the process used and how much
// memory it holds. Counts, not times, wherever a count says it: a busy
// machine makes everything slower, but it does not make an idle program wake.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "rununtil.h"

namespace pellix::perf {

// Whether this build runs under AddressSanitizer, whose quarantine keeps
// freed memory resident.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Whether AddressSanitizer holds freed memory back in its quarantine: the
// resident memory then grows with a flood's churn, not with what is kept.
// A memory check needs it off (ASAN_OPTIONS=...:quarantine_size_mb=0).
inline bool asanQuarantineOn()
{
    const char *options = std::getenv("ASAN_OPTIONS");
    return kAddressSanitizer && !(options && std::strstr(options, "quarantine_size_mb=0"));
}

// Resident memory of this process, in bytes.
inline long long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// CPU time (user + system) of this process so far, in milliseconds.
inline double cpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Context switches of every thread of this process so far: each time a
// thread went to sleep and was woken (voluntary) or was put aside
// (involuntary). Read from /proc/self/task/*/status.
struct Switches
{
    long long voluntary = 0;
    long long involuntary = 0;
};

inline Switches contextSwitches()
{
    Switches total;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                total.voluntary += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                total.involuntary += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

// What the process did while the event loop ran for a while on its own.
struct Activity
{
    long long wakeups = 0;  // returns of the user-interface thread's event loop from its wait
    long long switches = 0; // voluntary context switches, all threads
    double cpuMs = 0;
    double seconds = 0;
};

// Runs the event loop for `span` with nothing but one timer to end it, and
// counts what happened meanwhile. The wake-up and the context switch of that
// one timer are not counted: an idle program shows zero.
inline Activity idleFor(std::chrono::milliseconds span)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // A wake-up is the loop coming back from a wait. A loop just entered
    // comes back once at once, from a wait it began before it had looked
    // at its timers: counting starts with the loop's first turn.
    long long wakeups = 0;
    bool counting = false;
    bool waiting = false;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] { counting = true; });
    const auto blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                           &loop, [&] { waiting = counting; });
    const auto counter = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, [&] {
        if (waiting)
            ++wakeups;
        waiting = false;
    });
    QTimer::singleShot(span, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const Switches before = contextSwitches();
    const double cpuBefore = cpuMs();
    const auto start = std::chrono::steady_clock::now();
    loop.exec();
    const Switches after = contextSwitches();
    Activity a;
    a.cpuMs = cpuMs() - cpuBefore;
    a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QObject::disconnect(blocking);
    QObject::disconnect(counter);
    // The ending timer woke the loop once, and its thread once.
    a.wakeups = std::max(0LL, wakeups - 1);
    a.switches = std::max(0LL, after.voluntary - before.voluntary - 1);
    return a;
}

inline void printActivity(const char *what, const Activity &a)
{
    std::printf("  %-36s %6lld wake-ups %6lld switches %8.1f ms CPU in %.1f s\n", what, a.wakeups,
                a.switches, a.cpuMs, a.seconds);
    std::fflush(stdout);
}

using pellix::testing::runUntil;

} // namespace pellix::perf
