#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QTextCursor;
class QTextDocument;

// The images of a chat document named by a picture's file: the view's and
// the input box's frames, sized or replaced when the picture's header or the
// picture itself comes.

// Hands `act` a cursor selecting each image named `name`, the last first, so
// that what `act` inserts or removes leaves the images before it in place.
void forEachImageNamed(QTextDocument& document, const QString& name, const std::function<void(QTextCursor&)>& act);
// Each image named `name` is drawn at `shown`.
void sizeImagesNamed(QTextDocument& document, const QString& name, const QSize& shown);
