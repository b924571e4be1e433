#include "ui/contacts/widgets/OrgCfmItemWidget.h"

#include <QLabel>
#include <QPushButton>

#include "ui/contacts/logic/ContactRules.h"
#include "ui/contacts/widgets/CfmRowForm.h"

OrgCfmItemWidget::OrgCfmItemWidget(QWidget* parent) : QWidget(parent)
{
    loadCfmRowForm(this, QStringLiteral(":/ui/orgCfmItemWnd.ui"));
    labelAvatar = findChild<QLabel*>("labelAvatar");
    labelMsg = findChild<QLabel*>("labelMsg");
    labelResult = findChild<QLabel*>("labelResult");
    btnAccept = findChild<QPushButton*>("btnAccept");
    btnReject = findChild<QPushButton*>("btnReject");
    if (labelMsg) {
        QFont font = labelMsg->font();
        font.setPointSize(12);
        labelMsg->setFont(font);
    }
    if (labelResult) {
        labelResult->setStyleSheet(QStringLiteral("color:#A2A3A3;"));
        labelResult->hide();
    }
}

void OrgCfmItemWidget::setKeys(const QString& orgid, const QString& grpid)
{
    orgKey = orgid;
    groupKey = grpid;
}

void OrgCfmItemWidget::setPicture(const QPixmap& picture)
{
    if (labelAvatar)
        labelAvatar->setPixmap(picture.scaled(labelAvatar->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void OrgCfmItemWidget::setPictureFile(const QString& path)
{
    if (path.isEmpty())
        return;
    QPixmap picture(path);
    setPicture(picture.isNull() ? QPixmap(QStringLiteral(":/Res/Avatar/default.png")) : picture);
}

void OrgCfmItemWidget::setText(const QString& inviter, const QString& orgName)
{
    if (!labelMsg)
        return;
    const QString text = QStringLiteral("%1 邀请您加入组织 %2").arg(inviter, orgName);
    labelMsg->setText(text);
    labelMsg->setText(shortenToWidth(text, labelMsg->fontMetrics(), labelMsg->width()));
}

void OrgCfmItemWidget::showResult(const QString& text)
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

void OrgCfmItemWidget::on_btnAccept_clicked()
{
    emit acceptCfm(orgKey, groupKey);
    showResult(QStringLiteral("已同意"));
}

void OrgCfmItemWidget::on_btnReject_clicked()
{
    emit rejectCfm(orgKey, groupKey);
    showResult(QStringLiteral("已忽略"));
}
