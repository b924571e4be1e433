/*
 * Checks the per-account user settings: the defaults of a new account, edits, the reload after a
 * restart, damaged stored documents and switches between accounts. Getters answer at once from the
 * settings object, while edits reach the store through a writer that may lag behind. A test that
 * looks at the store therefore polls the row or calls Restart, which ends the old object and so
 * finishes its writing. The row read back is that of the account the store currently serves, so
 * Init has to select the account first. The tests share one store, and each uses mobile numbers of
 * its own to get rows nobody has touched.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "engine/CSUserSetting.h"
#include "foundation/PathUtil.h"
#include "store/CSSysSetDB.h"

namespace {

using namespace std::chrono_literals;

// Accepts exactly 32 digits or letters a to f; a capital letter or a separator such as a dash
// makes it false.
bool isReplyId(const std::string& id)
{
    if (id.size() != 32)
        return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The settings row of the account the store serves now.
BaseSetInfo storedRow()
{
    BaseSetInfo row;
    sysSetDB->SelectSettings(&row);
    return row;
}

// The minute only ends a wait for a row that never comes.
bool waitForRow(const std::function<bool(const BaseSetInfo&)>& done)
{
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        if (done(storedRow()))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    // Looks once more after the deadline, so a row that arrived during the last sleep still
    // counts.
    return done(storedRow());
}

// Drops the ids so that a list can be compared with literal texts.
std::list<std::string> texts(const std::list<Reply>& replies)
{
    std::list<std::string> out;
    for (const Reply& reply : replies)
        out.push_back(reply.data);
    return out;
}

class UserSetting : public ::testing::Test {
protected:
    // A restart of the program: the old object ends after writing what it
    // was given.
    void Restart()
    {
        // The old object has to be gone before the new one is built. Assigning make_unique
        // directly would construct the new object first, while the old one might still be writing
        // to the same store.
        settings.reset();
        settings = std::make_unique<CSUserSetting>(sysSetDB);
    }

    std::unique_ptr<CSUserSetting> settings = std::make_unique<CSUserSetting>(sysSetDB);
};

}  // namespace

TEST_F(UserSetting, NewAccountGetsTheDefaults)
{
    ASSERT_TRUE(settings->Init("13800000001"));

    TopCloseSetting pair;
    // Starts from 9, so the zeros below prove that GetTopClose filled in both fields.
    pair.top = pair.close = 9;
    settings->GetTopClose(pair);
    EXPECT_EQ(pair.top, 0);
    EXPECT_EQ(pair.close, 0);

    std::string documents;
    ASSERT_TRUE(getMyDocumentsPath(&documents));
    std::string folder;
    settings->GetDefaultFolder(folder);
    EXPECT_EQ(folder, documents + "/Lumo/13800000001/File/");
    EXPECT_TRUE(fileExists(folder.substr(0, folder.size() - 1))) << "the receive folder is made";

    std::list<Reply> autoReplies;
    std::list<Reply> quickReplies;
    settings->GetAutoReplies(autoReplies);
    settings->GetQuickReplies(quickReplies);
    EXPECT_EQ(texts(autoReplies), (std::list<std::string>{"您好，我现在有事不在，一会再和您联系", "工作中，请勿打扰",
                                                          "我去吃饭了，一会再联系"}));
    EXPECT_EQ(texts(quickReplies), (std::list<std::string>{"哦", "好了,好了,我知道了", "是吗?", "不会是真的吧?"}));
    // Collects the ids of both lists: 3 automatic and 4 quick replies must give 7 different ones.
    std::set<std::string> ids;
    for (const auto* list : {&autoReplies, &quickReplies}) {
        for (const Reply& reply : *list) {
            EXPECT_TRUE(isReplyId(reply.id)) << reply.id;
            ids.insert(reply.id);
        }
    }
    EXPECT_EQ(ids.size(), 7u);
    std::string selected;
    settings->GetSelectedAutoReply(selected);
    EXPECT_EQ(selected, autoReplies.front().id);

    // Read without waiting, as the defaults have to be in the store by the time Init returns.
    const BaseSetInfo row = storedRow();
    EXPECT_EQ(row.mobile, "13800000001");
    // The stored text is compared byte for byte, so the three-space indent, the order of the keys
    // and the final newline all count.
    EXPECT_EQ(row.mainpain, "{\n   \"close\" : 0,\n   \"top\" : 0\n}\n");
    EXPECT_EQ(row.filemanager, "{\n   \"defalt_save_folder\" : \"" + folder + "\"\n}\n");
    EXPECT_NE(row.status.find("\"deflt_reply_select\" : \"" + selected + "\""), std::string::npos);
    EXPECT_TRUE(row.login.empty());

    // A second start keeps the stored ids.
    ASSERT_TRUE(settings->Init("13800000001"));
    std::list<Reply> again;
    settings->GetAutoReplies(again);
    EXPECT_EQ(again.front().id, autoReplies.front().id);
}

TEST_F(UserSetting, EditsAreWrittenInOrderAndReloadAfterARestart)
{
    ASSERT_TRUE(settings->Init("13800000002"));
    settings->SetTop(1);
    settings->SetClose(1);
    // The value is D:\recv\"files", chosen because backslashes and quotes have to be escaped
    // inside the stored JSON text.
    settings->SetDefaultFolder("D:\\recv\\\"files\"");
    // The returned id is the only handle on the new reply; it is selected below and looked for
    // again after the restart.
    const std::string added = settings->AddAutoReply("在开会");
    const std::string quick = settings->AddQuickReply("收到");
    settings->ModifyQuickReply(quick, "收到了");
    settings->SelectAutoReply(added);

    TopCloseSetting pair;
    // Read directly after the edits, without waiting for the store: the object already answers
    // with the new values.
    settings->GetTopClose(pair);
    EXPECT_EQ(pair.top, 1);
    EXPECT_EQ(pair.close, 1);
    EXPECT_TRUE(
        waitForRow([](const BaseSetInfo& row) { return row.mainpain == "{\n   \"close\" : 1,\n   \"top\" : 1\n}\n"; }));

    Restart();
    ASSERT_TRUE(settings->Init("13800000002"));
    settings->GetTopClose(pair);
    EXPECT_EQ(pair.top, 1);
    EXPECT_EQ(pair.close, 1);
    std::string folder;
    settings->GetDefaultFolder(folder);
    EXPECT_EQ(folder, "D:\\recv\\\"files\"");
    // In the stored text each backslash is doubled and each quote has a backslash before it,
    // giving D:\\recv\\\"files\". The literal here escapes that once more for C++.
    EXPECT_NE(storedRow().filemanager.find("D:\\\\recv\\\\\\\"files\\\""), std::string::npos);
    std::list<Reply> autoReplies;
    settings->GetAutoReplies(autoReplies);
    // Three defaults plus the added one make four, with the new reply at the back.
    ASSERT_EQ(autoReplies.size(), 4u);
    EXPECT_EQ(autoReplies.back().id, added);
    EXPECT_EQ(autoReplies.back().data, "在开会");
    std::list<Reply> quickReplies;
    settings->GetQuickReplies(quickReplies);
    EXPECT_EQ(quickReplies.back().data, "收到了");
    std::string selected;
    settings->GetSelectedAutoReply(selected);
    EXPECT_EQ(selected, added);
}

TEST_F(UserSetting, DeletingRepliesAndSelections)
{
    ASSERT_TRUE(settings->Init("13800000003"));
    std::list<Reply> autoReplies;
    std::list<Reply> quickReplies;
    settings->GetAutoReplies(autoReplies);
    settings->GetQuickReplies(quickReplies);
    std::string selected;
    settings->GetSelectedAutoReply(selected);

    settings->DeleteQuickReply(quickReplies.front().id);
    // An id that is not in the list changes nothing: after the restart three of the four quick
    // replies remain, so only the first deletion took effect.
    settings->DeleteQuickReply("not-listed");
    std::string stillSelected;
    settings->GetSelectedAutoReply(stillSelected);
    EXPECT_EQ(stillSelected, selected) << "deleting a quick reply keeps the selection";

    // Deleting the selected automatic reply clears the selection to an empty string instead of
    // moving it to a neighbour.
    settings->DeleteAutoReply(selected);
    settings->GetSelectedAutoReply(stillSelected);
    EXPECT_EQ(stillSelected, "");
    // The list was read before the deletion above, so this loop also deletes the selected id a
    // second time.
    for (const Reply& reply : autoReplies)
        settings->DeleteAutoReply(reply.id);
    // The search text includes the closing quote of the key. Without it, deflt_reply_select would
    // match as well and the wait could not succeed.
    ASSERT_TRUE(waitForRow([](const BaseSetInfo& row) {
        return row.status.find("deflt_reply\"") == std::string::npos;
    })) << "an empty list leaves its key out";
    EXPECT_NE(storedRow().status.find("\"deflt_reply_select\" : \"\""), std::string::npos);

    settings->SelectAutoReply("no-such-id");
    Restart();
    ASSERT_TRUE(settings->Init("13800000003"));
    settings->GetAutoReplies(autoReplies);
    // The emptied list stays empty after a restart; the default replies belong to a new account
    // only.
    EXPECT_TRUE(autoReplies.empty());
    settings->GetQuickReplies(quickReplies);
    EXPECT_EQ(quickReplies.size(), 3u);
    settings->GetSelectedAutoReply(selected);
    EXPECT_EQ(selected, "no-such-id") << "a selection is stored unchecked";
}

TEST_F(UserSetting, StoredDocumentsThatDoNotParse)
{
    // Each row gives the stored text and the values expected after loading it. The number
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit integer can hold.
    const struct {
        std::string mainpain;
        int top;
        int close;
    } cases[] = {
        {"{\"top\" : 1, \"close\" : \"quit\"}", 1, 0},    // takes top, keeps close
        {"{\"close\" : 1}", 0, 0},                        // no top: nothing taken
        {"{\"top\" : 1.5, \"close\" : 1}", 0, 0},         // not an integer
        {"{\"top\" : 4294967296, \"close\" : 1}", 0, 0},  // out of range
        {"not json", 0, 0},
        {"", 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Gives every row an account of its own, from 13900000000 to 13900000005, so no row sees
        // what an earlier one left in the store.
        const std::string mobile = "1390000000" + std::to_string(n++);
        CSUserSetting local(sysSetDB);
        // The first Init creates the row and makes it the one the store serves. The updates below
        // then damage it behind the object's back, and the second Init has to read the damaged
        // texts.
        ASSERT_TRUE(local.Init(mobile));
        sysSetDB->UpdateMainPain(c.mainpain);
        sysSetDB->UpdateFileManager("{\"defalt_save_folder\" : 5}");
        sysSetDB->UpdateStatus("broken");
        ASSERT_TRUE(local.Init(mobile));
        TopCloseSetting pair;
        local.GetTopClose(pair);
        EXPECT_EQ(pair.top, c.top) << c.mainpain;
        EXPECT_EQ(pair.close, c.close) << c.mainpain;
        std::list<Reply> replies;
        local.GetAutoReplies(replies);
        // A status that cannot be read gives an empty list, not the defaults of a new account.
        EXPECT_TRUE(replies.empty());
    }
}

TEST_F(UserSetting, SwitchingAccountsNeverWritesIntoTheOtherRow)
{
    ASSERT_TRUE(settings->Init("13800000004"));
    // Many edits in a row make it likely that the writer still has work left when the next Init
    // switches the account.
    for (int i = 0; i < 200; ++i)
        settings->AddAutoReply("from the first account " + std::to_string(i));
    settings->SetTop(1);
    ASSERT_TRUE(settings->Init("13800000005"));

    // Whatever the writer still held for the first account stays out of
    // the second account's row.
    Restart();
    // The restart has ended the old writer, so a write that strayed into the second row would have
    // landed before this load.
    ASSERT_TRUE(settings->Init("13800000005"));
    const BaseSetInfo row = storedRow();
    EXPECT_EQ(row.mobile, "13800000005");
    EXPECT_EQ(row.status.find("from the first account"), std::string::npos);
    EXPECT_EQ(row.mainpain, "{\n   \"close\" : 0,\n   \"top\" : 0\n}\n");
    std::list<Reply> replies;
    settings->GetAutoReplies(replies);
    // Exactly the three defaults of a new account; a reply carried over would raise the number.
    EXPECT_EQ(replies.size(), 3u);
}

TEST_F(UserSetting, ChangesBeforeTheFirstStartAreDiscarded)
{
    // No account is chosen yet. These edits must not end up in the row of the account that is
    // opened next.
    settings->SetTop(1);
    settings->AddQuickReply("early");
    ASSERT_TRUE(settings->Init("13800000006"));
    // Lets the old object finish its writing first, so an early edit that had been kept would show
    // in the row.
    Restart();
    ASSERT_TRUE(settings->Init("13800000006"));
    TopCloseSetting pair;
    settings->GetTopClose(pair);
    EXPECT_EQ(pair.top, 0);
    EXPECT_EQ(storedRow().status.find("early"), std::string::npos);
}

TEST_F(UserSetting, AnAccountTheStoreRefusesWritesNowhere)
{
    ASSERT_TRUE(settings->Init("13800000007"));
    // Init reports success here too, although the store has no row for this id. The edits that
    // follow must not fall into the row of the account served before.
    ASSERT_TRUE(settings->Init("../escape"));  // the store cannot serve this id
    settings->SetTop(1);
    settings->AddAutoReply("not for the first account");
    Restart();
    ASSERT_TRUE(settings->Init("13800000007"));
    TopCloseSetting pair;
    settings->GetTopClose(pair);
    EXPECT_EQ(pair.top, 0);
    EXPECT_EQ(storedRow().status.find("not for the first account"), std::string::npos);
}
