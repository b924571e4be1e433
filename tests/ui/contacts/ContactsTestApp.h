#pragma once

// The Qt application of a contacts test binary (offscreen, the resource
// files beside the binary registered, the theme loaded), and the screenshot
// folder.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QWidget>

#include <utility>

#include "../shell/ShellTestApp.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/PixmapRes.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/logic/WindowDesc.h"
#include "ui/shell/widgets/ThemeManager.h"

namespace contactstest {

// Once per binary, as shelltest::widgetEnvironment.
inline ::testing::Environment* contactsEnvironment()
{
    static bool made = false;
    if (std::exchange(made, true))
        return nullptr;
    return new shelltest::AppEnvironment<QApplication>(
        [] {
            Singleton<ThemeManager>::getInstance(true)->load();
            QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
        },
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Windows with a parent go with it.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (!w->parentWidget())
                    delete w;
            Singleton<OrgDataCache>::destroyInstance();
            Singleton<AvatarCache>::destroyInstance();
            Singleton<PictureLoader>::destroyInstance();
            Singleton<ThemeManager>::destroyInstance();
            Singleton<PixmapRes>::destroyInstance();
            Singleton<ThemeFrame>::destroyInstance();
        });
}

// Saves a grab of `widget` as <build>/screenshots/<name>.png.
inline bool saveGrab(QWidget* widget, const QString& name)
{
    QDir().mkpath(shelltest::screenshotFolder());
    return widget->grab().save(shelltest::screenshotFolder() + "/" + name + ".png");
}

}  // namespace contactstest
