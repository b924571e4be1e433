/*
 * Lets the user add, change, delete and choose replies inside one list, through an editor widget
 * laid over a row. `entries`, `texts` and the list rows run in parallel by index, except that an
 * open addition has one blank row more, at entries.size(). addOpen and modifyOpen tell
 * slotGetEditData where the confirmed text belongs. To close an editor, releaseEditorRow comes
 * first and letGoOfEditor second, before another one is asked for.
 */
#include "ui/prefs/widgets/AutoReplySetting.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include <list>

#include "engine/CSUserSetting.h"
#include "ui/prefs/logic/ReplyRows.h"
#include "ui/prefs/widgets/AutoReplyEdit.h"
#include "ui/shell/logic/Singleton.h"

namespace {

// The list takes ownership once the row is added. The height of 27 matches the input line of
// AutoReplyEdit, which covers the row.
QListWidgetItem* newRow(const QString& text)
{
    auto* item = new QListWidgetItem(text);
    item->setSizeHint(QSize(310, 27));
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return item;
}

}  // namespace

AutoReplySetting::AutoReplySetting() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/AutoReply.xml", true);
    setWindowTitle("自动回复设置");
    btnAdd = findChild<QPushButton*>("btnAdd");
    btnModify = findChild<QPushButton*>("btnModify");
    btnCancel = findChild<QPushButton*>("btnCancel");
    listAutoReply = findChild<QListWidget*>("listAutoReply");
    fillList();
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
    connect(listAutoReply, &QListWidget::itemClicked, this, &AutoReplySetting::slotUpdateBtnStatus);
    setFixedSize(441, 206);
}

AutoReplySetting::~AutoReplySetting()
{
    if (Singleton<AutoReplySetting>::getInstance(false) == this)
        Singleton<AutoReplySetting>::releaseInstance();
}

void AutoReplySetting::fillList()
{
    std::list<Reply> stored;
    CSUserSetting::GetInstance()->GetAutoReplies(stored);
    entries = QList<Reply>(stored.begin(), stored.end());
    listAutoReply->clear();
    texts.clear();
    if (entries.isEmpty()) {
        btnModify->setEnabled(false);
        btnCancel->setEnabled(false);
        return;
    }
    std::string selected;
    CSUserSetting::GetInstance()->GetSelectedAutoReply(selected);
    int current = -1;
    for (int i = 0; i < entries.size(); ++i) {
        const QString text = QString::fromStdString(entries[i].data);
        texts.append(text);
        listAutoReply->addItem(newRow(replyrows::rowText(i, text)));
        // The first entry with the stored id becomes current; without a match no row is selected
        // here.
        if (current < 0 && entries[i].id == selected)
            current = i;
    }
    if (current >= 0)
        listAutoReply->setCurrentRow(current);
}

AutoReplyEdit* AutoReplySetting::takeEditor()
{
    editor = Singleton<AutoReplyEdit>::getInstance(true);
    // The same editor may come back on a later call, and a second connection would deliver each
    // confirmed text twice.
    connect(editor, &AutoReplyEdit::signalSetEditData, this, &AutoReplySetting::slotGetEditData, Qt::UniqueConnection);
    return editor;
}

void AutoReplySetting::releaseEditorRow(int row)
{
    if (QListWidgetItem* item = listAutoReply->item(row)) {
        if (listAutoReply->itemWidget(item))
            listAutoReply->removeItemWidget(item);
    }
}

void AutoReplySetting::letGoOfEditor()
{
    // removeItemWidget has scheduled the editor's deletion; its destructor
    // would release the single instance, but a new editor may be asked for
    // before that.
    Singleton<AutoReplyEdit>::releaseInstance();
    editor = nullptr;
}

// Puts the editor in a blank last row; nothing is stored until slotGetEditData. With three entries
// the row has index 3 and will be numbered 4.
void AutoReplySetting::on_btnAdd_clicked()
{
    btnModify->setEnabled(false);
    btnAdd->setEnabled(false);
    const int n = entries.size();
    addOpen = true;
    addRow = n;
    if (n > 0)
        btnCancel->setEnabled(true);
    QListWidgetItem* item = newRow(QString());
    AutoReplyEdit* edit = takeEditor();
    edit->setNarrow(replyrows::narrowForAddition(n, listAutoReply->verticalScrollBar()->isVisible()));
    edit->clearText();
    listAutoReply->insertItem(n, item);
    listAutoReply->setItemWidget(item, edit);
    listAutoReply->scrollToBottom();
}

