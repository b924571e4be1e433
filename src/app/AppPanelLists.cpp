/*
 * Builds the three list controllers on a panel form and passes fills, refreshes and engine events
 * to them. A name change takes one path: the event handlers gather uid and name pairs, and
 * followNames carries them to session rows, open chat windows, friend cards and the cached friend
 * data. The controllers are made and dropped together, so calls arriving with no panel attached do
 * nothing beyond releasing their event and updating windows that are still open.
 */
#include "app/AppPanelLists.h"

#include <QScrollArea>

#include "chatcore/Jid.h"
#include "engine/CMsgBase.h"
#include "engine/CMsgEvents.h"
#include "ui/chat/widgets/GroupChatWnd.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/contacts/widgets/FriendInfoWidget.h"
#include "ui/contacts/widgets/OrgTreeUI.h"
#include "ui/contacts/widgets/PYSearchListWidget.h"
#include "ui/contacts/widgets/RosterTreeUI.h"
#include "ui/contacts/widgets/SessionListUI.h"
#include "ui/shell/logic/Singleton.h"

// Defined here because the header only forward-declares the controllers, and unique_ptr needs the
// complete types to destroy them.
AppPanelLists::AppPanelLists() = default;

AppPanelLists::~AppPanelLists()
{
    detach();
}

void AppPanelLists::attach(QWidget* form)
{
    detach();
    sessions = std::make_unique<SessionListUI>();
    orgs = std::make_unique<OrgTreeUI>();
    roster = std::make_unique<RosterTreeUI>();
    sessions->attach(form);
    orgs->attach(form, true);
    roster->attach(form, true);
}

void AppPanelLists::detach()
{
    roster.reset();
    orgs.reset();
    sessions.reset();
    // The trees' rows point into the data cache: it goes after them, and a
    // new sign-in starts with a new one.
    Singleton<OrgDataCache>::destroyInstance();
}

void AppPanelLists::fill()
{
    // One test covers all three, since attach and detach set and clear them together.
    if (!sessions)
        return;
    sessions->loadSessions();
    orgs->loadOrgsInSlices();
    roster->loadRoster();
}

void AppPanelLists::refresh()
{
    if (!sessions)
        return;
    sessions->refresh();
    orgs->refresh();
    roster->refresh();
}

void AppPanelLists::clearAllUnread()
{
    if (sessions)
        sessions->clearAllUnread();
}

QWidget* AppPanelLists::searchResults(QScrollArea* area)
{
    // A QPointer holds the widget, so it turns null by itself once the widget is destroyed; detach
    // need not clear it.
    results = new PYSearchListWidget(area);
    return results;
}

void AppPanelLists::search(const std::string& keyword)
{
    if (results)
        results->search(keyword);
}

void AppPanelLists::orgChanged(CMsgBase* event)
{
    if (orgs)
        orgs->msgHandler_orgChanged(event);
    else
        event->Release();
}

void AppPanelLists::personNamed(CMsgBase* event)
{
    // An event of another type leaves the map empty, and followNames then has no window to touch.
    // The uid is read before the release below.
    std::map<std::string, std::string> names;
    if (auto* named = dynamic_cast<CMsgPersonNamed*>(event))
        names[named->uid] = BaseChatWnd::shownNameOf(named->uid).toStdString();
    event->Release();
    followNames(names);
}

void AppPanelLists::followNames(const std::map<std::string, std::string>& names)
{
    if (sessions)
        sessions->followPersonNames(names);
    OrgDataCache* data = Singleton<OrgDataCache>::getInstance(false);
    // Gathered over the loop so that several renamed friends cost one roster refresh.
    bool friendRenamed = false;
    for (const auto& [uid, name] : names) {
        if (auto* chat = qobject_cast<SimpleChatWnd*>(BaseChatWnd::findChatWnd(uid)))
            chat->followPeerName(name);
        FriendInfoWidget::followName(uid, name);
        if (data && data->followFriendName(static_cast<int>(chatcore::jid::uidNumber(uid)), name))
            friendRenamed = true;
    }
    if (friendRenamed && roster)
        roster->refresh();
}

void AppPanelLists::rosterModify(CMsgBase* event)
{
    // A friend's name as the roster now has it: his row and his open window
    // follow, as the friend list does.
    std::map<std::string, std::string> names;
    if (auto* changes = dynamic_cast<CMsgRosterAddDelModify*>(event)) {
        for (const RosterChange& change : changes->changes) {
            // Entries without a uid or name are skipped, so no window loses its title. For a uid
            // listed twice the later name wins: "Ann" then "Anna" leaves "Anna".
            if (change.operation == 3 && !change.roster.uid.empty() && !change.roster.displayname.empty())
                names[change.roster.uid] = change.roster.displayname;
        }
    }
    // The names were copied out above because the event is not to be read after this hand-over.
    if (roster)
        roster->msgHandler_rosterModify(event);
    else
        event->Release();
    followNames(names);
    // The member lists of open rooms read friends' names from the roster.
    if (WndRegistry<BaseChatWnd>* open = names.empty() ? nullptr : BaseChatWnd::registry(false)) {
        for (const QPointer<QWidget>& wnd : open->windows()) {
            // The cast gives null for one-to-one windows and for windows already deleted, so both
            // are passed over.
            if (auto* room = qobject_cast<GroupChatWnd*>(wnd.data()))
                room->followStoredMembers();
        }
    }
}
