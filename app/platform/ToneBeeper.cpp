/*
 * Beep queues a tone and sleeps for its length, while the worker thread in Run takes tones in
 * order and plays them through PlaySineTone. The mutex guards the queue and the stop flag, and the
 * condition variable tells the worker that either has changed. When no device can be opened, Run
 * has the application's thread ring the desktop bell.
 */
#include "platform/ToneBeeper.h"

#include <QApplication>
#include <QMetaObject>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

namespace pictavo {
namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kLatencyUs = 100000;
// About 9830 at the peak; the fade and the sine stay within 1, so a sample always fits 16 bits.
constexpr double kAmplitude = 0.3 * 32767;
constexpr unsigned kFadeFrames = kRate / 200;  // 5 ms ramps keep the edges from clicking

// ALSA reports a missing device on stderr by default; the desktop bell takes over instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

Pcm OpenDefaultDevice() {
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* raw = nullptr;
    // Non-blocking open: a device held by another program fails at once instead of waiting.
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    Pcm pcm(raw);
    // Back to blocking mode, so that writes wait for room in the device's buffer and pace the
    // loop.
    if (snd_pcm_nonblock(pcm.get(), 0) < 0 ||
        snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           kLatencyUs) < 0) {
        return nullptr;
    }
    return pcm;
}

void RingDesktopBell() {
    QCoreApplication* application = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(application) == nullptr) return;
    // Queued, because the caller is the worker thread and the bell belongs to the application's
    // thread.
    QMetaObject::invokeMethod(application, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

}  // namespace

bool PlaySineTone(uint32_t frequencyHz, uint32_t milliseconds) {
    const Pcm pcm = OpenDefaultDevice();
    if (!pcm) return false;
    // Kept between 37 Hz and the highest tone the sample rate can carry.
    const double frequency = std::clamp<double>(frequencyHz, 37, kRate / 2 - 1000);
    // Widened to 64 bits before multiplying: the product passes 32 bits from 89479 ms on. 250 ms
    // gives 12000 frames.
    const uint64_t total = static_cast<uint64_t>(milliseconds) * kRate / 1000;
    std::array<int16_t, 1024> block{};
    for (uint64_t done = 0; done < total;) {
        const auto count = static_cast<size_t>(std::min<uint64_t>(block.size(), total - done));
        for (size_t i = 0; i < count; ++i) {
            const uint64_t frame = done + i;
            // Rises over the first 240 frames and falls over the last 240: frame 120 of a long
            // tone has half the amplitude.
            const double edge = std::min<double>({1.0, static_cast<double>(frame) / kFadeFrames,
                                                  static_cast<double>(total - frame) / kFadeFrames});
            // The phase comes from the frame's place in the whole tone, so the sine runs on
            // unbroken from block to block.
            const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(frame) / kRate;
            block[i] = static_cast<int16_t>(kAmplitude * edge * std::sin(phase));
        }
        snd_pcm_sframes_t written = snd_pcm_writei(pcm.get(), block.data(), count);
        // A successful recovery returns 0, so done stays put and the same block is made and
        // written again.
        if (written < 0) written = snd_pcm_recover(pcm.get(), static_cast<int>(written), 1);
        if (written < 0) return true;  // the device failed mid-tone: the beep is over
        done += static_cast<uint64_t>(written);
    }
    // Waits until the buffered frames have been heard; closing the device straight away would cut
    // off the end.
    snd_pcm_drain(pcm.get());
    return true;
}

ToneBeeper::ToneBeeper() : worker_([this] { Run(); }) {}

ToneBeeper::~ToneBeeper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Tones not yet begun are dropped, but one being played finishes before join returns.
        tones_.clear();
    }
    wake_.notify_one();
    worker_.join();
}

void ToneBeeper::Beep(uint32_t frequencyHz, uint32_t milliseconds) {
    {
        std::lock_guard lock(mutex_);
        tones_.push_back({frequencyHz, milliseconds});
    }
    wake_.notify_one();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void ToneBeeper::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tones_.empty(); });
        if (stopping_) return;
        const Tone tone = tones_.front();
        tones_.pop_front();
        // Unlocked while playing, so Beep can queue and the destructor can set the flag meanwhile.
        lock.unlock();
        if (tone.milliseconds > 0 && !PlaySineTone(tone.frequencyHz, tone.milliseconds)) {
            RingDesktopBell();
        }
        lock.lock();
    }
}

}  // namespace pictavo
