// Browser backend: the sound device is the page's Web Audio output (web/page.js).
// The page has one thread for the show, which a long frame or a busy machine can
// hold back for a good part of a second: so the show's thread renders nothing.
// The device plays the tune itself: a worker of the page (web/sound_worker.js)
// runs this same tune player on the tune's bytes and hands its blocks straight to
// the player on the audio thread (web/sound_worklet.js), rendering ahead of what
// that has played. The show sends what it commands of the tune and reads the
// position and levels the worker reported for the frame heard now. Without a
// click yet, or without Web Audio, the page moves the heard frame at real-time
// pace, so positions still move.
#include <emscripten.h>

#include "platform/audio_output.h"
#include "platform/backend/backend.h"

namespace {

// The page takes the tune's bytes (a copy) and starts its worker; 1.
EM_JS(int, OpenPageTune, (int rate, const uint8_t* tune, int size), {
    return VelunarSound.open(rate, HEAPU8.slice(tune, tune + size)) ? 1 : 0;
});

EM_JS(void, CommandPageTune, (int ms), { if (ms < 0) VelunarSound.stop(); else VelunarSound.play(ms); });

// What the page says is heard: current, sample, rendered, playing into `ints`, the
// levels (16 channels x left, right) into `levels`.
EM_JS(void, ReadPageHeardTune, (int32_t* ints, float* levels), {
    var h = VelunarSound.heard();
    HEAP32.set([h.current, h.sample, h.rendered, h.playing], ints >> 2);
    if (h.levels) HEAPF32.set(h.levels, levels >> 2);
});

} // namespace

// Sound rendered elsewhere has no device here: the page plays tunes only.
int OpenBackendAudio(int, int, BackendAudioFillFn, void*) { return 0; }
void CloseBackendAudio() {}

int OpenBackendTune(int rate, const void* tune, size_t size)
{
    if (!tune || size == 0 || size > size_t(INT32_MAX)) return 0;
    return OpenPageTune(rate, static_cast<const uint8_t*>(tune), int(size));
}

void CommandBackendTune(int32_t ms) { CommandPageTune(ms); }

void ReadBackendHeardTune(AudioHeardTune* heard)
{
    int32_t ints[4] = {};
    ReadPageHeardTune(ints, &heard->level[0][0]);
    heard->current = ints[0];
    heard->sample = ints[1];
    heard->rendered = ints[2];
    heard->playing = ints[3];
}
