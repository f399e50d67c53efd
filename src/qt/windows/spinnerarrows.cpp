// SPDX-License-Identifier: GPL-3.0-or-later
#include "spinnerarrows.h"

#include <QAccessibleWidget>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace pellix {

namespace {

// The parent passed in owns the button and deletes it with itself, so nothing here frees one.
QToolButton *makeArrow(QWidget *parent, Qt::ArrowType arrow)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    // Holding an arrow down makes the button emit clicked again and again, and each repeat is
    // reported as one more single click.
    button->setAutoRepeat(true);
    return button;
}

// The pair as a screen reader knows a spin button: a value within a range,
// made larger or smaller by the increase and decrease actions. The two
// arrows stay its children, each pressable by itself.
class SpinnerAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit SpinnerAccessible(SpinnerArrows *arrows)
        : QAccessibleWidget(arrows, QAccessible::SpinBox)
    {
    }

    // The result travels as a bare void pointer, so the cast to the value base must come first:
    // that base lies at another address than the start of the object. Every other interface is
    // left to QAccessibleWidget.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text what) const override
    {
        if (what == QAccessible::Value)
            return QString::number(arrows()->position());
        return QAccessibleWidget::text(what);
    }

    QVariant currentValue() const override { return arrows()->position(); }
    QVariant minimumValue() const override { return arrows()->minimum(); }
    QVariant maximumValue() const override { return arrows()->maximum(); }
    QVariant minimumStepSize() const override { return 1; }

    // A value written by assistive technology is reached by clicks, as the
    // user would reach it: the spinner rule writes every position passed,
    // and a value out of the range stops at its bound.
    void setCurrentValue(const QVariant &value) override
    {
        SpinnerArrows *pair = arrows();
        // A value that is not a number converts to 0 and is then clamped like any other. With
        // position 3 in a range of 0 to 10, a written 25 gives target 10 and so seven clicks up.
        const int target = std::clamp(value.toInt(), pair->minimum(), pair->maximum());
        if (target != pair->position())
            pair->click(target > pair->position(), std::abs(target - pair->position()));
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << QAccessibleActionInterface::increaseAction()
                                                << QAccessibleActionInterface::decreaseAction();
    }

    void doAction(const QString &action) override
    {
        // Both actions go through click(), so they do nothing while the pair is disabled.
        if (action == QAccessibleActionInterface::increaseAction())
            arrows()->click(true);
        else if (action == QAccessibleActionInterface::decreaseAction())
            arrows()->click(false);
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts nothing but a SpinnerArrows.
    SpinnerArrows *arrows() const { return static_cast<SpinnerArrows *>(widget()); }
};

// Qt offers objects of other classes here too; a null result leaves them to the other factories.
QAccessibleInterface *spinnerAccessible(const QString &, QObject *object)
{
    if (auto *arrows = qobject_cast<SpinnerArrows *>(object))
        return new SpinnerAccessible(arrows);
    return nullptr;
}

} // namespace

SpinnerArrows::SpinnerArrows(QWidget *parent)
    : QWidget(parent), m_up(makeArrow(this, Qt::UpArrow)), m_down(makeArrow(this, Qt::DownArrow))
{
    static std::once_flag factoryInstalled;
    // Factories serve the whole process, so the first pair made installs this one for all later
    // pairs.
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(spinnerAccessible); });
    setFocusPolicy(Qt::NoFocus);
    connect(m_up, &QToolButton::clicked, this, [this] { emit arrowClicked(true, 1); });
    connect(m_down, &QToolButton::clicked, this, [this] { emit arrowClicked(false, 1); });
}

void SpinnerArrows::setSpinnerName(const QString &name)
{
    setAccessibleName(name);
    m_up->setAccessibleName(name + QStringLiteral(" up"));
    m_down->setAccessibleName(name + QStringLiteral(" down"));
}

void SpinnerArrows::showPosition(int position, int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    // The range is stored before this return, so a new range is kept even when the position stands
    // still; no event goes out then.
    if (m_position == position)
        return;
    // Stored before the event is sent, since a screen reader may answer it by reading
    // currentValue().
    m_position = position;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, position);
        QAccessible::updateAccessibility(&changed);
    }
}

// Leaves m_position alone: the position changes only when showPosition() is called.
void SpinnerArrows::click(bool up, int clicks)
{
    if (isEnabled() && clicks > 0)
        emit arrowClicked(up, clicks);
}

void SpinnerArrows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // An odd height gives the spare pixel to the lower arrow: 21 splits into 10 and 11, with no
    // gap.
    const int upper = height() / 2;
    m_up->setGeometry(0, 0, width(), upper);
    m_down->setGeometry(0, upper, width(), height() - upper);
}

} // namespace pellix
