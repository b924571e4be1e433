/*
 * Brings organisation news from the chat thread to the RecvMsg thread as queued jobs and works on
 * it there. A change notice is packed into a job together with the session mark, unpacked by
 * NoticeOfJob, and turned into a request to synchronise one group. An invitation travels as raw
 * JSON text; its required parts are checked one by one before it is stored and raised as an event.
 * The small read helpers treat a missing member and one of the wrong type alike, so malformed
 * input ends in a logged drop.
 */
#include "messaging/OrgNotices.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "directory/CmsJson.h"
#include "foundation/CSLogger.h"
#include "foundation/CSServerClock.h"
#include "foundation/StringUtil.h"
#include "messaging/JobHandlers.h"
#include "messaging/MessageQueues.h"
#include "store/CSCmsDB.h"

namespace {

// A member of an object, when the value is one and holds the key.
const Json::Value* memberOf(const Json::Value& object, const char* key)
{
    // JsonCpp's find may be called on an object or null value but not on text, numbers or arrays,
    // so the type is tested first. A member that is present but null counts as missing.
    if (!object.isObject())
        return nullptr;
    const Json::Value* found = object.find(key, key + std::strlen(key));
    return found && !found->isNull() ? found : nullptr;
}

bool readText(const Json::Value& object, const char* key, std::string& out)
{
    // On false, out keeps what it held, which lets callers read optional fields without testing
    // the result.
    const Json::Value* value = memberOf(object, key);
    if (!value || !value->isString())
        return false;
    out = value->asString();
    return true;
}

bool readInt(const Json::Value& object, const char* key, int& out)
{
    // A number sent as text, such as "12", or one too large for an int counts as missing.
    const Json::Value* value = memberOf(object, key);
    if (!value || !value->isInt())
        return false;
    out = value->asInt();
    return true;
}

const Json::Value* readObject(const Json::Value& object, const char* key)
{
    const Json::Value* value = memberOf(object, key);
    return value && value->isObject() ? value : nullptr;
}

void dropInvite(const char* why)
{
    // Returns nothing, so that DealOrgInvited can log and leave in one statement.
    if (logger)
        logger->Write("组织邀请", std::string("ignored: ") + why, 2);
}

}  // namespace

OrgNotices::OrgNotices(MessagingHost& hostRef, GroupHost& groupRef, MessageQueues& queuesRef, CSServerClock& clock)
    : host(hostRef), group(groupRef), queues(queuesRef), serverClock(clock)
{}

void OrgNotices::OnOrgChanged(OrgChangeNotice& notice)
{
    MsgInfo job;
    // The fields filled here are the ones NoticeOfJob reads back; a value added to the notice has
    // to be carried in both.
    job.msgtype = MSG_ORG_CHANGED;
    job.card.orgid = notice.orgid;
    job.card.groupid = notice.grpid;
    job.noticearg3 = notice.value3;
    job.noticearg4 = notice.value4;
    // The notice is for the account signed in now, not for whoever is when
    // the RecvMsg thread gets to it.
    job.session = group.SessionMark();
    queues.QueueRecvJob(job);
}

OrgChangeNotice OrgNotices::NoticeOfJob(const MsgInfo& job)
{
    OrgChangeNotice notice;
    notice.orgid = job.card.orgid;
    notice.grpid = job.card.groupid;
    notice.value3 = job.noticearg3;
    notice.value4 = job.noticearg4;
    return notice;
}

void OrgNotices::RegisterJobs(JobHandlers& jobs)
{
    // Both handlers report true whatever came of the news, so MessageQueues ends the stanza's hold
    // and the server does not send it again. That includes an invitation dropped as malformed.
    jobs.OnRecv(RecvWorker::DealOrgChanged, [this](MsgInfo& job) {
        OrgChangeNotice notice = NoticeOfJob(job);
        DealOrgChanged(notice, job.session);
        return true;
    });
    jobs.OnRecv(RecvWorker::DealOrgInvited, [this](MsgInfo& job) {
        DealOrgInvited(job);
        return true;
    });
}

void OrgNotices::DealOrgChanged(OrgChangeNotice& notice)
{
    DealOrgChanged(notice, group.SessionMark());
}

