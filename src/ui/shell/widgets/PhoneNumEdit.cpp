/*
 * Limits typing to 11 digits and tells the form how far the number is: already when the text
 * reaches 11 characters by whatever route, notready when Backspace leaves fewer, inputEnd when
 * Return is pressed on a full number.
 */
#include "ui/shell/widgets/PhoneNumEdit.h"

#include <QKeyEvent>

namespace {
constexpr int kDigits = 11;
}

PhoneNumEdit::PhoneNumEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &PhoneNumEdit::textChangedFun);
}

void PhoneNumEdit::textChangedFun(QString strText)
{
    if (strText.size() == kDigits)
        emit already();
}

void PhoneNumEdit::keyPressEvent(QKeyEvent* event)
{
    if (!event)
        return;
    const int length = text().size();
    if (hasSelectedText()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Backspace) {
        // Runs before the deletion, so length - 1 is the coming size: 11 gives 10, hence notready.
        if (length - 1 < kDigits)
            emit notready();
        QLineEdit::keyPressEvent(event);
    } else if (key == Qt::Key_Return && length == kDigits) {
        emit inputEnd();
    } else if (key == Qt::Key_Left || key == Qt::Key_Right) {
        QLineEdit::keyPressEvent(event);
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (length != kDigits)
            QLineEdit::keyPressEvent(event);
    }
}
