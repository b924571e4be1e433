/*
 * Shows the stored settings and writes changes back from the slots of the controls. The
 * constructor reads auto start, tray, topmost, login and folder values into the widgets; each slot
 * then hands its new value to AutoRunEntry, CSUserSetting or CSLMWork, and topmost also acts on
 * the main window at once. The auto reply panel is a singleton shown inside this window, which
 * blocks its own pages meanwhile. Closing the window commits that panel's selection if it is still
 * showing.
 */
#include "ui/prefs/widgets/SettingWnd.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrl>

#include "engine/CSLMWork.h"
#include "engine/CSUserSetting.h"
#include "engine/TopCloseSetting.h"
#include "ui/prefs/logic/AutoRunEntry.h"
#include "ui/prefs/widgets/AutoReplySetting.h"
#include "ui/prefs/widgets/PrefsHost.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ShellDialogs.h"

namespace {

// The login options are stored under this number, so reading and writing them must both go through
// here; it is empty while nobody is signed in.
std::string mobileNumber()
{
    return currentUser ? currentUser->userInfo().phone : std::string();
}

// Opens a folder in the desktop's file manager.
void openFolder(const QString& folder)
{
    // An empty field opens nothing.
    if (!folder.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace

SettingWnd::SettingWnd() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/setting.xml", true);
    setWindowTitle("系统设置");
    listBasic = findChild<QListWidget*>("listBasic");
    basicScroll = findChild<QScrollArea*>("basicScroll");
    editRecvdDir = findChild<QLineEdit*>("editRecvdDir");
    editDataDir = findChild<QLineEdit*>("editDataDir");
    stackedWidget = findChild<QStackedWidget*>("stackedWidget");
    if (stackedWidget)
        stackedWidget->setCurrentIndex(0);

    // The box mirrors whether the auto start entry exists, not a value in the user settings.
    if (AutoRunEntry::exists()) {
        if (auto* box = findChild<QCheckBox*>("chkAutoRun"))
            box->setChecked(true);
    }
    TopCloseSetting topClose;
    CSUserSetting::GetInstance()->GetTopClose(topClose);
    if (auto* group = findChild<QButtonGroup*>("trayRadios")) {
        // QButtonGroup numbers buttons added without an id from -2 downwards, so -2 is the first
        // and -3 the second. A stored close of 0 checks the first, any other value the second;
        // on_trayRadios_buttonClicked maps them back.
        if (QAbstractButton* button = group->button(topClose.close == 0 ? -2 : -3))
            button->setChecked(true);
    }
    if (topClose.top == 1) {
        if (auto* box = findChild<QCheckBox*>("chkTopMost"))
            box->setChecked(true);
    }
    int savePswd = 0;
    int autoLogin = 0;
    CSLMWork::GetInstance()->GetLoginOptions(mobileNumber(), &savePswd, &autoLogin);
    if (autoLogin != 0) {
        if (auto* box = findChild<QCheckBox*>("chkAutoLogin"))
            box->setChecked(true);
    }
    std::string folder;
    CSUserSetting::GetInstance()->GetDefaultFolder(folder);
    if (editRecvdDir)
        editRecvdDir->setText(QString::fromStdString(folder));
}

SettingWnd::~SettingWnd()
{
    // The panel becomes a child of this window in on_btnAutoReply_clicked. It has to go through
    // its singleton here, before the QWidget destructor deletes the children and leaves the
    // singleton with a dangling pointer.
    Singleton<AutoReplySetting>::destroyInstance();
    // Only the registered window may clear the singleton; another instance must leave it as it is.
    if (Singleton<SettingWnd>::getInstance(false) == this)
        Singleton<SettingWnd>::releaseInstance();
}

void SettingWnd::on_listBasic_itemSelectionChanged()
{
    if (!listBasic || !basicScroll || !basicScroll->widget())
        return;
    auto* form = qobject_cast<QFormLayout*>(basicScroll->widget()->layout());
    if (!form)
        return;
    // List row n belongs to form row n, so both must keep the same order. With no current row, or
    // no label in that row, there is no item and the scroll position stays.
    QLayoutItem* item = form->itemAt(listBasic->currentRow(), QFormLayout::LabelRole);
    if (!item)
        return;
    // Taking off the top margin brings the first row to 0: with a margin of 9, a label at 209
    // scrolls to 200.
    basicScroll->verticalScrollBar()->setValue(item->geometry().top() - form->contentsMargins().top());
}

void SettingWnd::on_chkAutoRun_stateChanged(int state)
{
    if (state == Qt::Checked)
        AutoRunEntry::set();
    else
        AutoRunEntry::remove();
}

void SettingWnd::on_chkAutoLogin_stateChanged(int state)
{
    CSLMWork::GetInstance()->SetAutoLogin(mobileNumber(), state == Qt::Checked ? 1 : 0);
}

void SettingWnd::on_chkTopMost_stateChanged(int state)
{
    const bool top = state == Qt::Checked;
    if (QWidget* mainWindow = prefsMainWindow()) {
        const bool shown = mainWindow->isVisible();
        mainWindow->setWindowFlag(Qt::WindowStaysOnTopHint, top);
        // Changing the flag hides the window; show it again as it was.
        if (shown)
            mainWindow->show();
    }
    // Stored even when there is no main window to change.
    CSUserSetting::GetInstance()->SetTop(top ? 1 : 0);
}

void SettingWnd::on_trayRadios_buttonClicked(int id)
{
    // Checks the button itself, so that a direct call of this public slot also shows the choice.
    if (auto* group = findChild<QButtonGroup*>("trayRadios")) {
        if (QAbstractButton* button = group->button(id))
            button->setChecked(true);
    }
    // The first button stores 0 and the second 1; any other id stores nothing.
    if (id == -2)
        CSUserSetting::GetInstance()->SetClose(0);
    else if (id == -3)
        CSUserSetting::GetInstance()->SetClose(1);
}

void SettingWnd::on_btnChFileDir_clicked()
{
    char path[260] = {0};
    // Without a chosen folder the field and both stores stay as they were.
    if (!browseForFolder(this, path))
        return;
    // The chosen path is read as UTF-8 and must fit the buffer with its closing zero.
    const QString folder = QString::fromUtf8(path);
    editRecvdDir->setText(folder);
    CSUserSetting::GetInstance()->SetDefaultFolder(folder.toStdString());
    // The folder goes to CSUserSetting, from which the constructor reads it, and to CSLMWork as
    // well; a change has to reach both.
    CSLMWork::GetInstance()->SetFileDir(folder.toStdString());
}

void SettingWnd::on_btnBrowse_clicked()
{
    char path[260] = {0};
    if (browseForFolder(this, path))
        editDataDir->setText(QString::fromUtf8(path));
}

void SettingWnd::on_btnOpenFileDir_clicked()
{
    openFolder(editRecvdDir->text());
}

void SettingWnd::on_btnOpenDataDir_clicked()
{
    openFolder(editDataDir->text());
}

void SettingWnd::on_dirRadios_buttonClicked(int)
{}

void SettingWnd::on_btnAutoReply_clicked()
{
    AutoReplySetting* panel = Singleton<AutoReplySetting>::getInstance(true);
    // The same panel comes back while it exists, so a plain connection would add one more call of
    // the slot with each click.
    connect(panel, &AutoReplySetting::signalWndCanClicked, this, &SettingWnd::slotSetWndClicked, Qt::UniqueConnection);
    panel->setObjectName("wndAutoReply");
    panel->setParent(this);
    panel->move(panel->pos() + QPoint((width() - panel->width()) / 2, (height() - panel->height()) / 2));
    // Comes after setParent, because giving a widget a new parent hides it.
    panel->show();
    // The pages stay blocked until the panel emits signalWndCanClicked with true.
    slotSetWndClicked(false);
}

// Blocks the pages and the button rather than the window: the auto reply panel is a child of the
// window, and disabling that would disable the panel too.
void SettingWnd::slotSetWndClicked(bool enabled)
{
    if (stackedWidget)
        stackedWidget->setEnabled(enabled);
    if (auto* button = findChild<QPushButton*>("btnBasic"))
        button->setEnabled(enabled);
}

void SettingWnd::closeEvent(QCloseEvent* event)
{
    // Asks for an existing panel without creating one. A hidden panel has nothing open to commit.
    AutoReplySetting* panel = Singleton<AutoReplySetting>::getInstance(false);
    if (panel && panel->isVisible())
        panel->commitSelection();
    event->accept();
}
