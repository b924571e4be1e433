#pragma once

#include <QString>

#include "store/MsgFileRow.h"

// How a received picture's or voice clip's bubble shows the state of its
// file. A picture and a clip alike are fetched again by a double-click on
// them, which is what the words offer.
struct MsgFileLook {
    QString words;           // after the bubble; empty while the file is there
    bool coming = false;     // drawn grey, as the file is on its way; else red
    bool showsFile = false;  // a picture's full file takes its thumbnail's place
};

MsgFileLook msgFileLook(MsgFileState state, bool picture);
