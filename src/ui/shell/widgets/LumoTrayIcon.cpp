#include "ui/shell/widgets/LumoTrayIcon.h"

#include <QAction>
#include <QCursor>
#include <QPixmap>
#include <QTimer>

#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/widgets/Menu.h"

namespace {

const char kGrey[] = ":/Res/TrayIcon/ICON_16_Hui.png";
const char kMessage[] = ":/Res/TrayIcon/ICON_16_MSG.png";

int presenceNow()
{
    return currentUser ? currentUser->presence() : 0;
}

int netStateNow()
{
    return currentUser ? currentUser->netState() : -1;
}

}  // namespace

LumoTrayIcon::LumoTrayIcon() : QSystemTrayIcon(nullptr)
{
    labels << QStringLiteral("Lumo:") << QStringLiteral("声音:") << QStringLiteral("消息提醒框:")
           << QStringLiteral("会话消息:");
    values << QString() << QString() << QString() << QString();
    flashTimer = new QTimer;
    connect(flashTimer, &QTimer::timeout, this, &LumoTrayIcon::slotTrayIconFlick);
    signInMenu = new Menu(nullptr);
    mainMenu = new Menu(nullptr);

    struct Entry {
        const char* text;
        const char* icon;
        void (LumoTrayIcon::*signal)();
    };
    const Entry presences[] = {
        {"在线", ":/Res/StatusFlag/online.png", &LumoTrayIcon::signalOnline},
        {"忙碌", ":/Res/StatusFlag/busy.png", &LumoTrayIcon::signalBusy},
        {"请勿打扰", ":/Res/StatusFlag/dnd.png", &LumoTrayIcon::signalDND},
        {"离线", ":/Res/StatusFlag/offline.png", &LumoTrayIcon::signalOffline},
    };
    for (const Entry& entry : presences) {
        QAction* action = mainMenu->addAction(QIcon(entry.icon), tr(entry.text));
        connect(action, &QAction::triggered, this, entry.signal);
    }
    auto shared = [this](const char* text, void (LumoTrayIcon::*signal)()) {
        auto* action = new QAction(tr(text), this);
        connect(action, &QAction::triggered, this, signal);
        return action;
    };
    QAction* showPanel = shared("打开主面板", &LumoTrayIcon::signalShowWindow);
    QAction* about = shared("关于Lumo", &LumoTrayIcon::signalAbout);
    QAction* switchUser = shared("切换用户", &LumoTrayIcon::signalSwitchUser);
    QAction* quit = shared("退出", &LumoTrayIcon::signalExit);

    mainMenu->addSeparator();
    mainMenu->addAction(showPanel);
    mainMenu->addSeparator();
    mainMenu->addAction(about);
    mainMenu->addSeparator();
    mainMenu->addAction(switchUser);
    mainMenu->addAction(quit);

    signInMenu->addAction(about);
    signInMenu->addSeparator();
    signInMenu->addAction(showPanel);
    signInMenu->addAction(quit);

    hoverTimer = new QTimer;
    connect(hoverTimer, &QTimer::timeout, this, &LumoTrayIcon::slotCheckMousePos);
    stopFlash();
    setGreyIcon();
}

LumoTrayIcon::~LumoTrayIcon()
{
    delete flashTimer;
    delete hoverTimer;
    delete signInMenu;
    delete mainMenu;
}

void LumoTrayIcon::showPicture(const QString& path)
{
    // Every arriving message asks for the message picture; loading it again
    // for each is most of a burst's cost when no chat window is open.
    if (!path.isEmpty() && path == shownPath)
        return;
    shownPath = path;
    setIcon(QIcon(path));
}

void LumoTrayIcon::useSignInMenu()
{
    setContextMenu(signInMenu);
}

void LumoTrayIcon::useMainMenu()
{
    setContextMenu(mainMenu);
}

void LumoTrayIcon::startHoverPoll()
{
    hoverTimer->start(100);
}

bool LumoTrayIcon::hoverPollActive() const
{
    return hoverTimer->isActive();
}

void LumoTrayIcon::setGreyIcon()
{
    showPicture(kGrey);
}

void LumoTrayIcon::setOfflineIcon(int netState)
{
    if (netState == -1 || netState == 2)
        setGreyIcon();
}

QString LumoTrayIcon::chatRowValue(int presence) const
{
    if (autoPopupChat)
        return QStringLiteral("自动弹出会话窗口");
    return presence == 0 ? QStringLiteral("任务栏头像闪动") : QStringLiteral("任务栏头像显示气泡");
}

void LumoTrayIcon::refreshTexts(bool showTip)
{
    QString account;
    if (currentUser) {
        const UserInfo& info = currentUser->userInfo();
        account = QString::fromStdString(info.displayName) + "(" + QString::fromStdString(info.phone) + ")";
    }
    values = QStringList{account, QStringLiteral("关闭"), QStringLiteral("关闭"), QStringLiteral("任务栏头像闪动")};
    int presence = presenceNow();
    if (presence >= 0 && presence <= 2)
        values[3] = chatRowValue(presence);
    updateToolTip(showTip);
}

void LumoTrayIcon::updateToolTip(bool showTip)
{
    QString tip;
    if (showTip) {
        int net = netStateNow();
        if (net == 0 || net == 1) {
            QStringList rows;
            for (int i = 0; i < 4; ++i)
                rows << labels[i] + " " + values[i];
            tip = rows.join("\n");
        } else if (net == -1) {
            tip = presenceNow() == 3 ? labels[0] + " " + values[0] : QStringLiteral("Lumo");
        }
    }
    setToolTip(tip);
    updatePresenceTips();
}

