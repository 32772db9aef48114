// A real tone through the sound device (ALSA "default"), or the desktop bell where there is no
// sound device. Beep blocks its caller for the tone's length, so a sequence that beeps is timed
// with the tone; opening the device and playing happen on a worker thread, so the caller is never
// held longer.
#pragma once

#include "platform/Beeper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pictavo {

class ToneBeeper final : public Beeper {
public:
    ToneBeeper();
    ~ToneBeeper() override;
    ToneBeeper(const ToneBeeper&) = delete;
    ToneBeeper& operator=(const ToneBeeper&) = delete;

    void Beep(uint32_t frequencyHz, uint32_t milliseconds) override;

private:
    struct Tone {
        uint32_t frequencyHz;
        uint32_t milliseconds;
    };
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Tone> tones_;
    bool stopping_ = false;
    std::thread worker_;  // last: starts once the members above exist
};

// Plays one sine tone on the default sound device; false when there is no usable device.
bool PlaySineTone(uint32_t frequencyHz, uint32_t milliseconds);

}  // namespace pictavo
