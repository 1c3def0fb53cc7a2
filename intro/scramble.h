// How the effect sources are stored: each character's code minus the offset plus
// the current key value gives the plain character; results at or above the limit
// give nothing (chaff); the key advances after every stored character, wrapping.
#pragma once
#include <cstdint>
#include <string>

constexpr int ScrambleKeyLength = 8;
extern const int32_t ScrambleKey[ScrambleKeyLength];
extern const int32_t ScrambleOffset;
extern const int32_t ScrambleLimit;

std::string UnscrambleSource(const std::string& stored);
// The reverse, for the build: plain text (codes 1..limit-1) to stored bytes, with a
// chaff byte after every `chaffEvery` characters (0 = none). Empty when the text
// has a character it cannot store.
std::string ScrambleSource(const std::string& plain, int chaffEvery);
// The chaff spacing the build stores the show's effects with.
constexpr int ScrambleChaffEvery = 24;
// Characters the intro reads of stored effect source 1 and 2 (entry 0 unused).
constexpr int32_t EffectSourceLimit[3] = {0, 2338, 2208};
