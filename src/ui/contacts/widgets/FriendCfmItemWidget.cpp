/*
 * Turns a click on accept or ignore into a signal carrying the row's key, and shows the answer at
 * once. An answer given elsewhere arrives through slotNewFriendStateChange.
 */
#include "ui/contacts/widgets/FriendCfmItemWidget.h"

#include <QLabel>

FriendCfmItemWidget::FriendCfmItemWidget(QWidget* parent)
    : CfmRowWidget(QStringLiteral(":/ui/friendCfmItemWnd.ui"), parent)
{
    // Done here and not in the base constructor, where the object's meta-object is still
    // CfmRowWidget's and these slots would not be found.
    QMetaObject::connectSlotsByName(this);
    labelName = findChild<QLabel*>("labelName");
    if (labelName) {
        QFont font = labelName->font();
        font.setPointSize(12);
        labelName->setFont(font);
    }
    if (labelMsg)
        labelMsg->setStyleSheet(QStringLiteral("color:#A2A3A3;"));
}

void FriendCfmItemWidget::setName(const QString& name)
{
    if (labelName)
        labelName->setText(name);
}

void FriendCfmItemWidget::setGreeting(const QString& greeting)
{
    setMessage(QStringLiteral("附加消息：%1").arg(greeting));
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
    // Every row hears each change, so the key picks out its own. State 0 means ignored, any other
    // value accepted.
    if (QString::fromStdString(uid) == rowKey)
        showResult(state ? QStringLiteral("已同意") : QStringLiteral("已忽略"));
}
