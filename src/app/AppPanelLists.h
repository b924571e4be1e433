#pragma once

#include <QPointer>

#include <map>
#include <memory>

#include "app/MainPanelParts.h"
#include "ui/contacts/widgets/PYSearchListWidget.h"

class OrgTreeUI;
class RosterTreeUI;
class SessionListUI;

// The main panel's lists over the contacts views: a new set of controllers
// for each panel, bound to its form and destroyed with it.
class AppPanelLists : public MainPanelLists {
public:
    AppPanelLists();
    ~AppPanelLists() override;

    void attach(QWidget* form) override;
    void detach() override;
    void fill() override;
    void refresh() override;
    void clearAllUnread() override;
    QWidget* searchResults(QScrollArea* area) override;
    void search(const std::string& keyword) override;
    void orgChanged(CMsgBase* event) override;
    void rosterModify(CMsgBase* event) override;
    void personNamed(CMsgBase* event) override;

    // Null while no panel is attached.
    SessionListUI* sessionList() const { return sessions.get(); }
    OrgTreeUI* orgTree() const { return orgs.get(); }
    RosterTreeUI* rosterTree() const { return roster.get(); }
    PYSearchListWidget* searchList() const { return results; }

private:
    // A person's session row and open chat window take his name as it is now.
    void followNames(const std::map<std::string, std::string>& names);

    std::unique_ptr<SessionListUI> sessions;
    std::unique_ptr<OrgTreeUI> orgs;
    std::unique_ptr<RosterTreeUI> roster;
    QPointer<PYSearchListWidget> results;
};
