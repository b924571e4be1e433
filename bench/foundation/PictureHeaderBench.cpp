// The picture reader on hostile files within the download limit (1 MB and
// 32 MB): a JPEG of empty comment segments, a GIF of one-byte sub-blocks, a
// PNG of empty chunks and a PNG of 2048 x 2048 whose image data is followed
// by empty image-data chunks, each read as the windows read a face (header,
// then refused) beside a bare read of the file's bytes, alternately.
// Reported: the reader's time, the bare read's, and their ratio.
#include <benchmark/benchmark.h>

#include <QFile>

#include <string>

#include "../PairedRuns.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureBounds.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace {

namespace pics = lumo::testing;

enum Kind { JpegComments, GifSubBlocks, PngChunks, PngImageDataChunks };

std::string hostile(Kind kind, size_t bytes)
{
    switch (kind) {
    case JpegComments:
        return pics::jpegOfEmptyComments(100, 100, int(bytes / 4));
    case GifSubBlocks:
        return pics::gifOfOneByteSubBlocks(100, 100, int(bytes / 2));
    case PngChunks: {
        const std::string png = pics::pngPicture(100, 100);
        const std::string chunk = pics::pngChunk("prVt", "");
        std::string chunks;
        chunks.reserve(bytes);
        while (chunks.size() < bytes)
            chunks += chunk;
        return png.substr(0, 33) + chunks + png.substr(33);
    }
    case PngImageDataChunks: {
        const std::string png = pics::pngPicture(2048, 2048);
        const std::string chunk = pics::pngChunk("IDAT", "");
        std::string chunks;
        chunks.reserve(bytes);
        while (chunks.size() < bytes)
            chunks += chunk;
        // Before the end chunk, after the picture's own image data.
        return png.substr(0, png.size() - 12) + chunks + png.substr(png.size() - 12);
    }
    }
    return std::string();
}

void BM_HostilePicture(benchmark::State& state)
{
    static lumo::testing::TempDir dir;
    const Kind kind = Kind(state.range(0));
    const size_t bytes = size_t(state.range(1)) * 1024 * 1024;
    const std::string picture = hostile(kind, bytes);
    const std::string path = dir.file("hostile-" + std::to_string(kind) + "-" + std::to_string(bytes));
    if (!writeFileBytes(path, picture.data(), picture.size())) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    bool refused = true;
    pairedruns::run(
        state,
        [&] {
            return pairedruns::msOf([&] {
                const PictureHeader header = readPictureFileHeader(path);
                const QImage face = readBoundedPicture(path, kFacePictureBound, QSize(36, 36), Qt::IgnoreAspectRatio);
                refused = refused && header.overgrown && face.isNull();
            });
        },
        [&] {
            return pairedruns::msOf([&] {
                QFile file(QString::fromStdString(path));
                file.open(QIODevice::ReadOnly);
                benchmark::DoNotOptimize(file.readAll());
            });
        });
    if (!refused)
        state.SkipWithError("the picture was not refused");
}

}  // namespace

BENCHMARK(BM_HostilePicture)
    ->ArgNames({"kind", "MB"})
    ->ArgsProduct({{JpegComments, GifSubBlocks, PngChunks, PngImageDataChunks}, {1, 32}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
