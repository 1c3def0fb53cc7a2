// Entry points shared by the libFuzzer targets (fuzz_main.cpp) and the corpus test
// (test_fuzz_corpus.cpp): each takes any bytes, must neither crash, hang nor leak,
// and traps when an invariant of the code under test does not hold.
#pragma once
#include <cstddef>
#include <cstdint>

// The tune loader: refuses or accepts; an accepted tune plays, seeks and restarts.
// Needs FuzzTuneSetUp() once (virtual clock, offline sound) and FuzzTuneTearDown() after.
int FuzzTuneLoader(const uint8_t* data, size_t size);
void FuzzTuneSetUp();
void FuzzTuneTearDown();
// The picture decoders (PNG, BMP), header and body in agreement (platform/image_codec.h).
int FuzzPictureEntry(const uint8_t* data, size_t size);
// The effect container parser: a parse gives a well-formed source or a located error.
int FuzzEffectSource(const uint8_t* data, size_t size);
// The effect-source unscrambler, and a scramble/unscramble round trip of plain text.
int FuzzUnscramble(const uint8_t* data, size_t size);

// The entries by target name (the corpus folder names), for the corpus test.
struct FuzzEntry {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};
extern const FuzzEntry FuzzEntries[4];
