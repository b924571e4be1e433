/*
 * Limits typing to four digits and reports the state of the code: already when the text reaches 4
 * characters, notready on Backspace, inputEnd on Return with a full code. Return on a shorter code
 * does nothing.
 */
#include "ui/shell/widgets/ValidateEdit.h"

#include <QKeyEvent>

namespace {
constexpr int kDigits = 4;
}

ValidateEdit::ValidateEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &ValidateEdit::textChangedFun);
}

void ValidateEdit::textChangedFun(QString strText)
{
    if (strText.size() == kDigits)
        emit already();
}

void ValidateEdit::keyPressEvent(QKeyEvent* event)
{
    if (!event)
        return;
    const int length = text().size();
    const int key = event->key();
    if (key == Qt::Key_Backspace) {
        // Tested before the deletion: from 4 characters or fewer, removing one cannot leave a full
        // code.
        if (length <= kDigits)
            emit notready();
        QLineEdit::keyPressEvent(event);
    } else if (key == Qt::Key_Return && length == kDigits) {
        emit inputEnd();
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (length != kDigits)
            QLineEdit::keyPressEvent(event);
    }
}
