/*
 * Holds both widgets in QPointers, so the getters return null again once a widget is destroyed,
 * without owning either.
 */
#include "ui/prefs/widgets/PrefsHost.h"

#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget> mainWindow;
QPointer<QWidget> mainPanel;
}  // namespace

QWidget* prefsMainWindow()
{
    return mainWindow.data();
}

void setPrefsMainWindow(QWidget* window)
{
    mainWindow = window;
}

QWidget* prefsMainPanel()
{
    return mainPanel.data();
}

void setPrefsMainPanel(QWidget* panel)
{
    mainPanel = panel;
}
