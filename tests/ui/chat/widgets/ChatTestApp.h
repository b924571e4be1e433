#pragma once

// The application of the chat window tests: the shell's theme, the emoticon
// table from the resource files and a signed-in user.
#include <QApplication>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <utility>

#include "../../shell/FakeShellEngine.h"
#include "../../shell/widgets/WidgetTestApp.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/widgets/MsgBox.h"

namespace chattest {

// Once per binary, as shelltest::widgetEnvironment.
inline ::testing::Environment* chatEnvironment()
{
    static bool made = false;
    if (std::exchange(made, true))
        return nullptr;
    return new shelltest::AppEnvironment<QApplication>(
        [] {
            Singleton<ThemeManager>::getInstance(true)->load();
            Singleton<FaceTable>::getInstance()->load();
            QFont font("WenQuanYi Micro Hei");
            font.setPointSize(9);
            QApplication::setFont(font);
            createCurrentUser();
            currentUser->userInfo().uid = "10001";
            currentUser->userInfo().displayName = "李明";
            currentUser->setNetState(0);
        },
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                delete w;
            destroyCurrentUser();
            Singleton<FaceTable>::destroyInstance();
            Singleton<AvatarCache>::destroyInstance();
            Singleton<PictureLoader>::destroyInstance();
            Singleton<ThemeManager>::destroyInstance();
            Singleton<PixmapRes>::destroyInstance();
            Singleton<ThemeFrame>::destroyInstance();
        });
}

// Deletes every top-level window of that class, so the next test opens its
// own.
template <class Window>
void deleteWindows()
{
    QList<QPointer<Window>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(w))
            windows.append(window);
    }
    for (const QPointer<Window>& w : windows)
        delete w.data();
}

// Puts a picture file into the box as 图片 does and waits until the box has
// read it (true) or refused it: a picture goes when it has been read.
inline bool insertReadPicture(ChatTextEdit* box, const QString& path)
{
    QSignalSpy settled(box, &ChatTextEdit::pictureSettled);
    box->insertPicture(path);
    // The wait only guards against a hang.
    if (settled.isEmpty() && !settled.wait(120000))
        return false;
    return settled.at(0).at(1).toBool();
}

inline bool saveGrab(QWidget* widget, const QString& name)
{
    return shelltest::saveGrab(widget, name);
}

// From now on `watch` answers every message box that shows with OK, keeping
// what each said in `said`; the first box is saved as `grabFirst`, if named.
inline void answerBoxes(QTimer& watch, QStringList& said, const QString& grabFirst = {})
{
    QObject::connect(&watch, &QTimer::timeout, [&said, grabFirst] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<MsgBox*>(w); box && box->isVisible()) {
                if (said.isEmpty() && !grabFirst.isEmpty())
                    saveGrab(box, grabFirst);
                said.push_back(box->findChild<QLabel*>("text")->text());
                box->findChild<QPushButton*>("btnOK")->click();
            }
        }
    });
    watch.start(10);
}

}  // namespace chattest
