/*
 * Turns message text into HTML for the chat view and works out what a message's header and picture
 * show. Stored or received text goes through chatTextToHtml, which asks the emoticon table about
 * bracketed names, while typed text goes through echoTextToHtml, which leaves brackets alone.
 * Header times are OLE dates, counted in days, so headerDue compares fractions of a day.
 */
#include "ui/chat/logic/ChatText.h"

#include <QFileInfo>

#include <cmath>

#include "platform/SystemTime.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/shell/logic/ShellHelpers.h"

QString chatTextToHtml(const std::string& text, const FaceTable& faces)
{
    std::string out;
    out.reserve(text.size() + 16);
    // `segment` is the start of the text not yet copied; `pending` is the latest open bracket, or
    // npos. Scanning bytes is sound for UTF-8, as these ASCII characters never occur inside a
    // longer sequence.
    std::size_t segment = 0;
    std::size_t pending = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string replacement;
        bool fromBracket = false;
        switch (c) {
        case '\n':
            replacement = "<br>";
            break;
        case ' ':
            replacement = "&nbsp;";
            break;
        case '<':
            replacement = "&lt;";
            break;
        case '>':
            replacement = "&gt;";
            break;
        case '[':
            // A later '[' takes over, so in "[[ok]" the first bracket stays as text and "ok" is
            // looked up.
            pending = i;
            continue;
        case ']': {
            if (pending == std::string::npos)
                continue;
            const std::string name = text.substr(pending + 1, i - pending - 1);
            if (const FaceItem* face = faces.find(name.c_str()))
                replacement = "<img src=\"" + facePicturePath(QString::fromStdString(face->id)).toStdString() + "\"/>";
            fromBracket = true;
            break;
        }
        default:
            continue;
        }
        // For a name the copy stops before its '[', so the brackets are replaced too. In "a [ok]"
        // the bracket is at 2 and copying resumes at 6.
        const std::size_t end = fromBracket ? pending : i;
        out.append(text, segment, end - segment);
        out += replacement;
        segment = i + 1;
        // Any replacement forgets the open bracket, so a name holding a space, line break or angle
        // bracket is never looked up and its ']' stays as text.
        pending = std::string::npos;
    }
    out.append(text, segment, std::string::npos);
    return QString::fromUtf8(out.data(), int(out.size()));
}

QString echoTextToHtml(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        switch (c.unicode()) {
        case ' ':
            out += "&nbsp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\n':
        // U+2028 is Unicode's line separator, shown as a line break like '\n'.
        case 0x2028:
            out += "<br>";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool headerDue(const std::string& lastSender, double lastTime, const std::string& sender, double time)
{
    // 30 seconds is about 0.00035 days and needs no header; 90 seconds, about 0.00104, does. An
    // earlier time from the same sender gives a negative difference and no header either.
    return !(sender == lastSender && time - lastTime < 0.0007);
}

QString headerTimeOfDay(double oleTime)
{
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(oleTime, &st))
        return QString("  0:00:00");
    return QString::asprintf("  %d:%02d:%02d", st.wHour, st.wMinute, st.wSecond);
}

double headerTextToOle(const std::string& text)
{
    SYSTEMTIME st;
    double ole = 0;
    // `st` is read only after a successful parse; otherwise the preset 0 is returned.
    if (strToSystemTime(text.c_str(), &st))
        SystemTimeToVariantTime(&st, &ole);
    return ole;
}

std::string headerTimePart(const std::string& text, bool showDate)
{
    if (showDate)
        return text;
    const std::size_t space = text.find(' ');
    return space == std::string::npos ? text : text.substr(space + 1);
}

std::string shownPictureFile(const std::string& voicepath, const std::string& pictpath)
{
    auto isFile = [](const std::string& path) {
        return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile();
    };
    // When neither path names a file, `voicepath` is still returned, so the result may not exist
    // on disk.
    if (!isFile(voicepath) && isFile(pictpath))
        return pictpath;
    return voicepath;
}
