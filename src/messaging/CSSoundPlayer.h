#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/SoundDevice.h"
#include "platform/LoopClock.h"
#include "platform/MessageThread.h"

class CSSoundListener;

// Plays a WAV file once and tells its listener how far playing has got,
// once a second, and when the sound ends. Two threads of its own: the wait
// thread waits for the playing buffer to stop, the timer thread reads the
// play position every second.
//
// Play and Stop are called from one thread; with the Qt device that thread
// runs a Qt event loop (the GUI thread). Every play is numbered; a stop
// notice or thread message of an earlier play changes nothing, so switching
// sounds never ends the new one or its reports.
//
// Locks: the buffer's before the state's before the pause flag's; nothing
// else is taken while the stop event's is held. The listener is called with no lock held.
class CSSoundPlayer {
public:
    // Thread messages: to the wait thread, wait for the stop of play
    // wParam; to the timer thread, start and stop the progress timer of play
    // wParam.
    static constexpr unsigned kWaitStop = 0xE1D5;
    static constexpr unsigned kStartTimer = 0xE1D6;
    static constexpr unsigned kStopTimer = 0xE1D7;

    // Makes the output device for a play with the owner's value.
    using DeviceFactory = std::function<std::unique_ptr<SoundDevice>(std::uintptr_t owner)>;

    // `clock` drives the progress timer (tests pass a manual one).
    explicit CSSoundPlayer(DeviceFactory devices, LoopClock& clock = LoopClock::system());
    // Ends both threads, then stops what is playing.
    ~CSSoundPlayer();
    CSSoundPlayer(const CSSoundPlayer&) = delete;
    CSSoundPlayer& operator=(const CSSoundPlayer&) = delete;

    // Readies the player; Play refuses before it. True.
    bool Init();
    // False when the thread was started before.
    bool StartWaitThread();
    bool StartTimerThread();
    // Ignored when null.
    void SetListener(CSSoundListener* listener);
    CSSoundListener* Listener() const { return listener.load(); }

    // Plays `wavPath` as the sound `key`. False without an owner or with an
    // empty text, and when the device, the file or the buffer fails. A
    // playing sound of another key is stopped without an end notice; the
    // playing sound of the same key goes on (true).
    bool Play(std::uintptr_t owner, const std::string& text, const std::string& key, const std::string& wavPath);
    // Stops the playing sound, whatever its text; no end notice follows.
    void Stop(const std::string& text);

    // 1 playing, 0 stopped.
    int State();

private:
    // The sound of one play, as its reports name it.
    struct Sound {
        std::uint64_t play = 0;
        std::uintptr_t owner = 0;
        std::string text;
        std::string key;
        int length = 0;
    };

    void OnWaitMessage(const ThreadMessage& msg);
    void OnTimerMessage(const ThreadMessage& msg);
    // Caller holds bufferLock.
    bool IsPlaying();
    void ReleaseBuffer();
    // Caller holds stateLock.
    void SetStopped();
    void SignalStop(std::uint64_t play);
    void SetPause(int value);

    DeviceFactory makeDevice;
    MessageThread waitThread;
    MessageThread timerThread;
    std::atomic<CSSoundListener*> listener{nullptr};
    std::atomic<bool> initialised{false};

    std::mutex bufferLock;
    std::unique_ptr<SoundDevice> device;
    std::unique_ptr<SoundBuffer> buffer;
    std::uint64_t bufferPlay = 0;  // the play the buffer belongs to
    std::uint32_t savedPosition = 0;
    std::string currentKey;

    std::mutex stateLock;
    int state = 0;
    Sound current;
    std::uint64_t lastPlay = 0;
    bool timerStopped = false;

    std::mutex pauseLock;
    int pause = 0;  // 0 play to the end, 1 stopped by Stop, 2 replaced by another key

    // The stop event: the highest play whose buffer stopped.
    std::mutex stopLock;
    std::condition_variable stopSignal;
    std::uint64_t stoppedPlay = 0;
    bool closing = false;

    // Timer thread only.
    int timerId = 0;
    std::uint64_t timerPlay = 0;
};
