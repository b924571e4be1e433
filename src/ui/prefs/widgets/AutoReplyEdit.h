#pragma once

#include "ui/shell/widgets/BaseWindow.h"

class QHBoxLayout;
class QLineEdit;

// The one-line editor that takes the place of a reply's row while it is added
// or changed.
class AutoReplyEdit : public BaseWindow {
    Q_OBJECT
public:
    AutoReplyEdit();
    ~AutoReplyEdit() override;

    void clearText();
    // Clears, sets and selects the text.
    void showText(const QString& text);
    void setNarrow(bool narrow);
    QString text() const;

signals:
    void signalSetEditData(QString text);

private slots:
    void on_btnOK_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* editReplyData = nullptr;
    QHBoxLayout* wndLayout = nullptr;
};
