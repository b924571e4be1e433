/*
 * Tests the contact search as one working piece: a search bar, a result list in a scroll area and
 * the cache of friends and members that is searched. SetUp loads the cache and joins the widgets,
 * so a keystroke goes from the bar through searchChanged into search(). After a search the
 * matching index entries are marked and have rectangles, which the hover test reads back to aim
 * the mouse. Chats that open are read from the recorded window calls.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "../ContactsTestApp.h"
#include "../ContactsTestWorld.h"
#include "ui/contacts/widgets/PYSearchListWidget.h"
#include "ui/contacts/widgets/SearchBarWidget.h"
#include "ui/shell/logic/CurrentUser.h"

using namespace contactstest;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(contactsEnvironment());

class LocalSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(demo.opened);
        createCurrentUser();
        currentUser->setNetState(0);
        Singleton<OrgDataCache>::getInstance(true)->loadFriends();
        Singleton<OrgDataCache>::getInstance(true)->loadOrganisations();
        auto* layout = new QVBoxLayout(&host);
        bar = new SearchBarWidget(&host);
        bar->setObjectName("mainSearch");
        layout->addWidget(bar);
        area = new QScrollArea(&host);
        layout->addWidget(area);
        results = new PYSearchListWidget(area);
        area->setWidget(results);
        area->setWidgetResizable(true);
        host.resize(280, 360);
        // This connection carries the keyword to the list. With results as its context, it ends
        // when the list is destroyed.
        QObject::connect(bar, &SearchBarWidget::searchChanged, results,
                         [this](std::string keyword) { results->search(keyword); });
        host.show();
        QCoreApplication::processEvents();
    }

    // A pointer move over the results, delivered at once.
    void hover(const QPoint& at)
    {
        // sendEvent does not take ownership, so the event can live on the stack. Qt drops moves
        // without a button for widgets that do not track the mouse, so this works only while the
        // list has tracking on.
        QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(results, &move);
    }

    void TearDown() override
    {
        Singleton<OrgDataCache>::destroyInstance();
        destroyCurrentUser();
    }

    DemoEngine demo;
    RecordingContacts contacts{&demo.engine};
    FakeContactsWindows windows;
    QWidget host;
    // host owns the bar and the scroll area, which owns the list, so these pointers must not be
    // deleted here.
    SearchBarWidget* bar = nullptr;
    QScrollArea* area = nullptr;
    PYSearchListWidget* results = nullptr;
};

TEST_F(LocalSearchTest, TheBarSwitchesItsButtonAndReportsEveryKeystroke)
{
    QSignalSpy keywords(bar, &SearchBarWidget::searchChanged);
    EXPECT_TRUE(bar->showsPlaceholder());
    QTest::keyClicks(bar->edit(), "zh");
    EXPECT_EQ(keywords.count(), 2);
    // The last report holds the whole text so far, not just the "h".
    EXPECT_EQ(keywords.last().at(0).value<std::string>(), "zh");
    EXPECT_FALSE(bar->showsPlaceholder());
    EXPECT_EQ(bar->buttons()->currentIndex(), 1);
    bar->findChild<QPushButton*>("btnClr")->click();
    EXPECT_EQ(keywords.last().at(0).value<std::string>(), "");
    EXPECT_TRUE(bar->showsPlaceholder());
    EXPECT_EQ(bar->buttons()->currentIndex(), 0);
}

TEST_F(LocalSearchTest, HoverPicksTheRowAndADoubleClickOpensAChat)
{
    results->search("zh");
    PinyinIndex& index = Singleton<OrgDataCache>::getInstance(true)->pinyinIndex();
    auto rowOf = [&](const std::string& uid) {
        for (PYItem* e : index.friends())
            if (e->matched && e->roster->uid == uid)
                return e->rect.center();
        for (PYItem* e : index.members())
            if (e->matched && std::to_string(e->member->uid) == uid)
                return e->rect.center();
        std::string shown;
        for (PYItem* e : index.members())
            shown += std::to_string(e->member->uid) + (e->matched ? "+" : "-") + e->member->pyq_name + " ";
        // A fatal ASSERT cannot be used in a lambda that returns a value. The failure is recorded
        // with each member marked + or -, and the test goes on with (0, 0).
        ADD_FAILURE() << uid << " not shown: " << shown;
        return QPoint(0, 0);
    };
    // The friend 张伟, the member 赵敏 and the invited member 周杰.
    for (const char* uid : {"2001", "3003", "3006"}) {
        const QPoint at(40, rowOf(uid).y());
        hover(at);
        ASSERT_NE(results->hoveredEntry(), nullptr) << uid;
        // Friends have type 1 and members type 2: "2001" starts with 2 and gives 1, "3003" gives
        // 2.
        ASSERT_EQ(results->hoveredEntry()->type, uid[0] == '2' ? 1 : 2) << uid;
        QTest::mouseDClick(results, Qt::LeftButton, {}, at);
    }
    // The pointer still rests on the last row, 3006. Three double-clicks left two window calls, so
    // the invited member added none.
    EXPECT_EQ(results->hoveredEntry()->member->invitedtag, 1);
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"single 2001 0", "single 3003 1"}))
        << "an invited member opens nothing";
}

TEST_F(LocalSearchTest, NoMatchFillsTheContainer)
{
    results->search("qqq");
    EXPECT_GE(results->height(), area->height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveGrab(&host, "contacts_search_none"));
}

TEST_F(LocalSearchTest, Screenshot)
{
    // Typing takes the path through the bar and the connection, which the direct search() calls
    // above skip.
    QTest::keyClicks(bar->edit(), "zh");
    hover(QPoint(40, 23 + 15));
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveGrab(&host, "contacts_search"));
}

}  // namespace
