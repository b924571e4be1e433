/*
 * Shows one invitation with its two answers. A click emits the matching signal with the stored
 * keys, then replaces the choice with a result text, so setKeys has to run before the user can
 * answer.
 */
#include "ui/contacts/widgets/OrgCfmItemWidget.h"

#include <QLabel>

OrgCfmItemWidget::OrgCfmItemWidget(QWidget* parent) : CfmRowWidget(QStringLiteral(":/ui/orgCfmItemWnd.ui"), parent)
{
    // Matches slots to children by object name: renaming a button breaks its slot.
    QMetaObject::connectSlotsByName(this);
    if (labelMsg) {
        QFont font = labelMsg->font();
        font.setPointSize(12);
        labelMsg->setFont(font);
    }
}

void OrgCfmItemWidget::setKeys(const QString& orgid, const QString& grpid)
{
    orgKey = orgid;
    groupKey = grpid;
}

void OrgCfmItemWidget::setText(const QString& inviter, const QString& orgName)
{
    setMessage(QStringLiteral("%1 邀请您加入组织 %2").arg(inviter, orgName));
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
