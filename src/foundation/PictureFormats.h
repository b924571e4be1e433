#pragma once

// The formats pictures travel in, listed once: the decoder takes only these,
// a picture the user picks is sent only in one of them, and a received
// picture's file is named with one of them. Everything that differs by
// format reads this list or names each format in a check of its own (see
// "A picture format" in src/README.md).

#include <cstdint>
#include <string>

// One line a format: its name in code, Qt's name of its decoder (a format
// Qt reads only through an image plugin needs that plugin installed where
// the decoder program runs: WebP's is qt5-image-formats-plugins, which
// scripts/setup installs), the extensions its files go by (lower case,
// space-separated), whether the user may pick a file of it to send or to cut
// his face from, and what an ordinary picture of it costs its decoder in CPU
// time, in nanoseconds a pixel of its header's size: its whole decode as
// measured with four times as many busy processes as cores on our build
// machines, rounded up. Those figures are the allowance until this
// computer's cost is measured (foundation/OrdinaryDecodeCost.h), and then
// each format's cost against JPEG's (bench/foundation/PictureDecodeBench
// prints each ordinary picture's CPU time against its allowance, and the
// cost measured).
#define LUMO_PICTURE_FORMATS(X)           \
    X(Png, "png", "png", true, 85)        \
    X(Jpeg, "jpeg", "jpg jpeg", true, 90) \
    X(Gif, "gif", "gif", true, 85)        \
    X(Bmp, "bmp", "bmp", true, 85)        \
    X(Webp, "webp", "webp", false, 120)

namespace pictureformat {

#define LUMO_PICTURE_FORMAT_ENUM(format, name, extensions, pickable, ordinaryNanosPerPixel) format,
enum Format : uint32_t { LUMO_PICTURE_FORMATS(LUMO_PICTURE_FORMAT_ENUM) Count };
#undef LUMO_PICTURE_FORMAT_ENUM

#define LUMO_PICTURE_FORMAT_FIELD(format, name, extensions, pickable, ordinaryNanosPerPixel) name,
// Qt's name of each format's decoder.
constexpr const char* kNames[Count] = {LUMO_PICTURE_FORMATS(LUMO_PICTURE_FORMAT_FIELD)};
#undef LUMO_PICTURE_FORMAT_FIELD

#define LUMO_PICTURE_FORMAT_FIELD(format, name, extensions, pickable, ordinaryNanosPerPixel) extensions,
constexpr const char* kExtensions[Count] = {LUMO_PICTURE_FORMATS(LUMO_PICTURE_FORMAT_FIELD)};
#undef LUMO_PICTURE_FORMAT_FIELD

#define LUMO_PICTURE_FORMAT_FIELD(format, name, extensions, pickable, ordinaryNanosPerPixel) pickable,
constexpr bool kPickable[Count] = {LUMO_PICTURE_FORMATS(LUMO_PICTURE_FORMAT_FIELD)};
#undef LUMO_PICTURE_FORMAT_FIELD

// Calls each(extension) for each extension of the formats a user may pick,
// in the list's order.
template <typename Each>
void forEachPickableExtension(Each each)
{
    for (uint32_t i = 0; i < Count; ++i) {
        if (!kPickable[i])
            continue;
        std::string extensions = kExtensions[i];
        size_t start = 0;
        while (start < extensions.size()) {
            size_t end = extensions.find(' ', start);
            if (end == std::string::npos)
                end = extensions.size();
            each(extensions.substr(start, end - start));
            start = end + 1;
        }
    }
}

// The format a name or a file's extension stands for, in any case ("jpg" is
// JPEG's too); Count for any other.
inline Format named(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (name.empty() || name.find(' ') != std::string::npos)
        return Count;
    for (uint32_t i = 0; i < Count; ++i) {
        const std::string extensions = std::string(" ") + kExtensions[i] + " ";
        if (name == kNames[i] || extensions.find(" " + name + " ") != std::string::npos)
            return Format(i);
    }
    return Count;
}

// The text after the last "." of a file name or an address, as written; ""
// when it has none.
inline std::string extensionOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The format a file's name says, by its extension in any case; a name
// without an extension (or with an empty one) is taken for JPEG; Count for
// any other extension. Every file name's format is decided here.
inline Format ofFileName(const std::string& name)
{
    const std::string extension = extensionOf(name);
    return extension.empty() ? Jpeg : named(extension);
}

}  // namespace pictureformat
