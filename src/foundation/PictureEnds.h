#pragma once

#include <cstddef>

// Whether the bytes hold a picture to its end, walked as a decoder would
// read it: a PNG's chunks up to IEND, a JPEG's segments and scans up to its
// EOI marker, a GIF's blocks up to its trailer (0x3B); a BMP or WebP that
// holds as many bytes as its header states. A body cut short, by a server
// that states a shorter length or a connection that ended early, has a
// header that reads well and no end. Bytes after the end are allowed (some
// cameras write their own after a JPEG's EOI). In time linear in the bytes.
bool pictureReachesItsEnd(const char* bytes, size_t length);
