#pragma once

#include <QObject>

class QSocketNotifier;

// How the client ends when it is not quit from one of its windows. SIGINT,
// SIGTERM and SIGHUP end the event loop, and any question open in a nested
// one, without asking what the quit entry asks (a desktop logging out waits
// for nobody); the main window then signs out as usual and closes the chat
// windows unasked. A display that goes away cannot be waited for
// (Qt and Xlib end the process at once): the engine is stopped first, so no
// store is left half written, and the process ends without running the
// destructors of windows whose display is gone.
class CleanExit : public QObject {
    Q_OBJECT
public:
    // Once, after the application object exists.
    static void install();
    // Signs out of chat, ends the engine's threads, its task pool, the file
    // transfers and the chat client's thread, and waits for them. Later calls
    // do nothing.
    static void stopEngine();
    // A signal asked the client to end, perhaps before its event loop ran.
    static bool quitRequested();

private slots:
    void readSignal();

private:
    CleanExit();

    QSocketNotifier* notifier = nullptr;
};
