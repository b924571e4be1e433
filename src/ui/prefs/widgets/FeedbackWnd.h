#pragma once

#include "ui/shell/widgets/BaseWindow.h"

class QTextEdit;

// Sends the user's feedback, at most 500 characters, to the directory server.
class FeedbackWnd : public BaseWindow {
    Q_OBJECT
public:
    FeedbackWnd();
    ~FeedbackWnd() override;

private slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
    void GetTextData();

private:
    QTextEdit* textBox = nullptr;
    bool edited = false;
};
