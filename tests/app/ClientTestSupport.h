#pragma once

// What the client's window tests share: the client's application object
// made offscreen once per test process, an installation folder of the
// program's files, the engine started from it, and waiting on conditions
// while Qt's events run.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "app/CSAppUpgrade.h"
#include "app/LumoApp.h"
#include "engine/CSLMWork.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/PixmapRes.h"
#include "ui/shell/logic/WindowDesc.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ThemeManager.h"
#include "support/TempDir.h"

namespace clienttest {

// Stops the process's engine and joins its threads, once: they would
// outlive the statics they use, and their events still in Qt's queues are
// delivered while the windows that take them exist.
inline void stopEngine()
{
    static bool stopped = false;
    CSLMWork* engine = CSLMWork::GetInstance();
    if (stopped || !engine->IsInitialised())
        return;
    stopped = true;
    engine->Logout(LogoutKind::Quit);
    engine->Stop();
    QCoreApplication::processEvents();
}

// Delivers the events already in Qt's queues, and those their handlers
// queue in turn, without waiting for any to come.
inline void deliverQueuedEvents()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; dispatcher && round < 1000 && dispatcher->processEvents(QEventLoop::AllEvents); ++round) {
    }
}

// Runs Qt's events until done() holds, for at most `ms` milliseconds.
inline bool waitUntil(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Each file of the binary registers one; the first to start makes the
// application and, last to end, cleans up.
class LumoAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (app)
            return;
        owner = true;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Lives until the process ends, as in the program.
        app = new LumoApp(argc, argv);
    }
    void TearDown() override
    {
        if (!owner)
            return;
        stopEngine();
        // Windows closed last still wait to be deleted. A window may own
        // parentless menus and delete them itself: windows go first, then
        // the menus nobody took.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QPointer<QWidget>> windows;
        QList<QPointer<QWidget>> menus;
        for (QWidget* w : QApplication::topLevelWidgets())
            (qobject_cast<QMenu*>(w) ? menus : windows) << w;
        for (const QPointer<QWidget>& w : windows)
            delete w.data();
        for (const QPointer<QWidget>& w : menus)
            delete w.data();
        Singleton<AvatarCache>::destroyInstance();
        Singleton<ThemeManager>::destroyInstance();
        Singleton<PixmapRes>::destroyInstance();
        Singleton<ThemeFrame>::destroyInstance();
    }
    static LumoApp* instance() { return app; }

private:
    int argc = 1;
    char name[16] = "lumo_test";
    char* argv[2] = {name, nullptr};
    static inline LumoApp* app = nullptr;
    bool owner = false;
};

inline void copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// The files the program reads beside itself, in a folder of their own.
class InstallFolder {
public:
    InstallFolder()
    {
        const std::string source = lumo::testing::sourceDir();
        ::mkdir(folder.file("config").c_str(), 0700);
        copyFile(source + "/config/AppProvider.json", folder.file("AppProvider.json"));
        copyFile(source + "/config/cms.rpc.json", folder.file("config/cms.rpc.json"));
    }
    const std::string& path() const { return folder.path(); }
    std::string file(const std::string& name) const { return folder.file(name); }
    // A stand-in updater: a shell script of these lines.
    void writeUpdater(const std::string& body)
    {
        const std::string program = folder.file("update");
        std::ofstream out(program, std::ios::trunc);
        out << "#!/bin/sh\n" << body;
        out.close();
        ::chmod(program.c_str(), 0755);
    }

private:
    lumo::testing::TempDir folder;
};

// The process's engine started from `install` as the program starts it.
inline CSLMWork* startEngine(const InstallFolder& install)
{
    CSLMWork* engine = CSLMWork::GetInstance();
    engine->SetInstallDir(install.path());
    CSAppUpgrade start;
    return engine;
}

}  // namespace clienttest
