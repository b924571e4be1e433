#pragma once

#include <QHash>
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
    // named by its path (the file itself is what gets sent): a frame at
    // once, sized by the picture's header once a worker has read it, and the
    // picture when the picture loader has read it. When its header shows no
    // picture within kChatPictureBound, or the loader refuses it, the frame
    // goes again and pictureRefused says why.
    void insertPicture(const QString& path);
    Menu* menu() const { return contextMenu; }
    // A picture in the box (by its image name) whose header or picture is
    // still being read: it cannot be sent yet.
    bool pictureWaiting(const QString& name) const { return reading.value(name) > 0; }

signals:
    void sendMessage();
    void previewImage(QImage image);
    // A picture insertPicture took was refused and taken out: `reason` is
    // what the user is told. pictureSettled follows.
    void pictureRefused(const QString& path, const QString& reason);
    // A picture insertPicture took was read (`shown`) or refused and taken out.
    void pictureSettled(const QString& path, bool shown);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    // Images the document holds no picture for yet: only those of our own
    // packs are read here.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    // Reads the header of `file`, whose images in the document are named `name`.
    void askHeader(const QString& name, const QString& file);
    void pictureChecked(const QString& name, const QString& path, const QString& refusal, const QSize& announced);
    void fillPicture(const QString& path, const QSize& shown, const QImage& picture);
    void takeOut(const QString& path, const QString& reason);
    void settled(const QString& name);

    // The pictures being read, by image name, with how many reads each.
    QHash<QString, int> reading;

    QTextCursor insertCursor;
    Menu* contextMenu = nullptr;
    QAction* pasteAction = nullptr;
};
