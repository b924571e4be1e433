/*
 * Opens the friend, organisation member and own profile cards as real widgets over a demo engine,
 * and reads or clicks their child widgets by object name. The fixture fills in the current user
 * before a test body runs, while recording fakes take the profile updates and chat openings for
 * later comparison. Friend and member cards share one registry that outlives a test, so it has to
 * be dropped between tests. Closed cards also need their deferred deletions delivered by hand,
 * since the bodies run no event loop of their own.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

#include "../ContactsTestApp.h"
#include "../ContactsTestWorld.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/contacts/widgets/FriendInfoWidget.h"
#include "ui/contacts/widgets/OrgMemberInfoWidget.h"
#include "ui/contacts/widgets/PersonalInfoWidget.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/widgets/InputTipWnd.h"
#include "ui/shell/widgets/WndRegistry.h"

using namespace contactstest;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(contactsEnvironment());

class ProfileCardsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(demo.opened);
        createCurrentUser();
        // State 0 lets a save through; SavingOfflineFails switches to 2 to make the same save
        // fail.
        currentUser->setNetState(0);
        UserInfo& own = currentUser->userInfo();
        own.uid = "1001";
        own.displayName = "林晓";
        // The code "2" is shown as 男 on the card and selects index 0 in the edit page's cbxSex.
        own.sex = "2";
        own.birthday = "1990-05-20";
        own.tel = "0755-88886666";
        own.phone = "13800000000";
        own.email = "linxiao@example.com";
        own.signature = "专注客户端开发";
    }

    void TearDown() override
    {
        // Answerers set by the tests capture locals of the body by reference. Those locals are
        // gone by now, so the answerer is cleared before anything else is torn down.
        setQuestionAnswerer({});
        Singleton<WndRegistry<BaseInfoWnd>>::destroyInstance();
        InputTipWnd::hideTip();
        destroyCurrentUser();
    }

    // The name must belong to a QLineEdit somewhere below the card: findChild gives null for an
    // unknown name, and the result is used without a check.
    QString field(QWidget* card, const char* name) { return card->findChild<QLineEdit*>(name)->text(); }

    DemoEngine demo;
    // Takes a pointer to the engine in demo, so demo has to be declared first; it is then also
    // destroyed last.
    RecordingContacts contacts{&demo.engine};
    FakeContactsWindows windows;
};

TEST_F(ProfileCardsTest, FriendAndMemberCardsShowTheRecordsOnce)
{
    BaseInfoWnd* zhang = FriendInfoWidget::open("2001");
    EXPECT_EQ(zhang->windowTitle(), QStringLiteral("张伟的资料"));
    EXPECT_EQ(field(zhang, "titleName"), QStringLiteral("张伟"));
    EXPECT_EQ(zhang->findChild<QTextEdit*>("textSign")->toPlainText(), QStringLiteral("今天也要加油"));
    EXPECT_EQ(FriendInfoWidget::open("2001"), zhang) << "the open card comes forward";
    // The key is the person's number alone: the text "2001" and the number 2001 with organisation
    // 1 lead to the same card.
    EXPECT_EQ(OrgMemberInfoWidget::open(1, 2001), zhang) << "one registry for all cards";

    UidAppearInfo appear;
    appear.uid = 3002;
    appear.signature = "it&apos;s 陈";
    // The signature has to be in the engine's cache before the card is opened. It is stored with
    // an escaped apostrophe, which the card must show as a plain one.
    demo.engine.Caches().SetUidAppearMap({{3002, appear}});
    BaseInfoWnd* chen = OrgMemberInfoWidget::open(1, 3002);
    EXPECT_NE(chen, zhang);
    EXPECT_EQ(chen->findChild<QTextEdit*>("textSign")->toPlainText(), QStringLiteral("it's 陈"))
        << "the member's signature";
    // The directory's number keeps its first three and last four digits, with four stars between
    // them.
    EXPECT_EQ(field(chen, "textMobile"), QStringLiteral("138****3002"));
    EXPECT_EQ(field(chen, "textPosition"), QStringLiteral("工程师"));
    EXPECT_EQ(chen->windowTitle(), QStringLiteral("陈思远的资料"));
    BaseInfoWnd* wang = OrgMemberInfoWidget::open(1, 3001);
    EXPECT_EQ(field(wang, "titleName"), QStringLiteral("王建国")) << "the organisation's name before his own";
    EXPECT_EQ(wang->windowTitle(), QStringLiteral("王建国的资料"));
    wang->close();
    chen->findChild<QPushButton*>("btnToChat")->click();
    // Comparing the whole list also shows that opening the cards above opened no chat window.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"single 3002 1"}));

    CardInfo card;
    card.displayname = "陈工";
    card.mobile = "13912345678";
    card.signature = "写代码";
    // Refills the card that is already open. The cast is needed because open returns the base
    // type, which the registry shares among the card kinds.
    static_cast<OrgMemberInfoWidget*>(chen)->setMemberInfo(card);
    EXPECT_EQ(field(chen, "titleName"), QStringLiteral("陈工"));
    EXPECT_EQ(field(chen, "textMobile"), QStringLiteral("13912345678")) << "a card's number is not masked";
    CardInfo nameless;
    nameless.uid = "3009";
    static_cast<OrgMemberInfoWidget*>(chen)->setMemberInfo(nameless);
    EXPECT_EQ(field(chen, "titleName"), QStringLiteral("3009")) << "shown by his number, as the chat view shows him";
    EXPECT_TRUE(saveGrab(chen, "contacts_card_by_number"));
    zhang->close();
    chen->close();
    // Deferred deletions are not delivered by themselves while the body runs, so they are flushed
    // before the registry is counted. All three cards, including the one closed earlier, must be
    // gone from it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Singleton<WndRegistry<BaseInfoWnd>>::getInstance(true)->count(), 0);
}

TEST_F(ProfileCardsTest, FriendCardReadsTheDirectorysSexAsTheOtherCardsDo)
{
    const struct {
        const char* uid;
        const char* shown;
    } cases[] = {{"2001", "男"}, {"2002", "女"}, {"2003", "女"}};
    for (const auto& c : cases) {
        BaseInfoWnd* card = FriendInfoWidget::open(c.uid);
        EXPECT_EQ(field(card, "textSex"), QString::fromUtf8(c.shown)) << c.uid;
        card->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ProfileCardsTest, OwnCardChecksSavesAndAsksBeforeLosingEdits)
{
    auto* card = static_cast<PersonalInfoWidget*>(PersonalInfoWidget::openCard());
    EXPECT_EQ(card->windowTitle(), QStringLiteral("我的资料"));
    EXPECT_EQ(field(card, "textSex"), QStringLiteral("男"));
    auto* stack = card->findChild<QStackedWidget*>("stackedWidget");
    card->findChild<QPushButton*>("btnEdit")->click();
    // An assertion rather than an expectation, because the steps below make sense only on the edit
    // page, index 1.
    ASSERT_EQ(stack->currentIndex(), 1);
    EXPECT_FALSE(card->isModified()) << "filling the page is no edit";
    EXPECT_EQ(card->findChild<QComboBox*>("cbxSex")->currentIndex(), 0);

    // Back without changes asks nothing.
    int questions = 0;
    setQuestionAnswerer([&](const QString&, const QString&) {
        ++questions;
        return 1;
    });
    card->findChild<QPushButton*>("btnBack")->click();
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(questions, 0);

    card->findChild<QPushButton*>("btnEdit")->click();
    auto* name = card->findChild<QLineEdit*>("editName");
    // QLineEdit::setText emits textChanged but not textEdited, which Qt keeps for input by the
    // user. The helper emits it itself so that the card takes the new text for typing.
    auto edit = [](QLineEdit* field, const QString& text) {
        field->setText(text);
        emit field->textEdited(text);
    };
    edit(name, "   ");
    card->findChild<QPushButton*>("btnSave")->click();
    ASSERT_NE(InputTipWnd::current(), nullptr);
    EXPECT_EQ(stack->currentIndex(), 1) << "a blank name is refused";
    InputTipWnd::hideTip();

    edit(name, QStringLiteral("林小晓"));
    auto* tel = card->findChild<QLineEdit*>("editTel");
    edit(tel, "12ab");
    card->findChild<QPushButton*>("btnSave")->click();
    EXPECT_EQ(stack->currentIndex(), 1) << "a bad telephone is refused";
    InputTipWnd::hideTip();
    // An empty telephone is accepted where "12ab" was not. It still counts as an edit, since the
    // user had 0755-88886666, so the mask below carries telphone 1 with an empty value.
    edit(tel, "");

    QString asked;
    // Replaces the counting answerer. The answer 1 means yes here: leaving the page saves the
    // edits first.
    setQuestionAnswerer([&](const QString& title, const QString& text) {
        asked = title + "|" + text;
        return 1;
    });
    card->findChild<QPushButton*>("btnBack")->click();
    EXPECT_EQ(asked, QStringLiteral("保存资料|您已经对设置做了修改，是否保存？"));
    EXPECT_EQ(stack->currentIndex(), 0);
    // Exactly one update: the two refused saves never reached the contacts interface.
    ASSERT_EQ(contacts.calls, (std::vector<std::string>{"update"}));
    // The mask marks what was edited: name and telephone are 1, the untouched email is 0.
    EXPECT_EQ(contacts.lastMask.realname, 1);
    EXPECT_EQ(contacts.lastMask.telphone, 1);
    EXPECT_EQ(contacts.lastMask.email, 0);
    EXPECT_EQ(contacts.lastProfile.displayName, "林小晓");
    EXPECT_EQ(contacts.lastProfile.tel, "");
    // A successful save also updates the current user in memory, and the card's read-only page
    // follows.
    EXPECT_EQ(currentUser->userInfo().displayName, "林小晓");
    EXPECT_EQ(field(card, "titleName"), QStringLiteral("林小晓"));
    card->close();
}

// Saving a new name leaves every field the user did not touch as it was: an
// empty birthday stays empty, not the date the editor shows for want of one.
TEST_F(ProfileCardsTest, SavingKeepsWhatTheUserLeftAlone)
{
    for (const char* birthday : {"1990-05-20", ""}) {
        SCOPED_TRACE(std::string("birthday \"") + birthday + "\"");
        // The first pass leaves the user renamed to 林小晓. Without this reset the second pass would
        // type the name he already has.
        currentUser->userInfo().displayName = "林晓";
        currentUser->userInfo().birthday = birthday;
        auto* card = static_cast<PersonalInfoWidget*>(PersonalInfoWidget::openCard());
        card->findChild<QPushButton*>("btnEdit")->click();
        auto* name = card->findChild<QLineEdit*>("editName");
        name->setText(QStringLiteral("林小晓"));
        emit name->textEdited(name->text());
        card->findChild<QPushButton*>("btnSave")->click();
        ASSERT_EQ(contacts.calls, (std::vector<std::string>{"update"}));
        EXPECT_EQ(contacts.lastMask.realname, 1);
        // Birthday stays out of the mask in both passes, while the profile sent along still
        // carries the stored value, be it the date or the empty text.
        EXPECT_EQ(contacts.lastMask.birthday, 0);
        EXPECT_EQ(contacts.lastProfile.birthday, birthday);
        const UserInfo& own = currentUser->userInfo();
        EXPECT_EQ(own.displayName, "林小晓");
        EXPECT_EQ(own.birthday, birthday);
        EXPECT_EQ(own.sex, "2");
        EXPECT_EQ(own.tel, "0755-88886666");
        EXPECT_EQ(own.email, "linxiao@example.com");
        EXPECT_EQ(field(card, "textBirthday"), QString::fromUtf8(birthday));
        // Emptied so that the next pass can again expect exactly one update.
        contacts.calls.clear();
        card->close();
        // Lets the closed card go before the next pass opens one, which has to be filled from the
        // other birthday.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ProfileCardsTest, SavingOfflineFails)
{
    auto* card = static_cast<PersonalInfoWidget*>(PersonalInfoWidget::openCard());
    card->findChild<QPushButton*>("btnEdit")->click();
    // The connection drops only after the edit page is open, so it is the save itself that meets
    // the offline state.
    currentUser->setNetState(2);
    QString asked;
    // The failure notice comes through the same hook as a question, which is how its title and
    // text can be checked.
    setQuestionAnswerer([&](const QString& title, const QString& text) {
        asked = title + "|" + text;
        return 1;
    });
    card->findChild<QPushButton*>("btnSave")->click();
    EXPECT_EQ(asked, QStringLiteral("提示|修改资料失败。"));
    // The card stays on the edit page, so a failed save does not throw away what was typed.
    EXPECT_EQ(card->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 1);
    EXPECT_TRUE(contacts.calls.empty());
    card->close();
}

TEST_F(ProfileCardsTest, Screenshots)
{
    BaseInfoWnd* chen = OrgMemberInfoWidget::open(1, 3002);
    // Lets pending layout and paint work finish before the card is grabbed. Only the saving of the
    // picture is checked, not its content.
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveGrab(chen, "contacts_member_card"));
    auto* own = static_cast<PersonalInfoWidget*>(PersonalInfoWidget::openCard());
    own->findChild<QPushButton*>("btnEdit")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveGrab(own, "contacts_own_card_edit"));
    chen->close();
    own->close();
}

}  // namespace
