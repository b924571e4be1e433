#pragma once

#include "records/CardInfo.h"
#include "ui/shell/widgets/BaseInfoWnd.h"

// An organisation member's profile card, keyed by the member's uid in the
// profile-card registry.
class OrgMemberInfoWidget : public BaseInfoWnd {
    Q_OBJECT
public:
    OrgMemberInfoWidget(int orgid, int uid);
    ~OrgMemberInfoWidget() override;

    static BaseInfoWnd* open(int orgid, int uid);
    // The fields of a business card from a chat message.
    void setMemberInfo(const CardInfo& card);

private slots:
    void on_btnToChat_clicked();

private:
    void setField(const char* name, const QString& text);

    int orgId;
    int userId;
};
