/*
 * Converts the settings text to reply lists and back. Parse replaces the lists from json and
 * Rebuild replaces json from the lists, so an edited list reaches the text only through Rebuild.
 */
#include "engine/ReplySetting.h"

#include "directory/CmsJson.h"

namespace {

void readReplies(const Json::Value& root, const char* key, std::list<Reply>& out)
{
    const Json::Value& array = CmsJson::Member(root, key);
    if (!array.isArray())
        return;
    // An element without a string id or data still adds a reply with that part empty, so the count
    // and order of the array are kept.
    for (const Json::Value& element : array) {
        Reply reply;
        const Json::Value& id = CmsJson::Member(element, "id");
        const Json::Value& data = CmsJson::Member(element, "data");
        if (id.isString())
            reply.id = id.asString();
        if (data.isString())
            reply.data = data.asString();
        out.push_back(reply);
    }
}

void writeReplies(Json::Value& root, const char* key, const std::list<Reply>& replies)
{
    Json::ArrayIndex i = 0;
    for (const Reply& reply : replies) {
        // Indexing creates the key and the element on first use: two replies fill elements 0 and
        // 1.
        root[key][i]["id"] = reply.id;
        root[key][i]["data"] = reply.data;
        ++i;
    }
}

}  // namespace

bool ReplySetting::Parse()
{
    autoReplies.clear();
    quickReplies.clear();
    Json::Value root;
    if (json.empty() || !CmsJson::Parse(json, &root))
        return false;
    readReplies(root, "deflt_reply", autoReplies);
    readReplies(root, "quick_reply", quickReplies);
    const Json::Value& selected = CmsJson::Member(root, "deflt_reply_select");
    // A missing or non-string selection clears the earlier one.
    selectedAutoReplyId = selected.isString() ? selected.asString() : std::string();
    return true;
}

void ReplySetting::Rebuild()
{
    Json::Value root(Json::objectValue);
    writeReplies(root, "deflt_reply", autoReplies);
    writeReplies(root, "quick_reply", quickReplies);
    root["deflt_reply_select"] = selectedAutoReplyId;
    json = CmsJson::Styled(root);
}
