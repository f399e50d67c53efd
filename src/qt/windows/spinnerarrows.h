// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QToolButton;

namespace pellix {

// A pair of up/down arrows with no value of its own: it only reports which
// arrow was clicked. The position lives in the panel model, so the arrows are
// not bound to the edit box beside them. Takes no keyboard focus: the keys of
// the edit box beside it click it (UseSpinnerKeys).
//
// Assistive technology sees the pair as one spin button named after the edit
// box's label, whose value is the position the window mirrors into it
// (showPosition); its increase and decrease actions are arrow clicks.
class SpinnerArrows : public QWidget
{
    Q_OBJECT

public:
    explicit SpinnerArrows(QWidget *parent = nullptr);

    // What a screen reader says for the pair; the arrows add "up" and "down".
    void setSpinnerName(const QString &name);

    // The model's position and range, for what the pair tells assistive
    // technology. Who calls this: the window, as it renders the panel.
    void showPosition(int position, int minimum, int maximum);
    int position() const { return m_position; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    // `clicks` clicks on one arrow, as the user makes them with the mouse:
    // nothing while the pair is disabled.
    void click(bool up, int clicks = 1);

    QToolButton *upArrow() const { return m_up; }
    QToolButton *downArrow() const { return m_down; }

signals:
    // The user clicked the up (or the down) arrow `clicks` times in a row.
    void arrowClicked(bool up, int clicks);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    int m_position = 0;
    int m_minimum = 0;
    int m_maximum = 0;
};

} // namespace pellix
