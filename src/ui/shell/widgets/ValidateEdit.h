#pragma once

#include <QLineEdit>

// A line edit for a 4-digit verification code.
class ValidateEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ValidateEdit(QWidget* parent = nullptr);

signals:
    void notready();
    void already();
    void inputEnd();

private slots:
    void textChangedFun(QString strText);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
