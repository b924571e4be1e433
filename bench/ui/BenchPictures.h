#pragma once

// Pictures for the benchmarks that compress as photos do.
#include <QImage>

#include <cstdint>

namespace benchpictures {

// A photo-like picture: gradients with grain, different for each seed.
inline QImage photo(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t state = uint32_t(seed) * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = int(state >> 29);
            line[x] = qRgb((x * 255 / width + grain) & 255, (y * 255 / height + seed) & 255, ((x + y) / 16) & 255);
        }
    }
    return image;
}

}  // namespace benchpictures
