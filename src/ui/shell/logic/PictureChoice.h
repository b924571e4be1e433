#pragma once

#include <QSize>
#include <QString>

#include <string>

// A picture the user picks from a file, to send in a chat or to cut an
// avatar from: whether it can be taken, and the words of the box that tells
// him why not. Every window that takes such a picture says it alike.

// "图片太大（30000×30000像素），…": the size read from the picture's header.
QString pictureTooLargeText(const QSize& size);
// No picture of ours could be read from the file.
QString unreadablePictureText();
// Shown in a chat where a received or stored picture cannot be shown.
QString refusedPictureText();
// Empty when the file holds a picture within kChatPictureBound; otherwise
// one of the two texts above. Only the header is read, nothing is decoded.
QString pictureRefusal(const std::string& path);
