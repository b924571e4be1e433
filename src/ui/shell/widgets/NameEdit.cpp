/*
 * Filters typed keys by the current length, letting a selection be replaced when full.
 */
#include "ui/shell/widgets/NameEdit.h"

#include <QKeyEvent>

NameEdit::NameEdit(QWidget* parent) : QLineEdit(parent)
{}

void NameEdit::keyPressEvent(QKeyEvent* event)
{
    if (!hasSelectedText() && text().size() > 15)
        return;
    QLineEdit::keyPressEvent(event);
}