void AutoReplySetting::on_btnModify_clicked()
{
    btnModify->setEnabled(false);
    btnAdd->setEnabled(false);
    const int row = listAutoReply->currentRow();
    QListWidgetItem* item = listAutoReply->item(row);
    // A row at entries.size() is the blank one of an addition, which has no stored reply to
    // change.
    if (!item || row >= entries.size())
        return;
    if (addOpen) {
        // The empty row of the abandoned addition goes with it.
        releaseEditorRow(addRow);
        // The blank row is the last, so `row` and `item` remain valid after it goes. takeItem
        // gives up ownership, hence the delete.
        delete listAutoReply->takeItem(addRow);
        letGoOfEditor();
        addOpen = false;
    } else if (modifyOpen) {
        // The unconfirmed text is dropped; the row's own text was not changed and shows again.
        releaseEditorRow(modifyRow);
        letGoOfEditor();
    }
    modifyOpen = true;
    modifyRow = row;
    modifyItem = item;
    AutoReplyEdit* edit = takeEditor();
    edit->setNarrow(listAutoReply->verticalScrollBar()->isVisible());
    edit->showText(texts.value(row));
    listAutoReply->setItemWidget(item, edit);
}

void AutoReplySetting::slotGetEditData(QString text)
{
    btnModify->setEnabled(true);
    btnAdd->setEnabled(true);
    btnCancel->setEnabled(true);
    if (addOpen) {
        const int n = entries.size();
        releaseEditorRow(addRow);
        if (QListWidgetItem* item = listAutoReply->item(addRow))
            item->setText(replyrows::rowText(n, text));
        // Makes the first reply current, so that it can be deleted without clicking it.
        if (n == 0)
            listAutoReply->setCurrentRow(0);
        Reply added;
        // The returned id is kept, since changing, deleting and selecting a reply go by it.
        added.id = CSUserSetting::GetInstance()->AddAutoReply(text.toStdString());
        added.data = text.toStdString();
        entries.append(added);
        texts.append(text);
        addOpen = false;
    } else if (modifyOpen) {
        releaseEditorRow(modifyRow);
        if (modifyItem)
            modifyItem->setText(replyrows::rowText(modifyRow, text));
        entries[modifyRow].data = text.toStdString();
        CSUserSetting::GetInstance()->ModifyAutoReply(entries[modifyRow].id, text.toStdString());
        texts[modifyRow] = text;
        modifyOpen = false;
        modifyItem = nullptr;
    }
    letGoOfEditor();
}

// Deletes the current reply from the list and the store, rather than cancelling anything. An open
// change is abandoned first; an open addition stays.
void AutoReplySetting::on_btnCancel_clicked()
{
    const int n = entries.size();
    const int r = listAutoReply->currentRow();
    if (r < 0 || r >= n)
        return;
    if (modifyOpen) {
        releaseEditorRow(modifyRow);
        letGoOfEditor();
        modifyOpen = false;
        modifyItem = nullptr;
    }
    if (n == 1) {
        delete listAutoReply->takeItem(r);
        texts.clear();
        btnModify->setEnabled(false);
        btnCancel->setEnabled(false);
    } else {
        // The rows below are renumbered before the row goes, while `texts` still matches them.
        // Deleting row 1 of four gives rows 2 and 3 the numbers 2 and 3.
        for (int i = r + 1; i < n; ++i)
            listAutoReply->item(i)->setText(replyrows::rowText(i - 1, texts[i]));
        delete listAutoReply->takeItem(r);
        texts.removeAt(r);
        listAutoReply->setCurrentRow(replyrows::currentAfterDelete(r));
        btnModify->setEnabled(true);
    }
    // Copied first, as removeAt destroys the entry.
    const std::string id = entries[r].id;
    entries.removeAt(r);
    CSUserSetting::GetInstance()->DeleteAutoReply(id);
    if (addOpen) {
        btnAdd->setEnabled(false);
        // The blank row has moved up with the others.
        addRow = entries.size();
    } else {
        btnAdd->setEnabled(true);
    }
}

void AutoReplySetting::slotUpdateBtnStatus(QListWidgetItem*)
{
    btnModify->setEnabled(true);
    btnCancel->setEnabled(true);
}

// A left press that reaches the window itself disables both buttons, and slotUpdateBtnStatus
// enables them again on a row click. The current row stays as it is.
void AutoReplySetting::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        btnModify->setEnabled(false);
        btnCancel->setEnabled(false);
    }
}

void AutoReplySetting::commitSelection()
{
    if (entries.isEmpty())
        return;
    int row = listAutoReply->currentRow();
    // An unfinished addition has no id to select, so the earlier choice stays stored.
    if (addOpen && row == addRow)
        return;
    if (row < 0 || row >= entries.size())
        row = 0;
    CSUserSetting::GetInstance()->SelectAutoReply(entries[row].id);
}

void AutoReplySetting::closeEvent(QCloseEvent* event)
{
    // Done before the signal, so that a listener finds the choice already handed over.
    commitSelection();
    emit signalWndCanClicked(true);
    event->accept();
}
