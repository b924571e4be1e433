#pragma once

// The formats pictures travel in, listed once: the decoder takes only these,
// a picture the user picks is sent only in one of them, and a received
// picture's file is named with one of them.

#include <cstdint>
#include <string>

namespace pictureformat {

enum Format : uint32_t { Png, Jpeg, Gif, Bmp, Webp, Count };
// Qt's name of each format's decoder.
constexpr const char* kNames[Count] = {"png", "jpeg", "gif", "bmp", "webp"};

// The format a name or a file's extension stands for, in any case ("jpg" is
// JPEG's too); Count for any other.
inline Format named(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (name == "jpg")
        return Jpeg;
    for (uint32_t i = 0; i < Count; ++i)
        if (name == kNames[i])
            return Format(i);
    return Count;
}

}  // namespace pictureformat
