#pragma once

class QWidget;

// The main window and its main panel as the preference windows see them:
// set by the main window when it is built, null before.
QWidget* prefsMainWindow();
void setPrefsMainWindow(QWidget* window);
QWidget* prefsMainPanel();
void setPrefsMainPanel(QWidget* panel);
