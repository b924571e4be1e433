#pragma once

// A real work engine signed in (stores and caches only, no servers) to a
// demo account: uid 1001, friends, requests, and the demo organisation "示例
// 科技" with groups and members. The contacts views reach it through a
// recording wrapper: queries go to the engine, entries that would queue a
// job or ask a server are recorded instead.
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "engine/CMsgBase.h"
#include "engine/CSLMWork.h"
#include "store/CSCmsDB.h"
#include "store/CSRstDB.h"
#include "store/RegCmsInfo.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactsWindows.h"

namespace contactstest {

// The root id has to match a group made by demoGroup with parent 0, since the tree of an
// organisation is walked from there.
inline CmsOrgInfo demoOrg(unsigned orgid, unsigned root, const std::string& name, const std::string& py)
{
    CmsOrgInfo o;
    o.orgid = orgid;
    o.root_grpid = root;
    o.name = name;
    o.pyq_name = py;
    o.version = 1;
    return o;
}

// The parent id places the group: 0 for an organisation's top group, otherwise the id of the group
// above it. Group 13 has parent 11 and group 11 has parent 10, which makes 13 a grandchild of the
// top group.
inline CmsGroupInfo demoGroup(unsigned orgid, unsigned grpid, unsigned parent, const std::string& name,
                              const std::string& py)
{
    CmsGroupInfo g;
    g.orgid = orgid;
    g.grpid = grpid;
    g.pgrpid = parent;
    g.name = name;
    g.pyq_name = py;
    return g;
}

// One record stands for one place in one group, so a person in two groups needs two records with
// the same uid.
inline CmsMemberInfoEx demoMember(unsigned orgid, unsigned grpid, unsigned uid, const std::string& name,
                                  const std::string& py, const std::string& pyf, int invited = 0)
{
    CmsMemberInfoEx m;
    m.orgid = orgid;
    m.grpid = grpid;
    m.uid = uid;
    m.name = name;
    // Both names start out equal; a case that needs them to differ changes this one afterwards.
    m.udata_realname = name;
    m.pyq_name = py;
    m.pyf_name = pyf;
    m.invitedtag = invited;
    // Only an invited member gets an invitation id: 3006 gets 93006, the others 0.
    m.invitedid = invited ? uid + 90000 : 0;
    // Uid 3002 gives 13800003002. The number has eleven digits as long as uid % 10000 has four,
    // which holds for the uids used here.
    m.mobile = "1380000" + std::to_string(uid % 10000);
    m.open_mobile = 0;
    m.position = "工程师";
    return m;
}

// The uid is text here but a number in a member record, so code that matches a friend with a
// member has to convert one of them. The mobile is built from it as well: 2001 gives 13900002001.
inline RosterInfo demoFriend(const std::string& uid, const std::string& name, const std::string& py,
                             const std::string& pyf, int star = 0, const std::string& sign = "")
{
    RosterInfo r;
    r.uid = uid;
    r.jid = uid + "@lumo.im";
    r.sub = "both";
    r.displayname = name;
    r.zmpyq = py;
    r.zmpyf = pyf;
    r.startag = star;
    r.remark = sign;
    r.mobile = "1390000" + uid;
    return r;
}

// A new engine event holding the one reference its receiver releases.
template <typename Event>
Event* makeEvent()
{
    auto* event = new Event;
    event->AddRef();
    return event;
}

// The engine with the demo account's stores filled and its caches loaded.
struct DemoEngine {
    // When SetPhone fails, the constructor stops with opened false and nothing written, so a
    // fixture has to check opened before it relies on the data. The two databases are touched only
    // after that call has succeeded.
    DemoEngine()
    {
        engine.Account().SetImDomain("lumo.im");
        engine.Account().SetOwnUid(1001);
        opened = engine.SetPhone("13800000000");
        if (!opened)
            return;
        std::list<CmsOrgInfo> orgs{demoOrg(1, 10, "示例科技", "shilikeji"), demoOrg(2, 20, "北辰物流", "beichenwuliu"),
                                   demoOrg(3, 30, "安达科技", "andakeji")};
        // Organisation 1 is the deep one: 10 holds 11 and 12, and 11 holds 13. The other two have
        // nothing but their top group.
        std::list<CmsGroupInfo> groups{
            demoGroup(1, 10, 0, "示例科技", "shilikeji"),    demoGroup(1, 11, 10, "研发部", "yanfabu"),
            demoGroup(1, 12, 10, "市场部", "shichangbu"),    demoGroup(1, 13, 11, "客户端组", "kehuduanzu"),
            demoGroup(2, 20, 0, "北辰物流", "beichenwuliu"), demoGroup(3, 30, 0, "安达科技", "andakeji")};
        // Ten records for nine people. 3003 sits in group 11 and in its child 13, 3006 is the only
        // invited member, and 3002 is in the friends' roster as well. Tests count on these
        // overlaps. 3001 has to stay second, because the step after the list picks that record by
        // position.
        std::list<CmsMemberInfoEx> members{
            demoMember(1, 10, 1001, "林晓", "linxiao", "lx"),
            demoMember(1, 10, 3001, "王建国", "wangjianguo", "wjg"),
            demoMember(1, 11, 3002, "陈思远", "chensiyuan", "csy"),
            demoMember(1, 11, 3003, "赵敏", "zhaomin", "zm"),
            demoMember(1, 13, 3003, "赵敏", "zhaomin", "zm"),
            demoMember(1, 13, 3004, "刘洋", "liuyang", "ly"),
            demoMember(1, 12, 3005, "孙丽", "sunli", "sl"),
            demoMember(1, 12, 3006, "周杰", "zhoujie", "zj", 1),
            demoMember(2, 20, 4001, "马超", "machao", "mc"),
            demoMember(3, 30, 5001, "黄忠", "huangzhong", "hz"),
        };
        // 3001's own profile names him otherwise than the organisation does.
        std::next(members.begin())->udata_realname = "王建";
        cmsDB->ReplaceOrgTree(orgs, groups, members);
        // Carries the same number and uid as SetPhone and SetOwnUid were given, so the
        // registration row and the signed-in account agree.
        RegCmsInfo row;
        row.mobile = "13800000000";
        row.uid = 1001;
        cmsDB->DeleteRegCmsInfo(0, "");
        cmsDB->InsertRegCmsInfo(row);
        // Five friends, two of them starred. 3002 has the same uid and name as a member of group
        // 11, which lets a test follow one person through both lists.
        std::list<RosterInfo> roster{
            demoFriend("2001", "张伟", "zhangwei", "zw", 1, "今天也要加油"),
            demoFriend("2002", "李娜", "lina", "ln", 0, "在开会"), demoFriend("2003", "王芳", "wangfang", "wf", 1),
            demoFriend("3002", "陈思远", "chensiyuan", "csy"), demoFriend("2005", "杨帆", "yangfan", "yf")};
        // The directory's sex as the chat server gives it with each item: 1 female, 2 male.
        for (RosterInfo& r : roster)
            r.sex = r.uid == "2002" || r.uid == "2003" ? "1" : "2";
        rstDB->ReplaceRoster(roster);
        addRequest("2101", "刘备", "你好，我是刘备，想加你为好友");
        addRequest("2102", "关羽", "同事介绍");
        // Has to come after all the writes above, because the caches are filled from what the
        // stores hold at this moment.
        engine.Caches().LoadCaches();
    }

