#pragma once

#include <string>

#include "ui/shell/widgets/BaseWindow.h"

class PortraitButton;

// Asks before a friend is deleted; run modally, accepted with OK.
class DelFriendConfirmWnd : public BaseWindow {
    Q_OBJECT
public:
    explicit DelFriendConfirmWnd(QWidget* parent);
    ~DelFriendConfirmWnd() override;

    void setName(const QString& name);
    void setAvatar(const std::string& uid);
    PortraitButton* portrait() const { return btnPortrait; }

private slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();

private:
    PortraitButton* btnPortrait = nullptr;
};
