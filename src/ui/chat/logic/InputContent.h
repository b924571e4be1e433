#pragma once

#include <QString>

#include <string>

class FaceTable;
class QTextDocument;

// What one send of the input box carries, by what stands first in the box.
enum InputContentCode {
    InputNothing = -1,     // no text and no picture
    InputText = 0,         // text, classic emoticons as "[name]"
    InputEmotion = 1,      // a second-group emoticon: "[name]"
    InputPictureFile = 2,  // a picture file: its full path
    InputPictureData = 3,  // a picture held only in the box: PNG bytes
};

// Reads the input document: fills `content` (what the engine sends) and
// appends to `echo` the HTML the window shows at once (everything in the
// box, typed text escaped). A picture held only in the input document is
// registered in `view` (when given) under the same name so the echo shows it.
int readInputContent(const QTextDocument& input, QTextDocument* view, const FaceTable& faces, std::string& content,
                     QString& echo);

// An image name in the input box that names a picture file (an absolute
// path, not a Qt resource).
bool isPictureFileName(const QString& name);