void OrgNotices::DealOrgChanged(OrgChangeNotice& notice, std::uint64_t sessionMark)
{
    // Asks for a single group: the request holds one entry, with version 0 and the account's
    // mobile in both the entry and the list. The mark goes along so that the synchronisation
    // belongs to the session that received the notice.
    GroupVersionInfo entry;
    entry.mobile = group.AccountMobile();
    entry.orgid = notice.orgid;
    entry.grpid = notice.grpid;
    entry.version = 0;
    CmsGroupVersions versions;
    versions.mobile = entry.mobile;
    versions.versions.push_back(entry);
    group.SyncOrgStruct(versions, sessionMark);
}

void OrgNotices::OnRecvOrgInvite(MsgInfo& job)
{
    // The type is changed on a copy, so the caller's record keeps its own.
    MsgInfo copy = job;
    copy.msgtype = MSG_ORG_INVITED;
    queues.QueueRecvJob(copy);
}

void OrgNotices::ParseInviteUser(const Json::Value& person, OrgInviteUser& out)
{
    // Results are not tested because these fields are optional: a person without an e-mail address
    // still makes a valid invitation, and the field keeps its earlier value.
    readText(person, "birthday", out.birthday);
    readText(person, "email", out.email);
    readText(person, "fav", out.fav);
    readText(person, "realname", out.realname);
    readText(person, "remark", out.remark);
    readText(person, "telphone", out.telphone);
    readInt(person, "sex", out.sex);
    readInt(person, "uid", out.uid);
}

void OrgNotices::DealOrgInvited(MsgInfo& job)
{
    // 65001 is the code page number of UTF-8. The text is converted before it is parsed, as JSON
    // is read as UTF-8.
    int utf8 = 65001;
    charsetToCodePage("UTF8", utf8);
    convertCodePage(0, utf8, job.msgdata);
    std::string now;
    double ole = 0;
    serverClock.Now(now, ole);
    // A delayed message keeps the date it came with; any other takes the server clock's time. The
    // result becomes the invitation's date further down.
    if (job.delay != 1)
        job.msgdate = now;
    if (job.msgdata.empty())
        return dropInvite("empty");

    Json::Value doc;
    if (!CmsJson::Parse(job.msgdata, &doc))
        return dropInvite("not JSON");
    // "body" and "rawdata" of another type are treated like missing ones.
    const Json::Value* body = readObject(doc, "body");
    const Json::Value* raw = body ? readObject(*body, "rawdata") : nullptr;
    if (!raw)
        return dropInvite("no body.rawdata");

    // From here on, a missing required part returns before anything is stored or raised, so a
    // half-filled info goes nowhere. The styled JSON of each part is kept beside the fields read
    // out of it.
    OrgInvitedInfo info;
    const Json::Value* from = readObject(*raw, "from");
    if (!from)
        return dropInvite("from");
    info.fromjson = CmsJson::Styled(*from);
    ParseInviteUser(*from, info.from);
    const Json::Value* to = readObject(*raw, "to");
    if (!to)
        return dropInvite("to");
    info.tojson = CmsJson::Styled(*to);
    ParseInviteUser(*to, info.to);
    // The invited person is the account itself, so its name comes from "to".
    info.myrealname = info.to.realname;
    const Json::Value* org = readObject(*raw, "orginfo");
    if (!org)
        return dropInvite("orginfo");
    info.orgjson = CmsJson::Styled(*org);
    if (!readText(*org, "name", info.orgname))
        return dropInvite("orginfo.name");
    if (!readInt(*org, "invite_flag", info.tag))
        return dropInvite("orginfo.invite_flag");
    const Json::Value* grp = readObject(*raw, "grpinfo");
    if (!grp)
        return dropInvite("grpinfo");
    info.grpjson = CmsJson::Styled(*grp);
    if (!readText(*grp, "name", info.grpname))
        return dropInvite("grpinfo.name");
    // The ids must arrive as JSON integers but are kept as text: 42 becomes "42".
    int number = 0;
    if (!readInt(*grp, "grpid", number))
        return dropInvite("grpinfo.grpid");
    info.grpid = std::to_string(number);
    if (!readInt(*grp, "orgid", number))
        return dropInvite("grpinfo.orgid");
    info.orgid = std::to_string(number);
    if (!readText(*raw, "name", info.giveorgname))
        return dropInvite("name");
    info.date = job.msgdate;

    bool existed = false;
    // Without a directory database the invitation is not stored, but the event is still raised.
    if (CSCmsDB* cms = group.CmsDB())
        cms->SaveOrgInvited(info, &existed);
    group.RaiseOrgInvited(info);
}
