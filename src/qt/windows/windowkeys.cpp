// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowkeys.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "qt/windows/spinnerarrows.h"

namespace pellix {

namespace {

// Two event filters see key presses before the watched control does: one lets arrows choose radio
// buttons and Enter press push buttons, the other turns an edit box's keys into spinner clicks.
// Returning true ends the key press there, while false lets the control handle it as usual. Each
// filter is a child of the widget it was made for and goes when that widget does.
bool isArrow(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Whether checking one of the two clears the other.
bool sameGroup(const QRadioButton &a, const QRadioButton &b)
{
    // A grouped button is compared by group alone, so it never matches an ungrouped one, even
    // under the same parent.
    if (a.group() || b.group())
        return a.group() == b.group();
    return a.autoExclusive() && b.autoExclusive() && a.parentWidget() == b.parentWidget();
}

class ClassicKeys : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keypad Enter arrives with the keypad modifier set, so that one is masked out;
        // Shift+Enter still goes through untouched.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (auto *radio = qobject_cast<QRadioButton *>(watched); radio && isArrow(key->key())) {
            // Qt moves the focus to the neighbour the arrow points at (and
            // checks it itself when this button was checked); an unchecked
            // neighbour that took the focus is then chosen as if clicked.
            static_cast<QObject *>(radio)->event(event);
            // Calling event() directly skips the event filters, so this one is not entered again,
            // and the focus has already moved when it is read here.
            auto *now = qobject_cast<QRadioButton *>(QApplication::focusWidget());
            if (now && now != radio && sameGroup(*radio, *now) && !now->isChecked())
                now->click();
            // The button has had this press already; letting it through would move the focus a
            // second time.
            return true;
        }
        if (auto *button = qobject_cast<QPushButton *>(watched); button && isEnter(key->key())) {
            // A held key sends repeated presses: the first clicks, the repeats are swallowed.
            if (!key->isAutoRepeat() && button->isEnabled())
                button->click();
            return true;
        }
        return false;
    }
};

// Who calls this: the edit box's key presses, before the edit box sees them.
class SpinnerKeys : public QObject
{
public:
    // The arrows are only referenced, so they must outlive the edit box's last key press.
    SpinnerKeys(QLineEdit &edit, SpinnerArrows &arrows) : QObject(&edit), m_arrows(arrows) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Up:
            m_arrows.click(true);
            return true;
        case Qt::Key_Down:
            m_arrows.click(false);
            return true;
        case Qt::Key_PageUp:
            m_arrows.click(true, kSpinnerPageClicks);
            return true;
        case Qt::Key_PageDown:
            m_arrows.click(false, kSpinnerPageClicks);
            return true;
        default:
            return false;
        }
    }

private:
    SpinnerArrows &m_arrows;
};

} // namespace

void UseSpinnerKeys(QLineEdit &edit, SpinnerArrows &arrows)
{
    edit.installEventFilter(new SpinnerKeys(edit, arrows));
}

void UseClassicKeys(QWidget &window)
{
    auto *keys = new ClassicKeys(&window);
    for (auto *radio : window.findChildren<QRadioButton *>())
        radio->installEventFilter(keys);
    for (auto *button : window.findChildren<QPushButton *>())
        button->installEventFilter(keys);
}

} // namespace pellix
