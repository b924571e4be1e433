#pragma once

// A small emoticon table for the chat tests: three classic entries and two of
// the second group (numbers 1-3 classic, 4-5 other).
#include <QFile>
#include <QString>

#include <string>

#include "ui/chat/logic/FaceTable.h"

namespace chattest {

inline const char* faceXml()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<face>\n"
           "  <other size=\"2\"><em id=\"4\">玫瑰</em><em id=\"5\">蛋糕</em></other>\n"
           "  <ignored/>\n"
           "  <clasic size=\"3\"><em id=\"1\">微笑</em><em id=\"2\">大笑</em><em id=\"3\">难过</em></clasic>\n"
           "</face>\n";
}

inline bool writeFile(const std::string& path, const std::string& text)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

}  // namespace chattest
