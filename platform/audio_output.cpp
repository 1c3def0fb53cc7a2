// Audio outputs: the backend's sound device, silent real-time output, offline pull.
//
// One output per process. Open/close/pull are serialised by one mutex (never
// taken by the output's threads). The device and the silent output share one
// feeder thread of ours, which renders the sound ahead:
//   - device: the feeder keeps a ring of rendered frames ahead of the device (the
//     device's largest fill and ~46 ms more), and the device's fill (the backend's own audio thread,
//     often at a high priority) only copies from it, so a busy scheduler that
//     holds the renderer back for less than the lead breaks nothing. Should the
//     ring run dry all the same, the fill renders the rest itself, as it would
//     without a feeder. When the device is gone (unplugged, its server ended),
//     one line says so and the feeder goes on as the silent output;
//   - silent: no device (or no more): the feeder plays what the ring still holds
//     and then renders at real-time pace and drops the sound, so the music's
//     position and the show's clock go on as heard.
// Closing joins the feeder and closes the device (which waits for a fill in
// progress): after AudioOutputClose returns no callback runs any more.
#include "platform/audio_output.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/backend/backend.h"

namespace {

constexpr int OutputRate = AudioOutputRate;
constexpr int OutputChannels = 2;
constexpr int DeviceFrames = AudioOutputDeviceFrames;
constexpr int RenderFrames = 512;   // ~12 ms per render of the feeder
constexpr int SpareFrames = 2048;   // ~46 ms: what the ring holds beyond the device's largest fill
constexpr int MaxAskFrames = DeviceFrames; // the largest fill the ring serves whole
constexpr int RingFrames = 32768;   // a power of two above MaxAskFrames + SpareFrames + RenderFrames
static_assert(RingFrames >= MaxAskFrames + SpareFrames + RenderFrames && (RingFrames & (RingFrames - 1)) == 0);
constexpr int FeederPollMs = 2;     // the feeder's look at the ring

// The page has one thread: its device pulls ahead itself, with no feeder.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr int HasFeeder = 0;
void RaiseFeederPriority() {}
#else
constexpr int HasFeeder = 1;
void RaiseFeederPriority() { RaiseBackendAudioThread(); }
#endif

using Clock = std::chrono::steady_clock;

struct AudioOutputState {
    std::mutex lock;  // open/close/pull only
    bool closesAtExit = false;
    std::atomic<int> selected{AUDIO_OUTPUT_DEVICE};
    std::atomic<int> kind{AUDIO_OUTPUT_NONE};
    std::atomic<int> deviceMissing{0};
    std::atomic<int> deviceOpen{0};    // the backend's device is open (closed on close, also when lost)
    std::atomic<int> tuneOpen{0};      // the backend's device plays the tune itself
    std::atomic<int> deviceHeld{0};    // frames the device holds not heard yet, as it last reported them,
    std::atomic<int64_t> deviceHeldAt{0}; // and when (steady clock, microseconds): it plays on since
    std::atomic<int> deviceLost{0};    // the device said it is gone
    std::atomic<int> silent{0};        // the feeder paces itself: no device, or it is gone
    AudioCallbackFn callback = nullptr;
    void* parameter = nullptr;
    // The callback runs under this lock: on the feeder, or on the device's thread
    // when the ring has run dry.
    std::mutex render;
    // The ring of rendered frames: the feeder writes, the device reads.
    int16_t ring[RingFrames * OutputChannels];
    std::atomic<int64_t> ringWritten{0}, ringRead{0};  // frames in all
    std::atomic<int> deviceAsks{0};  // the largest fill the device asked for: the ring's lead is that and SpareFrames
    // The feeder thread.
    std::thread feeder;
    std::atomic<int> feederStop{0};
    std::atomic<int> feederStallMs{0};  // test switch: the feeder's next pass sleeps this long,
    std::atomic<int> deviceStallMs{0};  // and the device's own feeding thread (where it has one)
    // Scratch for the feeder and for the device's own renders (each thread its own).
    float feederScratch[RenderFrames * OutputChannels];
    float deviceScratch[DeviceFrames * OutputChannels];
};

AudioOutputState Output;

void ToSamples(const float* from, int16_t* to, int frames)
{
    for (int i = 0; i < frames * OutputChannels; ++i) to[i] = AudioOutputSample(from[i]);
}

// Copies up to `frames` frames out of the ring; the frames taken.
int TakeFromRing(AudioOutputState* out, int16_t* samples, int frames)
{
    int64_t read = out->ringRead.load(std::memory_order_relaxed);
    int64_t held = out->ringWritten.load(std::memory_order_acquire) - read;
    int n = held < frames ? int(held) : frames;
    for (int i = 0; i < n; ++i) {
        const int16_t* frame = &out->ring[((read + i) & (RingFrames - 1)) * OutputChannels];
        samples[2 * i] = frame[0];
        samples[2 * i + 1] = frame[1];
    }
    out->ringRead.store(read + n, std::memory_order_release);
    return n;
}

// Renders `frames` frames straight into the device's samples (the caller holds `render`).
void RenderInPlace(AudioOutputState* out, int16_t* samples, int frames)
{
    while (frames > 0) {
        int n = frames < DeviceFrames ? frames : DeviceFrames;
        out->callback(out->parameter, out->deviceScratch, n);
        ToSamples(out->deviceScratch, samples, n);
        samples += n * OutputChannels;
        frames -= n;
    }
}

// The backend's audio thread: the next `frames` frames of sound.
void FillDevice(void* user, int16_t* samples, int frames)
{
    AudioOutputState* out = static_cast<AudioOutputState*>(user);
    if (out->silent.load(std::memory_order_acquire)) {  // gone: the feeder plays on by itself
        std::memset(samples, 0, sizeof(int16_t) * OutputChannels * size_t(frames));
        return;
    }
    if (frames > out->deviceAsks.load(std::memory_order_relaxed)) out->deviceAsks.store(frames < MaxAskFrames ? frames : MaxAskFrames);
    int got = HasFeeder ? TakeFromRing(out, samples, frames) : 0;
    if (got == frames) return;

    samples += got * OutputChannels;
    frames -= got;
    // Dry: the feeder is held back longer than the lead. Render here (after the
    // feeder's render in progress, whose frames come first).
    std::lock_guard<std::mutex> rendering(out->render);
    got = HasFeeder ? TakeFromRing(out, samples, frames) : 0;
    RenderInPlace(out, samples + got * OutputChannels, frames - got);
}

// Renders one piece into the ring.
void FeedRing(AudioOutputState* out)
{
    std::lock_guard<std::mutex> rendering(out->render);
    out->callback(out->parameter, out->feederScratch, RenderFrames);
    int64_t written = out->ringWritten.load(std::memory_order_relaxed);
    for (int i = 0; i < RenderFrames; ++i) {
        int16_t* frame = &out->ring[((written + i) & (RingFrames - 1)) * OutputChannels];
        frame[0] = AudioOutputSample(out->feederScratch[2 * i]);
        frame[1] = AudioOutputSample(out->feederScratch[2 * i + 1]);
    }
    out->ringWritten.store(written + RenderFrames, std::memory_order_release);
}

int LeadOf(AudioOutputState* out) { return out->deviceAsks.load(std::memory_order_relaxed) + SpareFrames; }

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void FeederMain(AudioOutputState* out)
{
    RaiseFeederPriority();  // as the device's own thread: both keep the sound going
    // Silent: what the ring holds is heard at real-time pace, then each render
    // is heard as it is made (one piece due ahead of the clock).
    Clock::time_point start = Clock::now();
    int64_t framesDone = 0;
    while (!out->feederStop.load(std::memory_order_acquire)) {
        int stall = out->feederStallMs.exchange(0);
        if (stall > 0) SleepMs(stall);
        if (!out->silent.load(std::memory_order_acquire)) {
            if (out->deviceLost.load(std::memory_order_acquire)) {
                std::fprintf(stderr, "%s: the sound device is gone: the show goes on silently\n",
                             program_invocation_short_name);
                out->silent.store(1, std::memory_order_release);
                out->deviceHeld.store(0);
                out->kind.store(AUDIO_OUTPUT_SILENT);
                start = Clock::now();
                framesDone = 0;
                continue;
            }
            int64_t held = out->ringWritten.load() - out->ringRead.load();
            if (held < LeadOf(out))
                FeedRing(out);
            else
                SleepMs(FeederPollMs);
            continue;
        }
        int64_t due = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count() *
                      OutputRate / 1000000;
        int64_t held = out->ringWritten.load() - out->ringRead.load();
        if (held > 0) {
            int64_t n = due - framesDone < held ? due - framesDone : held;
            if (n > 0) {
                out->ringRead.fetch_add(n);
                framesDone += n;
            }
        } else if (framesDone <= due) {
            std::lock_guard<std::mutex> rendering(out->render);
            out->callback(out->parameter, out->feederScratch, RenderFrames);
            framesDone += RenderFrames;
            continue;
        }
        SleepMs(FeederPollMs);
    }
}

void StartFeeder(AudioOutputState* out)
{
    out->feederStop.store(0, std::memory_order_release);
    out->feeder = std::thread(FeederMain, out);
}

void CloseLocked(AudioOutputState* out)
{
    out->feederStop.store(1, std::memory_order_release);
    if (out->feeder.joinable()) out->feeder.join();
    if (out->deviceOpen.load()) CloseBackendAudio();  // waits for the fill in progress
    if (out->tuneOpen.load()) CommandBackendTune(-1);
    out->deviceOpen.store(0);
    out->tuneOpen.store(0);
    out->kind.store(AUDIO_OUTPUT_NONE);
    out->silent.store(0);
    out->deviceLost.store(0);
    out->deviceHeld.store(0);
    out->ringWritten.store(0);
    out->ringRead.store(0);
    out->deviceAsks.store(0);
    out->feederStallMs.store(0);
    out->deviceStallMs.store(0);
    out->callback = nullptr;
    out->parameter = nullptr;
}

// Before an open: closes what is open. The show never closes its output; when the
// process ends, stop the output's threads before anything they call into is
// destroyed (a joinable thread at exit would abort the process).
void ReopenLocked(AudioOutputState* out)
{
    if (!out->closesAtExit) out->closesAtExit = std::atexit([] { AudioOutputClose(); }) == 0;
    CloseLocked(out);
}

} // namespace

