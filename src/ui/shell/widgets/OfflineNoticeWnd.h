#pragma once

#include "ui/shell/widgets/BaseWindow.h"

// Tells the user the account was forced offline (signed in elsewhere, or
// password changed on another device) and offers to sign in again.
class OfflineNoticeWnd : public BaseWindow {
    Q_OBJECT
public:
    OfflineNoticeWnd();
    ~OfflineNoticeWnd() override;

    // Opens over `owner`'s window (the main window), or in the middle of the
    // screen without one.
    void showNotice(const QWidget* owner = nullptr);

private slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
};
