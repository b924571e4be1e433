/*
 * Builds the panel from the form in main.ui and keeps its controls in step with currentUser, which
 * holds the presence, network state and profile that the methods share. Engine events reach it
 * through IMEventHandler as queued calls and are handled here or passed to mainPanelLists(), while
 * other windows are opened through mainPanelWindows(). A presence picked in the status menu goes
 * through setPresence or slotOffline, which store it, emit a signal and redraw. Handlers wired in
 * connectEngineSignals must see that their event is released; slotCheckMobile, slotLoginIM and
 * updateWeatherIcon leave that to the caller.
 */
#include "app/MainPain.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTime>
#include <QVBoxLayout>

#include <functional>

#include "app/MainPanelParts.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "engine/CSUserSetting.h"
#include "records/CmsAppInfo.h"
#include "records/CmsDeviceInfo.h"
#include "ui/chat/widgets/ImageViewWnd.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/BaseWindow.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/ScreenArea.h"
#include "ui/shell/widgets/OfflineNoticeWnd.h"
#include "ui/shell/widgets/PortraitButton.h"
#include "ui/shell/widgets/WeatherIcon.h"
#include "ui/shell/widgets/WeatherInfo.h"
#include "ui/signin/logic/LoginRules.h"

namespace {

// A value without a case of its own, such as the 3 that slotOffline stores, gets the offline
// picture.
QString presencePicture(int presence)
{
    switch (presence) {
    case 0:
        return QStringLiteral(":/Res/StatusFlag/online.png");
    case 1:
        return QStringLiteral(":/Res/StatusFlag/busy.png");
    case 2:
        return QStringLiteral(":/Res/StatusFlag/dnd.png");
    default:
        return QStringLiteral(":/Res/StatusFlag/offline.png");
    }
}

// A push button reads a single & as the mark of a shortcut key, so each one is doubled: "R&D"
// becomes "R&&D" and is drawn as R&D. The result is for display only and must not be stored or
// sent.
QString shownSignature(const QString& signature)
{
    if (signature.isEmpty())
        return QCoreApplication::translate("MainPain", "编辑个性签名");
    // The copy is needed because replace changes the string it is called on.
    QString text = signature;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Empty both when there is no user and when the user has written nothing, so callers need not tell
// the two apart.
QString ownSignature()
{
    return currentUser ? QString::fromStdString(currentUser->userInfo().signature) : QString();
}

}  // namespace

// Connecting before the controls exist works because the connections are queued: a handler runs
// from the event loop, not in the middle of initUI.
MainPain::MainPain() : QWidget(nullptr)
{
    connectEngineSignals();
    initUI();
    mainPanelWindows()->loadFaces();
}

// The order matters. The lists are detached while the form still exists, since child widgets are
// deleted only after this body, and the popup goes before the icon it is connected to.
MainPain::~MainPain()
{
    // Calls already queued still run, and release their events.
    for (const QMetaObject::Connection& connection : connections)
        disconnect(connection);
    mainPanelWindows()->destroyUserWindows();
    mainPanelLists()->detach();
    Singleton<AvatarCache>::destroyInstance();
    Singleton<OfflineNoticeWnd>::destroyInstance();
    Singleton<WeatherInfo>::destroyInstance();
    weatherPopup = nullptr;
    // Without userLayout in the form the icon was given no parent, so Qt's deletion of children
    // would miss it. Deleting it here covers both cases, as a deleted child takes itself off its
    // parent's list.
    delete weatherIconWidget;
}

// Because the bridge and not the panel is the receiver, Qt does not cut these connections when the
// panel dies. Each one is kept in connections for the destructor; one left behind would still
// answer later events and release them a second time, beside the next panel's handler.
void MainPain::connectEngineSignals()
{
    IMEventHandler* bridge = Singleton<IMEventHandler>::getInstance(true);
    // The bridge, which lives as long as the process, takes the queued calls:
    // an event still queued when this panel goes (sign-out, switch of user)
    // is released instead of being dropped with the panel.
    QPointer<MainPain> panel(this);
    // Accepts either a member function of the panel or a lambda that passes the event on to the
    // lists; std::function calls both with the panel as first argument.
    auto route = [&](void (IMEventHandler::*signal)(EventHold), std::function<void(MainPain*, CMsgBase*)> take) {
        // The inner lambda copies panel and take because it outlives this function, whose locals
        // are gone when an event arrives.
        connections << connect(
            bridge, signal, bridge,
            [panel, take](CMsgBase* event) {
                if (panel)
                    take(panel, event);
                else
                    event->Release();
            },
            Qt::QueuedConnection);
    };
    route(&IMEventHandler::gotSelfInfo, &MainPain::msgHandler_gotSelfInfo);
    route(&IMEventHandler::remoteLogin, &MainPain::msgHandler_remoteLogin);
    route(&IMEventHandler::multiDeviceUpdatePswd, &MainPain::msgHandler_multiDeviceUpdatePswd);
    route(&IMEventHandler::orgChanged, [](MainPain*, CMsgBase* event) { mainPanelLists()->orgChanged(event); });
    route(&IMEventHandler::rosterModify, [](MainPain*, CMsgBase* event) { mainPanelLists()->rosterModify(event); });
    route(&IMEventHandler::personNamed, [](MainPain*, CMsgBase* event) { mainPanelLists()->personNamed(event); });
    route(&IMEventHandler::viewBigPict, &MainPain::msgHandler_viewBigPict);
}

void MainPain::msgHandler_viewBigPict(CMsgBase* event)
{
    // The picture a chat window opened, once its file is there; a file that
    // could not be had is told in its bubble instead.
    const QString path = QString::fromStdString(static_cast<CMsgViewBigPict*>(event)->path);
    // The path was copied out first, since the event must not be read once it is released.
    event->Release();
    if (path.isEmpty())
        return;
    ImageViewWnd* viewer = Singleton<ImageViewWnd>::getInstance(true);
    viewer->setImage(path);
    viewer->showOver(this);
    viewer->raise();
    viewer->activateWindow();
}

// Loads the form, looks up its controls, adds those made in code and ends by filling in the user's
// data. Controls found by name stay null when the form lacks them, which is why the other methods
// test them before use.
void MainPain::initUI()
{
    // Comes first because updateUserInfo at the end shows what is in the profile.
    if (currentUser)
        currentUser->loadProfile();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* form = BaseWindow::loadUi(QStringLiteral(":/ui/main.ui"));
    // An empty widget keeps the rest of the set-up running when the form cannot be loaded; the
    // lookups below then find nothing.
    if (!form)
        form = new QWidget;
    layout->addWidget(form);
    // Must follow addWidget: both this call and findChild search only below the panel, and the
    // form becomes its child there. It ties slots named on_<object>_<signal> to the form's
    // controls.
    QMetaObject::connectSlotsByName(this);

    labelName = findChild<QLabel*>(QStringLiteral("labelName"));
    btnStatus = findChild<QPushButton*>(QStringLiteral("btnStatus"));
    signWidget = findChild<QStackedWidget*>(QStringLiteral("signWidget"));

    btnPortrait = new PortraitButton;
    btnPortrait->setObjectName(QStringLiteral("btnPortrait"));
    btnPortrait->setFixedSize(56, 56);
    btnPortrait->setCursor(Qt::PointingHandCursor);
    connect(btnPortrait, &QPushButton::clicked, this, &MainPain::slotViewPersonalCard);

    // Needs btnStatus to be looked up already, as the menu is hung on it.
    createStatusMenu();

    stackedWidget = findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    tabStacked = findChild<QStackedWidget*>(QStringLiteral("tabStacked"));
    // Page 1 is the search page that slotSearchChanged switches to; page 0 holds the lists.
    if (stackedWidget) {
        if (auto* area = qobject_cast<QScrollArea*>(stackedWidget->widget(1)))
            area->setWidget(mainPanelLists()->searchResults(area));
    }

    auto* userLayout = findChild<QHBoxLayout*>(QStringLiteral("userLayout"));
    if (userLayout)
        userLayout->insertWidget(0, btnPortrait, 0, Qt::AlignTop);

    weatherIconWidget = new WeatherIcon;
    weatherIconWidget->setFixedSize(64, 64);
    weatherIconWidget->setCursor(Qt::PointingHandCursor);
    if (userLayout)
        userLayout->insertWidget(2, weatherIconWidget, 32);

    // Created here so that the connections below have an object to attach to. Icon and popup tell
    // each other when the mouse enters or leaves, and the popup also reports when it shows or
    // hides.
    weatherPopup = Singleton<WeatherInfo>::getInstance(true);
    connect(weatherIconWidget, &WeatherIcon::ShowDetailWeatherInfo, this, &MainPain::slotShowWeatherWnd);
    connect(weatherIconWidget, &WeatherIcon::HideWeatherInfoView, weatherPopup, &WeatherInfo::hideview);
    connect(weatherIconWidget, &WeatherIcon::signalMouseEnter, weatherPopup, &WeatherInfo::slotMouseEnter);
    connect(weatherIconWidget, &WeatherIcon::signalMouseLeave, weatherPopup, &WeatherInfo::slotMouseLeave);
    connect(weatherPopup, &WeatherInfo::signalMouseLeave, weatherIconWidget, &WeatherIcon::slotMouseLeave);
    connect(weatherPopup, &WeatherInfo::signalMouseEnter, weatherIconWidget, &WeatherIcon::slotMouseEnter);
    connect(weatherPopup, &WeatherInfo::signalWndShow, weatherIconWidget, &WeatherIcon::slotWndShow);
    connect(weatherPopup, &WeatherInfo::signalWndHide, weatherIconWidget, &WeatherIcon::slotWndHide);

    // The search bar: a line edit whose text is the keyword.
    searchEdit = new QLineEdit;
    searchEdit->setObjectName(QStringLiteral("mainSearch"));
    searchEdit->setPlaceholderText(tr("搜索联系人"));
    searchEdit->setClearButtonEnabled(true);
    if (auto* top = qobject_cast<QVBoxLayout*>(form->layout())) {
        top->insertWidget(1, searchEdit);
        // The lists take the height the panel has to spare.
        if (stackedWidget)
            top->setStretchFactor(stackedWidget, 1);
    }
    // The clear button changes the text as well, so it ends a search through the same slot.
    connect(searchEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { slotSearchChanged(text.toStdString()); });

    // Binds the lists without loading their rows; that waits for fillLists.
    mainPanelLists()->attach(form);
    updateUserInfo();
}

// The first four entries set the presence, and the last two open windows. The menu is a child of
// the panel, as a push button does not take ownership of the menu it is given.
void MainPain::createStatusMenu()
{
    menuStatus = new Menu(this);
    QAction* online = menuStatus->addAction(QIcon(presencePicture(0)), tr("我在线上"));
    QAction* busy = menuStatus->addAction(QIcon(presencePicture(1)), tr("忙碌"));
    QAction* dnd = menuStatus->addAction(QIcon(presencePicture(2)), tr("请勿打扰"));
    QAction* offline = menuStatus->addAction(QIcon(presencePicture(3)), tr("离线"));
    menuStatus->addSeparator();
    QAction* settings = menuStatus->addAction(tr("系统设置..."));
    QAction* profile = menuStatus->addAction(tr("我的资料..."));
    connect(online, &QAction::triggered, this, &MainPain::slotOnline);
    connect(busy, &QAction::triggered, this, &MainPain::slotBusy);
    connect(dnd, &QAction::triggered, this, &MainPain::slotDontDisturb);
    connect(offline, &QAction::triggered, this, &MainPain::slotOffline);
    connect(settings, &QAction::triggered, this, &MainPain::on_btnTools_clicked);
    connect(profile, &QAction::triggered, this, &MainPain::slotViewPersonalCard);
    updatePresenceIcon();
    if (btnStatus)
        btnStatus->setMenu(menuStatus);
}

// Called by MainWidget after it has wired the panel to the tray icon and the reminder window.
void MainPain::fillLists()
{
    mainPanelLists()->fill();
}

// Shows the stored presence, not the state of the connection; with no user it falls back to
// offline.
void MainPain::updatePresenceIcon()
{
    if (btnStatus)
        btnStatus->setIcon(QIcon(presencePicture(currentUser ? currentUser->presence() : 3)));
}

void MainPain::showName()
{
    if (!labelName || !currentUser)
        return;
    const QString name = QString::fromStdString(currentUser->userInfo().displayName);
    const int statusWidth = btnStatus ? btnStatus->width() : 0;
    // The name gets what is left beside the status button and a fixed 150 pixels: a panel 300 wide
    // with a 40 wide button leaves 110. On a very narrow panel the result stops at 0 instead of
    // going negative.
    const int room = qMax(0, width() - statusWidth - 150);
    labelName->setText(labelName->fontMetrics().elidedText(name, Qt::ElideRight, room));
}

// A negative room means that the text is set whole, without shortening.
void MainPain::showSignature(int room)
{
    auto* button =
        signWidget
            ? qobject_cast<QPushButton*>(signWidget->widget(0)->findChild<QPushButton*>(QStringLiteral("btnSign")))
            : nullptr;
    if (!button)
        return;
    const QString signature = ownSignature();
    if (signature.isEmpty() || room < 0) {
        button->setText(shownSignature(signature));
        return;
    }
    // Shortened before the & signs are doubled. The other way round, the doubled signs would count
    // towards the width and the cut could split a pair.
    const QString elided = button->fontMetrics().elidedText(signature, Qt::ElideRight, room);
    button->setText(shownSignature(elided));
}

// Also runs when new profile data arrives. It sets the signature whole; the next resize fits it to
// the width.
void MainPain::updateUserInfo()
{
    showName();
    showSignature(-1);
    if (currentUser)
        btnPortrait->setAvatarFile(currentUser->userInfo().photolocal);
}

void MainPain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    showName();
    showSignature(signWidget ? signWidget->width() : -1);
}

