/*
 * Shows why the session ended and acts on the answer, both steered by the current user's offline
 * reason: 1 leads to a new login with the stored phone and password, 2 to switching user. The
 * constructor sets up the window, showNotice fills in the text and opens it, and the OK slot reads
 * the reason again after closing.
 */
#include "ui/shell/widgets/OfflineNoticeWnd.h"

#include <QLabel>
#include <QPushButton>

#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/ShellEngine.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ShellWindows.h"

OfflineNoticeWnd::OfflineNoticeWnd() : BaseWindow(nullptr)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    loadWnd(":/wnd/offline.xml", true);
    setWindowTitle(tr("下线通知"));
    if (currentUser && currentUser->offlineReason() == 2) {
        if (QPushButton* cancel = findChild<QPushButton*>("btnCancel"))
            cancel->hide();
    }
}

OfflineNoticeWnd::~OfflineNoticeWnd()
{
    // Only the registered instance clears the singleton; destroying another one leaves it alone.
    if (Singleton<OfflineNoticeWnd>::getInstance(false) == this)
        Singleton<OfflineNoticeWnd>::releaseInstance();
}

void OfflineNoticeWnd::showNotice(const QWidget* owner)
{
    QLabel* text = findChild<QLabel*>("text");
    int reason = currentUser ? currentUser->offlineReason() : 0;
    // Any other reason keeps the text that the window description gave the label.
    if (text && reason == 1)
        text->setText(
            tr("您的账号在另一台电脑登录， 您被迫下线。\n\n如果这不是您本人的操作，那么您的密码很可能已泄露。"));
    else if (text && reason == 2)
        text->setText(tr("您的密码已被修改， 您被迫下线。\n\n如果这不是您本人的操作，那么您的密码很可能已泄露。"));
    showOver(owner);
}

void OfflineNoticeWnd::on_btnOK_clicked()
{
    // Read before closing: closing deletes this window.
    CurrentUser* user = currentUser;
    close();
    if (!user || user->netState() == 0)
        return;
    if (user->offlineReason() == 1) {
        const UserInfo& info = user->userInfo();
        shellEngine()->AsyncLoginPswd(info.phone, info.userPswd);
    } else if (user->offlineReason() == 2) {
        if (ShellWindows* windows = shellWindows())
            windows->switchUser();
    }
}

void OfflineNoticeWnd::on_btnCancel_clicked()
{
    close();
}
