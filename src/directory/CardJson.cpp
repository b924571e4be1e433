/*
 * Converts card messages between a CardInfo and the JSON text stored for them. KindOf sorts
 * message kinds into friend and member cards; Read uses it to pick the matching parser, while
 * Write goes by card.type alone.
 */
#include "directory/CardJson.h"

#include <json/json.h>

#include "directory/CSFriendCardJson.h"
#include "directory/CSOrgCardJson.h"
#include "directory/CmsJson.h"
#include "records/MsgType.h"

namespace {

// A body read by the reader of its card kind; *card changes only when it reads.
template <typename Body>
bool ReadAs(const std::string& text, CardInfo* card)
{
    Body body(text);
    if (!body.Parse())
        return false;
    // An empty body such as {} parses too, and *card then becomes a default CardInfo.
    body.GetCard(card);
    return true;
}

}  // namespace

int CardJson::KindOf(int msgtype)
{
    switch (msgtype) {
    case MSG_SINGLE_FRIEND_CARD:
    case MSG_ROOM_FRIEND_CARD:
    case MSG_BULLETIN_FRIEND_CARD:
        return 0;
    case MSG_SINGLE_MEMBER_CARD:
    case MSG_ROOM_MEMBER_CARD:
    case MSG_BULLETIN_MEMBER_CARD:
        return 1;
    default:
        return -1;
    }
}

std::string CardJson::Write(const CardInfo& card)
{
    Json::Value json(Json::objectValue);
    // A type other than 0 is written as 1, so a card with type 5 reads back as 1.
    json["type"] = card.type == 0 ? 0 : 1;
    json["jid"] = card.jid;
    json["uid"] = card.uid;
    json["name"] = card.name;
    json["icon"] = card.icon;
    json["icon_path"] = card.icon_path;
    // This is the same test as for the type above, so the number written and the keys present
    // agree.
    if (card.type != 0) {
        json["department"] = card.department;
        json["position"] = card.position;
        json["mobile"] = card.mobile;
        json["show_mobile"] = card.show_mobile;
        json["phone"] = card.phone;
        json["email"] = card.email;
        json["mid"] = card.mid;
        json["groupid"] = card.groupid;
        json["orgid"] = card.orgid;
        json["parentid"] = card.parentid;
    }
    return CmsJson::Styled(json);
}

bool CardJson::Read(int msgtype, const std::string& text, CardInfo* card)
{
    // The kind comes from the message, not from the type key inside the body.
    switch (KindOf(msgtype)) {
    case 0:
        return ReadAs<CSFriendCardJson>(text, card);
    case 1:
        return ReadAs<CSOrgCardJson>(text, card);
    default:
        return false;
    }
}
