#include "app/StartUp.h"

#include <QTranslator>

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

    CSAppUpgrade upgrade;
    const int answer = upgrade.CheckUpgrade();
    if (answer == 0 || answer == 1) {
        // The other clients end only once the updater runs; without it this
        // client carries on as it is.
        if (upgrade.StartUpgrade()) {
            upgrade.TerminateLumo();
            return 0;
        }
    }
    return app.run();
}
