#pragma once

#include <QLineEdit>

// A line edit that stops taking keys at 16 characters.
class NameEdit : public QLineEdit {
public:
    explicit NameEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
