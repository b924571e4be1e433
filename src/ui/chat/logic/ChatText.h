#pragma once

#include <QString>

#include <string>

class FaceTable;

// A message's text as the chat view's HTML: line breaks, spaces and angle
// brackets become markup, and "[name]" becomes the emoticon's picture when the
// table knows the name (an unknown bracketed name vanishes). '&' passes, so
// the XML-escaped text of stored messages reads the same as a live one.
QString chatTextToHtml(const std::string& text, const FaceTable& faces);

// Typed text for the window's own echo, escaped the same way.
QString echoTextToHtml(const QString& text);

// Whether a message needs a sender header: not when the same sender wrote
// the previous one less than 0.0007 days (60.48 s) before it.
bool headerDue(const std::string& lastSender, double lastTime, const std::string& sender, double time);

// "  h:mm:ss" of an OLE date (two spaces first, hour not padded).
QString headerTimeOfDay(double oleTime);

// The OLE date of a "year-month-day hour:minute:second" text; 0 when it does
// not parse.
double headerTextToOle(const std::string& text);

// The part of a header's time text shown outside the history: after its first
// space, or the whole text when it has none.
std::string headerTimePart(const std::string& text, bool showDate);

// The file a picture message shows: the stored picture (`voicepath`) where it
// names a file. A picture the user sent keeps its Base64 preview there once
// it is uploaded, so the preview file beside it (`pictpath`) shows instead.
std::string shownPictureFile(const std::string& voicepath, const std::string& pictpath);
