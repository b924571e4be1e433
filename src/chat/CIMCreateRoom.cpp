/*
 * Turns a room description into an iq "set" that carries a submitted data form. SetInfo copies the
 * description into the packet, and toXml later nests query, roomadd and x, then writes one form
 * field per table row. The member lists travel as JSON text inside one of those fields, so SetInfo
 * has to run before toXml for the form to hold the room's data.
 */
#include "chat/CIMCreateRoom.h"
#include "chatcore/XmppNamespaces.h"

#include <json/json.h>

#include "chat/CSChatConfig.h"

namespace chatcore {

CIMCreateRoom::CIMCreateRoom() : m_roomNs(CSChatConfig::RoomServiceNs())
{}

void CIMCreateRoom::SetInfo(const CreateRoomInfo& info)
{
    SetId(info.id.c_str(), static_cast<int>(info.id.size()));
    m_creatorUid = info.creatorUid;
    m_roomId = info.roomId;
    m_roomName = info.roomName;
    m_roomDesc = info.roomDesc;
    m_inviteReason = info.inviteReason;
    m_orgId = info.orgId;
    m_groupId = info.groupId;
    m_rosterList = info.rosterList;
    m_subMemberList = info.subMemberList;
    m_extraMemberList = info.extraMemberList;
    m_packType = 0;
    m_packFlag = 0;
}

// Keys appear only when they have content, so an empty list leaves no empty array. One extra
// member ("7", "u1") alone gives an extraMemberlist array with one object, orgID "7" and userID
// "u1". With no members and no ids the root stays null and the text is "null" plus a newline.
std::string CIMCreateRoom::BuildMemberJson() const
{
    Json::Value root;  // null until something is added
    for (const auto& jid : m_rosterList)
        root["rosterList"].append(jid);
    for (const auto& jid : m_subMemberList)
        root["subMemberlist"].append(jid);
    for (const auto& pair : m_extraMemberList) {
        Json::Value member;
        member["orgID"] = pair.first;
        member["userID"] = pair.second;
        root["extraMemberlist"].append(member);
    }
    if (!m_orgId.empty())
        root["fullGroupID"]["orgID"] = m_orgId;
    if (!m_groupId.empty())
        root["fullGroupID"]["groupID"] = m_groupId;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return Json::writeString(builder, root) + "\n";
}

void CIMCreateRoom::toXml(modhub::xmpp::XMPPStanza* s)
{
    s->begin("iq", "set", m_id.c_str());
    s->appendChild("query", ns::kExtraMuc, nullptr, 0);
    auto* query = s->getChild("query");
    if (!query)
        return;
    query->appendChild("roomadd", m_roomNs.c_str(), nullptr, 0);
    auto* roomadd = query->getChild("roomadd");
    // Each early return releases the handles taken so far, inner before outer, as the normal end
    // does.
    if (!roomadd) {
        query->release();
        return;
    }
    roomadd->appendChild("x", ns::kData, nullptr, 0);
    auto* x = roomadd->getChild("x");
    if (!x) {
        roomadd->release();
        query->release();
        return;
    }
    x->setType("submit");

    m_memberJson = BuildMemberJson();
    // A room without an organisation id is filed under its creator: orgId "42" gives "42", an
    // empty one gives creatorUid.
    const std::string& conference = m_orgId.empty() ? m_creatorUid : m_orgId;
    const struct {
        const char* var;
        const std::string* value;
        const char* fixed;
    } fields[] = {
        {"FORM_TYPE", nullptr, ns::kMucAuto},
        {"muc#user_structure", &m_memberJson, nullptr},
        {"muc#roomconfig_roomID", &m_roomId, nullptr},
        {"muc#room_name", &m_roomName, nullptr},
        {"muc#roomconfig_roomdesc", &m_roomDesc, nullptr},
        {"muc#invite_reason", &m_inviteReason, nullptr},
        {"muc#roomCategory", nullptr, "persist"},
        {"muc#roomconfig_conference", &conference, nullptr},
    };
    // Only the first row, FORM_TYPE, is marked hidden, so it must stay at the top of the table.
    bool first = true;
    for (const auto& f : fields) {
        auto* field = x->addChild("field");
        field->setAttribute("var", f.var);
        if (first)
            field->setType("hidden");
        first = false;
        // A row has either a string to point at, written with its size, or a fixed literal,
        // written with length 0.
        if (f.value)
            field->appendChild("value", nullptr, f.value->c_str(), static_cast<int>(f.value->size()));
        else
            field->appendChild("value", nullptr, f.fixed, 0);
        field->release();
    }
    x->release();
    roomadd->release();
    query->release();
}

}  // namespace chatcore
