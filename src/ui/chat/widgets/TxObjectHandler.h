#pragma once

#include <QObject>

class QTextEdit;
class TxBlockData;

// Carries out the commands of the chat view's object buttons: open a file or
// its folder, receive or save an offered file, cancel a transfer.
class TxObjectHandler : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void setView(QTextEdit* textView) { view = textView; }

public slots:
    void slotTxButtonClicked(int cmd, TxBlockData* data);

private:
    void doFileAction(int cmd, TxBlockData* data);
    void doCardAction(int cmd, TxBlockData* data);

    QTextEdit* view = nullptr;
};

// Shows a file selected in the desktop's file manager (over D-Bus), or
// opens its folder when no file manager answers.
void showInFolder(const QString& path);
