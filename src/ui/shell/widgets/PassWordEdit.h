#pragma once

#include <QLineEdit>

// The password line edit: Return does not reach the line edit (the panel's
// own button signs in); keypad Enter does.
class PassWordEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PassWordEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
