#pragma once

// Bounds on pictures that come from outside (servers, peers, a file the user
// picks), checked on the size the picture's header announces before anything
// decodes it: a file of a few hundred bytes may announce 30000 x 30000
// pixels, 3.6 GB once decoded. These header rules are a fast first refusal;
// what bounds a decode is the decoder program it runs in (below).
//
// The size is read by our own header reader, not by the decoder's: for a GIF
// Qt reports the first frame's size but decodes onto the whole logical
// screen, so the largest of the screen and every frame is what counts. Only
// the formats pictures travel in (JPEG, PNG, GIF, BMP, WebP) are read, each
// decoded by the decoder of the format its header names.
//
// The reader walks every chunk, segment and block a decoder would, in time
// linear in the bytes, and refuses a picture that holds far more of them
// than its pixels could need, or a PNG with more chunks than its bytes pay
// for: decoders spend time on each (Qt's JPEG reader takes minutes over a
// megabyte of empty comments, libpng a second over 100,000 empty chunks).

#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/PictureDecoders.h"
#include "foundation/PictureFormats.h"

struct PictureBound {
    int maxSide;
    long long maxPixels;
};

// Faces and other small pictures: avatars, card icons, emoticons and the
// thumbnail a picture message carries. At most 2048 x 2048 pixels' worth
// (16 MB decoded), no side over 4096.
constexpr PictureBound kFacePictureBound{4096, 2048LL * 2048};
// A chat picture in full, received or chosen by the user (to send, or to cut
// an avatar from): a camera's photo or a panorama. At most 50 million pixels
// (200 MB decoded), no side over 16384.
constexpr PictureBound kChatPictureBound{16384, 50000000LL};

// The most bytes a picture's file may hold, whoever made it: a sender sends
// no bigger one and a receiver keeps no bigger one, so a picture one side
// takes is one the other takes too.
constexpr size_t kMaxPictureFileBytes = 32u * 1024 * 1024;
// A file there whose size is within kMaxPictureFileBytes.
inline bool pictureFileWithinBytes(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size <= kMaxPictureFileBytes;
}

struct PictureHeader {
    pictureformat::Format format = pictureformat::Count;  // Count when none of ours
    QSize size;                                           // the largest any decoder of the format makes of it
    // Far more segments, blocks or bytes than its pixels could need, or a
    // chunk that claims more bytes than there are: no decoder reads it.
    bool overgrown = false;
    // Decoded in passes over the whole picture: a progressive JPEG, an
    // interlaced PNG.
    bool layered = false;
    // Sixteen bits a sample (a PNG's): decoded at twice the width and converted.
    bool deep = false;
    // A JPEG's coefficients, as its decoder holds them when it decodes in
    // passes (at any size drawn).
    uint64_t coefficientBytes = 0;
    // The walk reached the picture's end: a PNG's end chunk, a JPEG's end
    // marker, a GIF's trailer; a BMP or WebP holds the bytes its header
    // states. A body cut short has a header that reads well and no end;
    // bytes after the end are allowed (some cameras write their own there).
    bool reachesEnd = false;
    bool valid() const { return format != pictureformat::Count && size.isValid() && !size.isEmpty(); }
};

// The format whose signature the bytes begin with (the first 12 bytes are
// enough); Count for none of ours.
pictureformat::Format pictureFormatOf(const uint8_t* bytes, size_t length);

// The header of the picture the bytes or the file hold.
PictureHeader readPictureHeader(const char* bytes, size_t length);
PictureHeader readPictureFileHeader(const std::string& path);

// What a decoder is asked of the picture of `length` bytes drawn at `drawn`
// (as below).
PictureDecodeOrder pictureDecodeOrder(const PictureHeader& header, const QSize& drawn, Qt::AspectRatioMode mode,
                                      size_t length = 0);

bool withinPictureBound(const QSize& size, const PictureBound& bound);
// A picture of ours, not overgrown, whose announced size is within the bound.
bool pictureFileWithin(const std::string& path, const PictureBound& bound);
// A picture of ours that is overgrown or whose header announces more than
// the bound. Bytes whose size cannot be read are not: no decoder of ours
// makes a picture of them.
bool pictureBytesExceed(const char* bytes, size_t length, const PictureBound& bound);

// Why a picture was not read.
enum class PictureRefusal {
    None,
    NotAPicture,  // no picture of ours, or a file that cannot be read
    Overgrown,    // its header holds far more than its pixels could need
    TooLarge,     // its header announces more than the bound
    Unreadable,   // its decoder could not read it, or found it larger than announced
    OverBudget,   // its decoder spent more memory or CPU time on it than its allowance, or refused it for its cost
    NoDecoder,    // no decoder program could be started
    // Not now: no decoder was free in time, its decoder died or was stopped
    // from outside, or it made no progress on the clock. Nothing is wrong
    // with the picture: ask again later, and keep its frame meanwhile.
    NotNow,
};

