#pragma once

#include <QList>
#include <QStringList>

#include "engine/Reply.h"
#include "ui/shell/widgets/BaseWindow.h"

class AutoReplyEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// Edits the signed-in user's automatic replies in place and picks the one in
// use. Every confirmed change is stored at once; the choice when it closes.
class AutoReplySetting : public BaseWindow {
    Q_OBJECT
public:
    AutoReplySetting();
    ~AutoReplySetting() override;

    // Stores the entry of the current row (the first when none is current).
    void commitSelection();

    bool adding() const { return addOpen; }
    bool modifying() const { return modifyOpen; }
    int entryCount() const { return entries.size(); }

signals:
    void signalWndCanClicked(bool enabled);

public slots:
    void on_btnAdd_clicked();
    void on_btnModify_clicked();
    void on_btnCancel_clicked();
    void slotGetEditData(QString text);
    void slotUpdateBtnStatus(QListWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void fillList();
    AutoReplyEdit* takeEditor();
    // Takes the editor out of the row that holds it.
    void releaseEditorRow(int row);
    void letGoOfEditor();

    QList<Reply> entries;
    QStringList texts;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnModify = nullptr;
    QPushButton* btnCancel = nullptr;
    QListWidget* listAutoReply = nullptr;
    AutoReplyEdit* editor = nullptr;
    QListWidgetItem* modifyItem = nullptr;
    bool addOpen = false;
    int addRow = 0;
    bool modifyOpen = false;
    int modifyRow = 0;
};