void AudioOutputSelect(int kind)
{
    if (kind != AUDIO_OUTPUT_DEVICE && kind != AUDIO_OUTPUT_SILENT && kind != AUDIO_OUTPUT_OFFLINE)
        kind = AUDIO_OUTPUT_DEVICE;
    Output.selected.store(kind);
}

int AudioOutputOpen(AudioCallbackFn callback, void* parameter)
{
    std::lock_guard<std::mutex> guard(Output.lock);
    ReopenLocked(&Output);
    if (!callback) return AUDIO_OUTPUT_NONE;
    Output.callback = callback;
    Output.parameter = parameter;
    int kind = Output.selected.load();
    if (kind == AUDIO_OUTPUT_DEVICE) {
        if (Output.deviceMissing.load()) {
            kind = AUDIO_OUTPUT_SILENT;
        } else if (OpenBackendAudio(OutputRate, DeviceFrames, FillDevice, &Output)) {
            Output.deviceOpen.store(1);
        } else {
            std::fprintf(stderr, "%s: no sound device: playing silently\n", program_invocation_short_name);
            kind = AUDIO_OUTPUT_SILENT;
        }
    }
    Output.silent.store(kind == AUDIO_OUTPUT_SILENT);
    Output.kind.store(kind);
    if (kind != AUDIO_OUTPUT_OFFLINE && HasFeeder) StartFeeder(&Output);
    return kind;
}

