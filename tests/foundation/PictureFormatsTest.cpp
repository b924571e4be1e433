/*
 * Checks that a picture's format is recognised from its leading bytes and, separately, from its
 * file name. One table of byte strings goes through the signature function and, where a row is
 * long enough, through the full header reader, which must agree. A table of names goes through the
 * extension lookup. In both, pictureformat::Count is the answer for no known format.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/PictureBounds.h"
#include "foundation/PictureFormats.h"
#include "support/TestPictures.h"

namespace pics = lumo::testing;

namespace {

pictureformat::Format signatureFormatOf(const std::string& bytes)
{
    return pictureFormatOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

// The header reader tells each format by its signature alone, from the
// first bytes, and nothing else for one.
TEST(PictureFormats, EachFormatIsToldByItsSignature)
{
    // A row given as a plain literal ends at its first zero byte, so the GIF 87a row holds 7 bytes
    // and the cut RIFF row 5. The two 16-byte RIFF rows state their length to keep the zeros
    // inside.
    const struct {
        const char* what;
        std::string bytes;
        pictureformat::Format format;
    } rows[] = {
        {"png", pics::pngPicture(4, 3), pictureformat::Png},
        {"jpeg", pics::jpegPicture(4, 3), pictureformat::Jpeg},
        {"gif", pics::gifPicture(4, 3), pictureformat::Gif},
        {"bmp", pics::bmpPicture(4, 3), pictureformat::Bmp},
        {"webp", std::string("RIFF\x1A\0\0\0WEBPVP8L", 16), pictureformat::Webp},
        {"gif 87a", "GIF87a\x04\0\x03\0", pictureformat::Gif},
        {"a jpeg's first three bytes", "\xFF\xD8\xFF", pictureformat::Jpeg},
        {"another RIFF file", std::string("RIFF\x1A\0\0\0AVI LIST", 16), pictureformat::Count},
        {"RIFF cut before its kind", "RIFF\x1A\0\0", pictureformat::Count},
        {"text", "<html>502</html>", pictureformat::Count},
        {"nothing", "", pictureformat::Count},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(signatureFormatOf(row.bytes), row.format) << row.what;
        // Rows under 12 bytes are put to the signature function alone.
        if (row.bytes.size() >= 12) {
            EXPECT_EQ(readPictureHeader(row.bytes.data(), row.bytes.size()).format, row.format) << row.what;
        }
    }
}

// A file name's format by its extension, in any case; the formats a user
// may pick, each extension once, in the list's order.
TEST(PictureFormats, NamesAndPicksComeFromTheList)
{
    // The text after the last dot counts as a whole: "a.b.Gif" is a GIF, while "jpg jpeg" and
    // "png?x=1" match nothing. A name without a dot is taken as JPEG, but an unknown extension is
    // not.
    const struct {
        const char* name;
        pictureformat::Format format;
    } names[] = {
        {"/p/a.png", pictureformat::Png},
        {"/p/a.JPG", pictureformat::Jpeg},
        {"/p/a.jpeg", pictureformat::Jpeg},
        {"/p/a", pictureformat::Jpeg},
        {"/p/a.b.Gif", pictureformat::Gif},
        {"a.webp", pictureformat::Webp},
        {"/p/a.tif", pictureformat::Count},
        {"/p/a.jpg jpeg", pictureformat::Count},
        {"http://h/a.png?x=1", pictureformat::Count},
    };
    for (const auto& row : names)
        EXPECT_EQ(pictureformat::ofFileName(row.name), row.format) << row.name;

    // WebP is known by name above, yet it is not among the picks.
    std::vector<std::string> picked;
    pictureformat::forEachPickableExtension([&](const std::string& extension) { picked.push_back(extension); });
    EXPECT_EQ(picked, (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "bmp"}));
}
