// The start-up bench's client: the client program as it starts, with the
// installation folder the bench made, reporting when its sign-in window is
// shown.
#include <cstdlib>

#include "StartUpChild.h"
#include "app/LumoApp.h"
#include "app/MainWidget.h"
#include "app/StartUp.h"
#include "engine/CSLMWork.h"

int main(int argc, char** argv)
{
    auto* app = new LumoApp(argc, argv);
    CSLMWork::GetInstance()->SetInstallDir(std::getenv("LUMO_BENCH_INSTALL"));
    // The organisation web pages bring the web engine, the first voice
    // conversion FFmpeg, the first sound Qt Multimedia, the first file shown
    // in its folder Qt D-Bus.
    static const char* const later[] = {"libQt5WebEngine", "libavformat", "libQt5Multimedia", "libQt5DBus", nullptr};
    startupchild::reportWhenShown([]() -> QWidget* { return LumoApp::mainWidget(); }, later);
    return runLumo(*app);
}
