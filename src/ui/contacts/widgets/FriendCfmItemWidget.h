#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QPushButton;

// One friend request in the confirmation window: picture, name, greeting,
// and accept and ignore buttons replaced by the answer once given.
class FriendCfmItemWidget : public QWidget {
    Q_OBJECT
public:
    explicit FriendCfmItemWidget(QWidget* parent = nullptr);

    void setKey(const QString& key) { rowKey = key; }
    const QString& key() const { return rowKey; }
    void setName(const QString& name);
    void setPicture(const QPixmap& picture);
    // Unused by the window; a failed load shows the default picture.
    void setPictureFile(const QString& path);
    // "附加消息：" and the greeting, shortened to the label's width.
    void setGreeting(const QString& greeting);

    QLabel* messageLabel() const { return labelMsg; }
    QLabel* resultLabel() const { return labelResult; }

signals:
    void acceptCfm(const QString& uid);
    void rejectCfm(const QString& uid);

public slots:
    void on_btnAccept_clicked();
    void on_btnReject_clicked();
    void slotNewFriendStateChange(std::string uid, int state);

private:
    void showResult(const QString& text);

    QString rowKey;
    QLabel* labelAvatar = nullptr;
    QLabel* labelName = nullptr;
    QLabel* labelMsg = nullptr;
    QLabel* labelResult = nullptr;
    QPushButton* btnAccept = nullptr;
    QPushButton* btnReject = nullptr;
};
