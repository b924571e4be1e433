/*
 * Turns each button click into a colour name for apply, which sets it on the shared ThemeManager
 * before it emits skinChanged, so that a slot on that signal finds the new colour set.
 */
#include "ui/prefs/widgets/ChangeSkinWnd.h"

#include <QColor>

#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ThemeManager.h"

ChangeSkinWnd::ChangeSkinWnd() : BaseWindow(nullptr)
{
    loadWnd(":/wnd/changeskin.xml", true);
}

void ChangeSkinWnd::apply(const char* colourName)
{
    Singleton<ThemeManager>::getInstance(true)->setSkinColor(QColor(colourName));
    emit skinChanged();
}

void ChangeSkinWnd::on_btnBlueSkin_clicked()
{
    apply("#086bbc");
}

void ChangeSkinWnd::on_btnBlackSkin_clicked()
{
    apply("#444851");
}

void ChangeSkinWnd::on_btnGreySkin_clicked()
{
    apply("#cecece");
}
