#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// One organisation invitation in the confirmation window.
class OrgCfmItemWidget : public QWidget {
    Q_OBJECT
public:
    explicit OrgCfmItemWidget(QWidget* parent = nullptr);

    void setKeys(const QString& orgid, const QString& grpid);
    void setPicture(const QPixmap& picture);
    void setPictureFile(const QString& path);
    // "%1 邀请您加入组织 %2", shortened to the label's width.
    void setText(const QString& inviter, const QString& orgName);

    QLabel* messageLabel() const { return labelMsg; }
    QLabel* resultLabel() const { return labelResult; }

signals:
    void acceptCfm(const QString& orgid, const QString& grpid);
    void rejectCfm(const QString& orgid, const QString& grpid);

public slots:
    void on_btnAccept_clicked();
    void on_btnReject_clicked();

private:
    void showResult(const QString& text);

    QString orgKey;
    QString groupKey;
    QLabel* labelAvatar = nullptr;
    QLabel* labelMsg = nullptr;
    QLabel* labelResult = nullptr;
    QPushButton* btnAccept = nullptr;
    QPushButton* btnReject = nullptr;
};