// Takes 0, 1 or 2; offline has its own path in slotOffline.
void MainPain::setPresence(int presence)
{
    currentUser->setPresence(presence);
    if (presence == 0)
        emit signalOnline();
    else if (presence == 1)
        emit signalBusy();
    else
        emit signalDND();
    // Does nothing while the user is connected. Otherwise it starts a sign-in, and the icon stays
    // as it is until slotLoginIM redraws it. Busy picked while offline is thus stored as 1 at once
    // and shown when the chat sign-in succeeds.
    reLogin();
    if (currentUser->netState() == 0) {
        btnPortrait->update();
        updatePresenceIcon();
    }
}

void MainPain::slotOnline()
{
    setPresence(0);
}

void MainPain::slotBusy()
{
    setPresence(1);
}

void MainPain::slotDontDisturb()
{
    setPresence(2);
}

void MainPain::reLogin()
{
    // Reason 2 is set when the password was changed on another device, and it keeps the remembered
    // hash from being tried. A netState of 0 means already connected.
    if (!currentUser || currentUser->offlineReason() == 2 || currentUser->netState() == 0)
        return;
    // Signs in again with the hash remembered for the account, never with a
    // typed password; without one the user signs in from the sign-in panel.
    const std::string mobile = currentUser->userInfo().phone;
    std::string hash;
    CSLMWork* engine = loginEngine();
    // Gives up silently when there is no number or no remembered hash.
    if (mobile.empty() || !engine->GetSavedPassword(mobile, &hash) || hash.empty())
        return;
    // The hash goes as the password itself: the saved-password sign-in of
    // the panel takes the password from the account row it read, which a
    // session begun with a typed password never filled.
    engine->AsyncLoginPswd(mobile, hash, CmsDeviceInfo(), CmsAppInfo(), 0, "zh", "cn");
}

