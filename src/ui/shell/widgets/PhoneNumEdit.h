#pragma once

#include <QLineEdit>

// A line edit for an 11-digit mobile number: digits only, reports when the
// number is complete and when Return confirms it.
class PhoneNumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PhoneNumEdit(QWidget* parent = nullptr);

signals:
    void notready();
    void already();
    void inputEnd();

private slots:
    void textChangedFun(QString strText);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
