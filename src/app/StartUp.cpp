#include "app/StartUp.h"

#include <QTranslator>

#include <future>
#include <memory>

#include "app/CSAppUpgrade.h"
#include "app/InstanceGuard.h"
#include "app/LumoApp.h"
#include "app/MainWidget.h"

int runLumo(LumoApp& app)
{
    QTranslator translator;
    if (translator.load(QStringLiteral(":/qm/qt_zh_CN.qm")))
        app.installTranslator(&translator);

    // A second start on the same profile brings the running client forward.
    InstanceGuard guard(InstanceGuard::profileKey());
    if (!guard.claim())
        return 0;
    QObject::connect(&guard, &InstanceGuard::activateRequested, [] {
        if (MainWidget* window = LumoApp::mainWidget())
            window->slotShowWindow();
    });

    // The engine's start-up and the directory server's answer come on a
    // thread of their own while the main window is built: building it does
    // not reach the engine. Nothing of the window shows, and no account
    // signs in, before the answer.
    std::unique_ptr<CSAppUpgrade> upgrade;
    std::future<int> check = std::async(std::launch::async, [&upgrade] {
        upgrade = std::make_unique<CSAppUpgrade>();
        return upgrade->CheckUpgrade();
    });
    return app.run([&] {
        const int answer = check.get();
        if (answer == 0 || answer == 1) {
            // The other clients end only once the updater runs; without it
            // this client carries on as it is.
            if (upgrade->StartUpgrade()) {
                upgrade->TerminateLumo();
                return false;
            }
        }
        return true;
    });
}
