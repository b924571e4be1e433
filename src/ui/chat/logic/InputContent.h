#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "records/SendAnswer.h"

class FaceTable;
class QTextDocument;

// The kinds of message one send of the input box is made of.
enum InputContentCode {
    InputText = 0,         // text, classic emoticons as "[name]"
    InputEmotion = 1,      // a second-group emoticon: "[name]"
    InputPictureFile = 2,  // a picture file: its full path
    InputPictureData = 3,  // a picture held only in the box: PNG bytes
};

// One message of a send, in the order the user put it in the box.
struct InputPart {
    InputContentCode code = InputText;
    std::string content;  // what the engine sends
    QString echo;         // the HTML the view shows for it, typed text escaped
    QString image;        // a picture's name in the input document
    int begin = 0;        // its characters in the input document
    int end = 0;
    // Why it cannot go now: it stays in the box and the user is told this.
    QString refusal;
};

// A picture in the box whose header or picture is still being read.
using PictureWaiting = std::function<bool(const QString& name)>;

// Splits the input document into the messages it holds, in order: each
// picture and each second-group emoticon on its own, the text between them
// (with its classic emoticons) as one text. Line breaks at a split and text
// of nothing but spaces beside other parts go with no message of their own.
std::vector<InputPart> splitInputContent(const QTextDocument& input, const FaceTable& faces,
                                         const PictureWaiting& waiting = {});

// Registers a picture part's image in the view under its name, as the input
// shows it (never a decode here): the echo draws it from there.
void showPartImageIn(const InputPart& part, const QTextDocument& input, QTextDocument& view);

// Takes out of the input everything before `cut` but the parts in `kept`:
// what was sent and the breaks between, leaving what stays in the box.
void takeOutSent(QTextDocument& input, int cut, const std::vector<const InputPart*>& kept);

// Why a picture part the engine refused (an answer other than offline) was
// not sent, as its answer says; empty for the answers that refuse no picture.
QString pictureNotSentText(SendAnswer answer);
// A picture still being read when the user sent.
QString pictureStillReadingText();

// An image name in the input box that names a picture file (an absolute
// path, not a Qt resource).
bool isPictureFileName(const QString& name);
