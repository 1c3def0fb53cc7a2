#include "intro/offline.h"

#include <cstddef>

#include "platform/clock.h"
#include "platform/d3d9.h"
#include "platform/random.h"
#include "platform/window.h"
#include "synth/audio_output.h"

void (*OfflineFrameHook)(Direct3DDevice9* device) = nullptr;

namespace {

int32_t RunFps = 60;
int64_t Presented = 0;
int64_t ClockCarry = 0, SoundCarry = 0;
bool KeepSound = false;
std::vector<float> Sound, Scratch;

void AfterPresent(Direct3DDevice9* device, HRESULT)
{
    ++Presented;
    // 1/fps s in 100-ns units, the remainder carried.
    ClockCarry += 10000000;
    ClockAdvance(ClockCarry / RunFps);
    ClockCarry %= RunFps;
    SoundCarry += 44100;
    int frames = int(SoundCarry / RunFps);
    SoundCarry %= RunFps;
    Scratch.assign(size_t(frames) * 2, 0.0f);
    AudioOutputPull(Scratch.data(), frames);
    if (KeepSound) Sound.insert(Sound.end(), Scratch.begin(), Scratch.end());
    if (OfflineFrameHook) OfflineFrameHook(device);
}

} // namespace

void BeginOfflineRun(int32_t fps, uint64_t seed)
{
    RunFps = fps > 0 ? fps : 60;
    Presented = ClockCarry = SoundCarry = 0;
    Sound.clear();
    ClockUseVirtual(1);
    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    SetMessageBoxAnswer(IDNO);
    SetWindowFocusForTest(1); // the show runs as if its window had the focus
    RandomSeed(seed);
    PresentHook = AfterPresent;
}

void EndOfflineRun()
{
    PresentHook = nullptr;
    OfflineFrameHook = nullptr;
    AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    SetMessageBoxAnswer(0);
    SetWindowFocusForTest(-1);
    ClockUseVirtual(0);
}

int64_t OfflineFramesPresented() { return Presented; }
void KeepOfflineSound(int keep) { KeepSound = keep != 0; }
std::vector<float>& OfflineSound() { return Sound; }
