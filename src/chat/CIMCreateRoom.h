#pragma once

#include <list>
#include <string>
#include <utility>

#include "chat/CXMPPack.h"
#include "chat/CreateRoomInfo.h"

namespace chatcore {

// Room creation with its configuration form and the member JSON.
class CIMCreateRoom : public CXMPPack<IMPack> {
public:
    CIMCreateRoom();
    void SetInfo(const CreateRoomInfo& info);
    void toXml(modhub::xmpp::XMPPStanza* stanza) override;

    // The styled member JSON, as toXml writes it.
    std::string BuildMemberJson() const;

private:
    std::string m_roomNs;  // the room service's namespace, read when built
    std::string m_roomId;
    std::string m_memberJson;
    std::string m_roomName;
    std::string m_roomDesc;
    std::string m_inviteReason;
    std::string m_orgId;
    std::string m_groupId;
    std::string m_creatorUid;
    std::list<std::string> m_rosterList;
    std::list<std::string> m_subMemberList;
    std::list<std::pair<std::string, std::string>> m_extraMemberList;
};

}  // namespace chatcore
