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
    // named by its path (the file itself is what gets sent): its frame at
    // once, the picture when the picture loader has read it. False, nothing
    // inserted, when its header shows no picture within kChatPictureBound;
    // refused by the loader, the frame goes again and pictureRefused tells.
    bool insertPicture(const QString& path);
    Menu* menu() const { return contextMenu; }

signals:
    void sendMessage();
    void previewImage(QImage image);
    // A picture insertPicture took was read (`shown`) or refused and taken out.
    void pictureSettled(const QString& path, bool shown);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void fillPicture(const QString& path, const QSize& shown, const QImage& picture);

    QTextCursor insertCursor;
    Menu* contextMenu = nullptr;
    QAction* pasteAction = nullptr;
};
