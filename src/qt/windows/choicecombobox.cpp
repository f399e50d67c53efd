// SPDX-License-Identifier: GPL-3.0-or-later
#include "choicecombobox.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>

namespace pellix {

namespace {

// What a field holds while it is handed to its box, so that the box sees a
// completer there and builds none of its own. One serves every box.
QCompleter *standIn()
{
    static QPointer<QCompleter> completer;
    if (!completer)
        completer = new QCompleter(QCoreApplication::instance());
    return completer;
}

} // namespace

ChoiceComboBox::ChoiceComboBox(QWidget *parent) : QComboBox(parent)
{
    // As QComboBox::setEditable(true) makes its field.
    auto *field = new QLineEdit(this);
    field->setPalette(palette());
    field->setCompleter(standIn());
    setLineEdit(field);
    setCompleter(nullptr);
}

} // namespace pellix
