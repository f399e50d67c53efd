// SPDX-License-Identifier: GPL-3.0-or-later
#include "formset.h"

#include "qt/frontend/stopsignals.h"
#include "qt/windows/unitcorvanetessor.h"
#include "qt/windows/unitlowerlimit.h"
#include "qt/windows/unitnormalinputvoltage.h"
#include "qt/windows/unitupperlimit.h"
#include "qt/windows/windowlook.h"

namespace pellix {

FormSet::FormSet(PortNames ports, MessageBoxes *boxes)
{
    PrepareWindowLook();
    m_normalInputVoltage = std::make_unique<TFormNormalInputVoltage>(boxes);
    FormNormalInputVoltage = m_normalInputVoltage.get();
    m_corvaneTessor = std::make_unique<TFormCorvaneTessor>(std::move(ports), boxes);
    FormCorvaneTessor = m_corvaneTessor.get();
    m_upperLimit = std::make_unique<TFormUpperLimit>();
    FormUpperLimit = m_upperLimit.get();
    m_lowerLimit = std::make_unique<TFormLowerLimit>();
    FormLowerLimit = m_lowerLimit.get();
}

FormSet::~FormSet()
{
    m_signals.reset();
    // Each window clears its global instance as it goes.
    m_lowerLimit.reset();
    m_upperLimit.reset();
    m_corvaneTessor.reset();
    m_normalInputVoltage.reset();
    // The port is closed and its lock gone: a signal may end the program
    // at once again.
    m_deferred.reset();
}

void FormSet::closeOnStopSignals()
{
    if (m_signals)
        return;
    m_deferred = std::make_unique<StopSignalsDeferred>();
    m_signals = std::make_unique<StopSignalNotifier>();
    QObject::connect(m_signals.get(), &StopSignalNotifier::caught, m_signals.get(),
                     [this](int signal) {
                         if (!m_stopSignal)
                             m_stopSignal = signal;
                         m_corvaneTessor->closeForSignal();
                     });
}

} // namespace pellix
