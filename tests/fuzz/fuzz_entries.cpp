/*
 * Provides the fuzz entry functions and a table that looks them up by name. Each entry copies the
 * input into a buffer of exactly its size, runs the code under test, and traps through FUZZ_CHECK
 * when an invariant fails. The tune entry needs FuzzTuneSetUp first: it switches to the virtual
 * clock and offline output, so sample pulls need no sound device. FuzzTuneTearDown undoes both
 * afterwards.
 */
#include "tests/fuzz/fuzz_entries.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/music/tune_player.h"
#include "intro/scramble.h"
#include "platform/clock.h"
#include "platform/effect_source.h"
#include "platform/image_codec.h"
#include "platform/audio_output.h"

// A failed invariant: stop at once so the fuzzer keeps the input.
#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) __builtin_trap(); \
    } while (0)

const FuzzEntry FuzzEntries[4] = {
    {"tune_loader", FuzzTuneLoader},
    {"picture_decode", FuzzPictureEntry},
    {"effect_source", FuzzEffectSource},
    {"unscramble", FuzzUnscramble},
};

void FuzzTuneSetUp()
{
    ClockUseVirtual(1);
    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
}

void FuzzTuneTearDown()
{
    CloseMusic();
    // This restores the settings in the reverse order to FuzzTuneSetUp.
    AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    ClockUseVirtual(0);
}

int FuzzTuneLoader(const uint8_t* data, size_t size)
{
    // A copy of the exact size, so any read past the end is caught.
    std::vector<uint8_t> tune(data, data + size);
    if (LoadMusic(tune.data(), tune.size())) {
        static float buffer[2 * 1024];
        PlayMusic(0);
        AudioOutputPull(buffer, 1024);
        int32_t ms = 0;
        // The last four input bytes choose the seek position.
        if (size >= 4) memcpy(&ms, data + size - 4, 4);
        // The remainder keeps its sign, so positions run between -599999 and 599999 ms. For
        // example, 1234567 seeks to 634567.
        PlayMusic(ms % 600000);
        AudioOutputPull(buffer, 512);
        RestartMusic();
        AudioOutputPull(buffer, 256);
        CloseMusic();
    }
    return 0;
}

int FuzzPictureEntry(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    return FuzzPictureDecode(file.data(), file.size());
}

int FuzzEffectSource(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    EffectSource source;
    std::string error;
    if (ParseEffectSource(text.data(), text.size(), &source, &error)) {
        // On success every technique has a name and at least one pass. Every pass has a name, both
        // stages and line numbers from 1. Every state is nonzero.
        FUZZ_CHECK(!source.techniques.empty());
        for (size_t i = 0; i < source.techniques.size(); ++i) {
            const EffectTechniqueSource& t = source.techniques[i];
            FUZZ_CHECK(!t.name.empty() && !t.passes.empty());
            // Each name is compared with every earlier one, so duplicates trap.
            for (size_t j = 0; j < i; ++j) FUZZ_CHECK(source.techniques[j].name != t.name);
            for (const EffectPassSource& p : t.passes) {
                FUZZ_CHECK(p.hasVertex && p.hasFragment && !p.name.empty());
                FUZZ_CHECK(p.vertex.firstLine >= 1 && p.fragment.firstLine >= 1);
                for (const EffectPassState& s : p.states) FUZZ_CHECK(s.state != 0);
            }
        }
    } else {
        // A failure must give an error starting with "effect(" and leave the source empty.
        FUZZ_CHECK(error.rfind("effect(", 0) == 0);
        FUZZ_CHECK(source.techniques.empty() && source.common.text.empty());
    }
    return 0;
}

int FuzzUnscramble(const uint8_t* data, size_t size)
{
    std::string stored(reinterpret_cast<const char*>(data), size);
    std::string plain = UnscrambleSource(stored);
    // Unscrambling never yields more bytes than it read.
    FUZZ_CHECK(plain.size() <= stored.size());
    // Plain text made from the bytes (codes 1..limit-1) comes back unchanged, with or without chaff.
    std::string text;
    // Each byte maps into 1 to ScrambleLimit - 1. For example, with a limit of 128, byte 200
    // becomes 1 + 200 % 127 = 74.
    for (uint8_t c : stored) text.push_back(char(1 + c % (ScrambleLimit - 1)));
    // The first byte picks a chaff setting from 0 to 8. Empty input uses 0.
    int chaff = size ? data[0] % 9 : 0;
    std::string scrambled = ScrambleSource(text, chaff);
    FUZZ_CHECK(scrambled.size() >= text.size());
    FUZZ_CHECK(UnscrambleSource(scrambled) == text);
    return 0;
}
