#pragma once

#include <QObject>

class NewRegisterDialog;

// One page of the registration and password wizard. A page owns no widgets:
// it finds the wizard form's widgets by name, fills them and starts its
// engine request.
class Step : public QObject {
public:
    Step() = default;
    // Finds, fills and connects the page's widgets and shows its page.
    virtual void build(NewRegisterDialog* wnd) = 0;
    // Checks the page and starts its request.
    virtual void stepAction(NewRegisterDialog* wnd) = 0;
};