int16_t AudioOutputSample(float v)
{
    if (!(v > -1.0f)) v = -1.0f;  // NaN too
    if (v > 1.0f) v = 1.0f;
    return int16_t(v * 32767.0f);
}

int AudioOutputOpenTune(const void* tune, size_t size)
{
    std::lock_guard<std::mutex> guard(Output.lock);
    ReopenLocked(&Output);
    if (!tune || Output.selected.load() != AUDIO_OUTPUT_DEVICE || Output.deviceMissing.load()) return 0;
    if (!OpenBackendTune(OutputRate, tune, size)) return 0;
    Output.tuneOpen.store(1);
    Output.kind.store(AUDIO_OUTPUT_DEVICE);
    return 1;
}

void AudioOutputStartTune(int32_t ms)
{
    std::lock_guard<std::mutex> guard(Output.lock);
    if (Output.tuneOpen.load()) CommandBackendTune(ms < 0 ? 0 : ms);
}

int AudioOutputHeardTune(AudioHeardTune* heard)
{
    if (!heard || !Output.tuneOpen.load()) return 0;
    ReadBackendHeardTune(heard);
    return 1;
}

void AudioOutputClose()
{
    std::lock_guard<std::mutex> guard(Output.lock);
    CloseLocked(&Output);
}

int AudioOutputKindOpen()
{
    return Output.kind.load();
}

