#include "app/CleanExit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "engine/CSLMWork.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

// Written by the signal handler, read on the GUI thread.
int signalPipe[2] = {-1, -1};

QtMessageHandler previousHandler = nullptr;

bool quitting = false;

// Qt's xcb plugin reports a broken X connection with this warning and then
// calls exit() on the GUI thread, while the engine's threads still run.
constexpr char kLostConnection[] = "The X11 connection broke";

[[noreturn]] void endAfterLostDisplay()
{
    std::fprintf(stderr, "Lumo: the display is gone; the client ends.\n");
    CleanExit::stopEngine();
    std::fflush(nullptr);
    ::_exit(1);
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
    if (type == QtWarningMsg && text.startsWith(QLatin1String(kLostConnection)))
        endAfterLostDisplay();
}

// Xlib's handler of a lost connection must not return.
int onDisplayLost(Display*)
{
    endAfterLostDisplay();
}

void onSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

CleanExit::CleanExit() : QObject(QCoreApplication::instance())
{
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &CleanExit::readSignal);
}

void CleanExit::install()
{
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        new CleanExit;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        // A second signal while the first is being handled ends the process
        // the ordinary way.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        for (int number : {SIGINT, SIGTERM, SIGHUP})
            ::sigaction(number, &action, nullptr);
    }
    previousHandler = qInstallMessageHandler(messageHandler);
    XSetIOErrorHandler(&onDisplayLost);
}

void CleanExit::readSignal()
{
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) {
    }
    quitting = true;
    QCoreApplication::quit();
}

bool CleanExit::quitRequested()
{
    return quitting;
}

void CleanExit::stopEngine()
{
    static std::atomic<bool> stopped{false};
    if (stopped.exchange(true))
        return;
    CSLMWork* engine = CSLMWork::GetInstance();
    if (!engine->IsInitialised())
        return;
    engine->Logout(LogoutKind::Quit);
    engine->Stop();
}
