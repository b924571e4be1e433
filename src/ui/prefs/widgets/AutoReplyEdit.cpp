/*
 * Checks the text typed for one reply and hands it over; storing it is left to the receiver of
 * signalSetEditData. The owner sets width and text before placing the editor in a list row, and
 * showing it moves the focus to the input line.
 */
#include "ui/prefs/widgets/AutoReplyEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>

#include "ui/shell/logic/Singleton.h"

AutoReplyEdit::AutoReplyEdit() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/EditAutoReply.xml", true);
    editReplyData = findChild<QLineEdit*>("editReplyData");
    wndLayout = findChild<QHBoxLayout*>("wndLayout");
    if (editReplyData)
        editReplyData->setMaxLength(40);
    setNarrow(false);
    installEventFilter(this);
}

AutoReplyEdit::~AutoReplyEdit()
{
    if (Singleton<AutoReplyEdit>::getInstance(false) == this)
        Singleton<AutoReplyEdit>::releaseInstance();
}

void AutoReplyEdit::clearText()
{
    editReplyData->clear();
}

void AutoReplyEdit::showText(const QString& text)
{
    editReplyData->clear();
    editReplyData->setText(text);
    editReplyData->selectAll();
}

QString AutoReplyEdit::text() const
{
    return editReplyData->text();
}

void AutoReplyEdit::setNarrow(bool narrow)
{
    if (editReplyData)
        editReplyData->setFixedSize(narrow ? 260 : 271, 27);
    if (wndLayout)
        wndLayout->setContentsMargins(0, 0, narrow ? 10 : 4, 0);
}

void AutoReplyEdit::on_btnOK_clicked()
{
    const QString typed = editReplyData->text();
    // Only an empty line is refused; spaces alone count as text.
    if (typed.isEmpty()) {
        messageBox("请注意", "自动回复内容不能为空", 0);
        return;
    }
    // Comes last, because AutoReplySetting answers by taking this editor out of its row, which
    // schedules its deletion.
    emit signalSetEditData(typed);
}

bool AutoReplyEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::Show) {
        editReplyData->setFocus();
        // Returning true ends the event here, so no showEvent handler runs for it.
        return true;
    }
    return BaseWindow::eventFilter(watched, event);
}
