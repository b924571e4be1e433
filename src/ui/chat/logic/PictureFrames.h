#pragma once

#include <QSize>
#include <QString>
#include <QTextCursor>

#include <functional>
#include <map>
#include <vector>

class QTextDocument;

// The images of a chat view's document named by a picture's file, found
// without a walk over the document: each is held by a cursor just before
// it, which the document keeps in place through every edit. Sizing or replacing
// the images of one picture then costs the same however long the
// conversation. The cursors are set inside an edit block, so none of them
// makes the document lay itself out up to the image.
class PictureFrames {
public:
    explicit PictureFrames(QTextDocument& document) : document(document) {}

    // The image at `position` is one named `name`.
    void add(const QString& name, int position);
    // Hands `act` a cursor selecting each image still named `name`, the last
    // first (as forEachImageNamed).
    void forEach(const QString& name, const std::function<void(QTextCursor&)>& act);
    // Each image named `name` is drawn at `shown`, in one edit.
    void size(const QString& name, const QSize& shown);
    // The size the images named `name` were last given (invalid: none).
    QSize shownSize(const QString& name) const;
    // Nothing more to do for the images named `name`.
    void forget(const QString& name);

private:
    struct Frames {
        std::vector<QTextCursor> images;
        QSize shown;
    };

    QTextDocument& document;
    std::map<QString, Frames> byName;
};
