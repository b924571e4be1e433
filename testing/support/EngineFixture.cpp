/*
 * Runs engines against local servers for tests. The fixture points the process at the chat server
 * and, where its setup asks for them, the directory and the file server; each account brings its
 * own engine, message store and event record. start() comes first, as prepare() and connect() use
 * the chat server's addresses; stop() then winds an account down. Engine messages become plain
 * records under a mutex, which a test can poll through waitLong() and read back by category and
 * kind.
 */
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>

#include <json/json.h>

#include "chat/CSChatConfig.h"
#include "chatcore/XmppIMClient.h"
#include "engine/CMsgEvents.h"
#include "foundation/CSHttpClient.h"
#include "support/TempDir.h"
#include "xfercore/TransferOptions.h"

namespace lumo::testing {

// Only the message store differs from the process's own stores. The result holds a bare pointer,
// so `store` has to outlive whatever uses it.
EngineStores storesWithMessages(CSImDB& store)
{
    EngineStores stores = EngineStores::Process();
    stores.im = &store;
    return stores;
}

// Copies the fields out before the message is released at the end. The first matching type wins;
// fields its branch does not set keep their defaults, and a type not listed still leaves its
// category and kind. `texts` has no names, so the order within each branch is what a reader must
// index by.
void EngineEvents::OnMsg(CMsgBase* msg)
{
    Seen seen;
    seen.category = msg->category;
    seen.kind = msg->kind;
    if (auto* chat = dynamic_cast<CMsgSingleChat*>(msg)) {
        seen.msg = chat->msg;
        seen.room = chat->room;
    } else if (auto* read = dynamic_cast<CMsgRecvPeerRead*>(msg)) {
        seen.msg = read->msg;
    } else if (auto* timeOut = dynamic_cast<CMsgSendTimeOut*>(msg)) {
        seen.msg = timeOut->msg;
        // `code` depends on the message type: here whether the send was refused, in the branches
        // below an error code or a connect result.
        seen.code = timeOut->refused;
    } else if (auto* error = dynamic_cast<CMsgNetErr*>(msg)) {
        seen.code = error->code;
    } else if (auto* connected = dynamic_cast<CMsgConnectImResult*>(msg)) {
        seen.code = connected->result;
    } else if (auto* ft = dynamic_cast<CMsgFtInfo*>(msg)) {
        seen.ft = ft->info;
    } else if (auto* room = dynamic_cast<CMsgRoomChat*>(msg)) {
        seen.msg = room->msg;
        seen.room = room->room;
    } else if (auto* jid = dynamic_cast<CMsgUpdateRoomJid*>(msg)) {
        seen.texts = {jid->roomid, jid->roomsrv};
    } else if (auto* members = dynamic_cast<CMsgRoomMembers*>(msg)) {
        seen.texts = {members->roomid};
    } else if (auto* named = dynamic_cast<CMsgSomeoneSetRoomName*>(msg)) {
        seen.texts = {named->roomid, named->roomname, named->setterUid, named->setterName};
    } else if (auto* left = dynamic_cast<CMsgSomeoneLeaveRoom*>(msg)) {
        seen.texts = {left->roomJid, left->roomid, left->ownName, left->actorName, left->memberName, left->memberUid};
    } else if (auto* entered = dynamic_cast<CMsgSomeoneEnterRoom*>(msg)) {
        seen.texts = {entered->room, entered->jid, entered->name};
    } else if (auto* back = dynamic_cast<CMsgImRecvSingleChatBack*>(msg)) {
        seen.texts = {back->tojid, back->touid, back->msgid};
    } else if (auto* roomBack = dynamic_cast<CMsgImRecvRoomChatBack*>(msg)) {
        seen.texts = {roomBack->roomid, roomBack->msgid};
    } else if (auto* avatar = dynamic_cast<CMsgRosterUpdateAvatar*>(msg)) {
        seen.texts = {avatar->jid, avatar->uid, avatar->url, avatar->path};
    } else if (auto* signature = dynamic_cast<CMsgRosterUpdateSignature*>(msg)) {
        seen.texts = {signature->jid, signature->uid, signature->signature};
    } else if (auto* changes = dynamic_cast<CMsgRosterAddDelModify*>(msg)) {
        // One text for each change, the operation's number before the uid: operation 2 on uid 1001
        // gives "2 1001".
        for (const RosterChange& change : changes->changes)
            seen.texts.push_back(std::to_string(change.operation) + " " + change.roster.uid);
    } else if (auto* person = dynamic_cast<CMsgPersonNamed*>(msg)) {
        seen.texts = {person->uid, person->name};
    } else if (auto* file = dynamic_cast<CMsgMsgFile*>(msg)) {
        seen.texts = {file->msgid, file->roomid, file->path, std::to_string(static_cast<int>(file->state))};
    } else if (auto* big = dynamic_cast<CMsgViewBigPict*>(msg)) {
        seen.texts = {big->path};
    } else if (auto* self = dynamic_cast<CMsgGotSelfInfo*>(msg)) {
        seen.user = self->info;
    } else if (auto* invited = dynamic_cast<CMsgOrgInvited*>(msg)) {
        seen.invite = invited->info;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_all.push_back(seen);
    }
    msg->Release();
}

std::vector<EngineEvents::Seen> EngineEvents::of(int category, int kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Seen> out;
    for (const Seen& s : m_all) {
        if (s.category == category && s.kind == kind)
            out.push_back(s);
    }
    return out;
}

size_t EngineEvents::count(int category, int kind)
{
    // Waits ask this every few milliseconds: counted in place, as copying
    // every event (pictures' bodies included) each time cost more than the
    // cases' own work.
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_all.begin(), m_all.end(),
                                             [&](const Seen& s) { return s.category == category && s.kind == kind; }));
}

