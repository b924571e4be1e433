#pragma once

// The picture decoder's JPEG decode, on libjpeg reading the bytes as they
// come: the pixels Qt's reader makes of a JPEG (the same inverse transform
// and upsampling, CMYK turned into RGB as Qt turns it), less what a picture
// from outside could make it pay for. A progressive JPEG's scans are read
// one at a time, and once every coefficient the size decoded needs is
// complete (at an eighth of the size, a block's first of brightness and a
// few of colour) the picture is made then and the scans after are never
// decoded; a JPEG of more scans
// than any encoder writes, or of a scan that carries again what an earlier
// one carried, is refused for its cost before that scan is read.

#include <QIODevice>

#include "foundation/PictureDecoding.h"

// The most scans a JPEG is read with: encoders write about ten, the most
// careful ones up to about seventy. Each scan is a pass over every block of
// the picture, so that a picture of this many costs about what an ordinary
// progressive one of its size costs in all.
constexpr int kMostJpegScans = 128;
// The most times a JPEG's scans together pass over each coefficient of the
// picture: an encoder's progressive scans pass over each two or three
// times, each bit of it once, while a scan of bits already carried costs a
// pass over its blocks and adds nothing.
constexpr unsigned long long kMostJpegCoefficientPasses = 6;

// What a decode read of its JPEG.
struct JpegReading {
    int scans = 0;  // scans begun
};

// The JPEG of `device` as the request asks for it: scaled while decoding to
// the smallest eighths of its size no smaller than asked (the caller scales
// the rest), else whole. Refused when larger than announced, for its cost
// when it has more than kMostJpegScans scans, a scan that carries again a
// bit an earlier one carried, or scans that pass over its coefficients more
// than kMostJpegCoefficientPasses times in all, over memory when a buffer it
// needs cannot be had.
PictureDecoding decodeJpegRows(const picturewire::Request& request, QIODevice& device, JpegReading* reading = nullptr);
