// Any bytes through the whole bounded decode, as a window reads a face (at
// the size it is drawn) and a chat picture (whole): out comes a picture no
// larger than drawn or than its header announced, or a refusal, and a
// refusal exactly when no picture comes. The decode runs in the decoder
// program beside this one, under its limits.
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/PictureBounds.h"

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const PictureHeader header = readPictureHeader(bytes, size);
    const QSize drawn(36, 36);
    const BoundedPicture face = decodeBoundedPictureBytes(bytes, size, kFacePictureBound, drawn, Qt::IgnoreAspectRatio);
    const BoundedPicture whole = decodeBoundedPictureBytes(bytes, size, kChatPictureBound);
    for (const BoundedPicture* read : {&face, &whole}) {
        check(read->image.isNull() == (read->refusal != PictureRefusal::None));
        // The decoder program beside this one decodes, or nothing here is tried.
        check(read->refusal != PictureRefusal::NoDecoder);
        // Decoded only when its header is one of ours, not overgrown and within the bound.
        check(read->image.isNull() || (header.valid() && !header.overgrown));
    }
    check(face.image.isNull() || withinPictureBound(header.size, kFacePictureBound));
    check(whole.image.isNull() || withinPictureBound(header.size, kChatPictureBound));
    const QSize announced = header.size;
    check(face.image.isNull() ||
          (announced.width() <= drawn.width() && announced.height() <= drawn.height()
               ? face.image.width() <= announced.width() && face.image.height() <= announced.height()
               : face.image.size() == drawn));
    check(whole.image.isNull() ||
          (whole.image.width() <= announced.width() && whole.image.height() <= announced.height()));
    return 0;
}
