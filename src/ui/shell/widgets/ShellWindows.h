#pragma once

#include <string>

// What the shell's windows call on windows of the other families (chat
// windows, the session list, the main window). The main window installs the
// real ones; until then, and in tests, calls reach the one set here.
class ShellWindows {
public:
    virtual ~ShellWindows() = default;

    virtual void openSingleChat(const std::string& roomid) = 0;   // SimpleChatWnd::open(roomid, 0)
    virtual void openGroupChat(const std::string& roomid) = 0;    // GroupChatWnd::open
    virtual void openAnnounceMgr(const std::string& roomid) = 0;  // AnnounceMgrWnd::open
    virtual void refreshSessions() = 0;                           // SessionListUI::refresh
    virtual void clearAllUnread() = 0;                            // SessionListUI::clearAllUnread
    virtual void switchUser() = 0;                                // MainWidget::slotSwitchUser
};

// Null when none is installed; callers then skip the call.
ShellWindows* shellWindows();
// Not owned.
void setShellWindows(ShellWindows* windows);
