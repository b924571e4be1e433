#pragma once

#include <list>
#include <string>

#include "records/CmsMemberInfoEx.h"
#include "ui/chat/widgets/BaseChatWnd.h"

class QLabel;
class QListWidget;

// Publishes one bulletin to an organisation: its members (the recipients)
// beside an input box. Sending publishes and closes the window.
class AnnounceWnd : public BaseChatWnd {
    Q_OBJECT
public:
    // The organisation's open publishing window brought forward, else a new
    // one. Registered under bulletinWindowKey, apart from the one-to-one
    // windows' uids and from the bulletin session's id.
    static AnnounceWnd* open(const std::string& orgid, const std::string& orgname);

    AnnounceWnd(const std::string& orgid, const std::string& orgname);
    ~AnnounceWnd() override;

    void sendInput() override;
    SendAnswer sendPart(const InputPart& part, std::string& msgid, double& oleTime) override;

    const std::string& organisationId() const { return orgId; }
    QListWidget* memberRows() const { return listMember; }
    QLabel* memberCount() const { return labelRoomNum; }

public slots:
    void on_btnFace_pressed();
    void on_btnFlex_clicked();
    void on_listMember_customContextMenuRequested(const QPoint& pos);
    void slotShowProfile();

private:
    std::string orgId;
    std::string orgName;
    std::list<CmsMemberInfoEx> members;
    QListWidget* listMember = nullptr;
    QLabel* labelRoomNum = nullptr;
};
