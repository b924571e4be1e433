#pragma once

// The picture decoder's PNG decode, on libpng's reader that is handed the
// bytes a piece at a time and gives back each row as it is made: what Qt's
// reader does with a PNG, less what a picture from outside could make it pay
// for. It reads no chunk but those that make the pixels (the header, the
// palette, its transparency and the image data), and nothing after the
// last row: image data that would inflate past it is never inflated (Qt's
// reader, and libpng's own reader of whole rows, inflate all of it to find
// the end of the stream). Drawn
// smaller, each row is added into the picture at the size asked as it
// comes (each pixel of the result the mean of those it covers), so that
// the decode holds the result, one row of its sums and a row, never the
// whole picture; an interlaced one, whose passes each cover all of it,
// holds the sums of all of the result instead of one row.

#include <QIODevice>

#include "foundation/PictureDecoding.h"

// The PNG of `device` as the request asks for it: at exactly the size asked
// when scaled (added up as it comes when the request scales while decoding
// and the size is no larger than the picture, else decoded whole and
// scaled by the caller), else whole. Refused when larger than announced,
// over memory when a buffer it needs cannot be had.
PictureDecoding decodePngRows(const picturewire::Request& request, QIODevice& device);
