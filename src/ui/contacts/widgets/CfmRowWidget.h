#pragma once

#include <QWidget>

class QLabel;
class QPixmap;
class QPushButton;

// A row of the confirmation window: a form with a picture, a message, accept
// and ignore buttons, and the answer that replaces the buttons once given.
class CfmRowWidget : public QWidget {
    Q_OBJECT
public:
    void setPicture(const QPixmap& picture);
    // A failed load shows the default picture.
    void setPictureFile(const QString& path);

    QLabel* messageLabel() const { return labelMsg; }
    QLabel* resultLabel() const { return labelResult; }

protected:
    // Loads the form at `path`; the row takes the form's layout as its own.
    CfmRowWidget(const QString& path, QWidget* parent);

    // The message, shortened to the label's width.
    void setMessage(const QString& text);
    void showResult(const QString& text);

    QLabel* labelAvatar = nullptr;
    QLabel* labelMsg = nullptr;
    QLabel* labelResult = nullptr;
    QPushButton* btnAccept = nullptr;
    QPushButton* btnReject = nullptr;
    unsigned pictureLoads = 0;  // counts the pictures set: a file's is taken only if none came after
};
