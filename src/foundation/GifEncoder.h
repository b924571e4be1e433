#pragma once

// A still GIF writer over giflib: Qt reads GIF but ships no encoder for it.

#include <string>

class QImage;

// Writes the picture as a GIF89a file (256-colour palette, transparency kept
// as one palette entry). False when the picture is empty or the file cannot
// be written.
bool writeGifFile(const QImage& image, const std::string& path);
