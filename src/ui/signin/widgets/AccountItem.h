#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QListWidgetItem;
class QPushButton;

// One row of the sign-in panel's remembered accounts: avatar, number and a
// delete button shown while the mouse is over the row.
class AccountItem : public QWidget {
    Q_OBJECT
public:
    explicit AccountItem(QWidget* parent = nullptr);

    void setAccountNumber(const QString& number);
    // An empty path keeps the picture shown.
    void setAvatar(const QString& path);
    void setAvatar(const QPixmap& picture);
    void setListItem(QListWidgetItem* item) { listItem = item; }
    QListWidgetItem* item() const { return listItem; }
    QPushButton* deleteButton() const { return btnDel; }

public slots:
    QString getAccountNumber() const { return account; }
    void removeAccount();

signals:
    void changeAccount(QString account);
    void removeAccount(QString account);
    void showAccount(QString account);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool pressed = false;
    QString account;
    QPixmap avatar;
    unsigned avatarLoads = 0;  // only the last picture asked for is taken
    QPushButton* btnDel = nullptr;
    QListWidgetItem* listItem = nullptr;
    QLabel* labelAvatar = nullptr;
    QLabel* labelAccount = nullptr;
};
