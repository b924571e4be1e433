#include "app/CleanExit.h"
#include "app/LumoApp.h"
#include "app/StartUp.h"

int main(int argc, char** argv)
{
    // Lives until the process ends: the engine's threads outlive main's locals.
    auto* app = new LumoApp(argc, argv);
    CleanExit::install();
    const int result = runLumo(*app);
    // Nothing of the engine runs while the program's globals go.
    CleanExit::stopEngine();
    return result;
}
