#pragma once

// What both children of the start-up bench do once their window is shown:
// write the monotonic time to fd 3 as soon as the event loop runs, then
// leave without tearing anything down. The exit code says what was wrong:
// 3 the window was not shown, 5 a library that belongs to later windows was
// already loaded, 4 the time could not be written.
#include <QTimer>
#include <QWidget>

#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace startupchild {

inline long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

inline bool mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(library) != std::string::npos)
            return true;
    }
    return false;
}

// `shown` gives the window once the application runs; `later` lists the
// libraries that must not be loaded yet, ending with a null.
inline void reportWhenShown(QWidget* (*shown)(), const char* const* later)
{
    QTimer::singleShot(0, [shown, later] {
        const long long at = nowNs();
        int ok = shown() && shown()->isVisible() ? 0 : 3;
        for (const char* const* l = later; ok == 0 && *l; ++l) {
            if (mapped(*l))
                ok = 5;
        }
        if (write(3, &at, sizeof at) != static_cast<ssize_t>(sizeof at))
            _exit(4);
        _exit(ok);
    });
}

}  // namespace startupchild