size_t EngineEvents::size()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_all.size();
}

// Pairs with size(): if size() gave 3 before an action and five events are recorded now, since(3)
// returns the fourth and fifth. A `first` at or past the end gives an empty list.
std::vector<EngineEvents::Seen> EngineEvents::since(size_t first)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return first < m_all.size() ? std::vector<Seen>(m_all.begin() + static_cast<std::ptrdiff_t>(first), m_all.end())
                                : std::vector<Seen>();
}

// Repeats are kept, so a message delivered twice shows as two entries.
std::vector<EngineEvents::Seen> EngineEvents::roomChats(const std::string& msgid)
{
    std::vector<Seen> out;
    for (const Seen& s : of(1, 1)) {
        if (s.msg.msgid == msgid)
            out.push_back(s);
    }
    return out;
}

// The kinds come in the order the events were recorded, repeats included, so a test can check the
// course of a transfer.
std::vector<int> EngineEvents::ftKinds(const std::string& msgid)
{
    std::vector<int> kinds;
    for (const Seen& s : of(1, 11)) {
        if (s.ft.msgId == msgid)
            kinds.push_back(static_cast<int>(s.ft.kind));
    }
    return kinds;
}

MsgInfo EngineAccountBase::storedMsg(const std::string& msgid)
{
    MsgInfo msg;
    store.SelectMsgById(msgid, msg);
    return msg;
}

RoomInfo EngineAccountBase::storedRoom(const std::string& roomid)
{
    RoomInfo room;
    store.SelectRoom(roomid, room);
    return room;
}

int EngineAccountBase::storedMembers(const std::string& roomid)
{
    std::list<RoomUserInfo> users;
    store.SelectRoomUsers(roomid, users);
    return static_cast<int>(users.size());
}

EngineFixture::EngineFixture(EngineSetup setup) : m_setup(setup)
{}

bool EngineFixture::waitLong(const std::function<bool()>& done)
{
    return waitLong(done, std::chrono::seconds(60));
}