// Ends the session but keeps the panel open. The state is stored before the redraws, because
// updatePresenceIcon reads the presence from currentUser.
void MainPain::slotOffline()
{
    loginEngine()->Logout(LogoutKind::GoOffline);
    currentUser->setNetState(-1);
    currentUser->setPresence(3);
    emit signalOffline();
    btnPortrait->update();
    updatePresenceIcon();
    mainPanelLists()->refresh();
}

void MainPain::msgHandler_gotSelfInfo(CMsgBase* event)
{
    // An event of another type changes nothing but is still released below.
    if (auto* self = dynamic_cast<CMsgGotSelfInfo*>(event)) {
        if (currentUser)
            currentUser->setUserInfo(self->info);
        updateUserInfo();
        // His own rows in the lists draw the name he has now.
        mainPanelLists()->refresh();
    }
    event->Release();
}

// Reason 1 does not block reLogin, so the user can come back online from the status menu.
void MainPain::msgHandler_remoteLogin(CMsgBase* event)
{
    currentUser->setOfflineReason(1);
    slotOffline();
    Singleton<OfflineNoticeWnd>::getInstance(true)->showNotice(this);
    event->Release();
}

void MainPain::msgHandler_multiDeviceUpdatePswd(CMsgBase* event)
{
    currentUser->setOfflineReason(2);
    slotOffline();
    Singleton<OfflineNoticeWnd>::getInstance(true)->showNotice(this);
    event->Release();
}

