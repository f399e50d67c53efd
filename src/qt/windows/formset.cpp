// SPDX-License-Identifier: GPL-3.0-or-later
#include "formset.h"

#include "qt/frontend/stopsignals.h"
#include "qt/windows/unitcorvanetessor.h"
#include "qt/windows/unitlowerlimit.h"
#include "qt/windows/unitnormalinputvoltage.h"
#include "qt/windows/unitupperlimit.h"
#include "qt/windows/windowlook.h"

namespace pellix {

// Builds the four windows, publishes each through a global pointer and wires them together. The
// voltage chosen in the first dialog passes through a lambda here to both limit dialogs and the
// configuration window, which is then shown; closing that window closes the first dialog. Once
// closeOnStopSignals() has run, a stop signal enters through closeForSignal(). Teardown silences
// the signals first, then removes the windows, and lifts the deferral last.
TFormNormalInputVoltage *FormNormalInputVoltage = nullptr;
TFormCorvaneTessor *FormCorvaneTessor = nullptr;
TFormUpperLimit *FormUpperLimit = nullptr;
TFormLowerLimit *FormLowerLimit = nullptr;

namespace {

// Clears a window's global instance and then destroys the window.
template <typename Window> void letGo(std::unique_ptr<Window> &window, Window *&instance)
{
    // A pointer that no longer names this window, because another set has published its own since,
    // is left alone. Clearing comes before reset(), so code run by the window's destructor already
    // finds null.
    if (instance == window.get())
        instance = nullptr;
    window.reset();
}

} // namespace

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

    m_corvaneTessor->setLimitDialogs(m_upperLimit.get(), m_lowerLimit.get());
    // OK of the nominal-voltage dialog: the voltage goes to every window that
    // uses it before the configuration window shows.
    QObject::connect(m_normalInputVoltage.get(), &TFormNormalInputVoltage::voltageChosen,
                     m_corvaneTessor.get(), [this](std::uint8_t volts) {
                         m_upperLimit->setNominalVoltage(volts);
                         m_lowerLimit->setNominalVoltage(volts);
                         m_corvaneTessor->setNominalVoltage(volts);
                         m_corvaneTessor->show();
                     });
    QObject::connect(m_corvaneTessor.get(), &TFormCorvaneTessor::formClosed,
                     m_normalInputVoltage.get(), &TFormNormalInputVoltage::close);
}

FormSet::~FormSet()
{
    // The notifier goes first: its handler uses m_corvaneTessor, which is null after the letGo()
    // calls below.
    m_signals.reset();
    letGo(m_lowerLimit, FormLowerLimit);
    letGo(m_upperLimit, FormUpperLimit);
    letGo(m_corvaneTessor, FormCorvaneTessor);
    letGo(m_normalInputVoltage, FormNormalInputVoltage);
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
                         // The first signal is kept: SIGTERM (15) followed by SIGHUP (1) leaves
                         // 15, though both call closeForSignal().
                         if (!m_stopSignal)
                             m_stopSignal = signal;
                         m_corvaneTessor->closeForSignal();
                     });
}

} // namespace pellix
