// The update program: downloads the package the client's version check
// found, unpacks it over this folder and starts the client again.
#include "updater/http/CSHttpClient.h"
#include "updater/logic/CSUpdateLogic.h"
#include "updater/windows/CFileDown.h"

#include <QApplication>
#include <QDir>
#include <QTextCodec>
#include <QTranslator>

#include <cstdlib>

namespace {
// The logic and its log exist before main, as both windows expect.
const bool logicMade = (updateLogic = CSUpdateLogic::instance()) != nullptr;
}  // namespace

int main(int argc, char* argv[])
{
    (void)logicMade;
    updater::CSHttpClient::GlobalInit();
    QApplication app(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    // Qt's own texts in Chinese, from Resources/qt_zh_CN.qm beside the program
    // (the build puts it there).
    QTranslator translator;
    translator.load("qt_zh_CN", QCoreApplication::applicationDirPath() + "/Resources");
    app.installTranslator(&translator);

    // The CA that verifies the package server: a setting, the system store
    // when none is given.
    if (const char* caFile = std::getenv("LUMO_CA_FILE"))
        updateLogic->SetCaFile(caFile);

    int rc = runUpdater(updateLogic);
    updater::CSHttpClient::GlobalCleanup();
    return rc;
}
