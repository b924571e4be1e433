/*
 * Opens, repaints and tears down the windows reached from the main panel. Most are singletons made
 * on first opening and kept until destroyUserWindows; chat windows, bulletin windows and some
 * cards live in registries instead, because several can be open at once. Repainting and teardown
 * look windows up without creating them, while opening creates what is absent. Both lists are
 * written out by hand, so a new window kind has to be added to open and also to the teardown.
 */
#include "app/AppPanelWindows.h"

#include <QPoint>

#include "ui/chat/logic/FaceTable.h"
#include "ui/chat/widgets/AnnounceMgrWnd.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/ImageViewWnd.h"
#include "ui/chat/widgets/MsgMgrWnd.h"
#include "ui/chat/widgets/RoomInviteWindow.h"
#include "ui/contacts/widgets/AddFriendVerifyWnd.h"
#include "ui/contacts/widgets/AddFriendWnd.h"
#include "ui/contacts/widgets/CreateOrgWindow.h"
#include "ui/contacts/widgets/FriendConfirmWnd.h"
#include "ui/contacts/widgets/ManageOrgWindow.h"
#include "ui/contacts/widgets/PersonalInfoWidget.h"
#include "ui/prefs/widgets/AboutWnd.h"
#include "ui/prefs/widgets/ChangeAvatarWnd.h"
#include "ui/prefs/widgets/ChangeSkinWnd.h"
#include "ui/prefs/widgets/FeedbackWnd.h"
#include "ui/prefs/widgets/ProxySettingWidget.h"
#include "ui/prefs/widgets/SettingWnd.h"
#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/BaseInfoWnd.h"
#include "ui/shell/widgets/ScreenArea.h"
#include "ui/shell/widgets/WndRegistry.h"

namespace {

// Creates the window on first use and shows the same one afterwards. The constant true lets each
// case in open return the call directly.
template <typename T>
bool bringUp(const QWidget* owner)
{
    Singleton<T>::getInstance(true)->showOver(owner);
    return true;
}

// Looks the instance up without creating it, so a repaint never builds a window that nobody has
// opened.
template <typename T>
void repaint()
{
    if (T* window = Singleton<T>::getInstance(false))
        window->update();
}

}  // namespace

bool AppPanelWindows::open(Window which, const QWidget* owner)
{
    switch (which) {
    case Settings:
        return bringUp<SettingWnd>(owner);
    case MsgMgr:
        // The starting page is set only when the manager is first created; one that already exists
        // comes forward on the page the user left it at.
        if (!Singleton<MsgMgrWnd>::getInstance(false))
            Singleton<MsgMgrWnd>::getInstance(true)->showPage(0, std::string());
        return bringUp<MsgMgrWnd>(owner);
    case RoomInvite:
        // Unlike the singletons, this window and the personal card can fail to open, and a null
        // result is reported to the caller as false.
        return RoomInviteWindow::openOver(owner) != nullptr;
    case AddFriend:
        return bringUp<AddFriendWnd>(owner);
    case CreateOrg:
        return bringUp<CreateOrgWindow>(owner);
    case ManageOrg:
        return bringUp<ManageOrgWindow>(owner);
    case PersonalCard:
        return PersonalInfoWidget::openCard() != nullptr;
    case About:
        return bringUp<AboutWnd>(owner);
    case Feedback:
        return bringUp<FeedbackWnd>(owner);
    case Proxy:
        return bringUp<ProxySettingWidget>(owner);
    }
    // Reached only by a value that none of the cases names.
    return false;
}

void AppPanelWindows::openSkin(const QPoint& globalPos, QObject* panel)
{
    // A new one each time; it deletes itself when closed.
    auto* skin = new ChangeSkinWnd;
    // Connected by name because the panel is known here only as a QObject. The slot is looked up
    // at run time, so renaming it on the panel still compiles but breaks the link with just a Qt
    // warning.
    if (panel)
        QObject::connect(skin, SIGNAL(skinChanged()), panel, SLOT(slotSkinChanged()));
    // The position below is worked out from the popup's size before it is shown, so a popup that
    // was never given a size takes its fitting one first.
    if (!skin->testAttribute(Qt::WA_Resized))
        skin->adjustSize();
    skin->move(keptWithin(globalPos, skin->size(), availableAreaAt(globalPos)));
    skin->showAsPopup();
}

void AppPanelWindows::setCloseSetting(bool quit)
{
    // Runs the settings window's own radio handler, creating that window unshown if need be. The
    // ids follow QButtonGroup's automatic numbering, which starts at -2 and counts down: quit
    // passes -3, the other choice -2. Reordering the buttons there would change what these mean.
    Singleton<SettingWnd>::getInstance(true)->on_trayRadios_buttonClicked(quit ? -3 : -2);
}

void AppPanelWindows::loadFaces()
{
    Singleton<FaceTable>::getInstance(true)->load();
}

void AppPanelWindows::destroyUserWindows()
{
    // Asked nothing: whoever ends the session asked before (BaseChatWnd::
    // mayCloseAll), and a question here would run an event loop in the
    // middle of the teardown. Chat windows delete themselves once closed
    // and leave the registry.
    BaseChatWnd::closeAllUnasked();
    Singleton<WndRegistry<BaseInfoWnd>>::destroyInstance();
    Singleton<WndRegistry<AddFriendVerifyWnd>>::destroyInstance();
    Singleton<FriendConfirmWnd>::destroyInstance();
    // Bulletin windows are closed through their registry, which itself stays, whereas the two
    // registries above are destroyed outright.
    if (WndRegistry<AnnounceMgrWnd>* bulletins = AnnounceMgrWnd::registry(false))
        bulletins->closeAll();
    Singleton<SettingWnd>::destroyInstance();
    Singleton<RoomInviteWindow>::destroyInstance();
    Singleton<AddFriendWnd>::destroyInstance();
    Singleton<CreateOrgWindow>::destroyInstance();
    Singleton<ManageOrgWindow>::destroyInstance();
    Singleton<MsgMgrWnd>::destroyInstance();
    Singleton<ImageViewWnd>::destroyInstance();
    Singleton<ChangeAvatarWnd>::destroyInstance();
    // Windows of the program rather than of the user, destroyed here too:
    // they must not outlive the application object.
    Singleton<AboutWnd>::destroyInstance();
    Singleton<FeedbackWnd>::destroyInstance();
    Singleton<ProxySettingWidget>::destroyInstance();
}

void AppPanelWindows::repaintUserWindows()
{
    // Registries repaint each window they hold; the single windows further down go through
    // repaint, which skips those not created.
    if (WndRegistry<BaseChatWnd>* chats = BaseChatWnd::registry(false))
        chats->updateAll();
    if (auto* cards = Singleton<WndRegistry<BaseInfoWnd>>::getInstance(false))
        cards->updateAll();
    if (auto* verify = Singleton<WndRegistry<AddFriendVerifyWnd>>::getInstance(false))
        verify->updateAll();
    repaint<FriendConfirmWnd>();
    if (WndRegistry<AnnounceMgrWnd>* bulletins = AnnounceMgrWnd::registry(false))
        bulletins->updateAll();
    repaint<SettingWnd>();
    repaint<RoomInviteWindow>();
    repaint<AddFriendWnd>();
    repaint<CreateOrgWindow>();
    repaint<ManageOrgWindow>();
    repaint<MsgMgrWnd>();
}
