#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <string>

#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/widgets/ScreenArea.h"

// One registered window of a keyed family.
struct WndRegistryItem {
    std::string key;
    QPointer<QWidget> wnd;  // not owned; null once the window is deleted
};

// The open windows of one family, one per key (one chat window per
// conversation, one profile card per user), in registration order. New
// windows open cascaded below and to the right of the last one, within the
// screen it is on (cascadeAfter). Each window removes its own item from its
// destructor; the item of one deleted without that is dropped at the next
// change, and until then it is skipped, never read. GUI thread only.
template <typename T>
class WndRegistry {
public:
    WndRegistry() = default;
    WndRegistry(const WndRegistry&) = delete;
    WndRegistry& operator=(const WndRegistry&) = delete;

    ~WndRegistry()
    {
        closeAll();
        qDeleteAll(items);
    }

    void add(const std::string& key, QWidget* wnd)
    {
        dropDeleted();
        if (!items.isEmpty()) {
            const QWidget* last = items.last()->wnd;
            // Sized as its first showing would size it, so that the size
            // checked against the screen is the one it opens with.
            if (!wnd->testAttribute(Qt::WA_Resized))
                wnd->adjustSize();
            wnd->move(cascadeAfter(last->pos(), wnd->frameGeometry().size(),
                                   availableAreaAt(last->frameGeometry().center(), last->screen())));
        }
        items.append(new WndRegistryItem{key, wnd});
    }

    bool remove(const std::string& key)
    {
        dropDeleted();
        for (int i = 0; i < items.size(); ++i) {
            if (items[i]->key == key) {
                delete items.takeAt(i);
                return true;
            }
        }
        return false;
    }

    QWidget* activate(const std::string& key)
    {
        QWidget* wnd = find(key);
        if (wnd) {
            wnd->showNormal();
            wnd->raise();
            wnd->activateWindow();
        }
        return wnd;
    }

    // The first window registered under `key`, or null; nothing is shown.
    QWidget* find(const std::string& key) const
    {
        for (WndRegistryItem* item : items) {
            if (item->key == key && item->wnd)
                return item->wnd;
        }
        return nullptr;
    }

    // The registered windows as they stand, each held so that a window
    // deleted while the list is walked (a close that asks runs an event
    // loop) reads as null instead of dangling.
    QList<QPointer<QWidget>> windows() const
    {
        QList<QPointer<QWidget>> held;
        for (WndRegistryItem* item : items) {
            if (item->wnd)
                held << item->wnd;
        }
        return held;
    }

    // Items stay until the closed windows remove them.
    void closeAll()
    {
        for (const QPointer<QWidget>& wnd : windows()) {
            if (wnd)
                wnd->close();
        }
    }

    void updateAll()
    {
        for (WndRegistryItem* item : items) {
            if (item->wnd)
                item->wnd->update();
        }
    }

    int count() const
    {
        return static_cast<int>(
            std::count_if(items.begin(), items.end(), [](const WndRegistryItem* item) { return !item->wnd.isNull(); }));
    }

private:
    void dropDeleted()
    {
        for (int i = items.size() - 1; i >= 0; --i) {
            if (!items[i]->wnd)
                delete items.takeAt(i);
        }
    }

    QList<WndRegistryItem*> items;
};
