#pragma once

#include <memory>
#include <string>

#include "messaging/CaptureSource.h"
#include "messaging/VoicePlayback.h"

// The default input device through Qt Multimedia. Use it from a thread
// with a running Qt event loop (the GUI thread).
std::unique_ptr<CaptureSource> makeQtCaptureSource();

// WAV playback through Qt Multimedia, on the GUI thread.
std::unique_ptr<SoundOutput> makeQtSoundOutput();
