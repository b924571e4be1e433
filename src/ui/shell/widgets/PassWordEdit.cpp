/*
 * Swallows Return while the event stays accepted, so neither returnPressed nor the parent's key
 * handling follows.
 */
#include "ui/shell/widgets/PassWordEdit.h"

#include <QKeyEvent>

PassWordEdit::PassWordEdit(QWidget* parent) : QLineEdit(parent)
{}

void PassWordEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return)
        return;
    QLineEdit::keyPressEvent(event);
}