// Polls about every 5 ms, on the calling thread. With an event loop in the setup, Qt's events are
// processed between checks, since a condition that depends on them would otherwise not come true.
// The last check after the deadline catches a condition met during the final sleep, and means
// `done` runs at least once even with a limit of zero.
bool EngineFixture::waitLong(const std::function<bool()>& done, std::chrono::seconds atMost)
{
    const auto end = std::chrono::steady_clock::now() + atMost;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        if (m_setup.eventLoop)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

EngineFixture::~EngineFixture()
{
    if (m_setup.files)
        xfercore::SetTransferCaFile("");
    if (m_setup.directory || m_setup.files)
        CSHttpClient::SetCaFile("");
    // Without this flag, a start() that failed before saving the old services would have them
    // overwritten here with names never read.
    if (m_servicesSet) {
        CSChatConfig::SetPubsubService(m_pubsubBefore);
        CSChatConfig::SetBulletinService(m_bulletinBefore);
    }
}

RosterInfo EngineFixture::friendOf(const EngineAccountBase& person) const
{
    RosterInfo entry;
    entry.uid = person.uid;
    entry.jid = server.jid(person.uid);
    entry.displayname = person.name;
    entry.sub = "both";
    return entry;
}

// The chat password comes from the same chatToken(uid) that connect() signs in with by default, so
// the two have to change together. With a directory, uid "1001" also gets mobile "13900001001" and
// token "tok-1001", the token prepare() uses when there is no file server. The uid must be
// numeric, as std::stoi throws otherwise.
void EngineFixture::addPerson(const std::string& uid, const std::string& name)
{
    ASSERT_TRUE(server.addUser(uid, chatcore::XmppIMClient::SaslPassword(chatToken(uid))));
    if (!m_setup.directory)
        return;
    CmsTestAccount entry;
    entry.uid = std::stoi(uid);
    entry.mobile = "1390000" + uid;
    entry.realname = name;
    entry.token = "tok-" + uid;
    entry.expires = 86400;
    directory.fixture().accounts.push_back(entry);
    Json::Value info(Json::objectValue);
    info["uid"] = entry.uid;
    info["realname"] = name;
    directory.fixture().userinfo[entry.uid] = info;
}

void EngineFixture::start()
{
    ASSERT_TRUE(server.start()) << server.lastError();
    chatcore::XmppIMClient::SetDefaultCaFile(server.caFile());
    // The engines write to the server's services and take their notices from them.
    m_pubsubBefore = CSChatConfig::PubsubService();
    m_bulletinBefore = CSChatConfig::BulletinService();
    m_servicesSet = true;
    CSChatConfig::SetPubsubService(server.pubsubJid());
    CSChatConfig::SetBulletinService(server.bulletinJid());
    // The directory's requests and the file server's downloads share the
    // HTTP client's CA file: the directory has it where both are wired.
    if (m_setup.directory)
        CSHttpClient::SetCaFile(directory.caFile());
    else if (m_setup.files)
        CSHttpClient::SetCaFile(files.caFile());
    // Transfers keep a CA setting apart from the HTTP client's, so this is needed even where the
    // directory's CA was chosen above.
    if (m_setup.files)
        xfercore::SetTransferCaFile(files.caFile());
}

// Expects uid and name to be set on the account. A failed ASSERT returns from this function only,
// so the caller goes on with a half-prepared engine unless it checks for a fatal failure.
void EngineFixture::prepare(EngineAccountBase& account, const std::string& storeName)
{
    const std::string& uid = account.uid;
    ASSERT_TRUE(account.store.Init(storeName));
    CSLMWork& engine = account.work();
    if (m_setup.directory) {
        ASSERT_TRUE(engine.RpcTable().LoadFile(sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(directory.url()));
    }
    if (m_setup.directory || m_setup.files) {
        // The file server takes the chat token; the directory double its own.
        LoginPassport passport;
        passport.uid = uid;
        passport.token = m_setup.files ? "tk" + uid : "tok-" + uid;
        if (m_setup.directory)
            passport.expires = "86400";
        engine.Account().SetLoginPassport(passport);
    }
    engine.Account().SetImDomain(server.domain());
    engine.Account().SetOwnUid(std::stoi(uid));
    if (m_setup.files) {
        engine.Account().SetAccountMobile("139" + uid);
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = files.host();
        file.port = files.port();
        CmsAllocation offline = file;
        offline.resource_type = "com.lumo.resource.offlinefile";
        engine.Account().SetServerResources({file, offline});
    }
    UserInfo own;
    if (m_setup.directory) {
        own.uid = uid;
        own.jid = server.jid(uid);
    }
    own.displayName = account.name;
    engine.Account().SetOwnInfo(own);
    // connect() waits for the engine to stop being offline, so it has to start out offline or that
    // wait would end at once.
    engine.SetOffline(true);
    ASSERT_EQ(engine.ImLogic().Init(true), 0);
    engine.ImLogic().SetSink(&engine);
    // The listener is added before the threads are created, so their first events are recorded
    // too.
    engine.AddEventListener(&account.events);
    if (account.sendThread) {
        ASSERT_TRUE(engine.CreateSendMsgThread());
    }
    ASSERT_TRUE(engine.CreateRecvMsgThread());
    ASSERT_TRUE(engine.CreateRecvPeerReadThread());
}

void EngineFixture::prepare(EngineAccountBase& account, const std::string& uid, const std::string& name,
                            const std::string& storeName)
{
    account.uid = uid;
    account.name = name;
    prepare(account, storeName);
}

void EngineFixture::connect(EngineAccountBase& account)
{
    connect(account, chatToken(account.uid));
}

// Takes any token, so a test can sign in with one other than the account's usual. Success is seen
// only as the engine leaving the offline state: a sign-in that never completes fails after the 60
// seconds of waitLong().
void EngineFixture::connect(EngineAccountBase& account, const std::string& token)
{
    CSLMWork& engine = account.work();
    ASSERT_EQ(engine.ImLogic().SetAccount(server.jid(account.uid).c_str(), token.c_str(), "pc_t"), 0);
    engine.ImLogic().Connect(server.host().c_str(), server.port());
    ASSERT_TRUE(waitLong([&] { return !engine.IsOffline(); }));
}

void EngineFixture::stop(EngineAccountBase& account)
{
    CSLMWork& engine = account.work();
    engine.ImLogic().Logout();
    engine.StopThreads();
    // The threads are told to stop before they are joined, and the listener goes only after the
    // joins, so what they deliver while finishing is still recorded.
    for (auto thread : {ThreadPoster::SendMsgThread, ThreadPoster::RecvMsgThread, ThreadPoster::RecvPeerReadThread})
        engine.Thread(thread).join();
    engine.RemoveEventListener(&account.events);
}

}  // namespace lumo::testing
