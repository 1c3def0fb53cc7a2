// The effect container (see platform/EFFECTS.md): techniques made of passes, each
// pass a vertex and a fragment stage in GLSL, with optional render states and a
// common part shared by every stage. Parsing only; no GL is touched here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EffectStageText {
    std::string text;
    int firstLine = 0; // line of the effect source where the text starts (1-based)
};

struct EffectPassState {
    uint32_t state; // D3DRENDERSTATETYPE
    uint32_t value;
};

struct EffectPassSource {
    std::string name;
    std::vector<EffectPassState> states;
    EffectStageText vertex, fragment;
    bool hasVertex = false, hasFragment = false;
};

struct EffectTechniqueSource {
    std::string name;
    std::vector<EffectPassSource> passes;
};

struct EffectSource {
    EffectStageText common;
    std::vector<std::string> pointSamplers; // "@point NAME...": read at the nearest texel, unfiltered
    std::vector<EffectTechniqueSource> techniques;
};

// Parses `length` bytes of effect text. On failure returns false and sets `error`
// to "effect(LINE): message"; `out` is then left empty.
bool ParseEffectSource(const char* text, size_t length, EffectSource* out, std::string* error);

// Render states a pass may set with "@state NAME VALUE", by name (0 = unknown).
uint32_t EffectStateByName(const std::string& name);
