// Fuzz target: any bytes as a tune. The loader must refuse or accept them without
// reading outside the data; an accepted tune must play, seek and restart safely.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/music/tune_player.h"
#include "platform/clock.h"
#include "synth/audio_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int ready = [] {
        ClockUseVirtual(1);
        AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
        return 1;
    }();
    (void)ready;
    // A copy of the exact size, so any read past the end is caught.
    std::vector<uint8_t> tune(data, data + size);
    if (LoadMusic(tune.data(), tune.size())) {
        static float buffer[2 * 1024];
        PlayMusic(0);
        AudioOutputPull(buffer, 1024);
        int32_t ms = 0;
        if (size >= 4) memcpy(&ms, data + size - 4, 4);
        PlayMusic(ms % 600000);
        AudioOutputPull(buffer, 512);
        RestartMusic();
        AudioOutputPull(buffer, 256);
        CloseMusic();
    }
    return 0;
}
