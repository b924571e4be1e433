/*
 * Drives the add-friend window and its request window through their widgets: pick a member in the
 * organisation tree or type a mobile number, confirm in the dialog, then check what reached the
 * contacts engine. The recording engine keeps requests as text in contacts.calls. setModalRunner
 * hands a dialog to a callback that presses its buttons, so it has to be set before the click that
 * opens one. Window, data cache and current user are shared through the process, which is why each
 * test ends by taking them down.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "../ContactsTestApp.h"
#include "../ContactsTestWorld.h"
#include "ui/contacts/widgets/AddFriendVerifyWnd.h"
#include "ui/contacts/widgets/AddFriendWnd.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/contacts/widgets/OrgTreeUI.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/widgets/InputTipWnd.h"
#include "ui/shell/widgets/WndRegistry.h"

using namespace contactstest;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(contactsEnvironment());

class AddFriendTest : public ::testing::Test {
protected:
    // The current user exists and has its uid before the window is made; TearDown takes the two
    // away in the reverse order.
    void SetUp() override
    {
        ASSERT_TRUE(demo.opened);
        createCurrentUser();
        currentUser->setNetState(0);
        currentUser->userInfo().uid = "1001";
        window = Singleton<AddFriendWnd>::getInstance(true);
    }

    // The modal runner goes first, as it may hold references to locals of the finished test. The
    // windows are deleted before OrgDataCache because their tree rows carry pointers to its
    // records, and pending events run while cache and user still exist.
    void TearDown() override
    {
        setModalRunner({});
        InputTipWnd::hideTip();
        delete Singleton<AddFriendWnd>::getInstance(false);
        Singleton<WndRegistry<AddFriendVerifyWnd>>::destroyInstance();
        QCoreApplication::processEvents();
        Singleton<OrgDataCache>::destroyInstance();
        destroyCurrentUser();
    }

    // Searches the tree breadth first: rows are taken from the front and their children added at
    // the back. openRow comes before the children are read because a row gets its children when it
    // is opened, so the search also opens the rows it passes. Type 2 marks a member record, which
    // makes the cast valid. Returns null when nobody has that name.
    QTreeWidgetItem* member(const std::string& name)
    {
        QTreeWidget* tree = window->orgTree().treeWidget();
        QList<QTreeWidgetItem*> stack;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            stack.append(tree->topLevelItem(i));
        while (!stack.isEmpty()) {
            QTreeWidgetItem* item = stack.takeFirst();
            auto* record = item->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
            if (record->type == 2 && static_cast<MEMBNODESTRUCT*>(record)->member->name == name)
                return item;
            window->orgTree().openRow(item);
            for (int i = 0; i < item->childCount(); ++i)
                stack.append(item->child(i));
        }
        return nullptr;
    }

    DemoEngine demo;
    RecordingContacts contacts{&demo.engine};
    AddFriendWnd* window = nullptr;
};

TEST_F(AddFriendTest, ChoosingAMemberShowsWhetherTheyAreAFriend)
{
    auto* add = window->findChild<QPushButton*>("btnAddOrgMemb");
    auto* isFriend = window->findChild<QPushButton*>("btnIsFriend");
    EXPECT_FALSE(add->isEnabled());
    QTreeWidget* tree = window->orgTree().treeWidget();
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_FALSE(add->isEnabled()) << "an organisation row changes nothing";

    // 赵敏 is not a friend yet and 陈思远 is, so the two buttons trade places between these choices.
    tree->setCurrentItem(member("赵敏"));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(window->findChild<QStackedWidget*>("stackedInfo")->currentIndex(), 1);
    EXPECT_EQ(window->findChild<QLabel*>("labelName")->text(), QStringLiteral("赵敏"));
    EXPECT_EQ(window->findChild<QLineEdit*>("textMobile")->text(), QStringLiteral("13800003003"));
    EXPECT_FALSE(add->isHidden());
    EXPECT_TRUE(isFriend->isHidden());
    tree->setCurrentItem(member("陈思远"));
    EXPECT_TRUE(add->isHidden());
    EXPECT_FALSE(isFriend->isHidden());

    // Back to 赵敏, since the add button is hidden while a friend is chosen.
    tree->setCurrentItem(member("赵敏"));
    // Plays the user in the request dialog and returns 1 as its result. The text typed here comes
    // back after the uid in the recorded call.
    setModalRunner([](BaseWindow* dialog) {
        dialog->findChild<QTextEdit*>("textEdit")->setPlainText("我是林晓");
        dialog->findChild<QPushButton*>("btnOK")->click();
        return 1;
    });
    add->click();
    EXPECT_EQ(contacts.calls, (std::vector<std::string>{"add 3003 我是林晓"}));
}

TEST_F(AddFriendTest, TheTreeFillsAfterTheMainPanelOpenedTheSameOrganisation)
{
    // The main panel's tree opens every organisation first; its rows and the
    // window's share the organisation records of the data cache.
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* panelTree = new QTreeWidget(&panel);
    // attach is given the panel and not the tree, so the tree is placed in the panel and named
    // before that call.
    panelTree->setObjectName("treeOrg");
    layout->addWidget(panelTree);
    OrgTreeUI panelOrgs;
    panelOrgs.attach(&panel, true);
    panelOrgs.loadOrgs();
    QTreeWidget* tree = window->orgTree().treeWidget();
    ASSERT_GT(panelTree->topLevelItemCount(), 0);
    ASSERT_EQ(tree->topLevelItemCount(), panelTree->topLevelItemCount());
    // Opening these rows first sets up the case: the window's rows must still fill when the shared
    // records were already opened through another tree.
    for (int i = 0; i < panelTree->topLevelItemCount(); ++i)
        panelOrgs.openRow(panelTree->topLevelItem(i));

    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        SCOPED_TRACE(i);
        QTreeWidgetItem* row = tree->topLevelItem(i);
        window->orgTree().openRow(row);
        EXPECT_EQ(row->childCount(), panelTree->topLevelItem(i)->childCount());
        EXPECT_GT(row->childCount(), 0);
        // Three openings in all, and the child count must stay that of the panel's row.
        window->orgTree().openRow(row);
        window->orgTree().openRow(row);
        EXPECT_EQ(row->childCount(), panelTree->topLevelItem(i)->childCount()) << "opened again: no second copy";
    }
    EXPECT_NE(member("赵敏"), nullptr) << "a member can be picked";
}

TEST_F(AddFriendTest, TheMobileNumberMustFollowTheRule)
{
    auto* group = window->findChild<QButtonGroup*>("tabAddFriendGroup");
    ASSERT_NE(group, nullptr);
    // The window takes the group's buttonPressed(int) by its slot's name.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    emit group->buttonPressed(group->id(group->buttons().at(1)));
    QT_WARNING_POP
    EXPECT_EQ(window->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 1);
    auto* mobile = window->findChild<QLineEdit*>("editMobile");
    window->findChild<QLineEdit*>("editName")->setText("马超");
    // Counts the dialogs that open; a refused number must not get that far.
    int requests = 0;
    setModalRunner([&](BaseWindow* dialog) {
        ++requests;
        dialog->findChild<QPushButton*>("btnOK")->click();
        return 1;
    });
    // The first has ten digits instead of eleven, the second starts with 2 and the third with 148.
    // The tip is hidden after each number, so the next one has to raise its own.
    for (const char* refused : {"1381234567", "23812345678", "14812345678"}) {
        mobile->setText(refused);
        window->findChild<QPushButton*>("btnAddMobile")->click();
        ASSERT_NE(InputTipWnd::current(), nullptr) << refused;
        InputTipWnd::hideTip();
    }
    EXPECT_EQ(requests, 0);
    // This number passes. The recorded call ends in a space because the message after the name is
    // empty.
    mobile->setText("15012345678");
    window->findChild<QPushButton*>("btnAddMobile")->click();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(contacts.calls, (std::vector<std::string>{"addmobile 15012345678 马超 "}))
        << "an empty message still sends";
}

// After a request by number the number tab stays the one that looks chosen:
// the member tab never becomes the window's default button.
TEST_F(AddFriendTest, AfterARequestByNumberItsTabStillLooksChosen)
{
    // Shown and activated first, because setFocus further down gives a widget the keyboard focus
    // only in the active window.
    window->show();
    QApplication::setActiveWindow(window);
    auto* memberTab = window->findChild<QPushButton*>("btnTabMember");
    auto* mobileTab = window->findChild<QPushButton*>("btnTabMobile");
    ASSERT_TRUE(memberTab && mobileTab);
    // A simulated mouse click goes through the button itself and so changes its checked state,
    // which a signal emitted by hand would not do.
    QTest::mouseClick(mobileTab, Qt::LeftButton);
    ASSERT_EQ(window->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 1);
    window->findChild<QLineEdit*>("editMobile")->setText("15012345678");
    setModalRunner([&](BaseWindow* dialog) {
        dialog->findChild<QPushButton*>("btnOK")->click();
        return 1;
    });
    // The name is left empty here; the recording engine takes the request all the same.
    QTest::mouseClick(window->findChild<QPushButton*>("btnAddMobile"), Qt::LeftButton);
    ASSERT_EQ(contacts.calls.size(), 1u);
    // The focus moves on after the dialog has closed, and the look of the tabs has to survive
    // that.
    window->findChild<QLineEdit*>("editName")->setFocus();
    EXPECT_EQ(window->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 1);
    EXPECT_TRUE(mobileTab->isChecked());
    EXPECT_FALSE(memberTab->isChecked());
    for (QPushButton* tab : {memberTab, mobileTab})
        EXPECT_FALSE(tab->isDefault()) << tab->objectName().toStdString() << " drawn as the default button";
}

// A request by number that the engine does not send is told in the request
// window, which stays open for another try.
TEST_F(AddFriendTest, ARequestByNumberThatDoesNotGoIsToldInTheWindow)
{
    // WorkEngineContacts replaces the recording engine, because the refusals come from behind it.
    // It is local to this test, so the recording one is put back at the end.
    WorkEngineContacts engine(&demo.engine);
    setContactsEngine(&engine);
    // The first row is online, so the empty name is the sole reason for its tip; the second has a
    // name, which leaves the network as the reason.
    const struct {
        const char* name;
        bool offline;
        std::string typedName;
        QString tip;
    } rows[] = {
        {"name left empty", false, "", QStringLiteral("姓名为空")},
        {"offline", true, "杨磊", QStringLiteral("当前网络不可用，请检查你的网络设置!")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        demo.engine.SetOffline(row.offline);
        // An empty uid together with a mobile number makes a request by number. The window is new
        // for each row and is destroyed before its parent.
        AddFriendVerifyWnd request(std::string(), window);
        request.setMobile("13800138006");
        request.setName(row.typedName);
        request.show();
        request.findChild<QPushButton*>("btnOK")->click();
        ASSERT_NE(InputTipWnd::current(), nullptr);
        auto* text = qobject_cast<QLabel*>(InputTipWnd::current()->textLabel());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), row.tip);
        EXPECT_TRUE(request.isVisible());
        InputTipWnd::hideTip();
    }
    setContactsEngine(&contacts);
}

// The same uid gives the same window and another uid another one. The test does not delete them;
// TearDown destroys the registry.
TEST_F(AddFriendTest, TheTreeOpensOneRequestWindowPerMember)
{
    AddFriendVerifyWnd* first = AddFriendVerifyWnd::open("3003");
    EXPECT_EQ(AddFriendVerifyWnd::open("3003"), first);
    EXPECT_NE(AddFriendVerifyWnd::open("3004"), first);
    first->setName("赵敏");
    first->setMobile("13800003003");
    EXPECT_EQ(first->findChild<QLabel*>("labelMobile")->text(), QStringLiteral("13800003003"));
}

// Saves pictures of both windows and checks just that saving worked. processEvents lets layout and
// painting catch up before each grab.
TEST_F(AddFriendTest, Screenshots)
{
    window->show();
    QTreeWidget* tree = window->orgTree().treeWidget();
    tree->setCurrentItem(member("赵敏"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveGrab(window, "contacts_add_friend"));
    AddFriendVerifyWnd* request = AddFriendVerifyWnd::open("3003");
    request->setName("赵敏");
    request->setMobile("13800003003");
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveGrab(request, "contacts_add_friend_verify"));
}

}  // namespace
