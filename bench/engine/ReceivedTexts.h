#pragma once

// What the benchmarks of the receive path share: the received one-to-one
// texts they hand the engine and the bare inserts of the same rows, an engine
// that knows both people, and a count of the texts shown.
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>

#include "BenchHome.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/PathUtil.h"

namespace receivedtexts {

using benchhome::home;

inline std::string accountFolder(const std::string& account)
{
    std::string docs;
    getMyDocumentsPath(docs);
    return docs + "/Lumo/" + account;
}

// The n-th millisecond from the start of 2014, as the server writes times.
inline std::string stamp(long n)
{
    char buf[64];
    snprintf(buf, sizeof buf, "2014-%02ld-%02ldT%02ld:%02ld:%02ld.%03ldZ", 1 + n / 2592000000 % 12,
             1 + n / 86400000 % 28, n / 3600000 % 24, n / 60000 % 60, n / 1000 % 60, n % 1000);
    return buf;
}

// A text from `peer` to 1001 as the chat adapter hands it out after an
// absence (delayed, unread).
inline MsgInfo offlineText(const std::string& peer, const std::string& msgid, const std::string& date)
{
    MsgInfo m;
    m.msgtype = MSG_SINGLE_TEXT;
    m.msgstate = MSGSTATE_RECEIVED;
    m.msgid = msgid;
    m.roomid = peer;
    m.fromjid = peer + "@lumo.im/pc";
    m.fromuid = peer;
    m.tojid = "1001@lumo.im";
    m.touid = "1001";
    m.msgdata = "你好，明天上午十点在三楼会议室开会，请带上季度报告 &apos;草稿&apos;。";
    m.sendnick = "王小明";
    m.isroomchat = 0;
    m.isread = 0;
    m.delay = 1;
    m.msgdate = date;
    return m;
}

// The bare side's insert of a text row, bound by bindMsg.
constexpr const char* kBareInsert =
    "insert into LumoMsgTable(roomid,msgid,msgdata,fromjid,tojid,fromuid,touid,msgtype,msgstate,isroomchat,isread,"
    "msgdate,delay,sendnick,tellpeerread,cache) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";

inline void bindMsg(sqlite3_stmt* st, const MsgInfo& m)
{
    int i = 1;
    for (const std::string* text : {&m.roomid, &m.msgid, &m.msgdata, &m.fromjid, &m.tojid, &m.fromuid, &m.touid})
        sqlite3_bind_text(st, i++, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, i++, m.msgtype);
    sqlite3_bind_int(st, i++, m.msgstate);
    sqlite3_bind_int(st, i++, m.isroomchat);
    sqlite3_bind_int(st, i++, m.isread);
    sqlite3_bind_text(st, i++, m.msgdate.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, i++, m.delay);
    sqlite3_bind_text(st, i++, m.sendnick.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, i++, m.tellpeerread);
    sqlite3_bind_int(st, i++, m.cache);
}

// The engine signed in as 1001 with 2002 in its contact caches too, so no
// directory look-up runs for either.
inline void knowBoth(CSLMWork& engine)
{
    engine.Account().SetImDomain("lumo.im");
    engine.Account().SetOwnUid(1001);
    std::list<RosterInfo> roster;
    for (const char* uid : {"1001", "2002"}) {
        RosterInfo item;
        item.uid = uid;
        item.jid = std::string(uid) + "@lumo.im";
        item.displayname = std::string("user") + uid;
        item.mobile = "1380000" + std::string(uid);
        roster.push_back(item);
    }
    engine.Caches().SetRosterList(roster);
}

// Counts the one-to-one and room text events and wakes the waiter at the target.
class Shown : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        if (msg->category == 1 && (msg->kind == 0 || msg->kind == 1)) {
            std::lock_guard<std::mutex> lock(mutex);
            if (++count >= target)
                done.notify_all();
        }
        msg->Release();
    }
    // Whether `n` have been shown since the start (or the last reset) within `limit`.
    bool waitFor(long n, std::chrono::minutes limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        target = n;
        return done.wait_for(lock, limit, [&] { return count >= target; });
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        count = 0;
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    long count = 0;
    long target = 0;
};

}  // namespace receivedtexts
