#include "ui/chat/logic/InputContent.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include "ui/chat/logic/ChatText.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/shell/logic/PictureLoader.h"

namespace {

const QString facePrefix = QStringLiteral(":/Res/FaceMgr/em/");
// The frame an echoed picture gets when the input holds none of it, as large
// as the input shows one.
constexpr int kEchoFrameSide = 160;

QString imageTag(const QString& source)
{
    return "<img src=\"" + source.toHtmlEscaped() + "\"/>";
}

// The leading decimal number of `text`, 0 when there is none.
int leadingNumber(const QString& text)
{
    int n = 0;
    for (QChar c : text) {
        if (!c.isDigit() || n > 100000)
            break;
        n = n * 10 + c.digitValue();
    }
    return n;
}

}  // namespace

bool isPictureFileName(const QString& name)
{
    return name.startsWith('/') || name.contains(":\\");
}

int readInputContent(const QTextDocument& input, QTextDocument* view, const FaceTable& faces, std::string& content,
                     QString& echo)
{
    int code = InputNothing;
    for (QTextBlock block = input.begin(); block.isValid(); block = block.next()) {
        if (code != InputNothing) {
            content += "\n";
            echo += "<br>";
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QString name = format.toImageFormat().name();
                if (name.startsWith(':')) {
                    const QString rest = name.mid(facePrefix.size());
                    const int number = leadingNumber(rest);
                    const FaceItem* face = faces.item(number - 1);
                    if (!face || face->name.empty())
                        continue;
                    const std::string bracketed = "[" + face->name + "]";
                    if (number > faces.classicCount() && code == InputNothing) {
                        code = InputEmotion;
                        content = bracketed;
                    }
                    for (int i = 0; i < fragment.length(); ++i) {
                        if (code == InputText || code == InputNothing) {
                            content += bracketed;
                            code = InputText;
                        }
                        echo += imageTag(facePrefix + rest);
                    }
                } else if (isPictureFileName(name)) {
                    // The view would read the file whole; it gets what the
                    // input shows (the picture as the picture loader read it,
                    // or its frame), never a decode here, and the view reads
                    // it at its own size in turn.
                    if (view) {
                        QImage shown = input.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
                        if (shown.isNull())
                            shown = pictureFrame(QSize(kEchoFrameSide, kEchoFrameSide));
                        view->addResource(QTextDocument::ImageResource, QUrl(name), shown);
                    }
                    if (code == InputNothing) {
                        code = InputPictureFile;
                        content = name.toUtf8().toStdString();
                    }
                    echo += imageTag(name);
                } else {
                    const QImage image = input.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
                    if (view)
                        view->addResource(QTextDocument::ImageResource, QUrl(name), image);
                    if (code == InputNothing) {
                        code = InputPictureData;
                        QByteArray bytes;
                        QBuffer buffer(&bytes);
                        buffer.open(QIODevice::WriteOnly);
                        image.save(&buffer, "PNG");
                        content.assign(bytes.constData(), std::size_t(bytes.size()));
                    }
                    echo += imageTag(name);
                }
                continue;
            }
            const QString text = fragment.text();
            if (code == InputText || code == InputNothing) {
                code = InputText;
                content += text.toUtf8().toStdString();
            }
            echo += echoTextToHtml(text);
        }
    }
    return code;
}
