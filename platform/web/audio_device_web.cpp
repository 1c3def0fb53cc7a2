// Browser backend: the sound device is the page's Web Audio output (web/page.js
// and the player on the audio thread, web/sound_worklet.js). The page has one
// thread: it pulls blocks from here ahead of what the audio thread has played
// (by the played position, from a timer and at each frame's hand-over), so a slow
// frame does not starve the sound. While the browser keeps the sound from
// starting (no click yet), or without Web Audio, the page pulls the same blocks at
// real-time pace and drops them, so positions still move: the device always opens.
// The page reports how many of the blocks it pulled are not played yet (each time
// it tops the player up, and so at every frame), which holds the music position
// to what is heard.
#include <emscripten.h>

#include "platform/audio_output.h"
#include "platform/backend/backend.h"

namespace {

constexpr int MaxFrames = 16384;

struct AudioState {
    BackendAudioFillFn fill = nullptr;
    void* fillUser = nullptr;
    int16_t samples[MaxFrames * 2];
    float block[MaxFrames * 2]; // what the page reads, as floats
};
AudioState Audio;

// Starts the page's sound, pulling through render(frames) -> interleaved stereo
// floats (the page chooses the block size) and reporting through report(frames)
// what it holds unplayed; outside its page a timer pulls at real-time pace.
EM_JS(void, StartPageSound, (int rate), {
    var render = function(frames) {
        var at = Module._VelunarRenderSound(frames);
        return at ? HEAPF32.subarray(at >> 2, (at >> 2) + 2 * frames) : null;
    };
    var report = function(frames) { Module._VelunarSoundHeld(frames); };
    if (typeof VelunarSound !== "undefined") { VelunarSound.start(1, rate, 4096, render, report); return; }
    var last = performance.now(), owed = 0;
    Module.velunarSoundTimer = setInterval(function() {
        var now = performance.now();
        owed = Math.min(owed + (now - last) * rate / 1000, rate);
        last = now;
        for (; owed >= 1024; owed -= 1024) render(1024);
    }, 20);
});

EM_JS(void, StopPageSound, (), {
    if (typeof VelunarSound !== "undefined") VelunarSound.stop();
    if (Module.velunarSoundTimer) clearInterval(Module.velunarSoundTimer);
    Module.velunarSoundTimer = 0;
});

} // namespace

// Fills the block with `frames` frames of the show's sound; returns its address
// (the page copies it out), 0 when the device is closed or `frames` is out of range.
extern "C" EMSCRIPTEN_KEEPALIVE float* VelunarRenderSound(int frames)
{
    if (!Audio.fill || frames <= 0 || frames > MaxFrames) return nullptr;
    Audio.fill(Audio.fillUser, Audio.samples, frames);
    for (int i = 0; i < frames * 2; ++i) Audio.block[i] = float(Audio.samples[i]) / 32768.0f;
    return Audio.block;
}

// The page's player holds `frames` frames pulled and not played yet.
extern "C" EMSCRIPTEN_KEEPALIVE void VelunarSoundHeld(int frames)
{
    if (Audio.fill) ReportAudioOutputQueued(frames);
}

int OpenBackendAudio(int rate, int chunkFrames, BackendAudioFillFn fill, void* user)
{
    if (Audio.fill || !fill) return 0;
    Audio.fill = fill;
    Audio.fillUser = user;
    StartPageSound(rate);
    return 1;
}

// Everything runs on the page's one thread: no fill is in progress here.
void CloseBackendAudio()
{
    if (!Audio.fill) return;
    StopPageSound();
    Audio.fill = nullptr;
    Audio.fillUser = nullptr;
}
