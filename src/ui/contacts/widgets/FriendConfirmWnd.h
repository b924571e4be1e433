#pragma once

#include <list>
#include <string>

#include "records/OrgInvitedInfo.h"
#include "records/SubAskData.h"
#include "ui/shell/widgets/BaseWindow.h"

class QListWidget;
class QStackedWidget;

// "新好友验证": the friend requests and organisation invitations waiting for
// an answer, one row each. One exists at a time (Singleton); closing deletes
// it and the next opening reads the lists again.
class FriendConfirmWnd : public BaseWindow {
    Q_OBJECT
public:
    FriendConfirmWnd();
    ~FriendConfirmWnd() override;

    void scrollToRequest(const std::string& uid);
    QListWidget* requestList() const { return listFirendCfms; }
    QListWidget* inviteList() const { return listOrgCfms; }
    QStackedWidget* pages() const { return stackedWidget; }

signals:
    void newFriendStateChange(std::string uid, int state);
    void acceptCfm(const QString& uid);
    void rejectCfm(const QString& uid);

public slots:
    void slotAddNewFriend(SubAskData request);
    void on_tabBar_buttonPressed(int id);
    void slotOrgAcceptCfm(const QString& orgid, const QString& grpid);
    void slotOrgRejectCfm(const QString& orgid, const QString& grpid);

private:
    void addRequestRow(const SubAskData& request);
    void addInviteRow(const OrgInvitedInfo& invite);

    std::list<SubAskData> requests;
    std::list<OrgInvitedInfo> invites;
    QStackedWidget* stackedWidget = nullptr;
    QListWidget* listFirendCfms = nullptr;
    QListWidget* listOrgCfms = nullptr;
};
