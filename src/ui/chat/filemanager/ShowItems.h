#pragma once

#include <QString>

// The entry point the library exports: asks the desktop's file manager to
// show the file `path` selected in its folder. False when no file manager
// answers on the session bus.
using ShowItemsFunction = bool (*)(const QString& path);
inline constexpr char kShowItemsName[] = "lumoShowItems";