void MainPain::slotCheckMobile(CMsgBase* event)
{
    auto* check = dynamic_cast<CMsgCheckMobile*>(event);
    if (check && check->exists == 1)
        reLogin();
}

// MainWidget sets netState to 0 and then emits the signal behind this slot. At the first sign-in
// the panel is created only after that signal, so this runs for later sign-ins of a panel that
// already exists.
void MainPain::slotLoginIM(CMsgBase* event)
{
    auto* result = dynamic_cast<CMsgConnectImResult*>(event);
    if (!result || result->result != 0)
        return;
    CSUserSetting::GetInstance()->Init(currentUser->userInfo().phone);
    // Signed in again after going offline (离线, or the notice of a sign-in
    // elsewhere): the panel shows the client online, as it is.
    if (currentUser->presence() == 3) {
        currentUser->setPresence(0);
        emit signalOnline();
    }
    btnPortrait->update();
    updatePresenceIcon();
    mainPanelLists()->refresh();
}

// Shows the offline picture without touching the stored presence, so updatePresenceIcon can bring
// back the earlier one after reconnecting.
void MainPain::slotNetFailed()
{
    if (btnStatus)
        btnStatus->setIcon(QIcon(presencePicture(3)));
    btnPortrait->update();
    mainPanelLists()->refresh();
}