void LumoTrayIcon::updatePresenceTips()
{
    QString middle = labels[1] + " " + values[1] + "\n" + labels[2] + " " + values[2] + "\n" + labels[3] + " ";
    const QList<QAction*> actions = mainMenu->actions();
    if (actions.size() < 4)
        return;
    actions[0]->setToolTip(tr("表示希望好友看到您在线。\n") + middle + tr("任务栏头像闪动"));
    actions[1]->setToolTip(tr("表示忙碌，不会及时处理消息。\n") + middle + tr("任务栏头像显示气泡"));
    actions[2]->setToolTip(tr("表示不想被打扰。\n") + middle + tr("任务栏头像显示气泡"));
    actions[3]->setToolTip(QStringLiteral("表示断开与服务器的连接。"));
}

void LumoTrayIcon::updateTrayIcon()
{
    int net = netStateNow();
    if (net == 2 || net == -1) {
        setGreyIcon();
        return;
    }
    int presence = presenceNow();
    if (hasNewMsg) {
        showPicture(presence == 3 ? kGrey : kMessage);
        return;
    }
    switch (presence) {
    case 0:
        showPicture(":/Res/TrayIcon/ICON_16.png");
        values[3] = chatRowValue(0);
        break;
    case 1:
        showPicture(":/Res/TrayIcon/ICON_16_BUSY.png");
        values[3] = chatRowValue(1);
        break;
    case 2:
        showPicture(":/Res/TrayIcon/ICON_16_DND.png");
        values[3] = chatRowValue(2);
        break;
    case 3:
        setGreyIcon();
        break;
    default:
        break;
    }
    updateToolTip(true);
}

void LumoTrayIcon::slotSetMsgTrayIcon()
{
    hasNewMsg = true;
    showPicture(kMessage);
}

void LumoTrayIcon::slotResetTrayIcon()
{
    hasNewMsg = false;
    flashPhase = true;
    cursorOffIcon = true;
    stopFlash();
    updateTrayIcon();
}

void LumoTrayIcon::stopFlash()
{
    if (flashTimer->isActive())
        flashTimer->stop();
    refreshTexts(true);
}

void LumoTrayIcon::flashAvatar(const QImage& picture)
{
    hasNewMsg = true;
    int presence = presenceNow();
    if (presence == 0) {
        flashIcon = QIcon(QPixmap::fromImage(picture));
        shownPath.clear();
        setIcon(flashIcon);
        flashTimer->start(400);
    } else if (presence == 1 || presence == 2) {
        showPicture(kMessage);
    }
}

void LumoTrayIcon::slotTrayIconFlick()
{
    if (flashPhase) {
        showPicture(":/Res/TrayIcon/ICON_16_Transparent.png");
    } else {
        shownPath.clear();
        setIcon(flashIcon);
    }
    flashPhase = !flashPhase;
}

void LumoTrayIcon::slotShowIconMsg(QString tipmsg)
{
    showMessage(QString(), tipmsg, QSystemTrayIcon::Information, 10000);
}

void LumoTrayIcon::updateMsgVoiceState(int state)
{
    values[1] = state ? QStringLiteral("关闭") : QStringLiteral("开启");
    updateToolTip(true);
}

void LumoTrayIcon::updateMsgRemindWndState(int state)
{
    values[2] = state ? QStringLiteral("开启") : QStringLiteral("关闭");
    updateToolTip(true);
}

void LumoTrayIcon::updateChatWndPopup(int state)
{
    if (state) {
        values[3] = QStringLiteral("自动弹出会话窗口");
        autoPopupChat = true;
    } else {
        autoPopupChat = false;
        int presence = presenceNow();
        if (presence >= 0 && presence <= 2)
            values[3] = chatRowValue(presence);
    }
    updateToolTip(true);
}

bool LumoTrayIcon::checkMouseOnIcon()
{
    return checkMouse(geometry().contains(QCursor::pos()));
}

bool LumoTrayIcon::checkMouse(bool cursorOnIcon)
{
    if (!cursorOnIcon)
        return false;
    if (contextMenu() == mainMenu && mainMenu->isVisible())
        return true;
    cursorOffIcon = false;
    if (hasNewMsg) {
        if (popupHidden) {
            popupHidden = false;
            refreshTexts(false);
            emit signalshowWnd();
            startHoverPoll();
        }
    } else {
        refreshTexts(true);
    }
    return true;
}

void LumoTrayIcon::slotCheckMousePos()
{
    if (checkMouseOnIcon())
        return;
    cursorOffIcon = true;
    if (hasNewMsg && !popupHidden) {
        hoverTimer->stop();
        emit signalMouseLeave();
        QTimer::singleShot(500, this, &LumoTrayIcon::slotHideWnd);
        popupHidden = true;
    }
}

void LumoTrayIcon::slotHideWnd()
{
    if (!mouseInPopup && cursorOffIcon)
        emit signalhideWnd();
}

void LumoTrayIcon::slotWndMouseEnter()
{
    mouseInPopup = true;
}

void LumoTrayIcon::slotWndMouseLeave()
{
    mouseInPopup = false;
}
