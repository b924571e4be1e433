/*
 * Plays one sound at a time and reports its progress and natural end to a listener. Each play gets
 * a rising number, which ties together the device buffer, the wait for its end and the one-second
 * timer, so that late messages of an earlier play can be told apart and dropped. Play posts that
 * number to both threads: the wait thread sleeps until the buffer signals its stop, the timer
 * thread reports the position. Init must come before Play, and both threads must be started for
 * events to arrive.
 */
#include "messaging/CSSoundPlayer.h"

#include <chrono>

#include "messaging/CSSoundListener.h"

CSSoundPlayer::CSSoundPlayer(DeviceFactory devices, LoopClock& clock)
    : makeDevice(std::move(devices)), waitThread("SoundWait", clock), timerThread("SoundTimer", clock)
{}

CSSoundPlayer::~CSSoundPlayer()
{
    {
        // Set under stopLock so the wait thread cannot miss it between testing its condition and
        // falling asleep. Both threads are joined before the buffer goes, as the timer thread
        // reads it.
        std::lock_guard<std::mutex> guard(stopLock);
        closing = true;
    }
    stopSignal.notify_all();
    waitThread.quit();
    timerThread.quit();
    waitThread.join();
    timerThread.join();
    std::lock_guard<std::mutex> guard(bufferLock);
    ReleaseBuffer();
}

bool CSSoundPlayer::Init()
{
    initialised = true;
    return true;
}

bool CSSoundPlayer::StartWaitThread()
{
    return waitThread.start([this](const ThreadMessage& msg) { OnWaitMessage(msg); });
}

bool CSSoundPlayer::StartTimerThread()
{
    return timerThread.start([this](const ThreadMessage& msg) { OnTimerMessage(msg); });
}

void CSSoundPlayer::SetListener(CSSoundListener* value)
{
    if (value)
        listener = value;
}

int CSSoundPlayer::State()
{
    std::lock_guard<std::mutex> guard(stateLock);
    return state;
}

// Holds bufferLock throughout, so plays and stops run one after another. Locks nest as bufferLock,
// then stateLock, then pauseLock; taking them in another order can deadlock.
bool CSSoundPlayer::Play(std::uintptr_t owner, const std::string& text, const std::string& key,
                         const std::string& wavPath)
{
    if (!owner || text.empty() || key.empty() || wavPath.empty() || !initialised || !makeDevice)
        return false;
    std::lock_guard<std::mutex> guard(bufferLock);
    if (key != currentKey) {
        if (IsPlaying()) {
            SetPause(2);
            ReleaseBuffer();
        }
    } else if (IsPlaying()) {
        // The same key while still sounding simply plays on, without a restart.
        SetPause(0);
        return true;
    }
    // A stopped sound, or one replaced above, is let go; this play reads
    // its file anew.
    ReleaseBuffer();
    currentKey = key;

    WaveFile wave;
    std::unique_ptr<SoundDevice> newDevice = makeDevice(owner);
    std::unique_ptr<SoundBuffer> newBuffer;
    std::uint64_t play = 0;
    {
        // The stop callback needs the number before the buffer exists, but lastPlay advances only
        // once the buffer has been created.
        std::lock_guard<std::mutex> stateGuard(stateLock);
        play = lastPlay + 1;
    }
    if (newDevice && wave.Read(wavPath))
        newBuffer = newDevice->CreateBuffer(wave.Format(), wave.Samples(), [this, play] { SignalStop(play); });
    if (!newBuffer) {
        std::lock_guard<std::mutex> stateGuard(stateLock);
        SetStopped();
        return false;
    }
    newBuffer->SetPosition(savedPosition);
    {
        // Published before the buffer starts, so that even a sound ending at once finds its own
        // number in current.
        std::lock_guard<std::mutex> stateGuard(stateLock);
        lastPlay = play;
        current = Sound{play, owner, text, key, static_cast<int>(wave.DataLength())};
        state = 1;
        timerStopped = false;
        SetPause(0);
        waitThread.post(kWaitStop, play);
        timerThread.post(kStartTimer, play);
    }
    device = std::move(newDevice);
    buffer = std::move(newBuffer);
    bufferPlay = play;
    if (!buffer->Play()) {
        {
            std::lock_guard<std::mutex> stateGuard(stateLock);
            SetStopped();  // before the release, so its stop tells nobody
        }
        ReleaseBuffer();
        return false;
    }
    return true;
}

