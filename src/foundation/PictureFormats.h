#pragma once

// The formats pictures travel in, listed once: the decoder takes only these,
// a picture the user picks is sent only in one of them, and a received
// picture's file is named with one of them. Everything that differs by
// format reads this list or names each format in a check of its own (see
// "A picture format" in src/README.md).

#include <cstdint>
#include <string>

// One line a format: its name in code, Qt's name of its decoder, the
// extensions its files go by (lower case, space-separated), and whether the
// user may pick a file of it to send or to cut his face from.
#define LUMO_PICTURE_FORMATS(X)       \
    X(Png, "png", "png", true)        \
    X(Jpeg, "jpeg", "jpg jpeg", true) \
    X(Gif, "gif", "gif", true)        \
    X(Bmp, "bmp", "bmp", true)        \
    X(Webp, "webp", "webp", false)

namespace pictureformat {

#define LUMO_PICTURE_FORMAT_ENUM(format, name, extensions, pickable) format,
enum Format : uint32_t { LUMO_PICTURE_FORMATS(LUMO_PICTURE_FORMAT_ENUM) Count };
#undef LUMO_PICTURE_FORMAT_ENUM

#define LUMO_PICTURE_FORMAT_FIELD(format, name, extensions, pickable) name,
// Qt's name of each format's decoder.
constexpr const char* kNames[Count] = {LUMO_PICTURE_FORMATS(LUMO_PICTURE_FORMAT_FIELD)};
#undef LUMO_PICTURE_FORMAT_FIELD

#define LUMO_PICTURE_FORMAT_FIELD(format, name, extensions, pickable) extensions,
constexpr const char* kExtensions[Count] = {LUMO_PICTURE_FORMATS(LUMO_PICTURE_FORMAT_FIELD)};
#undef LUMO_PICTURE_FORMAT_FIELD

#define LUMO_PICTURE_FORMAT_FIELD(format, name, extensions, pickable) pickable,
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