void MainPain::on_btnSign_pressed()
{
    if (!signWidget)
        return;
    signWidget->setCurrentIndex(1);
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("editSign"))) {
        // Starts from the stored text, as the button's own text may be shortened and has its &
        // signs doubled.
        edit->setText(ownSignature());
        edit->selectAll();
        edit->setFocus();
    }
}

// Returning to page 0 hides the edit, and losing the focus can fire editingFinished again. The
// comparison with the stored signature stops a second save and send.
void MainPain::on_editSign_editingFinished()
{
    if (!signWidget || !currentUser)
        return;
    signWidget->setCurrentIndex(0);
    auto* edit = findChild<QLineEdit*>(QStringLiteral("editSign"));
    if (!edit || edit->text() == ownSignature())
        return;
    const std::string text = edit->text().toStdString();
    // Stored before showSignature, which reads it back through ownSignature.
    currentUser->userInfo().signature = text;
    showSignature(signWidget->width());
    if (!text.empty())
        loginEngine()->SetMySignature(text);
}

void MainPain::slotSearchChanged(std::string keyword)
{
    if (!stackedWidget)
        return;
    if (keyword.empty()) {
        stackedWidget->setCurrentIndex(0);
        return;
    }
    stackedWidget->setCurrentIndex(1);
    mainPanelLists()->search(keyword);
}

void MainPain::on_mainTabBar_buttonPressed(int id)
{
    auto* group = findChild<QButtonGroup*>(QStringLiteral("mainTabBar"));
    if (group && group->button(id))
        group->button(id)->setChecked(true);
    // Qt numbers buttons without a set id from -2 downwards, so -2 gives page 0, -3 gives page 1
    // and -4 gives page 2.
    if (tabStacked)
        tabStacked->setCurrentIndex(qAbs(id + 2));
}

