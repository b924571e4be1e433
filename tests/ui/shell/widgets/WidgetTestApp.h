#pragma once

// The QApplication of a window test binary with the theme loaded from the
// resource files beside the binary, and fakes of the windows of the other
// families.
#include <QApplication>
#include <QDir>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "../ShellTestApp.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/PixmapRes.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ShellWindows.h"
#include "ui/shell/widgets/ThemeManager.h"

namespace shelltest {

// Every file of a binary asks for it; the first gets it, the others nothing
// (an environment of nullptr is ignored).
inline ::testing::Environment* widgetEnvironment()
{
    static bool made = false;
    if (std::exchange(made, true))
        return nullptr;
    return new AppEnvironment<QApplication>([] { Singleton<ThemeManager>::getInstance(true)->load(); },
                                            [] {
                                                for (QWidget* w : QApplication::topLevelWidgets())
                                                    delete w;
                                                Singleton<AvatarCache>::destroyInstance();
                                                Singleton<PictureLoader>::destroyInstance();
                                                Singleton<ThemeManager>::destroyInstance();
                                                Singleton<PixmapRes>::destroyInstance();
                                                Singleton<ThemeFrame>::destroyInstance();
                                            });
}

// Records the calls the shell makes on the windows of other families.
class FakeShellWindows : public ShellWindows {
public:
    FakeShellWindows() { setShellWindows(this); }
    ~FakeShellWindows() override { setShellWindows(nullptr); }

    void openSingleChat(const std::string& roomid) override { calls.push_back("single " + roomid); }
    void openGroupChat(const std::string& roomid) override { calls.push_back("group " + roomid); }
    void openAnnounceMgr(const std::string& roomid) override { calls.push_back("bulletin " + roomid); }
    void refreshSessions() override { calls.push_back("refresh"); }
    void clearAllUnread() override { calls.push_back("clearAllUnread"); }
    void switchUser() override { calls.push_back("switchUser"); }

    std::vector<std::string> calls;
};

// Saves a grab of `widget` as <build>/screenshots/<name>.png.
inline bool saveGrab(QWidget* widget, const QString& name)
{
    QDir().mkpath(screenshotFolder());
    return widget->grab().save(screenshotFolder() + "/" + name + ".png");
}

}  // namespace shelltest
