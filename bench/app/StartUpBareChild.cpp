// The start-up bench's baseline: a program that links only QtWidgets and
// shows one empty window of the sign-in window's size.
#include <QApplication>
#include <QWidget>

#include "StartUpChild.h"

namespace {
QWidget* window = nullptr;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget bare;
    bare.resize(280, 600);
    bare.show();
    window = &bare;
    static const char* const none[] = {nullptr};
    startupchild::reportWhenShown([]() -> QWidget* { return window; }, none);
    return app.exec();
}
