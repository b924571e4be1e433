#include "app/LumoApp.h"

#include <QFont>

#include "app/MainWidget.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ThemeManager.h"

#ifndef LUMO_PRODUCT_VERSION
#define LUMO_PRODUCT_VERSION "1.0.0"
#endif

LumoApp::LumoApp(int& argc, char** argv) : QApplication(argc, argv)
{
    readVersionInfo();
    setApplicationName(name);
    setApplicationVersion(version);
    setFont(QFont(QStringLiteral("微软雅黑"), 9));
    Singleton<ThemeManager>::getInstance(true)->load();
}

LumoApp::~LumoApp() = default;

bool LumoApp::readVersionInfo()
{
    name = QStringLiteral("Lumo");
    version = QStringLiteral(LUMO_PRODUCT_VERSION);
    return true;
}

int LumoApp::run()
{
    MainWidget window;
    mainWindow = &window;
    window.setWindowTitle(name);
    window.show();
    const int result = exec();
    mainWindow = nullptr;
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
