// SPDX-License-Identifier: GPL-3.0-or-later
#include "spinnerarrows.h"

#include <QToolButton>

namespace pellix {

namespace {

QToolButton *makeArrow(QWidget *parent, Qt::ArrowType arrow)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    return button;
}

} // namespace

SpinnerArrows::SpinnerArrows(QWidget *parent)
    : QWidget(parent), m_up(makeArrow(this, Qt::UpArrow)), m_down(makeArrow(this, Qt::DownArrow))
{
    setFocusPolicy(Qt::NoFocus);
    connect(m_up, &QToolButton::clicked, this, [this] { emit arrowClicked(true); });
    connect(m_down, &QToolButton::clicked, this, [this] { emit arrowClicked(false); });
}

void SpinnerArrows::setSpinnerName(const QString &name)
{
    setAccessibleName(name);
    m_up->setAccessibleName(name + QStringLiteral(" up"));
    m_down->setAccessibleName(name + QStringLiteral(" down"));
}

void SpinnerArrows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int upper = height() / 2;
    m_up->setGeometry(0, 0, width(), upper);
    m_down->setGeometry(0, upper, width(), height() - upper);
}

} // namespace pellix
