#pragma once

// What the engine benchmarks of received messages share: an engine signed in
// as 1001 on lumo.im, its directory the double and its file server a test
// server on 127.0.0.1, with 2002 (王小明) its one friend; the texts handed to
// it as the chat thread hands them out; and its end.
#include <stdexcept>
#include <string>

#include "BenchHome.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "support/TempDir.h"

namespace signedin {

const std::string kDomain = "lumo.im";

// Signs the engine in; `mobile` names the account's folder.
inline void signIn(CSLMWork& engine, lumo::testing::CmsTestServer& directory, int filePort, const std::string& mobile)
{
    benchhome::home();
    CSHttpClient::SetCaFile(directory.caFile());
    if (!engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json") ||
        !engine.RpcTable().Parse() || !engine.CmsClient().Init(&engine.RpcTable()) ||
        !engine.CmsClient().SetUrl(directory.url()))
        throw std::runtime_error("directory");
    LoginPassport passport;
    passport.uid = "1001";
    passport.token = "tok-1001";
    passport.expires = "86400";
    engine.Account().SetLoginPassport(passport);
    engine.Account().SetImDomain(kDomain);
    engine.Account().SetOwnUid(1001);
    engine.Account().SetAccountMobile(mobile);
    CmsAllocation file;
    file.resource_type = "com.lumo.resource.file";
    file.host = "127.0.0.1";
    file.port = filePort;
    engine.Account().SetServerResources({file});
    engine.CreateAppearDir();
    RosterInfo friendRow;
    friendRow.uid = "2002";
    friendRow.jid = "2002@" + kDomain;
    friendRow.displayname = "王小明";
    friendRow.mobile = "13800002002";
    engine.Caches().SetRosterList({friendRow});
}

// A one-to-one text from `from` to 1001.
inline MsgInfo text(const std::string& from, const std::string& msgid)
{
    MsgInfo m;
    m.msgtype = MSG_SINGLE_TEXT;
    m.msgstate = MSGSTATE_RECEIVED;
    m.msgid = msgid;
    m.roomid = from;
    m.fromjid = from + "@" + kDomain + "/pc";
    m.fromuid = from;
    m.tojid = "1001@" + kDomain;
    m.touid = "1001";
    m.msgdata = "明天上午十点开会";
    return m;
}

// Stops the receive thread and lets go of the listener and the store.
inline void stopReceiving(CSLMWork& engine, CIMEventListener& watch)
{
    engine.StopThreads();
    engine.Thread(ThreadPoster::RecvMsgThread).join();
    engine.RemoveEventListener(&watch);
    engine.MessagingServices().SetMessageStore(nullptr);
}

}  // namespace signedin