void MainPain::updateWeatherIcon(CMsgBase* forecast)
{
    auto* week = dynamic_cast<CMsgWeatherWeek*>(forecast);
    if (!week || !weatherIconWidget)
        return;
    const QTime now = QTime::currentTime();
    // Both ends count as day: 08:00:00 and 20:00:00 give the d picture, 20:00:01 the n picture. An
    // img_single of "01" at noon loads d01.png.
    const bool day = now >= QTime(8, 0, 0) && now <= QTime(20, 0, 0);
    const QString name = QString(day ? "d%1" : "n%1").arg(QString::fromStdString(week->info.img_single));
    QPixmap picture(QStringLiteral(":/Res/Weather/%1.png").arg(name));
    // Without a matching picture the icon keeps the one it has.
    if (picture.isNull())
        return;
    weatherIconWidget->setPixmap(
        picture.scaled(weatherIconWidget->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// The position is worked out for the end of the slide: with at.y() 100 the popup starts at 100,
// ends at 110 and reaches down to 330, which is the 230 pixels asked for.
void MainPain::slotShowWeatherWnd()
{
    weatherPopup->slotMouseEnter();
    weatherPopup->setObjectName(QStringLiteral("WeatherInforWnd"));
    const QRect owner(mapToGlobal(rect().topLeft()), size());
    // Room for the popup where its slide ends, 10 pixels lower.
    const QPoint at = placeBeside(owner, QSize(230, 220 + 10), availableAreaAt(owner.center()), 50, 15);
    if (!weatherPopup->canShow())
        return;
    weatherPopup->move(at);
    weatherPopup->showNormal();
    weatherPopup->raise();
    weatherPopup->setWindowFlags(weatherPopup->windowFlags() | Qt::WindowStaysOnTopHint);
    // Changing the window flags hides a widget, so it has to be shown again.
    weatherPopup->show();
    auto* slide = new QPropertyAnimation(weatherPopup, "geometry");
    slide->setDuration(200);
    slide->setStartValue(QRect(at.x(), at.y(), 230, 220));
    slide->setEndValue(QRect(at.x(), at.y() + 10, 230, 220));
    // The animation has no parent and deletes itself when it stops.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainPain::setCloseSetting(bool quit)
{
    mainPanelWindows()->setCloseSetting(quit);
}

void MainPain::slotViewPersonalCard()
{
    mainPanelWindows()->open(MainPanelWindows::PersonalCard, this);
}

void MainPain::slotAvatarChanged()
{
    if (currentUser)
        btnPortrait->setAvatarFile(currentUser->userInfo().photolocal);
}

void MainPain::slotSkinChanged()
{
    // Repaints the whole window around the panel, not only the panel.
    if (QWidget* top = window())
        top->update();
    mainPanelWindows()->repaintUserWindows();
}

// Reached from the form's button by name and from the settings entry of the status menu.
void MainPain::on_btnTools_clicked()
{
    mainPanelWindows()->open(MainPanelWindows::Settings, this);
}

void MainPain::on_btnMsgMgr_clicked()
{
    mainPanelWindows()->open(MainPanelWindows::MsgMgr, this);
}

void MainPain::on_btnNewRoom_clicked()
{
    mainPanelWindows()->open(MainPanelWindows::RoomInvite, this);
}

void MainPain::on_btnNewOrg_clicked()
{
    mainPanelWindows()->open(MainPanelWindows::CreateOrg, this);
}

void MainPain::on_btnOrgMgr_clicked()
{
    mainPanelWindows()->open(MainPanelWindows::ManageOrg, this);
}

void MainPain::on_btnAddFriend_clicked()
{
    mainPanelWindows()->open(MainPanelWindows::AddFriend, this);
}

void MainPain::remoteLoginFun()
{
    emit showIconMsg(tr("您的帐号在其他设备登录，请检查帐号安全"));
    loginEngine()->Logout(LogoutKind::GoOffline);
    emit quitLogin();
}
