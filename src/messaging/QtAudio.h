#pragma once

#include <memory>
#include <string>

#include "messaging/CaptureSource.h"
#include "messaging/SoundDevice.h"
#include "messaging/VoicePlayback.h"

// The default input device through Qt Multimedia. Use it from a thread
// with a running Qt event loop (the GUI thread).
std::unique_ptr<CaptureSource> makeQtCaptureSource();

// WAV playback through Qt Multimedia, on the GUI thread.
std::unique_ptr<SoundOutput> makeQtSoundOutput();

// The default output device through Qt Multimedia, for the sound player:
// integer PCM and 32-bit float samples. Its buffers live on the thread that
// makes them, which runs a Qt event loop (the GUI thread).
std::unique_ptr<SoundDevice> makeQtSoundDevice();
