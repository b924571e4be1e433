/*
 * Declares the window that keeps the quick replies in step with their numbers.
 */
#pragma once

#include <QList>

#include "engine/Reply.h"
#include "ui/shell/widgets/BaseWindow.h"

class QComboBox;
class QPushButton;
class QTextEdit;

// The quick replies: a numbered list with one text shown at a time.
class ShortcutReplySetting : public BaseWindow {
    Q_OBJECT
public:
    ShortcutReplySetting();

public slots:
    void SetShortcutText();
    void slotUpdateText(int index);
    void on_btnAdd_clicked();
    void on_btnCancel_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* btnAdd = nullptr;
    QPushButton* btnCancel = nullptr;
    QTextEdit* textReply = nullptr;
    QComboBox* textReplyList = nullptr;
    // Same order as the combo box: entries[0] is shown as number 1.
    QList<Reply> entries;
    // Lets the first click on Add through with an empty text, then turns false for good.
    bool firstAddition = true;
};
