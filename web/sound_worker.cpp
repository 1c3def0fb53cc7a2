// The tune player alone, for the page's sound worker (web/sound_worker.js): the
// same player and synthesizer as the show's, in a WebAssembly instance of their
// own, on the offline output the worker pulls blocks from. The worker hands the
// blocks to the audio thread as the device would play them (16-bit samples).
#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "engine/music/tune_player.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "web/page_sound.h"

namespace {

std::vector<uint8_t> Tune;
float Block[PageSoundBlockFrames * 2];
float Levels[16 * 2];

} // namespace

// Room for the tune's `size` bytes, which the worker copies in before VelunarTuneLoad.
extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* VelunarTuneBytes(int size)
{
    if (size <= 0) return nullptr;
    Tune.assign(size_t(size), 0);
    return Tune.data();
}

// Loads the tune copied in: 1, or 0 when it is malformed. A start waits nowhere
// here (the clock is virtual): the worker's commands return at once.
extern "C" EMSCRIPTEN_KEEPALIVE int VelunarTuneLoad()
{
    ClockUseVirtual(1);
    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    return Tune.empty() ? 0 : LoadMusic(Tune.data(), Tune.size());
}

extern "C" EMSCRIPTEN_KEEPALIVE void VelunarTuneStart(int ms) { PlayMusic(ms); }

// The next `frames` frames (up to a block) as the device plays them, interleaved
// stereo floats; 0 when nothing is loaded or `frames` is out of range.
extern "C" EMSCRIPTEN_KEEPALIVE float* VelunarTuneRender(int frames)
{
    if (frames <= 0 || frames > PageSoundBlockFrames || !AudioOutputPull(Block, frames)) return nullptr;
    for (int i = 0; i < 2 * frames; ++i) Block[i] = float(AudioOutputSample(Block[i])) / 32768.0f;
    return Block;
}

// The player's sample position after the last render.
extern "C" EMSCRIPTEN_KEEPALIVE int VelunarTuneSample() { return GetMusicSamplePosition(); }

extern "C" EMSCRIPTEN_KEEPALIVE int VelunarTunePlaying() { return IsMusicPlaying(); }

// The channel levels the last render left: 16 x (left, right).
extern "C" EMSCRIPTEN_KEEPALIVE float* VelunarTuneLevels()
{
    for (int ch = 0; ch < 16; ++ch) GetMusicChannelVU(ch, &Levels[2 * ch], &Levels[2 * ch + 1]);
    return Levels;
}
