#include "app/LumoApp.h"

#include <QFont>

#include <unistd.h>

#include "app/AppContactsWindows.h"
#include "app/AppPanelLists.h"
#include "app/AppPanelWindows.h"
#include "app/CleanExit.h"
#include "app/MainWidget.h"
#include "ui/signin/widgets/Login.h"
#include "ui/signin/widgets/NewRegisterDialog.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ThemeManager.h"

#ifndef LUMO_PRODUCT_VERSION
#define LUMO_PRODUCT_VERSION "1.0.0"
#endif

namespace {

// What Qt WebEngine needs before the application object exists, though its
// library is loaded only when the first site window opens: GL contexts shared
// between threads and, run as root, its pages without Chromium's sandbox
// (which refuses root and would end the program).
int& prepareWebEngine(int& argc)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return argc;
}

}  // namespace

LumoApp::LumoApp(int& argc, char** argv) : QApplication(prepareWebEngine(argc), argv)
{
    readVersionInfo();
    setApplicationName(name);
    setApplicationVersion(version);
    setFont(QFont(QStringLiteral("微软雅黑"), 9));
    Singleton<ThemeManager>::getInstance(true)->load();
    installWindows();
}

LumoApp::~LumoApp()
{
    Login::setWizardFactory(nullptr);
    setContactsWindows(nullptr);
    setMainPanelWindows(nullptr);
    setMainPanelLists(nullptr);
}

void LumoApp::installWindows()
{
    panelLists = std::make_unique<AppPanelLists>();
    panelWindows = std::make_unique<AppPanelWindows>();
    contactWindows = std::make_unique<AppContactsWindows>(panelLists.get());
    setMainPanelLists(panelLists.get());
    setMainPanelWindows(panelWindows.get());
    setContactsWindows(contactWindows.get());
    Login::setWizardFactory([](const QString& mobile, int mode) -> BaseWindow* {
        auto* wizard = new NewRegisterDialog(nullptr, mobile);
        wizard->setMode(mode);
        return wizard;
    });
}

bool LumoApp::readVersionInfo()
{
    name = QStringLiteral("Lumo");
    version = QStringLiteral(LUMO_PRODUCT_VERSION);
    return true;
}

int LumoApp::run(const std::function<bool()>& carryOn)
{
    MainWidget window(nullptr, MainWidget::Begin::Later);
    window.setWindowTitle(name);
    if (!carryOn())
        return 0;
    mainWindow = &window;
    window.start();
    window.show();
    // A signal handled in a nested event loop before this one ran.
    const int result = CleanExit::quitRequested() ? 0 : exec();
    mainWindow = nullptr;
    // The pictures under way are read to their end and dropped with the
    // windows that asked for them, before the program's globals go.
    Singleton<PictureLoader>::destroyInstance();
    return result;
}

MainWidget* LumoApp::mainWidget()
{
    auto* app = qobject_cast<LumoApp*>(QCoreApplication::instance());
    return app ? app->mainWindow : nullptr;
}

int LumoApp::messageBox(const QString& title, const QString& text, int type)
{
    MainWidget* window = mainWidget();
    return window ? window->messageBox(title, text, type) : 2;
}
