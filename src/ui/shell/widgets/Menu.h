#pragma once

#include <QMenu>

// The frameless, translucent menu of every context and drop-down menu
// (style-sheet selector "menu").
class Menu : public QMenu {
    Q_OBJECT
public:
    explicit Menu(QWidget* parent = nullptr);
    ~Menu() override;

    // Whether the menus' native shadow style was taken off (once a process).
    static bool shadowStyleRemoved();

protected:
    bool event(QEvent* event) override;
};
