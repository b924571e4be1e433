// A picture from outside as the readers take it: its header read from the
// bytes, the bound checks that a download and a received thumbnail pass,
// and, when the picture is small enough to decode quickly under the fuzzer,
// the bounded decode at the size a face is drawn.
#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/PictureBounds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const PictureHeader header = readPictureHeader(bytes, size);
    const bool exceeds = pictureBytesExceed(bytes, size, kFacePictureBound);
    // Refused exactly when it is a picture of ours that is overgrown or larger than a face.
    if (exceeds != (header.valid() && (header.overgrown || !withinPictureBound(header.size, kFacePictureBound))))
        std::abort();
    if (!header.valid() || exceeds || static_cast<long long>(header.size.width()) * header.size.height() > 512 * 512)
        return 0;
    const QImage face = readBoundedPictureBytes(bytes, size, kFacePictureBound, QSize(36, 36), Qt::IgnoreAspectRatio);
    // A face is drawn at 36 x 36 or at its own size, never larger than its header announced.
    if (!face.isNull() &&
        (face.width() > std::max(36, header.size.width()) || face.height() > std::max(36, header.size.height())))
        std::abort();
    return 0;
}
