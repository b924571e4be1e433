#include "ui/contacts/widgets/FriendCfmItemWidget.h"

#include <QLabel>
#include <QPushButton>

#include "ui/contacts/logic/ContactRules.h"
#include "ui/contacts/widgets/CfmRowForm.h"

FriendCfmItemWidget::FriendCfmItemWidget(QWidget* parent) : QWidget(parent)
{
    loadCfmRowForm(this, QStringLiteral(":/ui/friendCfmItemWnd.ui"));
    labelAvatar = findChild<QLabel*>("labelAvatar");
    labelName = findChild<QLabel*>("labelName");
    labelMsg = findChild<QLabel*>("labelMsg");
    labelResult = findChild<QLabel*>("labelResult");
    btnAccept = findChild<QPushButton*>("btnAccept");
    btnReject = findChild<QPushButton*>("btnReject");
    if (labelName) {
        QFont font = labelName->font();
        font.setPointSize(12);
        labelName->setFont(font);
    }
    if (labelMsg)
        labelMsg->setStyleSheet(QStringLiteral("color:#A2A3A3;"));
    if (labelResult) {
        labelResult->setStyleSheet(QStringLiteral("color:#A2A3A3;"));
        labelResult->hide();
    }
}

void FriendCfmItemWidget::setName(const QString& name)
{
    if (labelName)
        labelName->setText(name);
}

void FriendCfmItemWidget::setPicture(const QPixmap& picture)
{
    if (labelAvatar)
        labelAvatar->setPixmap(picture.scaled(labelAvatar->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void FriendCfmItemWidget::setPictureFile(const QString& path)
{
    if (path.isEmpty())
        return;
    QPixmap picture(path);
    setPicture(picture.isNull() ? QPixmap(QStringLiteral(":/Res/Avatar/default.png")) : picture);
}

void FriendCfmItemWidget::setGreeting(const QString& greeting)
{
    if (!labelMsg)
        return;
    const QString text = QStringLiteral("附加消息：%1").arg(greeting);
    labelMsg->setText(text);
    labelMsg->setText(shortenToWidth(text, labelMsg->fontMetrics(), labelMsg->width()));
}

void FriendCfmItemWidget::showResult(const QString& text)
{
    if (btnAccept)
        btnAccept->hide();
    if (btnReject)
        btnReject->hide();
    if (labelResult) {
        labelResult->setText(text);
        labelResult->show();
    }
}

void FriendCfmItemWidget::on_btnAccept_clicked()
{
    emit acceptCfm(rowKey);
    showResult(QStringLiteral("已同意"));
}

void FriendCfmItemWidget::on_btnReject_clicked()
{
    emit rejectCfm(rowKey);
    showResult(QStringLiteral("已忽略"));
}

void FriendCfmItemWidget::slotNewFriendStateChange(std::string uid, int state)
{
    if (QString::fromStdString(uid) == rowKey)
        showResult(state ? QStringLiteral("已同意") : QStringLiteral("已忽略"));
}
