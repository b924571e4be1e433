#pragma once

#include <QString>

#include <string>

class CMsgBase;
class QObject;
class QPoint;
class QScrollArea;
class QWidget;

// The three lists of the main panel (recent sessions, organisation tree,
// friend tree) and the search results, as the panel drives them. The
// contacts windows provide the real ones; until they are installed the panel
// shows empty pages.
class MainPanelLists {
public:
    virtual ~MainPanelLists() = default;

    // Binds the lists to the panel's form (SessionListUI::attach,
    // OrgTreeUI::attach, RosterTreeUI::attach).
    virtual void attach(QWidget* form) = 0;
    // Destroys the controllers bound by attach (the panel's destructor,
    // while the form still exists).
    virtual void detach() = 0;
    // SessionListUI::loadSessions, OrgTreeUI::loadOrgs, RosterTreeUI::loadRoster.
    virtual void fill() = 0;
    // The three refresh calls (avatars grey or back in colour).
    virtual void refresh() = 0;
    // SessionListUI::clearAllUnread (the reminder window's "ignore all").
    virtual void clearAllUnread() = 0;
    // The search results page (PYSearchListWidget) for the panel's scroll
    // area, which takes it.
    virtual QWidget* searchResults(QScrollArea* area) = 0;
    // PYSearchListWidget::search.
    virtual void search(const std::string& keyword) = 0;
    // OrgTreeUI::msgHandler_orgChanged and RosterTreeUI::msgHandler_rosterModify;
    // each releases the event.
    virtual void orgChanged(CMsgBase* event) = 0;
    virtual void rosterModify(CMsgBase* event) = 0;
    // The directory named a person shown by his number: his conversation's
    // row and his open window take the name. Releases the event.
    virtual void personNamed(CMsgBase* event) = 0;
};

// The windows the main window and the main panel open, each a single
// instance of another family (settings, skin, feedback, About, own profile
// card, message manager, room invitation, add friend, the organisation
// windows, the emoticon table).
class MainPanelWindows {
public:
    virtual ~MainPanelWindows() = default;

    enum Window { Settings, MsgMgr, RoomInvite, AddFriend, CreateOrg, ManageOrg, PersonalCard, About, Feedback, Proxy };
    // showNormal and raise, created when missing; false while the program
    // has no such window. A window the dialog does not place opens over
    // `owner`'s window the first time.
    virtual bool open(Window which, const QWidget* owner) = 0;
    // The skin window as a pop-up at `globalPos`; its skinChanged goes to
    // `panel`'s slotSkinChanged when a panel exists.
    virtual void openSkin(const QPoint& globalPos, QObject* panel) = 0;
    // The settings window's close radio: -3 quit, -2 minimise to the tray.
    virtual void setCloseSetting(bool quit) = 0;
    // FaceTable::load.
    virtual void loadFaces() = 0;
    // Destroys the single-instance windows and caches of a signed-in user
    // (the main panel's destructor).
    virtual void destroyUserWindows() = 0;
    // Repaints those that exist (after a change of skin).
    virtual void repaintUserWindows() = 0;
};

// The installed ones, never null: placeholders until the other families
// install theirs. Not owned.
MainPanelLists* mainPanelLists();
void setMainPanelLists(MainPanelLists* lists);
MainPanelWindows* mainPanelWindows();
void setMainPanelWindows(MainPanelWindows* windows);
