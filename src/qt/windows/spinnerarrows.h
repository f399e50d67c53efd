// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QToolButton;

namespace pellix {

// A pair of up/down arrows with no value of its own: it only reports which
// arrow was clicked. The position lives in the panel model, so the arrows are
// not bound to the edit box beside them. Takes no keyboard focus.
class SpinnerArrows : public QWidget
{
    Q_OBJECT

public:
    explicit SpinnerArrows(QWidget *parent = nullptr);

    // What a screen reader says for the pair; the arrows add "up" and "down".
    void setSpinnerName(const QString &name);

    QToolButton *upArrow() const { return m_up; }
    QToolButton *downArrow() const { return m_down; }

signals:
    void arrowClicked(bool up);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
};

} // namespace pellix
