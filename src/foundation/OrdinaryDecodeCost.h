#pragma once

// What an ordinary JPEG costs a decoder on this computer, in CPU time a
// pixel. A decoder idle for a second while no picture waits, when a
// measurement is due (none yet, or the last ten minutes old), decodes a
// reference picture the client makes itself (a photo-like JPEG encoded in
// memory once, no bytes from outside) a few times, on a thread of the
// pool's, and the median of what it said those decodes cost, times what a
// large ordinary picture costs a pixel over the reference, is one
// measurement. A picture asked meanwhile stops it, and the next idle spell
// measures again: nothing is measured, nor the reference made, while
// pictures are being asked and drawn. Each decode's
// CPU allowance follows the largest of the last few measurements, no less
// than a floor: a computer that gets busier after a measurement (its CPU
// time a pixel grows two to four times once busy processes share its
// caches) still shows every ordinary picture within the margin, and a
// measurement that was noise cannot lower the allowance below what
// ordinary pictures need on a busy two-core share. Until a measurement exists, the allowances stay at the
// figures foundation/PictureDecoders.cpp holds for each format.

#include <QSize>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace picturedecoders {

struct Decoder;

class OrdinaryDecodeCost {
public:
    static OrdinaryDecodeCost& shared();

    // A measurement: an ordinary JPEG's CPU time a pixel, in nanoseconds.
    void record(double nanosPerPixel);
    // What allowances follow: the largest of the recent measurements, no
    // less than the floor; 0 before any measurement.
    double nanosPerPixel() const;
    // Measurements recorded so far; for tests and benchmarks, a wait (of a
    // minute at most) until there are `count`.
    int measurements() const;
    bool awaitMeasurements(int count) const;
    // Whether a decoder given back while no picture waits measures: none
    // measured yet, or the last measurement ten minutes old.
    bool due() const;
    // For tests: as before any measurement.
    void forget();

    // How many measurements count, and the least figure one can give: an
    // ordinary JPEG read whole costs about 25 ns a pixel on a quiet
    // computer of ours and four times that beside sixteen busy processes
    // on two cores, which eight times the floor still allows.
    static constexpr size_t kRecent = 4;
    static constexpr double kLeastNanosPerPixel = 15;

private:
    mutable std::mutex mutex;
    mutable std::condition_variable recorded;
    std::deque<double> recent;
    int count = 0;
    std::chrono::steady_clock::time_point last;
};

// The reference picture (made once) and its size.
const std::string& referencePicture();
QSize referencePictureSize();

// Decodes the reference on `decoder`, idle, a few times and records the median cost. Before each decode `givesWay` is
// asked, with the count decoded so far: once it says so, the measurement
// stops there and records nothing, so that a picture asked meanwhile waits
// for one reference decode at most. False when the decoder did not answer
// in turn: it is to be ended.
bool measureOrdinaryCost(Decoder& decoder, int stallMillis, const std::function<bool(int decoded)>& givesWay);

}  // namespace picturedecoders
