#pragma once

#include <QImage>
#include <QTextCursor>
#include <QTextEdit>

class Menu;

// The rich-text box in which the user writes a message. It sends nothing
// itself: the send key (by the user's setting) emits sendMessage() and the
// chat window reads the document.
class ChatTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit ChatTextEdit(QWidget* parent = nullptr);
    ~ChatTextEdit() override;

    // Inserts the picture file at insertCursor, shown at most 160 x 160 and
    // named by its path (the file itself is what gets sent); false, nothing
    // inserted, when no picture within kChatPictureBound could be read.
    bool insertPicture(const QString& path);
    Menu* menu() const { return contextMenu; }

signals:
    void sendMessage();
    void previewImage(QImage image);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QTextCursor insertCursor;
    Menu* contextMenu = nullptr;
    QAction* pasteAction = nullptr;
};
