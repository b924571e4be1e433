/*
 * Drives the preference windows as a user would, finding their controls by object name, clicking
 * them, and then reading the result back from the settings object, the engine or the test server.
 * The settings belong to the process and outlive a test, so tests first set the values they need
 * or compare with what was stored before. Most windows are singletons: getInstance(true) builds
 * one, getInstance(false) only looks, and a closed one is gone once the deferred deletions have
 * run. Message boxes and the folder dialog block the click that opens them, so their answers are
 * scheduled before it.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <list>

#include "../UiEngineBinding.h"
#include "../shell/widgets/WidgetTestApp.h"
#include "engine/CSUserSetting.h"
#include "engine/TopCloseSetting.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "foundation/PathUtil.h"
#include "ui/prefs/logic/AutoRunEntry.h"
#include "ui/prefs/widgets/AboutWnd.h"
#include "ui/prefs/widgets/AutoReplyEdit.h"
#include "ui/prefs/widgets/AutoReplySetting.h"
#include "ui/prefs/widgets/ChangeAvatarWnd.h"
#include "ui/prefs/widgets/ChangeSkinWnd.h"
#include "ui/prefs/widgets/FeedbackWnd.h"
#include "ui/prefs/widgets/PixmapLabel.h"
#include "ui/prefs/widgets/PrefsHost.h"
#include "ui/prefs/widgets/ProxySettingWidget.h"
#include "ui/prefs/widgets/ShortcutReplySetting.h"
#include "ui/prefs/widgets/SelectViewWnd.h"
#include "ui/prefs/widgets/SettingWnd.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/widgets/InputTipWnd.h"
#include "ui/shell/widgets/MsgBox.h"
#include "ui/shell/widgets/ThemeManager.h"

namespace {

using uitest::pumpUntil;

// Only guards against a hang: every wait ends on the signal it waits for.
constexpr int kHangGuardMs = 120000;

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

// A grab once the window has been polished and laid out, as the user sees it.
bool shot(QWidget* widget, const QString& name)
{
    // Handling one round of events can post further ones, such as layout requests, so a single
    // round may not be enough.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return shelltest::saveGrab(widget, name);
}
::testing::Environment* const engineStop = ::testing::AddGlobalTestEnvironment(new uitest::EngineStop);

// The settings writer thread ends before the process's statics go: the
// process's object is never deleted otherwise, and its thread would still
// wait on the system clock while that is destroyed.
struct SettingsStop : ::testing::Environment {
    // gtest tears environments down in the reverse order of their registration, so of the three in
    // this file this one goes first, while the engine and the application still exist. No test
    // code may use the settings after it.
    void TearDown() override { delete CSUserSetting::GetInstance(); }
};
::testing::Environment* const settingsStop = ::testing::AddGlobalTestEnvironment(new SettingsStop);

// The settings and the sign-in options are both stored under this number, so every call that reads
// or writes them has to use the same one.
const std::string kMobile = "13800000000";

// Takes the URLs the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // QDesktopServices calls its handler by the slot's name, so open() must remain a slot of a
    // Q_OBJECT class. That is also why the file includes its own moc output at the end.
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// Answers the next message box with OK once it shows, noting its title and text.
struct BoxAnswer {
    // Both are emptied by arm() and filled from the box before it is closed. If they are still
    // empty after the click, no box was answered.
    QString title;
    QString text;
    // Call this right before the action that opens the box. The action does not return until the
    // box is closed, and the timer fires in the event loop that runs meanwhile.
    void arm()
    {
        title.clear();
        text.clear();
        QTimer::singleShot(0, [this] { answer(); });
    }
    // Copies the texts before clicking OK, because the click closes the box and the labels may go
    // with it.
    void answer()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<MsgBox*>(w); box && box->isVisible()) {
                title = box->windowTitle();
                text = box->findChild<QLabel*>("text")->text();
                box->findChild<QPushButton*>("btnOK")->click();
                return;
            }
        }
        // No box is visible yet, so look again in 10 ms. This goes on until one appears: an arm()
        // without a box would answer the next box to come along, so arm it only where one is
        // certain.
        QTimer::singleShot(10, [this] { answer(); });
    }
};

// Prepares an account, its settings and a private configuration directory for each test. Setup and
// clean-up sit in the constructor and destructor, whose bodies run while the members below still
// exist.
class Prefs : public ::testing::Test {
protected:
    Prefs()
    {
        // The autostart entry is written below this directory, so a test neither sees nor changes
        // that of the user running it. It has to be set before a window looks for the entry.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
        createCurrentUser();
        currentUser->userInfo().phone = kMobile;
        CSUserSetting::GetInstance()->Init(kMobile);
    }
    ~Prefs() override
    {
        Singleton<SettingWnd>::destroyInstance();
        Singleton<AutoReplySetting>::destroyInstance();
        Singleton<AutoReplyEdit>::destroyInstance();
        // Windows closed by a test are deleted by a posted event, which processEvents() does not
        // carry out outside a running event loop. It is forced here, so that they are gone before
        // the current user is.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        destroyCurrentUser();
        qunsetenv("XDG_CONFIG_HOME");
    }
    // The settings of the account outlive a test: start from the three
    // default replies, the first selected.
    void defaultReplies()
    {
        CSUserSetting* settings = CSUserSetting::GetInstance();
        std::list<Reply> replies;
        settings->GetAutoReplies(replies);
        for (const Reply& r : replies)
            settings->DeleteAutoReply(r.id);
        // The id is known only once the reply is stored, so it is kept for the selection below.
        const std::string first = settings->AddAutoReply("您好，我现在有事不在，一会再和您联系");
        settings->AddAutoReply("工作中，请勿打扰");
        settings->AddAutoReply("我去吃饭了，一会再联系");
        settings->SelectAutoReply(first);
    }
    // Reads both values anew for each check, so the expectations see what was stored and not what
    // the controls show.
    TopCloseSetting topClose()
    {
        TopCloseSetting value;
        CSUserSetting::GetInstance()->GetTopClose(value);
        return value;
    }

    lumo::testing::TempDir config;
    uitest::EngineBinding binding;
    BoxAnswer box;
};

// ---- Settings window

TEST_F(Prefs, SettingsShowTheStoredValuesAndStoreEachChange)
{
    ASSERT_TRUE(binding.signIn());
    // These values go in before the window is created, because it reads them while it is being
    // built. They are chosen to differ from each other: automatic sign-in on, staying on top off,
    // closing set to quit.
    CSLMWork::GetInstance()->SetAutoLogin(kMobile, 1);
    CSUserSetting::GetInstance()->SetClose(1);
    CSUserSetting::GetInstance()->SetTop(0);
    QWidget mainWindow;
    setPrefsMainWindow(&mainWindow);
    mainWindow.show();

    SettingWnd* wnd = Singleton<SettingWnd>::getInstance(true);
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("系统设置"));
    EXPECT_FALSE(wnd->findChild<QCheckBox*>("chkAutoRun")->isChecked());
    EXPECT_TRUE(wnd->findChild<QCheckBox*>("chkAutoLogin")->isChecked());
    EXPECT_FALSE(wnd->findChild<QCheckBox*>("chkTopMost")->isChecked());
    EXPECT_FALSE(mainWindow.windowFlags() & Qt::WindowStaysOnTopHint) << "a top other than 1 changes nothing";
    auto* tray = wnd->findChild<QButtonGroup*>("trayRadios");
    // QButtonGroup numbers buttons added without an id from -2 downwards. Here -2 belongs to the
    // stored close value 0 and -3 to 1, so the order in which the radios join the group is part of
    // what is stored.
    EXPECT_TRUE(tray->button(-3)->isChecked()) << "close 1 quits";
    std::string folder;
    CSUserSetting::GetInstance()->GetDefaultFolder(folder);
    EXPECT_EQ(wnd->findChild<QLineEdit*>("editRecvdDir")->text(), QString::fromStdString(folder));
    EXPECT_TRUE(wnd->findChild<QLineEdit*>("editDataDir")->text().isEmpty());
    wnd->show();
    shot(wnd, "settings");

    // Autostart entry written and removed.
    wnd->findChild<QCheckBox*>("chkAutoRun")->setChecked(true);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(config.path()) + "/autostart/Lumo.desktop"));
    wnd->findChild<QCheckBox*>("chkAutoRun")->setChecked(false);
    EXPECT_FALSE(AutoRunEntry::exists());

    // Stay on top: the flag and a visible main window.
    wnd->findChild<QCheckBox*>("chkTopMost")->setChecked(true);
    EXPECT_TRUE(mainWindow.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a window when its flags change, so it is visible here only if it was shown again
    // afterwards.
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(topClose().top, 1);
    wnd->findChild<QCheckBox*>("chkTopMost")->setChecked(false);
    EXPECT_FALSE(mainWindow.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(topClose().top, 0);

    // Close action by click, and by the main window's quit prompt.
    tray->button(-2)->click();
    EXPECT_EQ(topClose().close, 0);
    // The slot is called directly, without a click, so it has to check the radio itself as well as
    // store the value.
    wnd->on_trayRadios_buttonClicked(-3);
    EXPECT_TRUE(tray->button(-3)->isChecked());
    EXPECT_EQ(topClose().close, 1);
    wnd->on_trayRadios_buttonClicked(-7);
    EXPECT_EQ(topClose().close, 1) << "another id stores nothing";

    // Automatic sign-in.
    wnd->findChild<QCheckBox*>("chkAutoLogin")->setChecked(false);
    // Both start at -1, which is no stored value, so an option that was not filled in cannot pass
    // for a 0.
    int save = -1;
    int autoLogin = -1;
    CSLMWork::GetInstance()->GetLoginOptions(kMobile, &save, &autoLogin);
    EXPECT_EQ(autoLogin, 0);

    // Receive folder through the folder browser.
    lumo::testing::TempDir received;
    const QString chosen = QString::fromStdString(received.path());
    // The click further down blocks in the folder dialog. This callback is queued before it, runs
    // inside the dialog's event loop, waits until the dialog is the active modal window and then
    // fills it in.
    QTimer::singleShot(0, [&] {
        pumpUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        dialog->setDirectory(chosen);
        dialog->selectFile(chosen);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    wnd->findChild<QPushButton*>("btnChFileDir")->click();
    EXPECT_EQ(wnd->findChild<QLineEdit*>("editRecvdDir")->text(), chosen);
    CSUserSetting::GetInstance()->GetDefaultFolder(folder);
    EXPECT_EQ(folder, chosen.toStdString());

    // Opening the folder goes through a local-file URL.
    UrlCatcher opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    wnd->findChild<QPushButton*>("btnOpenFileDir")->click();
    // The catcher is a local object, so the handler is removed as soon as the click is done.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(chosen));

    // The data-folder radios change nothing.
    wnd->findChild<QRadioButton*>("radioOwnDir")->click();
    EXPECT_TRUE(wnd->findChild<QLineEdit*>("editDataDir")->text().isEmpty());
    // The main window is a local of this test as well, and the preferences must not keep a pointer
    // to it.
    setPrefsMainWindow(nullptr);
}

TEST_F(Prefs, AnExistingAutostartEntryIsWrittenAgainForThisProgram)
{
    const QString path = AutoRunEntry::path();
    // The configuration directory is new and empty, so the autostart folder has to be made before
    // a file can be put in it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("[Desktop Entry]\nType=Application\nName=Lumo\nExec=\"/old/place/Lumo\"\n");
    stale.close();
    // Building the window is enough to rewrite the entry; nothing is clicked. The box is checked
    // because an entry exists, even though its path named another program file.
    SettingWnd* wnd = Singleton<SettingWnd>::getInstance(true);
    EXPECT_TRUE(wnd->findChild<QCheckBox*>("chkAutoRun")->isChecked());
    QFile entry(path);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_FALSE(text.contains("/old/place/Lumo"));
    EXPECT_TRUE(text.contains(QCoreApplication::applicationFilePath())) << text.toStdString();
}

TEST_F(Prefs, CloseValuesPickTheirRadio)
{
    // Only 0 selects the first radio. 2 is there to show that any other value tried counts as
    // quitting, just like 1.
    for (int close : {0, 1, 2}) {
        SCOPED_TRACE(close);
        CSUserSetting::GetInstance()->SetClose(close);
        SettingWnd* wnd = Singleton<SettingWnd>::getInstance(true);
        auto* tray = wnd->findChild<QButtonGroup*>("trayRadios");
        EXPECT_EQ(tray->button(-2)->isChecked(), close == 0);
        EXPECT_EQ(tray->button(-3)->isChecked(), close != 0);
        // The window reads the value when it is built, so it must go before the next round or
        // getInstance(true) would return the one showing the old value.
        Singleton<SettingWnd>::destroyInstance();
    }
}

// ---- Automatic replies

QStringList rowTexts(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The ids are left out because they are made when a reply is stored. The order is kept, so the
// result can be compared with the rows of the list.
std::list<std::string> storedTexts()
{
    std::list<Reply> replies;
    CSUserSetting::GetInstance()->GetAutoReplies(replies);
    std::list<std::string> out;
    for (const Reply& r : replies)
        out.push_back(r.data);
    return out;
}

// One long session with a single panel: each step works on the rows the step before has left, so
// the steps cannot be reordered. The rows and the stored replies are compared along the way to
// show that they stay in step.
TEST_F(Prefs, RepliesAddModifyAndDelete)
{
    defaultReplies();
    SettingWnd* wnd = Singleton<SettingWnd>::getInstance(true);
    wnd->show();
    wnd->findChild<QPushButton*>("btnAutoReply")->click();
    // Asks without creating, so a non-null result proves that the click opened the panel.
    AutoReplySetting* panel = Singleton<AutoReplySetting>::getInstance(false);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parentWidget(), wnd);
    EXPECT_EQ(panel->objectName(), QStringLiteral("wndAutoReply"));
    EXPECT_FALSE(wnd->findChild<QStackedWidget*>("stackedWidget")->isEnabled());
    EXPECT_FALSE(wnd->findChild<QPushButton*>("btnBasic")->isEnabled());
    EXPECT_EQ(panel->size(), QSize(441, 206));
    auto* list = panel->findChild<QListWidget*>("listAutoReply");
    auto* add = panel->findChild<QPushButton*>("btnAdd");
    auto* modify = panel->findChild<QPushButton*>("btnModify");
    auto* del = panel->findChild<QPushButton*>("btnCancel");
    // A row shows its number, five spaces and the reply. The number comes from the position and is
    // not stored, which is why it changes when rows above are deleted.
    EXPECT_EQ(rowTexts(list),
              (QStringList{QStringLiteral("1     您好，我现在有事不在，一会再和您联系"),
                           QStringLiteral("2     工作中，请勿打扰"), QStringLiteral("3     我去吃饭了，一会再联系")}));
    EXPECT_EQ(list->currentRow(), 0) << "the stored selection";

    // Add: the editor takes the new row; the text is cut at 40 characters.
    add->click();
    EXPECT_TRUE(panel->adding());
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(modify->isEnabled());
    AutoReplyEdit* editor = Singleton<AutoReplyEdit>::getInstance(false);
    ASSERT_TRUE(editor);
    // The editor sits inside the list as the widget of the new row: index 3, after the three
    // default replies.
    EXPECT_EQ(list->itemWidget(list->item(3)), editor);
    auto* line = editor->findChild<QLineEdit*>("editReplyData");
    EXPECT_EQ(line->width(), 271) << "three entries: normal width";
    shot(wnd, "settings_autoreply");
    box.arm();
    // Nothing has been typed, so the reply is refused with a message, and neither the row nor the
    // editor goes away.
    editor->findChild<QPushButton*>("btnOK")->click();
    EXPECT_EQ(box.text, QStringLiteral("自动回复内容不能为空"));
    EXPECT_EQ(box.title, QStringLiteral("请注意"));
    EXPECT_TRUE(panel->adding()) << "the editor stays";
    line->setText(QString(45, QChar(0x597D)));
    EXPECT_EQ(line->text().size(), 40);
    line->setText("   ");
    editor->findChild<QPushButton*>("btnOK")->click();
    EXPECT_FALSE(panel->adding());
    // The number, the five spaces that follow it, and the three typed blanks: eight spaces after
    // the 4. Only a reply of no characters at all counts as empty.
    EXPECT_EQ(list->item(3)->text(), QStringLiteral("4        "));
    EXPECT_EQ(storedTexts().back(), "   ") << "blanks are kept as typed";
    EXPECT_TRUE(add->isEnabled());

    // Modify row 1, then switch to row 2: the first change is discarded.
    list->setCurrentRow(1);
    modify->click();
    EXPECT_TRUE(panel->modifying());
    editor = Singleton<AutoReplyEdit>::getInstance(false);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("工作中，请勿打扰"));
    // This text is never confirmed with OK, so it must show up neither in the row nor in the
    // store.
    editor->findChild<QLineEdit*>("editReplyData")->setText("lost");
    EXPECT_FALSE(modify->isEnabled()) << "until a row is clicked";
    list->setCurrentRow(2);
    // setCurrentRow() moves the current row but does not emit itemClicked, which is what enables
    // Modify again. The test emits it in place of a mouse click.
    emit list->itemClicked(list->item(2));
    EXPECT_TRUE(modify->isEnabled());
    modify->click();
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("2     工作中，请勿打扰"));
    // Modify has opened an editor for row 2, so the pointer is fetched again; the one from before
    // belonged to row 1.
    editor = Singleton<AutoReplyEdit>::getInstance(false);
    editor->findChild<QLineEdit*>("editReplyData")->setText("开会中");
    editor->findChild<QPushButton*>("btnOK")->click();
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("3     开会中"));
    EXPECT_EQ(storedTexts(),
              (std::list<std::string>{"您好，我现在有事不在，一会再和您联系", "工作中，请勿打扰", "开会中", "   "}));

    // Delete row 0 of four: renumbered, the new row 0 current.
    list->setCurrentRow(0);
    // Four rows become three, and the row that follows the deleted one moves up into its place and
    // stays current.
    del->click();
    EXPECT_EQ(rowTexts(list), (QStringList{QStringLiteral("1     工作中，请勿打扰"), QStringLiteral("2     开会中"),
                                           QStringLiteral("3        ")}));
    EXPECT_EQ(list->currentRow(), 0);
    // Delete row 2: row 1 becomes current.
    list->setCurrentRow(2);
    // This was the last row, so nothing can move up and the row before it becomes current.
    del->click();
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(storedTexts(), (std::list<std::string>{"工作中，请勿打扰", "开会中"}));

    // Closing the settings window with the panel open stores the selection.
    wnd->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::list<Reply> replies;
    CSUserSetting::GetInstance()->GetAutoReplies(replies);
    std::string selected;
    CSUserSetting::GetInstance()->GetSelectedAutoReply(selected);
    // Row 1 of two was current when the window closed, and that is the last stored reply.
    EXPECT_EQ(selected, replies.back().id);
    EXPECT_EQ(Singleton<SettingWnd>::getInstance(false), nullptr);
    EXPECT_EQ(Singleton<AutoReplySetting>::getInstance(false), nullptr);
}

TEST_F(Prefs, RepliesFromEmptyAndTheNarrowEditor)
{
    std::list<Reply> replies;
    CSUserSetting::GetInstance()->GetAutoReplies(replies);
    // Works through a copy of the list, so deleting the stored replies does not disturb the loop.
    for (const Reply& r : replies)
        CSUserSetting::GetInstance()->DeleteAutoReply(r.id);
    AutoReplySetting* panel = Singleton<AutoReplySetting>::getInstance(true);
    panel->show();
    auto* list = panel->findChild<QListWidget*>("listAutoReply");
    auto* modify = panel->findChild<QPushButton*>("btnModify");
    auto* del = panel->findChild<QPushButton*>("btnCancel");
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(modify->isEnabled());
    EXPECT_FALSE(del->isEnabled());

    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        panel->findChild<QPushButton*>("btnAdd")->click();
        AutoReplyEdit* editor = Singleton<AutoReplyEdit>::getInstance(false);
        ASSERT_TRUE(editor);
        // With i = 5 five replies are stored and the editor forms the sixth row. Its field is 260
        // wide here, against 271 with three entries.
        if (i == 5) {
            EXPECT_EQ(editor->findChild<QLineEdit*>("editReplyData")->width(), 260) << "the sixth is narrow";
        }
        editor->findChild<QLineEdit*>("editReplyData")->setText(QString("reply %1").arg(i + 1));
        editor->findChild<QPushButton*>("btnOK")->click();
        // Carries out pending deletions, so an editor that has been closed is not what
        // getInstance(false) finds in the next round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (i == 0) {
            EXPECT_EQ(list->currentRow(), 0) << "the first entry becomes current";
        }
    }
    EXPECT_EQ(panel->entryCount(), 6);

    // Delete all: the last deletion leaves the buttons disabled and closing
    // stores no selection.
    while (panel->entryCount() > 0) {
        // Deleting works on the current row, so one is chosen each time. The loop ends at zero
        // entries, before a click on a disabled button could leave the count unchanged forever.
        list->setCurrentRow(0);
        del->click();
    }
    EXPECT_FALSE(modify->isEnabled());
    EXPECT_FALSE(del->isEnabled());
    // Created before close(), since a spy records only what is emitted after it exists. The panel
    // must announce exactly once that the settings window can be used again.
    QSignalSpy usable(panel, &AutoReplySetting::signalWndCanClicked);
    panel->close();
    EXPECT_EQ(usable.size(), 1);
    std::list<Reply> left;
    CSUserSetting::GetInstance()->GetAutoReplies(left);
    EXPECT_TRUE(left.empty());
}

TEST_F(Prefs, ClosingWithNoRowCurrentSelectsTheFirst)
{
    defaultReplies();
    std::list<Reply> stored;
    CSUserSetting::GetInstance()->GetAutoReplies(stored);
    // The last reply is selected beforehand, so that finding the first one selected afterwards can
    // only be the work of close().
    CSUserSetting::GetInstance()->SelectAutoReply(stored.back().id);
    AutoReplySetting* panel = Singleton<AutoReplySetting>::getInstance(true);
    auto* list = panel->findChild<QListWidget*>("listAutoReply");
    // Row -1 leaves the list with no current row although it has three entries.
    list->setCurrentRow(-1);
    panel->close();
    std::list<Reply> replies;
    CSUserSetting::GetInstance()->GetAutoReplies(replies);
    std::string selected;
    CSUserSetting::GetInstance()->GetSelectedAutoReply(selected);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(selected, replies.front().id);
}

// ---- Skin, feedback and About

TEST_F(Prefs, SkinButtonsSetTheirColours)
{
    // This window is created directly and not as a singleton, so the fixture does not clean it up
    // and the test deletes it at the end.
    auto* wnd = new ChangeSkinWnd;
    QSignalSpy changed(wnd, &ChangeSkinWnd::skinChanged);
    struct Case {
        const char* button;
        QColor colour;
    };
    const Case cases[] = {{"btnBlueSkin", QColor(8, 107, 188)},
                          {"btnBlackSkin", QColor(68, 72, 81)},
                          {"btnGreySkin", QColor(206, 206, 206)},
                          {"btnBlueSkin", QColor(8, 107, 188)},
                          {"btnBlueSkin", QColor(8, 107, 188)}};
    // Counts the clicks. The last two both choose blue, and skinChanged is still expected for
    // each, so five clicks give five signals.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        wnd->findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(Singleton<ThemeManager>::getInstance(true)->skinColor(), c.colour);
        EXPECT_EQ(Singleton<ThemeManager>::getInstance(true)->skinColor().alpha(), 255);
        EXPECT_EQ(changed.size(), ++n);
    }
    wnd->show();
    shot(wnd, "skin");
    delete wnd;
}

TEST_F(Prefs, FeedbackChecksAndSendsOnlyWhatTheServerTakes)
{
    ASSERT_TRUE(binding.signIn());
    FeedbackWnd* wnd = Singleton<FeedbackWnd>::getInstance(true);
    wnd->show();
    shot(wnd, "feedback");
    auto* text = wnd->findChild<QTextEdit*>("textfeedback");
    auto* ok = wnd->findChild<QPushButton*>("btnOK");
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("反馈意见"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("请留下您的宝贵意见和建议..."));

    // A null typed text leaves the field as the window filled it, while an empty one clears it: a
    // QString made from "" is empty but not null. Both count as having written nothing, although
    // the untouched field holds the prompt.
    struct Case {
        const char* name;
        QString typed;
        const char* title;
        const char* message;
    };
    // The too long text comes last, because the check after the loop expects its 501 characters to
    // be still in the field.
    const Case refused[] = {
        {"prompt untouched", QString(), "请注意", "您没有留下任何反馈意见，谢谢。"},
        {"typed then deleted", "", "请注意", "您没有留下任何反馈意见，谢谢。"},
        {"501 Chinese characters", QString(501, QChar(0x597D)), "请注意",
         "请将您填写的反馈意见字数控制在500字以内，谢谢。"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        if (!c.typed.isNull())
            text->setPlainText(c.typed);
        box.arm();
        ok->click();
        EXPECT_EQ(box.title, QString::fromUtf8(c.title));
        EXPECT_EQ(box.text, QString::fromUtf8(c.message));
        EXPECT_TRUE(wnd->isVisible());
    }
    EXPECT_EQ(text->toPlainText().size(), 501) << "the text stays";

    // The server refuses: no thanks, the text stays.
    binding.server.setRawAnswer("sys/commit_feedback", lumo::testing::CmsTestServer::styled(
                                                           lumo::testing::CmsTestServer::envelope({}, 5, "x")));
    // Exactly 500 characters, the longest text that passes the length check, so this click does
    // reach the server and gets its refusal.
    text->setPlainText(QString(500, QChar(0x597D)));
    box.arm();
    ok->click();
    EXPECT_EQ(box.text, QStringLiteral("反馈意见发送失败，请稍后再试。"));
    EXPECT_TRUE(wnd->isVisible());

    binding.server.setRawAnswer("sys/commit_feedback",
                                lumo::testing::CmsTestServer::styled(lumo::testing::CmsTestServer::envelope({})));
    // A QPointer turns null when its object is deleted, so it can be asked about the window when
    // the plain pointer may no longer be used.
    QPointer<FeedbackWnd> alive(wnd);
    box.arm();
    ok->click();
    EXPECT_EQ(box.title, QStringLiteral("提示"));
    EXPECT_EQ(box.text, QStringLiteral("您的宝贵意见我们已经收到，谢谢。"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "closing deleted it";
    EXPECT_EQ(Singleton<FeedbackWnd>::getInstance(false), nullptr);
    // Finds the longest run of feedback in any text field of the requests, without naming the
    // field. A shortened text would give less than 500, and the refused one would give 501 if it
    // had been sent after all.
    int longest = 0;
    for (const auto& r : binding.server.received()) {
        if (r.name != "sys/commit_feedback")
            continue;
        for (const auto& field : r.json["rawdata"].getMemberNames()) {
            if (r.json["rawdata"][field].isString())
                longest = std::max(
                    longest, int(QString::fromStdString(r.json["rawdata"][field].asString()).count(QChar(0x597D))));
        }
    }
    EXPECT_EQ(longest, 500) << "the text went out whole";
}

TEST_F(Prefs, AboutShowsTheNameAndVersion)
{
    AboutWnd* wnd = Singleton<AboutWnd>::getInstance(true);
    wnd->show();
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("关于Lumo"));
    const QString version = QString::fromStdString(CSLMWork::GetInstance()->GetVersion());
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(wnd->findChild<QLabel*>("labelVersion")->text(), "Lumo" + version);
    // The font size from a style sheet is applied when a widget is polished, so this comes before
    // the font is read.
    wnd->findChild<QLabel*>("labelVersion")->ensurePolished();
    EXPECT_EQ(wnd->findChild<QLabel*>("labelVersion")->font().pointSize(), 14);
    EXPECT_TRUE(wnd->findChild<QLabel*>("labelLink")->text().contains("rgb(199,231,246)"));
    EXPECT_TRUE(wnd->findChild<QLabel*>("labelLink")->openExternalLinks());
    EXPECT_FALSE(wnd->findChild<QLabel*>("labelCopyRight")->text().isEmpty());
    shot(wnd, "about");
    wnd->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Singleton<AboutWnd>::getInstance(false), nullptr);
}

// ---- Avatar editor

// The crop view shows the user's picture once the picture loader has read it.
void waitForPicture(SelectViewWnd* view)
{
    // The spy has to exist before the event loop runs again, or the signal could pass unseen. Its
    // second argument tells whether the picture was read. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    QSignalSpy settled(view, &SelectViewWnd::pictureSettled);
    ASSERT_TRUE(settled.wait(kHangGuardMs));
    EXPECT_TRUE(settled.at(0).at(1).toBool());
}

TEST_F(Prefs, AvatarEditorFitsTurnsAndCrops)
{
    lumo::testing::TempDir pictures;
    const QString wide = QString::fromStdString(pictures.file("wide.png"));
    // The same 1000x600 picture as in the geometry tests, so the window must show the same
    // rectangles: 443x265 at y = 18 and, after a quarter turn, 180x300 at x = 131.
    QImage image(1000, 600, QImage::Format_RGB32);
    image.fill(QColor(40, 160, 90));
    ASSERT_TRUE(image.save(wide));
    UserInfo self;
    self.photolocal = wide.toStdString();
    // The picture is set before the window is created, because it opens with the user's current
    // one.
    currentUser->setUserInfo(self);
    ASSERT_TRUE(binding.signIn());
    CSLMWork::GetInstance()->Account().SetOwnInfo(self);
    // The new picture is uploaded to the file server of the sign-in: here
    // the directory double, which takes uploads too.
    CmsAllocation file;
    file.resource_type = "com.lumo.resource.file";
    file.host = "127.0.0.1";
    file.port = binding.server.front().port();
    CSLMWork::GetInstance()->Account().SetServerResources({file});

    ChangeAvatarWnd* wnd = Singleton<ChangeAvatarWnd>::getInstance(true);
    wnd->show();
    SelectViewWnd* view = wnd->cropView();
    waitForPicture(view);
    EXPECT_EQ(view->size(), QSize(443, 300));
    EXPECT_EQ(view->pictureRectNow(), QRect(0, 18, 443, 265));
    EXPECT_EQ(view->selectionNow(), QRect(115, 44, 212, 212));
    EXPECT_TRUE(wnd->square().isNull()) << "the first report comes before the window listens";
    shot(wnd, "avatar_editor");

    // OK before any crop stores and sends nothing.
    const auto avatarFiles = [] {
        return QDir(QDir::tempPath()).entryList(QStringList{"lumo_avatar_*.png"}, QDir::Files).size();
    };
    // The system's temporary directory is shared and may already hold such files, so the number is
    // compared with itself and not with 0.
    const int before = avatarFiles();
    QSignalSpy changed(wnd, &ChangeAvatarWnd::avatarChanged);
    QPointer<ChangeAvatarWnd> first(wnd);
    wnd->findChild<QPushButton*>("btnOK")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(avatarFiles(), before) << "nothing saved";

    // The first window deleted itself on OK, so this is a new one with a new crop view, and its
    // picture has to be waited for again.
    wnd = Singleton<ChangeAvatarWnd>::getInstance(true);
    wnd->show();
    view = wnd->cropView();
    waitForPicture(view);
    const int turns[] = {-90, -180, -270, 0};
    for (int expected : turns) {
        // Besides turning the view, each click makes it report its square, and that gives this
        // window something to save, unlike the first one.
        wnd->findChild<QPushButton*>("btnRotateLeft")->click();
        EXPECT_EQ(view->angleNow(), expected);
        EXPECT_EQ(wnd->square().size(), view->selectionNow().size()) << "each turn reports a new square";
    }
    wnd->findChild<QPushButton*>("btnRotateRight")->click();
    EXPECT_EQ(view->angleNow(), 90);
    EXPECT_EQ(view->pictureRectNow(), QRect(131, 0, 180, 300));
    EXPECT_EQ(view->selectionNow(), QRect(148, 77, 144, 144));

    // Drag the square far left: it stops at the picture's edge.
    const QPoint inside = view->selectionNow().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseMove(view, inside + QPoint(-300, 0));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, inside + QPoint(-300, 0));
    EXPECT_EQ(view->selectionNow().left(), 131);
    EXPECT_EQ(wnd->square().size(), QSize(144, 144));
    EXPECT_EQ(wnd->findChild<PixmapLabel*>("smallPreview")->picture().size(), QSize(144, 144));
    shot(wnd, "avatar_editor_turned");

    QSignalSpy changedNow(wnd, &ChangeAvatarWnd::avatarChanged);
    QPointer<ChangeAvatarWnd> second(wnd);
    wnd->findChild<QPushButton*>("btnOK")->click();
    EXPECT_EQ(changedNow.size(), 1);
    // Read before the deferred deletion below, which destroys the window.
    const QString saved = wnd->savedPath();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(saved.startsWith(QDir::tempPath() + "/lumo_avatar_"));
    EXPECT_TRUE(
        QRegularExpression("lumo_avatar_\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2}\\.png$").match(saved).hasMatch());
    EXPECT_EQ(QImage(saved).size(), QSize(144, 144));
    EXPECT_EQ(QString::fromStdString(currentUser->userInfo().photolocal), saved);
    ASSERT_EQ(binding.server.uploads().size(), 1u) << "the picture went to the file server";
    // Decoding the uploaded bytes shows that the square crop was sent and not the whole picture.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(binding.server.uploads()[0].content)).size(), QSize(144, 144));
    // The file lies in the shared temporary directory, which no TempDir object clears.
    QFile::remove(saved);
}

// A file that is no picture, or a picture larger than a chosen one may be,
// is refused with a message that says why, and the picture shown stays.
TEST_F(Prefs, AvatarEditorSaysWhyAPictureIsRefused)
{
    lumo::testing::TempDir pictures;
    auto write = [&](const char* name, const std::string& bytes) {
        const std::string path = pictures.file(name);
        // An ASSERT cannot be used here, because it returns without a value and this lambda
        // returns a path.
        EXPECT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
        return QString::fromStdString(path);
    };
    ChangeAvatarWnd* wnd = Singleton<ChangeAvatarWnd>::getInstance(true);
    wnd->show();
    // A picture passes two stages with a signal for each: pictureChecked after its header was
    // judged, pictureSettled after it was decoded for the view. Both carry the path and whether it
    // was accepted.
    QSignalSpy settled(wnd->cropView(), &SelectViewWnd::pictureSettled);
    QSignalSpy checked(wnd, &ChangeAvatarWnd::pictureChecked);
    // A pick still being read is let go for the next: only the wide one acts
    // (the first, too large, would say so in a box nobody here answers).
    wnd->choosePicture(write("first.png", lumo::testing::pngPicture(lumo::testing::kBombSide, 10)));
    const QString widePath = write("wide.png", lumo::testing::pngPicture(1000, 600));
    // Chosen while the first pick is still being read. Just one pictureChecked may follow, and it
    // must name this file.
    wnd->choosePicture(widePath);
    ASSERT_TRUE(checked.wait(kHangGuardMs));
    EXPECT_EQ(checked.at(0).at(0).toString(), widePath);
    EXPECT_TRUE(checked.at(0).at(1).toBool());
    // The crop view may settle first on the face the window opened with.
    const auto wideSettled = [&] {
        for (const QList<QVariant>& row : settled) {
            if (row.at(0).toString() == widePath)
                return row.at(1).toBool() ? 1 : 0;
        }
        return -1;
    };
    // wait() returns on the next signal, whichever picture it is for, so the log is searched again
    // after each one.
    while (wideSettled() < 0)
        ASSERT_TRUE(settled.wait(kHangGuardMs));
    EXPECT_EQ(wideSettled(), 1);
    EXPECT_EQ(checked.size(), 1);
    const QRect shown = wnd->cropView()->pictureRectNow();
    EXPECT_EQ(shown, QRect(0, 18, 443, 265));

    struct Row {
        const char* name;
        std::string bytes;
        const char* says;
    };
    // The tall picture has only 400 * 20000 = 8 million pixels, well below the total allowed, but
    // a side of 20000 exceeds 16384. The cut file keeps 33 bytes: the 8 of the PNG signature and
    // the 25 of the header chunk.
    const Row rows[] = {
        {"huge.gif", lumo::testing::gifPicture(lumo::testing::kBombSide, lumo::testing::kBombSide),
         "图片太大（30000×30000像素），请选择每边不超过16384像素、共不超过5000万像素的图片。"},
        {"tall.png", lumo::testing::pngPicture(400, 20000), "图片太大（400×20000像素）"},
        {"notes.png", "这不是图片", "无法读取这个文件中的图片，请选择其他图片。"},
        // Its header is whole, its pixels are missing: refused by the decode.
        {"cut.png", lumo::testing::pngPicture(1000, 600).substr(0, 33), "无法读取这个文件中的图片，请选择其他图片。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.arm();
        // Emptied for each row, so that index 0 below is the signal of this file. This must happen
        // before the picture is chosen.
        settled.clear();
        checked.clear();
        wnd->choosePicture(write(row.name, row.bytes));
        ASSERT_TRUE(checked.wait(kHangGuardMs));
        if (checked.at(0).at(1).toBool()) {
            // Taken by its header: the decode refuses it.
            ASSERT_TRUE(settled.wait(kHangGuardMs));
            EXPECT_FALSE(settled.at(0).at(1).toBool());
        } else {
            EXPECT_STRNE(row.name, "cut.png") << "refused from its header only when the header says so";
        }
        EXPECT_EQ(box.title, QStringLiteral("提示"));
        // Compares the beginning only, since the table gives just the first part of the message
        // for the tall picture.
        EXPECT_TRUE(box.text.startsWith(QString::fromUtf8(row.says))) << box.text.toStdString();
        EXPECT_EQ(wnd->cropView()->pictureRectNow(), shown) << "the picture shown stays";
    }
    wnd->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Proxy form and quick replies

TEST_F(Prefs, ProxyFormEnablesByKindAndChecksTheAddress)
{
    auto* wnd = new ProxySettingWidget;
    wnd->show();
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("代理服务器设置"));
    auto* combo = wnd->findChild<QComboBox*>("comboProxyType");
    auto* ip = wnd->findChild<QLineEdit*>("editIP");
    struct Case {
        int index;
        int kind;
        bool enabled;
    };
    // The position in the box is not the kind that is stored: index 3 stands for kind 1 and index
    // 1 for kind 3. Only indexes 2 and 3 enable the address and account fields, while the domain
    // field stays enabled throughout.
    const Case cases[] = {{2, 2, true}, {3, 1, true}, {1, 3, false}, {0, 0, false}};
    EXPECT_FALSE(ip->isEnabled()) << "index 0 at first";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        combo->setCurrentIndex(c.index);
        EXPECT_EQ(wnd->proxyKind(), c.kind);
        for (const char* name : {"editIP", "editPort", "editUserName", "editPwd"})
            EXPECT_EQ(wnd->findChild<QLineEdit*>(name)->isEnabled(), c.enabled) << name;
        EXPECT_TRUE(wnd->findChild<QLineEdit*>("editDomain")->isEnabled());
    }
    struct AddressCase {
        const char* typed;
        bool tip;
    };
    // Blanks around an address are accepted, and so is an empty field; three numbers or a host
    // name bring up the tip. The loop above ended at index 0, so the check also applies while the
    // field is disabled.
    const AddressCase addresses[] = {{" 10.0.0.1 ", false}, {"", false}, {"10.0.0", true}, {"proxy.local", true}};
    for (const AddressCase& c : addresses) {
        SCOPED_TRACE(c.typed);
        // Removes the tip of the case before, which would otherwise still be current and count for
        // this one.
        InputTipWnd::hideTip();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ip->setText(c.typed);
        wnd->findChild<QPushButton*>("btnOK")->click();
        EXPECT_EQ(InputTipWnd::current() != nullptr, c.tip);
        EXPECT_TRUE(wnd->isVisible());
    }
    InputTipWnd::hideTip();
    delete wnd;
}

// Texts only, in stored order, so two calls can be compared directly to see whether anything was
// added or removed.
std::list<std::string> quickTexts()
{
    std::list<Reply> replies;
    CSUserSetting::GetInstance()->GetQuickReplies(replies);
    std::list<std::string> out;
    for (const Reply& r : replies)
        out.push_back(r.data);
    return out;
}

TEST_F(Prefs, QuickRepliesAddDeleteAndKeepFiftyCharacters)
{
    // The stored replies outlive a test, so everything below is measured against this starting
    // point. It must not be empty, because its first and last entries are used.
    const auto before = quickTexts();
    ASSERT_FALSE(before.empty());
    auto* wnd = new ShortcutReplySetting;
    // The test closes this window twice and goes on using it, so closing must not delete it.
    wnd->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* list = wnd->findChild<QComboBox*>("textReplyList");
    auto* text = wnd->findChild<QTextEdit*>("textReply");
    EXPECT_EQ(list->count(), int(before.size()));
    EXPECT_EQ(list->currentIndex(), int(before.size()) - 1);
    EXPECT_EQ(text->toPlainText().toStdString(), before.back());
    list->setCurrentIndex(0);
    EXPECT_EQ(text->toPlainText().toStdString(), before.front());

    text->setPlainText("");
    // Typed key by key, because the limit acts while the text is being entered: of 55 characters
    // 50 remain.
    QTest::keyClicks(text, QString(55, 'x'));
    EXPECT_EQ(text->toPlainText().size(), 50);
    wnd->findChild<QPushButton*>("btnAdd")->click();
    EXPECT_EQ(quickTexts().back(), std::string(50, 'x'));
    EXPECT_EQ(list->count(), int(before.size()) + 1);

    text->clear();
    box.arm();
    wnd->findChild<QPushButton*>("btnAdd")->click();
    EXPECT_EQ(box.text, QStringLiteral("留言不能为空"));

    // Removes the reply of 50 characters added above, which shows that adding made it the current
    // one and that the refused empty text changed nothing.
    wnd->findChild<QPushButton*>("btnCancel")->click();
    EXPECT_EQ(quickTexts(), before);
    EXPECT_EQ(list->count(), int(before.size()));

    // Closing while an existing reply shows adds no copy of it; a new text
    // is kept.
    list->setCurrentIndex(0);
    // The first reply is in the field and already stored, so closing has nothing to add.
    wnd->close();
    EXPECT_EQ(quickTexts(), before);
    text->setPlainText("马上回来");
    wnd->close();
    EXPECT_EQ(quickTexts().back(), "马上回来");
    delete wnd;
}

}  // namespace

#include "PrefsWindowsTest.moc"
