// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded (LD_PRELOAD) into a program whose start-up is measured: ends the
// program the moment its first window has been drawn on the screen, without
// tearing anything down, so what the parent reads from the child's resource
// usage (CPU time, peak memory) and its wall time is the start-up alone.
//
// "Drawn" is the first expose of a top-level window: the window system has
// mapped it, and Qt Widgets paints and flushes a window synchronously while
// it handles that event. The end comes from the event loop's next turn,
// after the expose has been handled.

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <cstdio>
#include <unistd.h>

namespace {

class FirstShown : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Expose && watched->isWindowType() &&
            static_cast<QWindow *>(watched)->isExposed()) {
            m_seen = true;
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::fflush(stdout);
                    ::_exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_seen = false;
};

void watchForFirstWindow()
{
    QCoreApplication::instance()->installEventFilter(new FirstShown(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchForFirstWindow)