void CSSoundPlayer::Stop(const std::string& text)
{
    (void)text;
    SetPause(1);
    std::lock_guard<std::mutex> guard(bufferLock);
    savedPosition = 0;
    ReleaseBuffer();
}

// The caller holds bufferLock. A signalled stop counts at once, even if the wait thread has not
// yet set state to 0.
bool CSSoundPlayer::IsPlaying()
{
    if (!buffer)
        return false;
    {
        std::lock_guard<std::mutex> guard(stopLock);
        if (stoppedPlay >= bufferPlay)
            return false;
    }
    std::lock_guard<std::mutex> guard(stateLock);
    return state == 1;
}

// The caller holds bufferLock. The buffer goes before the device that created it.
void CSSoundPlayer::ReleaseBuffer()
{
    if (buffer)
        buffer->Stop();
    buffer.reset();
    device.reset();
}

// The caller holds stateLock. Does nothing when already stopped, so the timer is told once.
void CSSoundPlayer::SetStopped()
{
    if (state == 0)
        return;
    state = 0;
    timerThread.post(kStopTimer, current.play);
}

void CSSoundPlayer::SignalStop(std::uint64_t play)
{
    {
        std::lock_guard<std::mutex> guard(stopLock);
        // Keeps the highest number only: with 3 stored, a wait for play 2 also ends. A signal that
        // comes before the wait begins is not lost either.
        if (play > stoppedPlay)
            stoppedPlay = play;
    }
    stopSignal.notify_all();
}

void CSSoundPlayer::SetPause(int value)
{
    std::lock_guard<std::mutex> guard(pauseLock);
    pause = value;
}

void CSSoundPlayer::OnWaitMessage(const ThreadMessage& msg)
{
    if (msg.code != kWaitStop)
        return;
    const std::uint64_t play = msg.wParam;
    {
        std::unique_lock<std::mutex> lock(stopLock);
        stopSignal.wait(lock, [&] { return closing || stoppedPlay >= play; });
        if (closing)
            return;
    }
    Sound ended;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (current.play != play || state != 1)
            return;  // a later play has begun
        SetStopped();
        // Only a natural end is reported: Stop sets pause to 1 and replacing a sound sets it to 2,
        // and either ends here silently.
        std::lock_guard<std::mutex> pauseGuard(pauseLock);
        if (pause != 0)
            return;
        ended = current;
    }
    // Called with no lock held, so the listener may call Play or Stop from the event.
    if (CSSoundListener* to = listener.load())
        to->OnSoundEvent(ended.owner, ended.text, ended.key, ended.length, ended.length);
}

void CSSoundPlayer::OnTimerMessage(const ThreadMessage& msg)
{
    switch (msg.code) {
    case kStartTimer:
        if (timerId)
            timerThread.killTimer(timerId);
        timerId = timerThread.setTimer(std::chrono::milliseconds(1000));
        timerPlay = msg.wParam;
        return;
    case kStopTimer:
        // A stop for play 1 that arrives after play 2 has started its timer leaves that timer
        // running.
        if (timerId && msg.wParam == timerPlay) {
            timerThread.killTimer(timerId);
            timerId = 0;
        }
        return;
    case MessageThread::kTimerMessage:
        break;
    default:
        return;
    }
    // Drops a tick still queued from a timer that has since been replaced or killed.
    if (static_cast<int>(msg.wParam) != timerId)
        return;
    Sound playing;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (state != 1 || current.play != timerPlay) {
            // Posts the stop request at most once per play, however many ticks follow; Play resets
            // the flag.
            if (!timerStopped) {
                timerStopped = true;
                timerThread.post(kStopTimer, timerPlay);
            }
            return;
        }
        playing = current;
    }
    std::uint32_t position = 0;
    {
        // Taken only after stateLock is released, as Play nests the two the other way round. The
        // sound may have been replaced in between, hence the number check.
        std::lock_guard<std::mutex> guard(bufferLock);
        if (!buffer || bufferPlay != playing.play)
            return;
        position = buffer->Position();
    }
    // Keeps the reported position within the sound: 16100 of 16000 bytes is reported as 16000.
    if (position > static_cast<std::uint32_t>(playing.length))
        position = static_cast<std::uint32_t>(playing.length);
    if (CSSoundListener* to = listener.load())
        to->OnSoundEvent(playing.owner, playing.text, playing.key, playing.length, static_cast<int>(position));
}
