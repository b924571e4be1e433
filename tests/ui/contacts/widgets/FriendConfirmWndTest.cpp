/*
 * Drives the friend-confirmation window through its request list, invitation list, buttons and
 * tabs, checking what they show and send. SetUp puts one request and one invitation into the
 * doubles and only then fetches the window, whose lists are expected to be filled with no further
 * call. Answers to requests are caught as the window's signals, while the answer to an invitation
 * is read from the calls recorded by the contacts double. Rows are addressed by position, so the
 * order of the data matters.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QButtonGroup>

#include "../ContactsTestApp.h"
#include "../ContactsTestWorld.h"
#include "ui/contacts/widgets/FriendCfmItemWidget.h"
#include "ui/contacts/widgets/FriendConfirmWnd.h"
#include "ui/contacts/widgets/OrgCfmItemWidget.h"

using namespace contactstest;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(contactsEnvironment());

class FriendConfirmWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(demo.opened);
        // Becomes row 2, after the two requests the demo world already holds (2101 and 2102). The
        // text is this long so that the label has to shorten it.
        demo.addRequest("2104", "诸葛亮", "久闻大名，今日特来拜访，希望能够加为好友，以后多多交流工作上的事情，谢谢！");
        OrgInvitedInfo invite;
        invite.orgid = "7";
        invite.grpid = "71";
        invite.orgname = "卧龙科技有限公司华东区销售与市场联合事业部";
        invite.from.realname = "庞统";
        contacts.invites = {invite};
        window = Singleton<FriendConfirmWnd>::getInstance(true);
    }

    // TearDown runs before the fixture's members are destroyed, so the window goes while the
    // engine and the contacts double are still alive.
    void TearDown() override { delete Singleton<FriendConfirmWnd>::getInstance(false); }

    // The cast is unchecked, so i must be an existing row: 0 to 2 after SetUp.
    FriendCfmItemWidget* requestRow(int i)
    {
        return static_cast<FriendCfmItemWidget*>(window->requestList()->itemWidget(window->requestList()->item(i)));
    }

    DemoEngine demo;
    // Takes the engine's address, so demo must stay declared before it.
    RecordingContacts contacts{&demo.engine};
    FriendConfirmWnd* window = nullptr;
};

TEST_F(FriendConfirmWndTest, RowsForEveryRequestAndInvitationWithLongTextsShortened)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("新好友验证"));
    ASSERT_EQ(window->requestList()->count(), 3);
    ASSERT_EQ(window->inviteList()->count(), 1);
    EXPECT_EQ(window->requestList()->item(2)->data(Qt::UserRole).toString(), QStringLiteral("2104"));
    EXPECT_EQ(window->requestList()->item(0)->sizeHint(), QSize(400, 135));

    QLabel* shortText = requestRow(1)->messageLabel();
    EXPECT_EQ(shortText->text(), QStringLiteral("附加消息：同事介绍"));
    QLabel* longText = requestRow(2)->messageLabel();
    EXPECT_TRUE(longText->text().endsWith(QStringLiteral("...")))
        << longText->text().toStdString() << " width " << longText->width();
    // A text ending in dots could still be too wide, so it is also measured in the label's own
    // font.
    EXPECT_LE(longText->fontMetrics().horizontalAdvance(longText->text()), longText->width());
    auto* invite = static_cast<OrgCfmItemWidget*>(window->inviteList()->itemWidget(window->inviteList()->item(0)));
    EXPECT_TRUE(invite->messageLabel()->text().startsWith(QStringLiteral("庞统 邀请")));
    EXPECT_TRUE(invite->messageLabel()->text().endsWith(QStringLiteral("...")));
}

TEST_F(FriendConfirmWndTest, AnswersAreSentThenMarkedOnTheRow)
{
    QSignalSpy accepted(window, &FriendConfirmWnd::acceptCfm);
    QSignalSpy rejected(window, &FriendConfirmWnd::rejectCfm);
    requestRow(0)->findChild<QPushButton*>("btnAccept")->click();
    requestRow(1)->findChild<QPushButton*>("btnReject")->click();
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(accepted.at(0).at(0).toString(), QStringLiteral("2101"));
    ASSERT_EQ(rejected.count(), 1);
    EXPECT_EQ(rejected.at(0).at(0).toString(), QStringLiteral("2102"));
    EXPECT_EQ(requestRow(0)->resultLabel()->text(), QStringLiteral("已同意"));
    // The window is not shown in this test, so isVisible() would be false even for a button left
    // alone; isVisibleTo() tells whether this one was hidden itself.
    EXPECT_FALSE(requestRow(0)->findChild<QPushButton*>("btnAccept")->isVisibleTo(requestRow(0)));
    EXPECT_EQ(requestRow(1)->resultLabel()->text(), QStringLiteral("已忽略"));

    auto* invite = static_cast<OrgCfmItemWidget*>(window->inviteList()->itemWidget(window->inviteList()->item(0)));
    invite->findChild<QPushButton*>("btnAccept")->click();
    EXPECT_EQ(contacts.calls, (std::vector<std::string>{"confirm 7 71 1"}));
    EXPECT_EQ(invite->resultLabel()->text(), QStringLiteral("已同意"));

    SubAskData late;
    late.fromuid = "2200";
    late.fromname = "赵云";
    window->slotAddNewFriend(late);
    // Three rows from SetUp plus the late one: answered requests keep their rows.
    EXPECT_EQ(window->requestList()->count(), 4);
}

TEST_F(FriendConfirmWndTest, TheTabButtonsSwitchPages)
{
    auto* group = window->findChild<QButtonGroup*>("tabBar");
    ASSERT_NE(group, nullptr);
    QAbstractButton* second = group->buttons().at(1);
    // The window takes the group's buttonPressed(int) by its slot's name.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    emit group->buttonPressed(group->id(second));
    EXPECT_EQ(window->pages()->currentIndex(), 1);
    // Emitting the signal presses no button, so the checked state must come from the window's
    // slot.
    EXPECT_TRUE(second->isChecked());
    emit group->buttonPressed(group->id(group->buttons().at(0)));
    QT_WARNING_POP
    EXPECT_EQ(window->pages()->currentIndex(), 0);
}

TEST_F(FriendConfirmWndTest, Screenshot)
{
    window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveGrab(window, "contacts_friend_confirm"));
}

}  // namespace
