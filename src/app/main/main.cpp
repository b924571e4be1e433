#include "app/LumoApp.h"
#include "app/StartUp.h"

int main(int argc, char** argv)
{
    // Lives until the process ends: the engine's threads outlive main's locals.
    auto* app = new LumoApp(argc, argv);
    return runLumo(*app);
}