    // Writes a request from the given person to the demo account straight into the store. The
    // constructor calls it before the caches are loaded.
    void addRequest(const std::string& uid, const std::string& name, const std::string& greeting)
    {
        SubAskData ask;
        ask.fromuid = uid;
        ask.fromjid = uid + "@lumo.im";
        ask.fromname = name;
        ask.fromecho = greeting;
        ask.touid = "1001";
        ask.tojid = "1001@lumo.im";
        // SaveSubAsk needs this list and the flag below as arguments; neither is looked at
        // afterwards.
        std::list<SubAskData> all;
        bool existed = false;
        rstDB->SaveSubAsk(ask, all, existed);
    }

    CSLMWork engine;
    bool opened = false;
};

// The views' engine: the demo engine's queries, with the entries that would
// queue jobs or ask servers recorded as text.
class RecordingContacts : public WorkEngineContacts {
public:
    // Registers itself as the engine the views ask. A second instance would take over, and the end
    // of either one leaves no engine registered.
    explicit RecordingContacts(CSLMWork* engine) : WorkEngineContacts(engine) { setContactsEngine(this); }
    ~RecordingContacts() override { setContactsEngine(nullptr); }

    // Succeeds even when the test has set no sessions; the view then gets an empty list, not a
    // failure.
    bool GetSessionList(std::list<RoomInfo>& out) override
    {
        out = sessions;
        return true;
    }
    std::string GetDisplayTime(const std::string& stamp) override
    {
        // A stamp laid out as yyyy-mm-dd hh:mm:ss gives hh:mm, the five characters from index 11.
        // Shorter text is returned unchanged, which also keeps substr from starting past the end
        // and throwing.
        return stamp.size() > 11 ? stamp.substr(11, 5) : stamp;
    }
    bool MarkSessionRead(const std::string& roomid) override { return note("read " + roomid); }
    bool SetSessionTop(const std::string& roomid, int top) override
    {
        return note("top " + roomid + " " + std::to_string(top));
    }
    bool DeleteRoom(const std::string& roomid) override { return note("delete " + roomid); }
    OperationAnswer ModifyRoomSubject(const std::string& srv, const std::string& name) override
    {
        // Answers that the job is queued, but none is, so a test that needs the outcome has to
        // send the result event itself.
        note("subject " + srv + " " + name);
        return kOperationQueued;
    }
    OperationAnswer ExitRoom(const std::string& srv, const std::string& jid) override
    {
        note("exit " + srv + " " + jid);
        return kOperationQueued;
    }
    // Records the call as one line, such as "room 1/11 own 1001 members 3002 3003", with the uids
    // in the order given. The last argument is left out of the record.
    bool CreateRoom(RoomInfo& room, std::list<std::string> own, std::list<std::string> members,
                    std::list<std::pair<std::string, std::string>>) override
    {
        std::string text = "room " + room.roomorg + "/" + room.roomgrp + " own";
        for (const std::string& uid : own)
            text += " " + uid;
        text += " members";
        for (const std::string& uid : members)
            text += " " + uid;
        // The caller reads the new id back from the room it passed in. Each room created here gets
        // the same id.
        room.roomid = "r1";
        return note(text);
    }
    int AddFriend(const std::string& uid, const std::string& greeting) override
    {
        note("add " + uid + " " + greeting);
        return 0;
    }
    int AddFriendByMobile(const std::string& mobile, const std::string& name, const std::string& greeting,
                          std::string*) override
    {
        note("addmobile " + mobile + " " + name + " " + greeting);
        return 0;
    }
    int AgreeFriend(const std::string& contact) override
    {
        note("agree " + contact);
        return 0;
    }
    int RejectFriend(const std::string& contact) override
    {
        note("reject " + contact);
        return 0;
    }
    int DelFriend(const std::string& uid) override
    {
        note("delfriend " + uid);
        return 0;
    }
    // The question is recorded too, and the answer is false until a test sets admin.
    bool IsOrgAdmin(int orgid, int uid) override
    {
        note("isadmin " + std::to_string(orgid) + " " + std::to_string(uid));
        return admin;
    }
    bool QuitOrg(int orgid, int uid) override
    {
        return note("quit " + std::to_string(orgid) + " " + std::to_string(uid));
    }
    bool GetOrgInviteList(std::list<OrgInvitedInfo>& out) override
    {
        out = invites;
        return true;
    }
    bool ConfirmOrgInvite(const std::string& orgid, const std::string& grpid, bool agree) override
    {
        // The decision becomes the last word, so agreeing for organisation 1 and group 11 reads
        // "confirm 1 11 1".
        return note("confirm " + orgid + " " + grpid + " " + (agree ? "1" : "0"));
    }
    // Only the names a case gives; none else, so a row keeps its message's.
    std::string ShownName(const std::string& uid) override
    {
        // Uses find because operator[] would enter an empty name for each uid asked about.
        auto it = shownNames.find(uid);
        return it == shownNames.end() ? std::string() : it->second;
    }
    bool AsyncUpdateUserInfo(const UserInfoMask& mask, const UserInfo& info) override
    {
        // The mask and the profile are kept as copies for the test to inspect, since the recorded
        // line says only that an update was asked for.
        lastMask = mask;
        lastProfile = info;
        return note("update");
    }

