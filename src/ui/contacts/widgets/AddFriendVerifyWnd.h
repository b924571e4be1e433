#pragma once

#include <QPixmap>

#include <string>

#include "ui/shell/widgets/BaseWindow.h"

// The friend request: the addressee's picture, name and mobile, and the
// verification message. With a key (the addressee's uid) it asks by uid,
// without one by mobile number. Registered per key when opened from the
// trees; run modally from the add-friend window.
class AddFriendVerifyWnd : public BaseWindow {
    Q_OBJECT
public:
    explicit AddFriendVerifyWnd(const std::string& key, QWidget* parent = nullptr);
    ~AddFriendVerifyWnd() override;

    static AddFriendVerifyWnd* open(const std::string& key);

    void setName(const std::string& name);
    void setMobile(const std::string& mobile);
    void setAvatar(const std::string& path);
    const QPixmap& picture() const { return avatar; }

private slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string key;
    std::string name;
    std::string mobile;
    QPixmap avatar;
    unsigned avatarLoads = 0;  // only the last picture asked for is taken
    bool registered = false;
};
