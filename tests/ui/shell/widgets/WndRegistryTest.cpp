#include "ui/shell/widgets/WndRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>

#include <functional>

#include <gtest/gtest.h>

#include "WidgetTestApp.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

struct Family {};

// A keyed window that removes itself from its registry when deleted.
class KeyedWindow : public QWidget {
public:
    explicit KeyedWindow(std::string id) : key(std::move(id)) { setAttribute(Qt::WA_DeleteOnClose); }
    ~KeyedWindow() override { Singleton<WndRegistry<Family>>::getInstance(true)->remove(key); }
    std::string key;
    // Run as the window closes, as a question asked there runs events.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (onClose)
            onClose();
        QWidget::closeEvent(event);
    }
};

class WndRegistryTest : public ::testing::Test {
protected:
    void TearDown() override { Singleton<WndRegistry<Family>>::destroyInstance(); }
    WndRegistry<Family>& registry() { return *Singleton<WndRegistry<Family>>::getInstance(true); }
    KeyedWindow* open(const std::string& key, QPoint at = QPoint(300, 200))
    {
        auto* w = new KeyedWindow(key);
        w->resize(200, 150);
        w->move(at);
        registry().add(key, w);
        return w;
    }
};

TEST_F(WndRegistryTest, NewWindowsCascadeFromTheLastRegisteredOne)
{
    KeyedWindow* a = open("a");
    KeyedWindow* b = open("b");
    KeyedWindow* c = open("c");
    EXPECT_EQ(a->pos(), QPoint(300, 200));
    EXPECT_EQ(b->pos(), QPoint(320, 235));
    EXPECT_EQ(c->pos(), QPoint(340, 270));
    b->move(500, 100);
    KeyedWindow* d = open("d");
    EXPECT_EQ(d->pos(), QPoint(360, 305));
    for (QWidget* w :
         {static_cast<QWidget*>(a), static_cast<QWidget*>(b), static_cast<QWidget*>(c), static_cast<QWidget*>(d)})
        delete w;
    EXPECT_EQ(registry().count(), 0);
}

// A window the cascade would put partly below or right of the screen opens
// at the top-left corner of the screen's area instead, and the cascade goes
// on from there.
TEST_F(WndRegistryTest, ACascadeThatWouldLeaveTheScreenStartsAgainAtItsTopLeft)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    KeyedWindow* low = open("low", QPoint(available.left() + 100, available.bottom() + 1 - 150 - 20));
    KeyedWindow* next = open("next");
    EXPECT_EQ(next->pos(), available.topLeft()) << next->x() << "," << next->y();
    KeyedWindow* after = open("after");
    EXPECT_EQ(after->pos(), available.topLeft() + QPoint(20, 35));
    after->move(available.right() + 1 - 200 - 10, available.top() + 100);
    KeyedWindow* right = open("right");
    EXPECT_EQ(right->pos(), available.topLeft()) << "not past the right edge either";
    for (QWidget* w : {static_cast<QWidget*>(low), static_cast<QWidget*>(next), static_cast<QWidget*>(after),
                       static_cast<QWidget*>(right)})
        delete w;
}

// A window no resize of its own has sized (a chat window, sized by its
// minimum only) opens at its size hint: that is the size kept on the screen.
TEST_F(WndRegistryTest, AWindowSizedAtItsShowingIsKeptOnTheScreenAtThatSize)
{
    struct Tall : KeyedWindow {
        using KeyedWindow::KeyedWindow;
        QSize sizeHint() const override { return QSize(200, 300); }
    };
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    KeyedWindow* low = open("low", QPoint(available.left() + 100, available.bottom() + 1 - 150 - 60));
    auto* tall = new Tall("tall");
    tall->resize(200, 150);
    tall->setAttribute(Qt::WA_Resized, false);  // as a minimum size leaves it
    registry().add("tall", tall);
    tall->show();
    EXPECT_EQ(tall->size(), QSize(200, 300));
    EXPECT_TRUE(available.contains(tall->frameGeometry())) << tall->x() << "," << tall->y();
    delete tall;
    delete low;
}

TEST_F(WndRegistryTest, OneKeyTwiceActsOnTheFirstAndRemoveThenActivateFindsNothing)
{
    KeyedWindow* first = open("peer");
    auto* second = new QWidget;
    registry().add("peer", second);
    EXPECT_EQ(registry().count(), 2);
    EXPECT_EQ(registry().activate("peer"), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(registry().remove("peer"));
    EXPECT_EQ(registry().activate("peer"), second);
    EXPECT_TRUE(registry().remove("peer"));
    EXPECT_EQ(registry().activate("peer"), nullptr);
    EXPECT_FALSE(registry().remove("peer"));
    first->key = "gone";
    delete first;
    delete second;
}

TEST_F(WndRegistryTest, CloseAllLeavesItemsUntilTheWindowsAreDeleted)
{
    open("a")->show();
    open("b")->show();
    registry().closeAll();
    EXPECT_EQ(registry().count(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(registry().count(), 0);
}

// A window's close may run events that delete other windows of the list
// (a question's event loop); the walk leaves those alone.
TEST_F(WndRegistryTest, CloseAllSkipsWindowsDeletedWhileAnotherCloses)
{
    KeyedWindow* asking = open("a");
    QPointer<KeyedWindow> later = open("b");
    QPointer<KeyedWindow> last = open("c");
    for (QWidget* w : registry().windows())
        w->show();
    int asked = 0;
    asking->onClose = [&] {
        ++asked;
        delete later.data();
    };
    registry().closeAll();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(later);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->isVisible()) << "the walk went on past the deleted window";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(registry().count(), 0);
}

// A window family whose destructor forgets its removal leaves an item that
// points at nothing: the next window of the family neither reads it nor
// cascades after it, and the key finds nothing.
TEST_F(WndRegistryTest, AWindowDeletedWithoutItsRemovalIsNeverReadAgain)
{
    auto* forgetful = new QWidget;
    forgetful->resize(200, 150);
    forgetful->move(300, 200);
    registry().add("gone", forgetful);
    delete forgetful;
    EXPECT_EQ(registry().count(), 0);
    EXPECT_EQ(registry().find("gone"), nullptr);
    EXPECT_EQ(registry().activate("gone"), nullptr);
    EXPECT_TRUE(registry().windows().isEmpty());
    registry().updateAll();
    KeyedWindow* next = open("next", QPoint(100, 80));
    EXPECT_EQ(next->pos(), QPoint(100, 80)) << "cascaded after a deleted window";
    EXPECT_EQ(registry().count(), 1);
    delete next;
    EXPECT_EQ(registry().count(), 0);
}

TEST_F(WndRegistryTest, DestroyingTheRegistryClosesItsWindowsAndTheirRemovalsFindANewOne)
{
    open("a")->show();
    Singleton<WndRegistry<Family>>::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Singleton<WndRegistry<Family>>::getInstance(false)->count(), 0);
}

}  // namespace
