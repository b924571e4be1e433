#pragma once

// Scaled copies and previews of pictures for chat messages, and small icons.
// Each function writes in the format of a MIME type such as "image/jpeg";
// paths are UTF-8. A picture that cannot be read or a copy that cannot be
// written makes the function return false.

#include <string>

#include "foundation/PictureBounds.h"

// The image format that writes `mime` ("jpg" for "image/jpeg", "gif" for
// "image/gif"). False when the type has no "/" or no encoder is installed for
// it (such as "image/tif").
bool findImageEncoder(const std::string& mime, std::string* format);

// The scaled copy (shorter side at most 720 pixels) and the preview (a
// centred 16:9 cut of an elongated copy, else at most 160 on the longer side
// or 90 on the shorter). True when both files were written.
bool makeScaledPicture(const std::string& source, const std::string& mime, const std::string& scaledPath,
                       const std::string& previewPath);
bool makeScaledPictureFromMemory(const char* bytes, int length, const std::string& mime, const std::string& scaledPath,
                                 const std::string& previewPath);

// What became of a copy: made; refused for the picture itself (no picture
// of ours, its decode refused it, or its copy could not be written); or not
// made now for want of a resource, with nothing wrong with the picture: no
// decoder to be had, or a file that could not be opened or written for want
// of descriptors, memory or disk.
enum class PictureCopy { Made, Refused, NotNow };
// makeScaledPicture and makeScaledPictureFromMemory, saying why not.
PictureCopy copyScaledPicture(const std::string& source, const std::string& mime, const std::string& scaledPath,
                              const std::string& previewPath);
PictureCopy copyScaledPictureFromMemory(const char* bytes, int length, const std::string& mime,
                                        const std::string& scaledPath, const std::string& previewPath);

// A failure's errno that tells a resource ran short (descriptors, memory,
// disk or quota), not that the file or picture is at fault.
bool forWantOfResource(int error);
// Why a picture read for a copy was refused; `error` is the errno left by the read.
PictureCopy refusalOf(const BoundedPicture& read, int error);

// A copy with each side limited on its own (the aspect ratio is not kept);
// re-encoded also when nothing shrinks. True when written.
bool resizePictureToBox(const std::string& source, std::string mime, std::string destination, int maxHeight,
                        int maxWidth);

// Writes the rectangle (x, y, width, height) of the picture file to `output`.
bool cropPicture(const std::string& source, const int* x, const int* y, const std::string& output, const int* width,
                 const int* height, const std::string& mime);

// Sides divided by 5 above 90,000 pixels, by 15 above 1,000,000, by 50
// above 25,000,000; unchanged otherwise. True when written.
bool shrinkPictureByArea(const std::string& source, const std::string& mime, const std::string& destination);

// Both sides divided by `divisor` when the file holds 204,801 bytes or more
// (*shrunk = 1), else a same-size copy (*shrunk = 0). True when written.
bool shrinkLargePictureFile(const std::string& source, const std::string& mime, const std::string& destination,
                            int divisor, int* shrunk);
