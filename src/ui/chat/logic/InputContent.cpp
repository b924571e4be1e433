#include "ui/chat/logic/InputContent.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>

#include "foundation/PictureBounds.h"
#include "ui/chat/logic/ChatText.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/shell/logic/PictureChoice.h"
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

// Walks the box once, gathering the text between the parts that go on
// their own.
class Splitter {
public:
    Splitter(const QTextDocument& inputRef, const FaceTable& facesRef, const PictureWaiting& waitingRef)
        : input(inputRef), faces(facesRef), waiting(waitingRef)
    {}

    std::vector<InputPart> run()
    {
        for (QTextBlock block = input.begin(); block.isValid(); block = block.next()) {
            if (block != input.begin())
                ++pendingBreaks;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid())
                    continue;
                const QTextCharFormat format = fragment.charFormat();
                if (format.isImageFormat())
                    takeImages(fragment, format.toImageFormat().name());
                else
                    addText(fragment.text(), echoTextToHtml(fragment.text()), fragment.position(),
                            fragment.position() + fragment.length(), !fragment.text().trimmed().isEmpty());
            }
        }
        endText();
        // Spaces between pictures are no message of their own; a box of
        // nothing but spaces still sends them, as a typed text.
        if (parts.size() > 1) {
            std::vector<InputPart> kept;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (!blank[i])
                    kept.push_back(std::move(parts[i]));
            }
            parts.swap(kept);
        }
        return std::move(parts);
    }

private:
    void takeImages(const QTextFragment& fragment, const QString& name)
    {
        // One character an image: identical neighbours share a fragment.
        for (int i = 0; i < fragment.length(); ++i) {
            const int at = fragment.position() + i;
            if (name.startsWith(':'))
                takeFace(name, at);
            else
                takePicture(name, at);
        }
    }

    void takeFace(const QString& name, int at)
    {
        const QString rest = name.mid(facePrefix.size());
        const int number = leadingNumber(rest);
        const FaceItem* face = faces.item(number - 1);
        if (!face || face->name.empty())
            return;
        const std::string bracketed = "[" + face->name + "]";
        const QString tag = imageTag(facePrefix + rest);
        if (number <= faces.classicCount()) {
            addText(QString(), tag, at, at + 1, true, bracketed);
            return;
        }
        InputPart part;
        part.code = InputEmotion;
        part.content = bracketed;
        part.echo = tag;
        add(std::move(part), at);
    }

    void takePicture(const QString& name, int at)
    {
        InputPart part;
        part.image = name;
        part.echo = imageTag(name);
        if (isPictureFileName(name)) {
            part.code = InputPictureFile;
            part.content = name.toUtf8().toStdString();
        } else {
            part.code = InputPictureData;
            const QImage image = input.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (image.isNull() || !image.save(&buffer, "PNG"))
                part.refusal = unreadablePictureText();
            part.content.assign(bytes.constData(), std::size_t(bytes.size()));
        }
        if (waiting && waiting(name))
            part.refusal = pictureStillReadingText();
        add(std::move(part), at);
    }

    // Typed text (`typed`, or `content` for an emoticon written by its name).
    void addText(const QString& typed, const QString& echo, int begin, int end, bool meaningful,
                 const std::string& content = std::string())
    {
        if (!inText) {
            inText = true;
            text = InputPart();
            text.begin = begin;
            textBlank = true;
            pendingBreaks = 0;
        }
        for (; pendingBreaks > 0; --pendingBreaks) {
            text.content += "\n";
            text.echo += "<br>";
        }
        text.content += content.empty() ? typed.toUtf8().toStdString() : content;
        text.echo += echo;
        text.end = end;
        textBlank = textBlank && !meaningful;
    }

    void endText()
    {
        if (!inText)
            return;
        inText = false;
        parts.push_back(std::move(text));
        blank.push_back(textBlank);
    }

    void add(InputPart part, int at)
    {
        endText();
        part.begin = at;
        part.end = at + 1;
        parts.push_back(std::move(part));
        blank.push_back(false);
    }

    const QTextDocument& input;
    const FaceTable& faces;
    const PictureWaiting& waiting;
    std::vector<InputPart> parts;
    std::vector<bool> blank;
    InputPart text;
    bool inText = false;
    bool textBlank = true;
    // Line breaks seen since the text last grew: they join it only when
    // more text follows, never at a split.
    int pendingBreaks = 0;
};

}  // namespace

bool isPictureFileName(const QString& name)
{
    return name.startsWith('/') || name.contains(":\\");
}

std::vector<InputPart> splitInputContent(const QTextDocument& input, const FaceTable& faces,
                                         const PictureWaiting& waiting)
{
    return Splitter(input, faces, waiting).run();
}

void showPartImageIn(const InputPart& part, const QTextDocument& input, QTextDocument& view)
{
    if (part.image.isEmpty())
        return;
    // The view would read a file whole; it gets what the input shows (the
    // picture as the picture loader read it, or its frame), and reads the
    // file at its own size in turn.
    QImage shown = input.resource(QTextDocument::ImageResource, QUrl(part.image)).value<QImage>();
    if (shown.isNull() && part.code == InputPictureFile)
        shown = pictureFrame(QSize(kEchoFrameSide, kEchoFrameSide));
    view.addResource(QTextDocument::ImageResource, QUrl(part.image), shown);
}

void takeOutSent(QTextDocument& input, int cut, const std::vector<const InputPart*>& kept)
{
    std::vector<std::pair<int, int>> stays;
    for (const InputPart* part : kept) {
        if (part->begin < cut)
            stays.emplace_back(part->begin, part->end);
    }
    std::sort(stays.begin(), stays.end());
    // From the end, so the positions before each cut hold.
    QTextCursor at(&input);
    int end = cut;
    for (auto it = stays.rbegin(); it != stays.rend(); ++it) {
        if (it->second < end) {
            at.setPosition(it->second);
            at.setPosition(end, QTextCursor::KeepAnchor);
            at.removeSelectedText();
        }
        end = it->first;
    }
    if (end > 0) {
        at.setPosition(0);
        at.setPosition(end, QTextCursor::KeepAnchor);
        at.removeSelectedText();
    }
}

QString pictureNotSentText(SendAnswer answer)
{
    // No default: an answer added to SendAnswer stops the build here until it is worded.
    switch (answer) {
    case kSendQueued:
    case kSendOffline:
        return QString();  // no refusal of the picture: the window echoes the part or stops the send
    case kSendPictureUnreadable:
        return unreadablePictureText();
    case kSendPictureTooLarge:
        return QString("图片文件太大，请选择不超过%1 MB的图片。").arg(kMaxPictureFileBytes / (1024 * 1024));
    case kSendPictureNotNow:
        return QStringLiteral("图片暂时无法发送，请稍后重新发送。");
    }
    return QString();
}

QString pictureStillReadingText()
{
    return QStringLiteral("图片还在读取中，请稍后再发送。");
}
