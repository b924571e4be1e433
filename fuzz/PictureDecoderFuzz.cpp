// The decode the picture decoder program runs, in this process, where the
// sanitizers watch it (the program itself is built without them). The
// request is the one the client makes of the bytes' header, at the size the
// first byte picks; pictures whose header announces more than 512 x 512
// pixels are left to the program's limits.
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/PictureBounds.h"
#include "foundation/PictureDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int side = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const PictureHeader header = readPictureHeader(bytes, length);
    if (!header.valid() || static_cast<long long>(header.size.width()) * header.size.height() > 512 * 512)
        return 0;
    picturewire::Request request;
    request.format = header.format;
    request.announcedWidth = header.size.width();
    request.announcedHeight = header.size.height();
    request.scaled = data[0] & 0x80 ? 1 : 0;
    request.scaleWhileDecoding = data[0] & 0x40 ? 1 : 0;
    request.width = side;
    request.height = side;
    request.length = length;
    const PictureDecoding decoded = decodeRequestedPicture(request, bytes, length);
    if (decoded.status != picturewire::Decoded) {
        if (!decoded.image.isNull())
            std::abort();
        return 0;
    }
    // What goes over the socket: one of its formats, the size asked or no larger than announced.
    if (!answerFormat(decoded.image.format()))
        std::abort();
    if (request.scaled ? decoded.image.size() != QSize(side, side)
                       : decoded.image.width() > header.size.width() || decoded.image.height() > header.size.height())
        std::abort();
    return 0;
}