struct BoundedPicture {
    QImage image;  // null when refused
    PictureRefusal refusal = PictureRefusal::None;
    QSize announced;  // the size its header announces, when it has one
};

// The picture decoded, or refused when it is no picture of ours, overgrown
// or larger than the bound, or when its decode goes past what a decode may
// spend. The header rules above refuse first; what bounds a decode is that
// it runs in a decoder program apart, under limits on its memory and on its
// time (foundation/PictureDecoders), whatever the decoder does with the
// bytes. One larger than `drawn` (either side) is decoded at the size it is
// drawn: within `drawn` with its aspect ratio kept, or exactly `drawn` with
// Qt::IgnoreAspectRatio; an invalid `drawn` decodes at full size, no larger
// than its header announced. One whose decode at that size would not fit in
// the decoders' memory is decoded at the largest eighths of its size that
// do, where its decoder shrinks while it decodes (JPEG, a large PNG);
// else it is refused for its cost. Any thread may call these; each waits at
// most a decode's deadline.
BoundedPicture decodeBoundedPicture(const QString& path, const PictureBound& bound, const QSize& drawn = QSize(),
                                    Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
BoundedPicture decodeBoundedPictureBytes(const char* bytes, size_t length, const PictureBound& bound,
                                         const QSize& drawn = QSize(), Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

// A picture file to decode, as decodeBoundedPicture is asked.
struct PictureAsk {
    QString path;
    PictureBound bound;
    QSize drawn;
    Qt::AspectRatioMode mode;
};
// Pictures this small in file and pixels (faces, icons) go to a decoder
// many at a time.
constexpr size_t kSmallPictureBytes = 256 * 1024;
constexpr uint64_t kSmallPicturePixels = 512 * 512;
// Told of each ask (by its index) once its file's header is read, before
// it is decoded; the header is empty when the file cannot be opened. An ask
// it does not admit is left undecoded, answered PictureRefusal::NotNow.
using PictureAdmission = std::function<bool(size_t ask, const PictureHeader& header)>;
// Each picture as decodeBoundedPicture decodes it, with its own verdict;
// the small ones travel to one decoder together (decodeSmallFilesInDecoder),
// the cheapest first, and the larger ones follow one at a time, the
// cheapest first (decodeWorkAtMost), so that none waits on a costlier one.
// Each file's header is read once, for `admit` and the decode; a small
// file that read took whole is sent from it, not read again.
// `answered` is told of every ask (by index) once, with its picture, as it
// settles, several at a time where they settle together: an ask refused by
// its header or not admitted before any is decoded, the small ones as their
// batch goes (decodeSmallFilesInDecoder), each larger one as it is done.
// It runs on the caller's thread.
using PicturesAnswered = std::function<void(std::vector<std::pair<size_t, BoundedPicture>> answered)>;
void decodeBoundedPictures(const std::vector<PictureAsk>& asks, const PictureAdmission& admit,
                           const PicturesAnswered& answered);
// The same, every picture returned at the end.
std::vector<BoundedPicture> decodeBoundedPictures(const std::vector<PictureAsk>& asks,
                                                  const PictureAdmission& admit = PictureAdmission());

// The picture of decodeBoundedPicture, null when refused.
QImage readBoundedPicture(const QString& path, const PictureBound& bound, const QSize& drawn = QSize(),
                          Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
QImage readBoundedPicture(const std::string& path, const PictureBound& bound, const QSize& drawn = QSize(),
                          Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
QImage readBoundedPictureBytes(const char* bytes, size_t length, const PictureBound& bound,
                               const QSize& drawn = QSize(), Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

// For work beside the windows that makes something of a picture once and
// has nobody to ask again later (a sent picture's copies, a card's icon):
// the picture of readBoundedPicture, asked again a few times while it is
// "not now", so that only a picture refused for itself fails the work.
QImage readBoundedPictureWaiting(const QString& path, const PictureBound& bound, const QSize& drawn = QSize(),
                                 Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
QImage readBoundedPictureBytesWaiting(const char* bytes, size_t length, const PictureBound& bound,
                                      const QSize& drawn = QSize(), Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
// The same with its last verdict: a picture still "not now" after those
// asks, or that no decoder could be started for, is refused for no fault of its own.
BoundedPicture decodeBoundedPictureWaiting(const QString& path, const PictureBound& bound, const QSize& drawn = QSize(),
                                           Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
BoundedPicture decodeBoundedPictureBytesWaiting(const char* bytes, size_t length, const PictureBound& bound,
                                                const QSize& drawn = QSize(),
                                                Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
