/*
 * Edits the stored quick replies with a combo box of numbers and one text box. The constructor
 * loads them into entries, where position i belongs to the combo item i + 1; choosing a number
 * shows that text. Adding and deleting change CSUserSetting and entries together, while typing
 * alone changes neither. Closing may store the shown text as one more reply.
 */
#include "ui/prefs/widgets/ShortcutReplySetting.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>

#include <list>

#include "engine/CSUserSetting.h"

namespace {
// Counted in UTF-16 units, as QString::size does, not in stored bytes.
constexpr int kMaxQuickReply = 50;
}

ShortcutReplySetting::ShortcutReplySetting() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/ShortcutReply.xml", true);
    btnAdd = findChild<QPushButton*>("btnAdd");
    btnCancel = findChild<QPushButton*>("btnCancel");
    textReply = findChild<QTextEdit*>("textReply");
    textReplyList = findChild<QComboBox*>("textReplyList");
    textReplyList->setFocusPolicy(Qt::NoFocus);
    std::list<Reply> stored;
    CSUserSetting::GetInstance()->GetQuickReplies(stored);
    entries = QList<Reply>(stored.begin(), stored.end());
    if (entries.isEmpty()) {
        textReply->setEnabled(false);
    } else {
        for (int i = 0; i < entries.size(); ++i)
            textReplyList->addItem(QString::number(i + 1));
        // The last reply is selected and shown here by hand; the signals are connected only
        // afterwards, so filling the widgets runs no slot.
        textReplyList->setCurrentIndex(entries.size() - 1);
        textReply->setPlainText(QString::fromStdString(entries.last().data));
    }
    connect(textReply, &QTextEdit::textChanged, this, &ShortcutReplySetting::SetShortcutText);
    connect(textReplyList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ShortcutReplySetting::slotUpdateText);
}

void ShortcutReplySetting::SetShortcutText()
{
    const QString text = textReply->toPlainText();
    if (text.size() <= kMaxQuickReply)
        return;
    QTextCursor cursor = textReply->textCursor();
    // Cuts the surplus just before the cursor, where typed or pasted text ends: 53 characters with
    // the cursor at 53 lose positions 50 to 52. The removal emits textChanged again, and that
    // inner call returns at once because 50 are left.
    const int surplus = text.size() - kMaxQuickReply;
    const int end = cursor.position();
    const int start = qMax(0, end - surplus);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    textReply->setTextCursor(cursor);
}

void ShortcutReplySetting::slotUpdateText(int index)
{
    if (index >= 0 && index < entries.size())
        textReply->setPlainText(QString::fromStdString(entries[index].data));
}

void ShortcutReplySetting::on_btnAdd_clicked()
{
    textReply->setEnabled(true);
    const QString text = textReply->toPlainText();
    // The first addition may be empty; after it, an empty text is refused.
    if (text.isEmpty() && !firstAddition) {
        messageBox("请注意", "留言不能为空", 0);
        return;
    }
    firstAddition = false;
    Reply added;
    added.data = text.toStdString();
    // The store gives out the id, which on_btnCancel_clicked needs to delete the reply again.
    added.id = CSUserSetting::GetInstance()->AddQuickReply(added.data);
    entries.append(added);
    // Selecting the new number would otherwise run slotUpdateText and set the same text anew,
    // which resets the cursor.
    const QSignalBlocker quiet(textReplyList);
    textReplyList->addItem(QString::number(entries.size()));
    textReplyList->setCurrentIndex(entries.size() - 1);
}

void ShortcutReplySetting::on_btnCancel_clicked()
{
    const int index = textReplyList->currentIndex();
    if (index < 0 || index >= entries.size())
        return;
    CSUserSetting::GetInstance()->DeleteQuickReply(entries[index].id);
    entries.removeAt(index);
    // The items are only numbers, so the last one goes whichever reply was deleted: of 1 to 4,
    // deleting 2 leaves 1 to 3, and 2 now stands for the former third.
    textReplyList->removeItem(textReplyList->count() - 1);
    if (entries.isEmpty())
        textReply->clear();
    else
        slotUpdateText(textReplyList->currentIndex());
}

void ShortcutReplySetting::closeEvent(QCloseEvent* event)
{
    // The text shown is kept as a new reply, unless it is one already: a
    // window opened and closed again would otherwise copy the last reply.
    const std::string text = textReply->toPlainText().toStdString();
    // Compared with every entry, not just the selected one.
    bool known = false;
    for (const Reply& reply : entries)
        known = known || reply.data == text;
    if (!text.empty() && !known)
        CSUserSetting::GetInstance()->AddQuickReply(text);
    event->accept();
}
