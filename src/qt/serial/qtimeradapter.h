#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

#include "core/link/interfaces.h"

namespace pellix {

// The sequencer's timer: 200 ms, precise. tick() is emitted on the
// user-interface thread; LinkHost forwards it to UpsLink::Timer1Timer.
class QTimerAdapter : public QObject, public Timer
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPeriod{200};

    explicit QTimerAdapter(QObject *parent = nullptr);

    void start() override;
    void stop() override;
    bool isActive() const override;

signals:
    void tick();

private:
    QTimer m_timer;
};

} // namespace pellix
