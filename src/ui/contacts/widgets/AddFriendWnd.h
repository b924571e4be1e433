#pragma once

#include "ui/contacts/widgets/OrgTreeUI.h"
#include "ui/shell/widgets/BaseWindow.h"

class QTreeWidgetItem;

// "添加好友": pick a member of the user's organisations, or type a mobile
// number and a name; either way the request window follows. One exists at a
// time (Singleton).
class AddFriendWnd : public BaseWindow {
    Q_OBJECT
public:
    AddFriendWnd();
    ~AddFriendWnd() override;

    OrgTreeUI& orgTree() { return tree; }

public slots:
    void on_tabAddFriendGroup_buttonPressed(int id);
    void on_treeOrg_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_btnAddOrgMemb_clicked();
    void on_btnAddMobile_clicked();

private:
    const CmsMemberInfoEx* currentMember() const;

    OrgTreeUI tree;
    bool memberChosen = false;
    unsigned avatarLoads = 0;  // only the last member's picture is taken
};
