/*
 * Gives the main panel and main window access to the lists and windows without tying them to
 * concrete classes. Each getter returns the installed object, or an empty placeholder while none
 * is set, so callers need no null check. Passing null to a setter brings the placeholder back.
 */
#include "app/MainPanelParts.h"

#include <QPoint>
#include <QWidget>

#include "engine/CMsgBase.h"

namespace {

// Until the contacts windows are installed: empty pages.
class EmptyLists : public MainPanelLists {
public:
    void attach(QWidget*) override {}
    void detach() override {}
    void fill() override {}
    void refresh() override {}
    void clearAllUnread() override {}
    // A new page on each call, which the caller must take over.
    QWidget* searchResults(QScrollArea*) override { return new QWidget; }
    void search(const std::string&) override {}
    // The caller hands the event over, so even an empty list has to release it.
    void orgChanged(CMsgBase* event) override { event->Release(); }
    void rosterModify(CMsgBase* event) override { event->Release(); }
    void personNamed(CMsgBase* event) override { event->Release(); }
};

// Until the other families install their windows: nothing opens.
class NoWindows : public MainPanelWindows {
public:
    bool open(Window, const QWidget*) override { return false; }
    void openSkin(const QPoint&, QObject*) override {}
    void setCloseSetting(bool) override {}
    void loadFaces() override {}
    void destroyUserWindows() override {}
    void repaintUserWindows() override {}
};

// Static objects, so the getters can return their addresses at any time while the program runs.
EmptyLists emptyLists;
NoWindows noWindows;
MainPanelLists* installedLists = nullptr;
MainPanelWindows* installedWindows = nullptr;

}  // namespace

MainPanelLists* mainPanelLists()
{
    return installedLists ? installedLists : &emptyLists;
}

void setMainPanelLists(MainPanelLists* lists)
{
    installedLists = lists;
}

MainPanelWindows* mainPanelWindows()
{
    return installedWindows ? installedWindows : &noWindows;
}

void setMainPanelWindows(MainPanelWindows* windows)
{
    installedWindows = windows;
}
