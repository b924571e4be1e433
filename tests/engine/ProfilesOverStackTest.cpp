#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat/CSChatConfig.h"
#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "fileserver/FileServer.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "prosody/ProsodyServer.h"
#include "stack/LocalStack.h"
#include "store/CSCmsDB.h"
#include "store/CSHkDB.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"
#include "store/CSUhaDB.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

#include "EngineTestSupport.h"

// People of the local stack as the client meets them: engines signed in with
// the directory's chat credentials, on the stack's servers with the
// settings the stack hands the client. (A named namespace: the test files of
// this folder are compiled in batches.)
namespace profiles_over_stack {

using lumo::testing::LocalStack;

// One person, with stores of their own and an engine that a test can end
// and start again on them, as the client restarts.
struct Person {
    Person(int id, std::string number, std::string person)
        : uid(std::to_string(id)), mobile(std::move(number)), name(std::move(person))
    {}
    ~Person() { end(); }

    // Signs out and ends the engine, its threads and the chat client's
    // included; the stores stay.
    void end()
    {
        if (!engine)
            return;
        engine->ImLogic().Logout();
        engine->Stop();
        engine->RemoveEventListener(&events);
        engine.reset();
    }

    EngineStores stores()
    {
        EngineStores own = EngineStores::Process();
        own.im = &im;
        own.hk = &hk;
        own.uha = &uha;
        own.rst = &rst;
        own.cms = &cms;
        return own;
    }
    RosterInfo cached(const std::string& contactUid)
    {
        RosterInfo item;
        engine->FindRosterItem(contactUid, item);
        return item;
    }
    RosterInfo stored(const std::string& contactUid)
    {
        RosterInfo item;
        rst.SelectRosterByUid(std::stoi(contactUid), item);
        return item;
    }

    std::string uid;
    std::string mobile;
    std::string name;
    CSImDB im;
    CSHkDB hk;
    CSUhaDB uha;
    CSRstDB rst;
    CSCmsDB cms;
    // Before the engine, whose threads tell it until the engine ends.
    lumo::testing::EngineEvents events;
    std::unique_ptr<CSLMWork> engine;
};

class ProfilesOverStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        std::string error;
        ASSERT_TRUE(stack.start(&error)) << error;
        auto settings = stack.settings();
        CSHttpClient::SetCaFile(stack.caFile());
        chatcore::XmppIMClient::SetDefaultCaFile(stack.caFile());
        CSChatConfig::SetPubsubService(settings["pubsub_service"]);
    }

    void TearDown() override
    {
        CSChatConfig::SetPubsubService(kDefaultPubsub);
        CSHttpClient::SetCaFile("");
    }

    // The person's engine on the stack, signed in to chat.
    void begin(Person& person)
    {
        person.engine = std::make_unique<CSLMWork>(person.stores());
        CSLMWork& engine = *person.engine;
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(stack.directory().url()));
        ASSERT_TRUE(engine.SetPhone(person.mobile));
        engine.Account().SetImDomain(stack.chat().domain());
        engine.Account().SetOwnUid(std::stoi(person.uid));
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = stack.files().host();
        file.port = stack.files().port();
        engine.Account().SetServerResources({file});
        // What the sign-in knows before chat: the directory's name, no
        // signature.
        UserInfo own;
        own.uid = person.uid;
        own.jid = stack.chat().jid(person.uid);
        own.displayName = person.name;
        engine.Account().SetOwnInfo(own);
        engine.SetOffline(true);
        ASSERT_EQ(engine.ImLogic().Init(true), 0);
        engine.ImLogic().SetSink(&engine);
        engine.AddEventListener(&person.events);
        ASSERT_TRUE(engine.CreateSendMsgThread());
        ASSERT_TRUE(engine.CreateRecvMsgThread());
        ASSERT_TRUE(engine.CreateRecvPeerReadThread());
        ASSERT_TRUE(engine.CreateRosterCompareThread());
        const std::string credential = stack.chatCredential(std::stoi(person.uid));
        ASSERT_EQ(engine.ImLogic().SetAccount(stack.chat().jid(person.uid).c_str(), credential.c_str(), "pc_t"), 0);
        engine.ImLogic().Connect(stack.chat().host().c_str(), stack.chat().port());
        ASSERT_TRUE(waitLong([&] { return !engine.IsOffline(); }));
    }

    bool waitLong(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    static constexpr const char* kDefaultPubsub = "pubsub.lumo.im";
    LocalStack stack;
};

