#include "ui/shell/widgets/Menu.h"

#include <QEvent>

namespace {
bool shadowRemoved = false;
}

Menu::Menu(QWidget* parent) : QMenu(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName("menu");
}

Menu::~Menu() = default;

bool Menu::shadowStyleRemoved()
{
    return shadowRemoved;
}

bool Menu::event(QEvent* e)
{
    // The menus share one native window class; its shadow goes once. This
    // platform draws no class shadow, so only the flag is kept.
    if (e->type() == QEvent::WinIdChange && !shadowRemoved)
        shadowRemoved = true;
    return QMenu::event(e);
}
