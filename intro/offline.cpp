#include "intro/offline.h"

#include <cmath>
#include <cstddef>

#include "assets/assets.h"
#include "engine/music/tune_player.h"
#include "intro/frame_steps.h"
#include "intro/intro.h"
#include "platform/clock.h"
#include "platform/d3d9.h"
#include "platform/listeners.h"
#include "platform/random.h"
#include "platform/window.h"
#include "platform/audio_output.h"

namespace {

bool RunActive = false;
ListenerList<Direct3DDevice9*> FrameListeners;
int32_t RunFps = 60;
int64_t Presented = 0, ShowFrames = 0;
bool KeepSound = false;
int Fault = 0;
std::vector<float> Sound, FrameSound;

// 1/fps s in 100-ns units for present number `n` (from 0), the remainder carried.
int64_t ClockStep(int64_t n, int32_t fps)
{
    return (n + 1) * 10000000 / fps - n * 10000000 / fps;
}

// Pulls the sound of show frame `frame` from the offline output (silence when
// nothing is open) into FrameSound.
void PullFrameSound(int64_t frame, int32_t fps)
{
    int frames = int(OfflineSoundBefore(frame + 1, fps) - OfflineSoundBefore(frame, fps));
    FrameSound.assign(size_t(frames) * 2, 0.0f);
    AudioOutputPull(FrameSound.data(), frames);
}

void AfterPresent(void*, Direct3DDevice9* device, HRESULT)
{
    ClockAdvance(ClockStep(Presented, RunFps));
    ++Presented;
    // The first present is the empty frame before the set-up.
    if (Presented == 1) return;
    int64_t frame = ShowFrames++;
    // Pass k + 1 presents show frame k while the pass count still reads k.
    if (IntroPassCount != frame) Fault = 1;
    PullFrameSound(frame, RunFps);
    if (KeepSound) Sound.insert(Sound.end(), FrameSound.begin(), FrameSound.end());
    CallListeners(FrameListeners, device);
}

// The intro's tune, or 0 when the build has none yet.
int LoadShowTune()
{
    return LoadMusic(AssetStart(AssetTune), size_t(AssetLength(AssetTune)));
}

} // namespace

void BeginOfflineRun(int32_t fps, uint64_t seed)
{
    RunFps = fps > 0 ? fps : 60;
    Presented = ShowFrames = 0;
    Fault = 0;
    Sound.clear();
    FrameSound.clear();
    ClockUseVirtualAt(OfflineClockStart, uint32_t(OfflineClockStart / 10000));
    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    SetMessageBoxAnswer(IDNO);
    SetWindowFocusForTest(1); // the show runs as if its window had the focus
    RandomSeed(seed);
    if (!RunActive) AddPresentListener(AfterPresent, nullptr);
    RunActive = true;
}

void EndOfflineRun()
{
    RemovePresentListener(AfterPresent, nullptr);
    RunActive = false;
    AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    SetMessageBoxAnswer(0);
    SetWindowFocusForTest(-1);
    ClockUseVirtual(0);
}

int OfflineRunActive() { return RunActive ? 1 : 0; }

int AddOfflineFrameListener(OfflineFrameListenerFn fn, void* user) { return AddListener(FrameListeners, fn, user); }
int RemoveOfflineFrameListener(OfflineFrameListenerFn fn, void* user)
{
    return RemoveListener(FrameListeners, fn, user);
}

int64_t OfflineFramesPresented() { return Presented; }
int64_t OfflineShowFrames() { return ShowFrames; }
const std::vector<float>& OfflineFrameSound() { return FrameSound; }
void KeepOfflineSound(int keep) { KeepSound = keep != 0; }
std::vector<float>& OfflineSound() { return Sound; }
int OfflineRunFault() { return Fault; }

int64_t OfflineSoundBefore(int64_t frame, int32_t fps)
{
    if (fps <= 0 || frame <= 0) return 0;
    return frame * OfflineSampleRate / fps;
}

int64_t OfflineFrameAt(double seconds, int32_t fps)
{
    if (fps <= 0 || !(seconds > 0.0)) return 0;
    // The sound position of music time `seconds`, to the nearest sound frame.
    int64_t target = std::llround(seconds * OfflineSampleRate);
    // First frame k with floor(k * rate / fps) >= target.
    int64_t k = (target * fps + OfflineSampleRate - 1) / OfflineSampleRate;
    while (k > 0 && OfflineSoundBefore(k - 1, fps) >= target) --k;
    while (OfflineSoundBefore(k, fps) < target) ++k;
    return k;
}

int64_t TuneLoopSamples()
{
    // A start far beyond the end plays every event through without rendering and
    // stops at the last tick, whose sound position is then the player's position.
    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    int64_t samples = 0;
    if (LoadShowTune()) {
        PlayMusic(INT32_MAX);
        if (!IsMusicPlaying()) samples = GetMusicSamplePosition();
        CloseMusic();
    }
    // Outside an offline run the next output is the device again.
    if (!RunActive) AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    return samples;
}

int64_t TuneLoopFrames(int32_t fps)
{
    int64_t samples = TuneLoopSamples();
    if (samples <= 0 || fps <= 0) return 0;
    int64_t k = (samples * fps + OfflineSampleRate - 1) / OfflineSampleRate;
    while (k > 1 && OfflineSoundBefore(k - 1, fps) >= samples) --k;
    while (OfflineSoundBefore(k, fps) < samples) ++k;
    return k;
}

void RenderOfflineSound(int32_t fps, int64_t first, int64_t end, OfflineSoundSink sink, void* user)
{
    if (fps <= 0) return;
    int wasVirtual = ClockIsVirtual();
    // The player's sleeps move a virtual clock instead of waiting.
    if (!wasVirtual) ClockUseVirtualAt(OfflineClockStart, uint32_t(OfflineClockStart / 10000));
    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    int loaded = LoadShowTune();
    if (loaded) PlayMusic(0);
    for (int64_t k = 0; k < end; ++k) {
        // The rule of the frame steps, at frame k's time.
        if (loaded && WarmUpOver(int32_t(k * 1000 / fps))) KeepTheTunePlaying();
        PullFrameSound(k, fps);
        if (k >= first && sink && !sink(k, FrameSound.data(), int(FrameSound.size() / 2), user)) break;
    }
    if (loaded) CloseMusic();
    if (!RunActive) AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    if (!wasVirtual) ClockUseVirtual(0);
}
