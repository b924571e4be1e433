#pragma once

#include "ui/contacts/widgets/CfmRowWidget.h"

// One organisation invitation in the confirmation window.
class OrgCfmItemWidget : public CfmRowWidget {
    Q_OBJECT
public:
    explicit OrgCfmItemWidget(QWidget* parent = nullptr);

    void setKeys(const QString& orgid, const QString& grpid);
    // "%1 邀请您加入组织 %2", shortened to the label's width.
    void setText(const QString& inviter, const QString& orgName);

signals:
    void acceptCfm(const QString& orgid, const QString& grpid);
    void rejectCfm(const QString& orgid, const QString& grpid);

public slots:
    void on_btnAccept_clicked();
    void on_btnReject_clicked();

private:
    QString orgKey;
    QString groupKey;
};
