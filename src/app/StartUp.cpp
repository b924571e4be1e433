#include "app/StartUp.h"

#include <QTranslator>

#include "app/CSAppUpgrade.h"
#include "app/LumoApp.h"

int runLumo(LumoApp& app)
{
    QTranslator translator;
    if (translator.load(QStringLiteral(":/qm/qt_zh_CN.qm")))
        app.installTranslator(&translator);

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