    // Appends in call order and returns true, so an override with a bool result can record and
    // report success in one step.
    bool note(const std::string& call)
    {
        calls.push_back(call);
        return true;
    }

    std::list<RoomInfo> sessions;
    std::map<std::string, std::string> shownNames;
    std::list<OrgInvitedInfo> invites;
    bool admin = false;
    UserInfoMask lastMask;
    UserInfo lastProfile;
    std::vector<std::string> calls;
};

// Records what the views ask of the chat windows.
class FakeContactsWindows : public ContactsWindows {
public:
    // Takes the place of the chat windows until it is destroyed, in the same way as
    // RecordingContacts does for the engine.
    FakeContactsWindows() { setContactsWindows(this); }
    ~FakeContactsWindows() override { setContactsWindows(nullptr); }

    void openSingleChat(const std::string& uid, int orgId) override
    {
        calls.push_back("single " + uid + " " + std::to_string(orgId));
    }
    // Both overloads record the same text, so a test sees which room was opened but not which
    // overload was used.
    void openGroupChat(const RoomInfo& room) override { calls.push_back("group " + room.roomid); }
    void openGroupChat(const std::string& roomid) override { calls.push_back("group " + roomid); }
    void openAnnounceMgr(const std::string& roomid) override { calls.push_back("bulletins " + roomid); }
    void openAnnounce(const std::string& orgid, const std::string& name) override
    {
        calls.push_back("announce " + orgid + " " + name);
    }
    void openBulletinHistory(const std::string& roomid) override { calls.push_back("history " + roomid); }
    // Stands in for the question put to the user. An empty newSubject acts as a cancelled one: the
    // result is false, and the caller's subject is emptied.
    bool askRoomSubject(const std::string&, std::string& subject) override
    {
        subject = newSubject;
        return !newSubject.empty();
    }
    // The callback is dropped without being called, so nothing that waits for the editor to finish
    // will happen.
    void openAvatarEditor(const QWidget*, std::function<void()>) override { calls.push_back("avatar"); }
    // An id counts as open once it is a key of the map; the bool stored with it is not looked at.
    bool hasChatWnd(const std::string& roomid) override { return open.count(roomid) > 0; }
    void onFileTransfer(const std::string& roomid, CMsgBase* event) override
    {
        calls.push_back("transfer " + roomid);
        // The receiver owns one reference to the event and has to drop it here, or the event would
        // leak.
        event->Release();
    }
    void closeChatWnd(const std::string& roomid) override { calls.push_back("close " + roomid); }
    bool setRoomJID(const std::string& roomid, const std::string& jid) override
    {
        calls.push_back("jid " + roomid + " " + jid);
        return true;
    }
    // The last argument of this method, memberLeft and memberEntered is not recorded, so a test
    // cannot check it through calls.
    void roomRenamed(const std::string& roomid, const std::string& name, const std::string&) override
    {
        calls.push_back("renamed " + roomid + " " + name);
    }
    void memberLeft(const std::string& roomid, const std::string& uid, const std::string&) override
    {
        calls.push_back("left " + roomid + " " + uid);
    }
    void memberEntered(const std::string& roomid, const std::string& uid, const std::string&) override
    {
        calls.push_back("entered " + roomid + " " + uid);
    }
    void roomMembersChanged(const std::string& roomid) override { calls.push_back("members " + roomid); }
    void removedFromRoom(const std::string& roomid, const std::string& remover) override
    {
        calls.push_back("removed " + roomid + " " + remover);
    }

    std::map<std::string, bool> open;
    std::string newSubject;
    std::vector<std::string> calls;
};

}  // namespace contactstest