// Someone who signs up during the run is named in the rosters of the people
// they befriend, with the pinyin the search finds them by, as the people the
// directory started with are.
TEST_F(ProfilesOverStack, ASignedUpPersonIsNamedInTheRostersOfTheirFriends)
{
    Person wang{2002, "13800138002", "王芳"};
    ASSERT_NO_FATAL_FAILURE(begin(wang));

    Person sun{0, "13900139000", "孙新"};
    CmsLoginParams signup;
    signup.mobile = sun.mobile;
    signup.realname = sun.name;
    signup.validid = 1;
    signup.validcode = LocalStack::smsCode();
    unsigned uid = 0;
    std::string passwd;
    std::string errorText;
    int code = 0;
    ASSERT_TRUE(wang.engine->CmsClient().Signup(signup, &uid, &passwd, &errorText, &code)) << errorText;
    sun.uid = std::to_string(uid);
    ASSERT_NO_FATAL_FAILURE(begin(sun));

    ASSERT_EQ(sun.engine->AddFriend(wang.uid, "我是孙新"), 0);
    std::list<SubAskData> asks;
    ASSERT_TRUE(waitLong([&] { return wang.engine->GetSubAskList(asks) && asks.size() == 1; }));
    ASSERT_EQ(wang.engine->AgreeFriend(sun.uid), 0);
    ASSERT_TRUE(waitLong([&] { return wang.cached(sun.uid).sub == "both" && sun.cached(wang.uid).sub == "both"; }));

    for (const RosterInfo& item : {wang.cached(sun.uid), wang.stored(sun.uid)}) {
        EXPECT_EQ(item.displayname, "孙新");
        EXPECT_EQ(item.zmpyq, "sunxin");
        EXPECT_EQ(item.zmpyf, "sx");
    }
    EXPECT_EQ(sun.cached(wang.uid).displayname, "王芳");
}

// A new signature and picture reach a friend signed in at the time, and the
// person's own signature comes back when the client starts again.
TEST_F(ProfilesOverStack, ASignatureAndPictureReachFriendsAndTheOwnSignatureOutlivesARestart)
{
    Person zhang{2001, "13800138001", "张伟"};
    Person wang{2002, "13800138002", "王芳"};
    ASSERT_NO_FATAL_FAILURE(begin(zhang));
    ASSERT_NO_FATAL_FAILURE(begin(wang));
    ASSERT_TRUE(waitLong([&] { return wang.cached(zhang.uid).sub == "both"; }));
    EXPECT_EQ(wang.cached(zhang.uid).remark, "客户第一") << "the directory's signature";

    zhang.engine->SetMySignature("今天签了大单");
    ASSERT_TRUE(waitLong([&] { return wang.cached(zhang.uid).remark == "今天签了大单"; }))
        << "王芳 still has \"" << wang.cached(zhang.uid).remark << "\"";
    EXPECT_EQ(wang.stored(zhang.uid).remark, "今天签了大单");
    // The event is raised after the roster is updated: wait for it too.
    std::vector<lumo::testing::EngineEvents::Seen> told;
    ASSERT_TRUE(waitLong([&] {
        told = wang.events.of(CMsgRosterUpdateSignature::kCategory, CMsgRosterUpdateSignature::kKind);
        return !told.empty();
    }));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].texts, (std::vector<std::string>{stack.chat().jid(zhang.uid), zhang.uid, "今天签了大单"}));

    lumo::testing::TempDir folder;
    const std::string picture = folder.file("me.png");
    const std::string bytes = std::string("\x89PNG\r\n\x1A\n", 8) + "张伟";
    ASSERT_TRUE(writeFileBytes(picture, bytes.data(), bytes.size()));
    // As the avatar editor hands it over.
    UserInfoMask mask;
    mask.avatar = 1;
    UserInfo info;
    info.photolocal = picture;
    ASSERT_TRUE(zhang.engine->AsyncUpdateUserInfo(mask, info));
    std::vector<lumo::testing::EngineEvents::Seen> pictures;
    ASSERT_TRUE(waitLong([&] {
        pictures = wang.events.of(CMsgRosterUpdateAvatar::kCategory, CMsgRosterUpdateAvatar::kKind);
        return !pictures.empty();
    }));
    ASSERT_EQ(pictures[0].texts.size(), 4u);
    EXPECT_EQ(pictures[0].texts[1], zhang.uid);
    EXPECT_EQ(enginetest::readFile(pictures[0].texts[3]), bytes) << "王芳 has the picture itself";
    EXPECT_EQ(wang.cached(zhang.uid).photourllocalstore, pictures[0].texts[3]);

    // 张伟's client starts again: its own signature is the new one.
    zhang.end();
    ASSERT_NO_FATAL_FAILURE(begin(zhang));
    EXPECT_TRUE(waitLong([&] { return zhang.engine->Account().GetOwnInfo().signature == "今天签了大单"; }))
        << "own signature \"" << zhang.engine->Account().GetOwnInfo().signature << "\"";
    EXPECT_EQ(zhang.engine->Account().GetOwnInfo().displayName, "张伟");
    EXPECT_EQ(zhang.engine->Account().GetOwnInfo().photoUrl, pictures[0].texts[2]);
    RosterInfo own;
    EXPECT_FALSE(zhang.engine->FindRosterItem(zhang.uid, own) && (own.sub == "both" || own.sub == "to"))
        << "the user is no friend of their own";
}

}  // namespace profiles_over_stack
