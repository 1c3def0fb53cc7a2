// Audio outputs: the backend's sound device, silent real-time thread, offline pull.
//
// One output per process. Open/close/pull are serialised by one mutex (never
// taken by the callback's thread). The device's fill runs on the backend's
// audio thread; closing the device waits for a fill in progress. The silent
// output's thread is joined on close, so after AudioOutputClose returns no
// callback runs any more.
#include "platform/audio_output.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/backend/backend.h"

namespace {

constexpr int OutputRate = AudioOutputRate;
constexpr int OutputChannels = 2;
constexpr int ChunkFrames = 1024;  // ~23 ms per callback

struct AudioOutputState {
    std::mutex lock;  // open/close/pull only
    std::atomic<int> selected{AUDIO_OUTPUT_DEVICE};
    std::atomic<int> kind{AUDIO_OUTPUT_NONE};
    std::atomic<int> deviceMissing{0};
    std::atomic<int> queued{0};  // frames rendered, not heard yet, as the device reports them
    AudioCallbackFn callback = nullptr;
    void* parameter = nullptr;
    // Silent output.
    std::thread silentThread;
    std::atomic<int> silentStop{0};
    // Scratch for the device/silent thread (only that thread touches it while open).
    float scratch[ChunkFrames * OutputChannels];
};

AudioOutputState Output;

short ToSample(float v)
{
    if (!(v > -1.0f)) v = -1.0f;  // NaN too
    if (v > 1.0f) v = 1.0f;
    return short(v * 32767.0f);
}

void FillDevice(void* user, int16_t* samples, int frames)
{
    AudioOutputState* out = static_cast<AudioOutputState*>(user);
    while (frames > 0) {
        int n = frames < ChunkFrames ? frames : ChunkFrames;
        out->callback(out->parameter, out->scratch, n);
        for (int i = 0; i < n * OutputChannels; ++i) samples[i] = ToSample(out->scratch[i]);
        samples += n * OutputChannels;
        frames -= n;
    }
}

void SilentThreadMain(AudioOutputState* out)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    int64_t framesDone = 0;
    while (!out->silentStop.load(std::memory_order_acquire)) {
        out->callback(out->parameter, out->scratch, ChunkFrames);
        framesDone += ChunkFrames;
        // Real time, not the engine clock: the virtual clock must not move here.
        Clock::time_point due = start + std::chrono::microseconds(framesDone * 1000000 / OutputRate);
        // Sleep in short steps so close does not wait a whole chunk.
        while (!out->silentStop.load(std::memory_order_acquire)) {
            Clock::time_point now = Clock::now();
            if (now >= due) break;
            Clock::duration left = due - now;
            std::this_thread::sleep_for(left < std::chrono::milliseconds(5) ? left : Clock::duration(std::chrono::milliseconds(5)));
        }
    }
}

void StartSilent(AudioOutputState* out)
{
    out->silentStop.store(0, std::memory_order_release);
    out->silentThread = std::thread(SilentThreadMain, out);
}

void CloseLocked(AudioOutputState* out)
{
    int kind = out->kind.load();
    if (kind == AUDIO_OUTPUT_DEVICE) {
        CloseBackendAudio(); // waits for the fill in progress
    } else if (kind == AUDIO_OUTPUT_SILENT) {
        out->silentStop.store(1, std::memory_order_release);
        if (out->silentThread.joinable()) out->silentThread.join();
    }
    out->kind.store(AUDIO_OUTPUT_NONE);
    out->queued.store(0);
    out->callback = nullptr;
    out->parameter = nullptr;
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
    // The show never closes its output; when the process ends, stop the output's
    // thread before anything it calls into is destroyed (a joinable thread at exit
    // would abort the process).
    static const bool closesAtExit = std::atexit([] { AudioOutputClose(); }) == 0;
    (void)closesAtExit;
    std::lock_guard<std::mutex> guard(Output.lock);
    CloseLocked(&Output);
    if (!callback) return AUDIO_OUTPUT_NONE;
    Output.callback = callback;
    Output.parameter = parameter;
    int kind = Output.selected.load();
    if (kind == AUDIO_OUTPUT_DEVICE) {
        if (Output.deviceMissing.load()) {
            kind = AUDIO_OUTPUT_SILENT;
        } else if (!OpenBackendAudio(OutputRate, ChunkFrames, FillDevice, &Output)) {
            std::fprintf(stderr, "%s: no sound device: playing silently\n", program_invocation_short_name);
            kind = AUDIO_OUTPUT_SILENT;
        }
    }
    if (kind == AUDIO_OUTPUT_SILENT) StartSilent(&Output);
    Output.kind.store(kind);
    return kind;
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

int AudioOutputQueuedFrames() { return Output.queued.load(); }

void ReportAudioOutputQueued(int frames) { Output.queued.store(frames > 0 ? frames : 0); }

void SetAudioDeviceMissingForTest(int missing) { Output.deviceMissing.store(missing ? 1 : 0); }

void PreferNoAudioDevice() { PreferBackendHeadless(0, 1); }
