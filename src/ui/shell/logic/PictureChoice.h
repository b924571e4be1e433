#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QObject;
struct PictureHeader;

// A picture the user picks from a file, to send in a chat or to cut an
// avatar from: whether it can be taken, and the words of the box that tells
// him why not. Every window that takes such a picture says it alike.

// "图片太大（30000×30000像素），…": the size read from the picture's header.
QString pictureTooLargeText(const QSize& size);
// No picture of ours could be read from the file.
QString unreadablePictureText();
// Shown in a chat where a received or stored picture cannot be shown.
QString refusedPictureText();
// Empty when the header shows a picture within kChatPictureBound; otherwise
// one of the two texts above.
QString pictureRefusal(const PictureHeader& header);
// Reads the chosen file's header on a picture loader's worker and answers on
// the window thread with pictureRefusal and the size announced, unless
// `asker` is gone: a header may take a walk over a large file, which no
// window thread waits for. Nothing is decoded.
using PictureChecked = std::function<void(const QString& refusal, const QSize& announced)>;
void checkPictureChoice(const QString& path, QObject* asker, PictureChecked checked);
