/*
 * Tests the WAV reader and the voice player without sound hardware or real seconds. The reader
 * gets files built from chunks, well formed or broken in one chosen way. The player gets a fake
 * device whose buffers record what is done to them, plus a clock moved by hand. A test starts a
 * sound, sets its position or ends it, and then waits for the reports that reach the listener from
 * the player's threads. Since those arrive later, the checks wait with a limit instead of reading
 * once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messaging/CSSoundListener.h"
#include "messaging/CSSoundPlayer.h"
#include "messaging/WaveFile.h"
#include "platform/LoopClock.h"
#include "support/TempDir.h"

using lumo::testing::TempDir;
using namespace std::chrono_literals;

namespace {

void put(std::string& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The default for `claimed` means "write the true length"; another value makes the header lie
// about the body. A body of odd length gets a padding byte that the length does not count, as RIFF
// requires: "abc" is stored with length 3 and takes 4 bytes.
std::string chunk(const std::string& id, const std::string& body, std::uint32_t claimed = 0xffffffff)
{
    std::string out = id;
    put(out, claimed == 0xffffffff ? static_cast<std::uint32_t>(body.size()) : claimed, 4);
    out += body;
    if (body.size() % 2)
        out += '\0';
    return out;
}

// The "fmt " body of 16-bit PCM, `size` bytes long (16, 18 or more).
std::string fmtBody(int channels, int rate, int size = 16)
{
    std::string f;
    put(f, 1, 2);
    put(f, channels, 2);
    put(f, rate, 4);
    // Bytes per second follow from the other fields: 22050 Hz, 2 channels and 2 bytes per sample
    // give 88200.
    put(f, rate * channels * 2, 4);
    put(f, channels * 2, 2);
    put(f, 16, 2);
    if (size >= 18)
        put(f, size - 18, 2);
    // Extra bytes are filled with 0x7f, not zero, so a reader that takes them for real fields is
    // noticed. At 16 or 18 bytes this changes nothing.
    f.resize(size, '\x7f');
    return f;
}

// Steps of 7 run through all 256 byte values before repeating, so samples read from a slightly
// wrong offset do not compare equal.
std::string samples(size_t bytes)
{
    std::string s;
    for (size_t i = 0; i < bytes; ++i)
        s += static_cast<char>(i * 7);
    return s;
}

std::string riff(const std::string& chunks, const char* form = "WAVE")
{
    std::string out = "RIFF";
    // The length covers the four letters of the form and the chunks, but not "RIFF" or the length
    // itself.
    put(out, static_cast<std::uint32_t>(4 + chunks.size()), 4);
    return out + form + chunks;
}

std::string wav(size_t dataBytes, int channels = 1, int rate = 8000)
{
    return riff(chunk("fmt ", fmtBody(channels, rate)) + chunk("data", samples(dataBytes)));
}

std::string writeFile(const TempDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.file(name);
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is handed to a reader.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// ---- The output device: buffers that record what the player does and
// stop when the test says their samples are played.

struct FakeBuffer {
    WaveFormat format;
    std::string samples;
    // Keeps the offset set before playing, while `position` moves on as the test pretends that
    // samples are played.
    std::uint32_t start = 0;
    // Atomic because the test sets these values while the player's threads may read or change
    // them.
    std::atomic<std::uint32_t> position{0};
    std::atomic<bool> playing{false};
    std::atomic<bool> released{false};
    std::function<void()> onStop;
    std::mutex stopOnce;

    // Several paths lead here: the end of the samples, an explicit Stop and the buffer's
    // destruction. The callback is moved out under the lock, so only the first caller gets it and
    // the player hears of one stop. It is called after the lock is released, so it may come back
    // to this buffer without a deadlock. The member is set to null because a moved-from
    // std::function has no guaranteed state.
    void Stopped()
    {
        std::function<void()> tell;
        {
            std::lock_guard<std::mutex> guard(stopOnce);
            tell = std::move(onStop);
            onStop = nullptr;
        }
        playing = false;
        if (tell)
            tell();
    }
    // Every sample played.
    void End()
    {
        // The position is set before the callback runs, so whoever reacts to the stop already sees
        // the full length.
        position = static_cast<std::uint32_t>(samples.size());
        Stopped();
    }
};

class FakeAudio {
public:
    // Hands out a copy taken under the lock, so a test can walk it while another buffer is being
    // added.
    std::vector<std::shared_ptr<FakeBuffer>> Buffers()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return buffers;
    }
    // Needs at least one buffer; back() on an empty vector is undefined.
    std::shared_ptr<FakeBuffer> Last() { return Buffers().back(); }
    void Add(const std::shared_ptr<FakeBuffer>& b)
    {
        std::lock_guard<std::mutex> guard(mutex);
        buffers.push_back(b);
    }

    // A test sets these switches to make the next Play fail: the first leaves the player without a
    // device, the second without a buffer.
    bool noDevice = false;
    bool refuseFormat = false;
    std::vector<std::uintptr_t> owners;

private:
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeBuffer>> buffers;
};

// The buffer object the player owns. Its state lives in a shared FakeBuffer, so a test can still
// look at it after the player has destroyed this object.
class FakeSoundBuffer : public SoundBuffer {
public:
    explicit FakeSoundBuffer(std::shared_ptr<FakeBuffer> b) : fake(std::move(b)) {}
    // Destroying a buffer that still plays counts as a stop and fires the callback, unless an
    // earlier stop has already used it up.
    ~FakeSoundBuffer() override
    {
        fake->released = true;
        fake->Stopped();
    }
    void SetPosition(std::uint32_t bytes) override { fake->start = fake->position = bytes; }
    bool Play() override
    {
        fake->playing = true;
        return true;
    }
    std::uint32_t Position() override { return fake->position; }
    void Stop() override { fake->Stopped(); }

private:
    std::shared_ptr<FakeBuffer> fake;
};

class FakeDevice : public SoundDevice {
public:
    explicit FakeDevice(FakeAudio& a) : audio(a) {}
    std::unique_ptr<SoundBuffer> CreateBuffer(const WaveFormat& format, const std::string& bytes,
                                              std::function<void()> onStop) override
    {
        // Refuses before anything is recorded, so a rejected format leaves no entry in the list of
        // buffers.
        if (audio.refuseFormat)
            return nullptr;
        auto fake = std::make_shared<FakeBuffer>();
        fake->format = format;
        fake->samples = bytes;
        fake->onStop = std::move(onStop);
        audio.Add(fake);
        return std::make_unique<FakeSoundBuffer>(fake);
    }

private:
    FakeAudio& audio;
};

// One call to the listener, with its values in the same order. In these tests the length and
// position are bytes of sample data, not milliseconds.
struct Report {
    std::uintptr_t owner;
    std::string text;
    std::string key;
    int length;
    int position;
    bool operator==(const Report& o) const
    {
        return owner == o.owner && text == o.text && key == o.key && length == o.length && position == o.position;
    }
};

// Lets gtest print a readable report when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << "{" << r.owner << ", " << r.text << ", " << r.key << ", " << r.length << ", " << r.position << "}";
}

class Listener : public CSSoundListener {
public:
    void OnSoundEvent(std::uintptr_t owner, std::string first, std::string second, int value1, int value2) override
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            reports.push_back({owner, first, second, value1, value2});
        }
        // Notified after the inner block has released the lock, so a woken waiter can take it at
        // once.
        changed.notify_all();
    }
    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return reports;
    }
    // Looks at the reports that have already arrived before it sleeps, so one that came early is
    // not missed. `done` runs with the mutex held and must use the list it is given; calling
    // Reports() from it would deadlock. Returns false when the limit passes.
    bool WaitFor(const std::function<bool(const std::vector<Report>&)>& done, std::chrono::milliseconds limit = 30000ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return done(reports); });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Report> reports;
};

bool contains(const std::vector<Report>& reports, const Report& r)
{
    for (const Report& x : reports) {
        if (x == r)
            return true;
    }
    return false;
}

class SoundPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Init and both threads come before any Play; an ASSERT failing here keeps the test body
        // from running.
        ASSERT_TRUE(player.Init());
        ASSERT_TRUE(player.StartWaitThread());
        ASSERT_TRUE(player.StartTimerThread());
        player.SetListener(&listener);
        // Null must not replace the listener set just above. If it did, the tests that wait for
        // reports would time out.
        player.SetListener(nullptr);  // ignored
        // 16000 bytes are one second at 8000 Hz mono 16-bit. The other file differs in length,
        // channels and rate, so a test can tell which one was loaded.
        shortWav = writeFile(dir, "short.wav", wav(16000));
        otherWav = writeFile(dir, "other.wav", wav(32000, 2, 16000));
    }

    // Moves the progress timer on, a second at a time, until a report
    // `wanted` arrives: the timer is set by its own thread after Play.
    bool TickUntil(const Report& wanted)
    {
        // Each round moves the fake clock by one second but waits at most 50 ms of real time. 600
        // rounds give up after about 30 seconds, long after the timer should have been set.
        for (int i = 0; i < 600; ++i) {
            clock.advance(1000ms);
            if (listener.WaitFor([&](const std::vector<Report>& r) { return contains(r, wanted); }, 50ms))
                return true;
        }
        return false;
    }

    bool WaitForState(int wanted)
    {
        // The state changes on another thread some time after a sound ends, so it is polled, up to
        // 3000 times 10 ms. The final comparison also covers a change during the last sleep.
        for (int i = 0; i < 3000 && player.State() != wanted; ++i)
            std::this_thread::sleep_for(10ms);
        return player.State() == wanted;
    }

    // Members are destroyed in reverse order, so the player goes before the listener, the audio
    // record and the clock it refers to. Keep it declared after them.
    TempDir dir;
    ManualClock clock;
    FakeAudio audio;
    Listener listener;
    // The player calls this to get a device for an owner. The owner is noted even when no device
    // is returned.
    CSSoundPlayer player{[this](std::uintptr_t owner) -> std::unique_ptr<SoundDevice> {
                             audio.owners.push_back(owner);
                             if (audio.noDevice)
                                 return nullptr;
                             return std::make_unique<FakeDevice>(audio);
                         },
                         clock};
    std::string shortWav;
    std::string otherWav;
};

}  // namespace

TEST(WaveFile, ReadsTheFormatAndSamplesOfWellFormedFiles)
{
    TempDir dir;
    // The odd length makes the writer add a padding byte, and the reader must still report 1001
    // bytes, not 1002.
    const std::string data = samples(1001);
    // The three format sizes must read alike except for `extraSize`: 16 bytes have no such field,
    // 18 carry a zero, and 40 carry 40 - 18 = 22.
    struct Row {
        const char* name;
        std::string bytes;
        std::uint16_t extraSize;
    } rows[] = {
        {"16-byte fmt", riff(chunk("fmt ", fmtBody(2, 22050)) + chunk("data", data)), 0},
        {"18-byte fmt", riff(chunk("fmt ", fmtBody(2, 22050, 18)) + chunk("data", data)), 0},
        {"40-byte fmt read to 18", riff(chunk("fmt ", fmtBody(2, 22050, 40)) + chunk("data", data)), 22},
        {"other chunks skipped, odd ones padded",
         riff(chunk("LIST", "abc") + chunk("fmt ", fmtBody(2, 22050)) + chunk("fact", "12345") + chunk("data", data)),
         0},
        {"RIFF length beyond the file",
         [&] {
             std::string b = riff(chunk("fmt ", fmtBody(2, 22050)) + chunk("data", data));
             // Sets the low two bytes of the RIFF length, which then claims 65535 bytes for a file
             // of little more than 1000. The reader must not depend on that length.
             b[4] = '\xff';
             b[5] = '\xff';
             return b;
         }(),
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WaveFile file;
        ASSERT_TRUE(file.Read(writeFile(dir, "ok.wav", row.bytes)));
        EXPECT_EQ(file.Format().formatTag, 1);
        EXPECT_EQ(file.Format().channels, 2);
        EXPECT_EQ(file.Format().samplesPerSec, 22050u);
        EXPECT_EQ(file.Format().avgBytesPerSec, 88200u);
        EXPECT_EQ(file.Format().blockAlign, 4);
        EXPECT_EQ(file.Format().bitsPerSample, 16);
        EXPECT_EQ(file.Format().extraSize, row.extraSize);
        EXPECT_EQ(file.DataLength(), 1001u);
        EXPECT_TRUE(file.Samples() == data);
    }
}

TEST(WaveFile, RefusesBrokenFiles)
{
    TempDir dir;
    const std::string fmt = chunk("fmt ", fmtBody(1, 8000));
    const std::string data = chunk("data", samples(100));
    std::string noChannels = fmtBody(1, 8000);
    // Offsets are within the format chunk: channels at 2, rate at 4 and block size at 12. Clearing
    // one byte is enough for channels and block size. The rate 8000 is 0x1F40, so both of its low
    // bytes have to go.
    noChannels[2] = 0;
    std::string noBlock = fmtBody(1, 8000);
    noBlock[12] = 0;
    std::string noRate = fmtBody(1, 8000);
    noRate[4] = noRate[5] = 0;
    const std::string whole = riff(fmt + data);
    // Each row breaks one rule, so a failure points to the check that is missing. The length rows
    // claim more than is there, from a single byte (101 for 100) to almost 4 GiB, where adding the
    // length to an offset in 32 bits would wrap. The last row is one 16-bit sample over the limit.
    struct Row {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"empty file", ""},
        {"RIFF header cut short", "RIFF\x10\0\0\0WAV"},
        {"not RIFF", "RIFX" + whole.substr(4)},
        {"not WAVE", riff(fmt + data, "AVI ")},
        {"no fmt", riff(data)},
        {"no data", riff(fmt)},
        {"data before fmt", riff(data + fmt)},
        {"fmt shorter than 16 bytes", riff(chunk("fmt ", fmtBody(1, 8000).substr(0, 14)) + data)},
        {"no channels", riff(chunk("fmt ", noChannels) + data)},
        {"no block size", riff(chunk("fmt ", noBlock) + data)},
        {"no sample rate", riff(chunk("fmt ", noRate) + data)},
        {"empty data", riff(fmt + chunk("data", ""))},
        {"data longer than the file", riff(fmt + chunk("data", samples(100), 101))},
        {"data claiming 4 GiB", riff(fmt + chunk("data", samples(100), 0xfffffff0))},
        {"fmt running past the file", riff(chunk("fmt ", fmtBody(1, 8000), 5000))},
        {"file cut inside the data", whole.substr(0, whole.size() - 10)},
        {"chunk header cut short", riff(fmt).append("dat")},
        // 8000 Hz mono 16-bit: 60 s are 960,000 bytes.
        {"longer than the longest voice", riff(fmt + chunk("data", samples(960002)))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WaveFile file;
        EXPECT_FALSE(file.Read(writeFile(dir, "bad.wav", row.bytes)));
        // A refused file leaves an empty format and no samples, even if its header was read before
        // the fault was found.
        EXPECT_EQ(file.DataLength(), 0u);
        EXPECT_EQ(file.Format().channels, 0);
    }
    WaveFile file;
    EXPECT_FALSE(file.Read(dir.file("missing.wav")));
    EXPECT_FALSE(file.Read(dir.path())) << "a folder";
    // Exactly 60 seconds are still accepted, so the limit is inclusive. The same object has just
    // failed twice, which must not spoil a later read.
    EXPECT_TRUE(file.Read(writeFile(dir, "longest.wav", riff(fmt + chunk("data", samples(960000))))));
    EXPECT_EQ(file.DataLength(), 960000u);
}

TEST_F(SoundPlayer, RefusesMissingArgumentsAndWhatCannotBePlayed)
{
    // The header takes 44 bytes, so cutting at 50 leaves 6 of the 100 sample bytes that the data
    // chunk claims.
    const std::string broken = writeFile(dir, "broken.wav", wav(100).substr(0, 50));
    struct Row {
        const char* name;
        std::uintptr_t owner;
        std::string text, key, path;
    } rows[] = {
        {"no owner", 0, "t", "k", shortWav},
        {"no text", 1, "", "k", shortWav},
        {"no key", 1, "t", "", shortWav},
        {"no path", 1, "t", "k", ""},
        {"missing file", 1, "t", "k", dir.file("none.wav")},
        {"broken file", 1, "t", "k", broken},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(player.Play(row.owner, row.text, row.key, row.path));
        EXPECT_EQ(player.State(), 0);
    }
    // The file is good from here on, so only the switched-on fault can cause the refusal. Each
    // switch is turned back before the next step.
    audio.refuseFormat = true;
    EXPECT_FALSE(player.Play(1, "t", "k", shortWav)) << "format the device refuses";
    audio.refuseFormat = false;
    audio.noDevice = true;
    EXPECT_FALSE(player.Play(1, "t", "k", shortWav)) << "no output device";
    audio.noDevice = false;
    EXPECT_TRUE(audio.Buffers().empty());

    // A separate player without Init, since the one in the fixture is already prepared. Its wait
    // thread can be started once, and a second start must be refused.
    CSSoundPlayer unready([this](std::uintptr_t) { return std::make_unique<FakeDevice>(audio); }, clock);
    EXPECT_FALSE(unready.Play(1, "t", "k", shortWav)) << "before Init";
    EXPECT_TRUE(unready.StartWaitThread());
    EXPECT_FALSE(unready.StartWaitThread()) << "started before";

    // A broken file after a good one leaves nothing playing.
    ASSERT_TRUE(player.Play(1, "t", "k", shortWav));
    // The new key stops the old sound although its own file turns out to be broken, so the failed
    // call ends with state 0 and the first buffer released.
    EXPECT_FALSE(player.Play(1, "t", "other", broken));
    EXPECT_EQ(player.State(), 0);
    EXPECT_TRUE(audio.Last()->released);
}

TEST_F(SoundPlayer, ReportsThePositionEverySecondAndTellsTheEnd)
{
    ASSERT_TRUE(player.Play(42, "voice", "msg1", shortWav));
    EXPECT_EQ(player.State(), 1);
    ASSERT_EQ(audio.Buffers().size(), 1u);
    // Holds the shared record, which stays readable after the player has let go of the buffer.
    const auto buffer = audio.Last();
    EXPECT_TRUE(buffer->playing);
    EXPECT_EQ(buffer->start, 0u);
    EXPECT_EQ(buffer->format.samplesPerSec, 8000u);
    EXPECT_TRUE(buffer->samples == samples(16000)) << "the file's samples, all of them";
    EXPECT_EQ(audio.owners, std::vector<std::uintptr_t>{42});

    // Set before the clock moves, so the next timer report has this value to pick up. The report
    // pairs it with the full length of 16000 bytes.
    buffer->position = 6000;
    ASSERT_TRUE(TickUntil({42, "voice", "msg1", 16000, 6000}));
    buffer->position = 12000;
    ASSERT_TRUE(TickUntil({42, "voice", "msg1", 16000, 12000}));

    // The end is told by a report whose position equals the length, here 16000 of 16000.
    buffer->End();
    ASSERT_TRUE(listener.WaitFor([](const std::vector<Report>& r) {
        return contains(r, {42, "voice", "msg1", 16000, 16000});
    }));
    EXPECT_TRUE(WaitForState(0));
    int ends = 0;
    for (const Report& r : listener.Reports()) {
        EXPECT_EQ(r.key, "msg1");
        // Adds one for each report at the full length. The timer was given only smaller positions,
        // so a second one would mean the end was told twice.
        ends += r.position == 16000;
    }
    EXPECT_EQ(ends, 1);
}

TEST_F(SoundPlayer, StopEndsPlayingWithoutAnEndNotice)
{
    ASSERT_TRUE(player.Play(7, "voice", "msg1", shortWav));
    const auto first = audio.Last();
    // The text passed to Stop need not match the key: "msg1" is stopped all the same, and its
    // buffer is already released when the call returns.
    player.Stop("anything");
    EXPECT_TRUE(first->released);
    EXPECT_FALSE(first->playing);
    EXPECT_TRUE(WaitForState(0));

    // The same key plays again from the start, its file read anew; its
    // natural end is the only end the listener hears of.
    ASSERT_TRUE(player.Play(7, "voice", "msg1", shortWav));
    ASSERT_EQ(audio.Buffers().size(), 2u);
    EXPECT_EQ(audio.Last()->start, 0u);
    audio.Last()->End();
    // The clock is not moved in this test, so no progress report is due and the first one to
    // arrive must be the end of the second run. A notice from the stopped first run would have
    // position 0 and fail the loop below.
    ASSERT_TRUE(listener.WaitFor([](const std::vector<Report>& r) { return !r.empty(); }));
    ASSERT_TRUE(WaitForState(0));
    for (const Report& r : listener.Reports())
        EXPECT_EQ(r, (Report{7, "voice", "msg1", 16000, 16000}));

    player.Stop("nothing playing");  // harmless
    EXPECT_EQ(player.State(), 0);
}

TEST_F(SoundPlayer, AnotherKeyReplacesThePlayingSoundAndTheSameKeyGoesOn)
{
    ASSERT_TRUE(player.Play(7, "voice", "msg1", shortWav));
    const auto first = audio.Last();

    // The same key while playing: left alone.
    ASSERT_TRUE(player.Play(7, "voice", "msg1", otherWav));
    // The key alone decides: the second call names a different file, yet no new buffer is made and
    // the first goes on.
    EXPECT_EQ(audio.Buffers().size(), 1u);
    EXPECT_TRUE(first->playing);

    // Another key: the first stops quietly, the second plays and reports.
    ASSERT_TRUE(player.Play(8, "voice", "msg2", otherWav));
    // The old buffer is gone by the time Play returns. Its stop callback may still be handled
    // later on another thread, which must not touch the new sound.
    EXPECT_TRUE(first->released);
    ASSERT_EQ(audio.Buffers().size(), 2u);
    const auto second = audio.Last();
    EXPECT_EQ(second->format.channels, 2);
    EXPECT_EQ(player.State(), 1);
    second->position = 1000;
    ASSERT_TRUE(TickUntil({8, "voice", "msg2", 32000, 1000}));
    // Checked after a timer report, which gives a late stop notice of the first sound time to do
    // harm.
    EXPECT_EQ(player.State(), 1) << "the first sound's stop does not end the second";

    second->End();
    ASSERT_TRUE(listener.WaitFor([](const std::vector<Report>& r) {
        return contains(r, {8, "voice", "msg2", 32000, 32000});
    }));
    ASSERT_TRUE(WaitForState(0));
    // The clock stood still while the first sound played, so it had no progress to report, and
    // being replaced must not count as an end.
    for (const Report& r : listener.Reports())
        EXPECT_EQ(r.key, "msg2") << "nothing about the replaced sound";

    // Once ended, the same key plays anew.
    ASSERT_TRUE(player.Play(8, "voice", "msg2", otherWav));
    // The key is the same as before, but the sound had ended, so a third buffer is created.
    EXPECT_EQ(audio.Buffers().size(), 3u);
}
