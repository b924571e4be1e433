#pragma once

#include <string>

#include "ui/contacts/widgets/CfmRowWidget.h"

// One friend request in the confirmation window: picture, name, greeting,
// and accept and ignore buttons replaced by the answer once given.
class FriendCfmItemWidget : public CfmRowWidget {
    Q_OBJECT
public:
    explicit FriendCfmItemWidget(QWidget* parent = nullptr);

    void setKey(const QString& key) { rowKey = key; }
    const QString& key() const { return rowKey; }
    void setName(const QString& name);
    // "附加消息：" and the greeting, shortened to the label's width.
    void setGreeting(const QString& greeting);

signals:
    void acceptCfm(const QString& uid);
    void rejectCfm(const QString& uid);

public slots:
    void on_btnAccept_clicked();
    void on_btnReject_clicked();
    void slotNewFriendStateChange(std::string uid, int state);

private:
    QString rowKey;
    QLabel* labelName = nullptr;
};