int AudioOutputPull(float* buffer, int frames)
{
    std::lock_guard<std::mutex> guard(Output.lock);
    if (Output.kind.load() != AUDIO_OUTPUT_OFFLINE || !buffer || frames <= 0) return 0;
    Output.callback(Output.parameter, buffer, frames);
    return frames;
}

namespace {

int64_t Microseconds() { return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count(); }

} // namespace

int AudioOutputQueuedFrames()
{
    int64_t ring = Output.ringWritten.load() - Output.ringRead.load();
    // What the device held when it last said, less what it has played since (a
    // report that stands for a device, with no device open, holds as it is).
    int64_t device = Output.deviceHeld.load();
    if (device > 0 && Output.deviceOpen.load())
        device -= (Microseconds() - Output.deviceHeldAt.load()) * OutputRate / 1000000;
    return int((ring > 0 ? ring : 0) + (device > 0 ? device : 0));
}

void ReportAudioOutputQueued(int frames)
{
    if (Output.silent.load()) return;
    Output.deviceHeld.store(0);
    Output.deviceHeldAt.store(Microseconds());
    Output.deviceHeld.store(frames > 0 ? frames : 0);
}

void ReportAudioDeviceLost() { Output.deviceLost.store(1, std::memory_order_release); }

int AudioOutputLeadFrames() { return Output.deviceOpen.load() && !Output.silent.load() && HasFeeder ? LeadOf(&Output) : 0; }

void StallAudioFeederForTest(int ms)
{
    Output.feederStallMs.store(ms > 0 ? ms : 0);
    Output.deviceStallMs.store(ms > 0 ? ms : 0);
}

int TakeAudioDeviceStallForTest() { return Output.deviceStallMs.exchange(0); }

void StartLoopingBuffer(LoopingBufferTrack* track, int size, int rate, int written, int64_t now)
{
    *track = LoopingBufferTrack{};
    track->size = size > 0 ? size : 1;
    track->rate = rate;
    track->written = written;
    track->at = now;
}

int TrackLoopingBuffer(LoopingBufferTrack* t, int cursor, int writeLead, int64_t now, int* lapped)
{
    *lapped = 0;
    int64_t moved = ((int64_t(cursor) - t->cursor) % t->size + t->size) % t->size;
    // The laps the cursor made besides: the ones that bring its move nearest to the clock's.
    int64_t elapsed = (now - t->at) * t->rate / 1000000;
    int64_t laps = (elapsed - moved + t->size / 2) / t->size;
    if (laps > 0) moved += laps * t->size;
    t->played += moved;
    t->cursor = cursor;
    t->at = now;
    if (t->played + writeLead > t->written) {
        *lapped = 1;
        t->laps += 1;
        t->written = t->played + writeLead;
    }
    return int(t->size - (t->written - t->played));
}

void SetAudioDeviceMissingForTest(int missing) { Output.deviceMissing.store(missing ? 1 : 0); }

void PreferNoAudioDevice() { PreferBackendHeadless(0, 1); }
