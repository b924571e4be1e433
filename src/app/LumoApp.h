#pragma once

#include <QApplication>
#include <QString>

#include <functional>
#include <memory>

class AppContactsWindows;
class AppPanelLists;
class AppPanelWindows;
class MainWidget;

// The client's application object: fonts, theme and the main window's run.
class LumoApp : public QApplication {
    Q_OBJECT
public:
    LumoApp(int& argc, char** argv);
    ~LumoApp() override;

    // The product name and version built into the program.
    bool readVersionInfo();
    // Builds the main window, and shows it and runs the event loop when
    // `carryOn` says so; it is asked once the window is built and before
    // anything of it shows. Returns the exit code, 0 when not carried on.
    int run(const std::function<bool()>& carryOn);
    // The running application's main window, null outside run().
    static MainWidget* mainWidget();
    QString& productName() { return name; }
    // The main window's question box: 1 OK, 2 Cancel or closed.
    static int messageBox(const QString& title, const QString& text, int type);

private:
    // The windows of the other families, as the panels reach them.
    void installWindows();

    MainWidget* mainWindow = nullptr;
    std::unique_ptr<AppPanelLists> panelLists;
    std::unique_ptr<AppPanelWindows> panelWindows;
    std::unique_ptr<AppContactsWindows> contactWindows;
    QString name;
    QString version;
};
