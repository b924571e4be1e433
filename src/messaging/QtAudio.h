#pragma once

#include <memory>
#include <string>

#include "messaging/CaptureSource.h"
#include "messaging/SoundDevice.h"
#include "messaging/VoicePlayback.h"

// The sound devices over Qt Multimedia. They live in a library of their own
// (messaging/qtaudio), loaded the first time one of these is used, not when
// it is made: Qt Multimedia and the sound server bring dozens of shared
// libraries that the client's start should not wait for. When the library
// cannot be loaded they do nothing: no input device, nothing played.

// The default input device. Use it from a thread with a running Qt event
// loop (the GUI thread).
std::unique_ptr<CaptureSource> makeQtCaptureSource();

// WAV playback, on the GUI thread: a new player for every file played.
std::unique_ptr<SoundOutput> makeQtSoundOutput();

// The new-message sound, on the GUI thread: one player, a child of the
// application, made again only when the file changes. Its owner ends it
// while the application runs: a sound still loading at the program's exit
// hangs Qt Multimedia's end.
std::unique_ptr<SoundOutput> makeQtNoticeSound();

// The default output device, for the sound player: integer PCM and 32-bit
// float samples. Its buffers live on the thread that makes them, which runs
// a Qt event loop (the GUI thread).
std::unique_ptr<SoundDevice> makeQtSoundDevice();

// What the library exports: each makes a new object the caller owns.
inline constexpr char kQtCaptureSourceName[] = "lumoQtCaptureSource";
inline constexpr char kQtSoundOutputName[] = "lumoQtSoundOutput";
inline constexpr char kQtNoticeSoundName[] = "lumoQtNoticeSound";
inline constexpr char kQtSoundDeviceName[] = "lumoQtSoundDevice";
