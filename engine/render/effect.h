// Shader effects: compiled from effect source text, given a technique, textures
// and floats by name, and run over the whole screen by the post-processing commands.
#pragma once
#include <cstdint>

#include "engine/core/object_list.h"
#include "platform/d3dx_effect.h"

// One record of EffectList.
struct EffectRecord {
    D3DXEffect* effect;
};

// Compiles `source`; an empty source gives 0 quietly, a failed compile shows the
// compiler's messages in a box captioned "Error CreateEffect!" and gives 0.
Handle CreateEffect(const char* source);
int32_t SetEffectTechnique(Handle effect, const char* name);
int32_t SetEffectTexture(Handle effect, const char* name, Handle texture);
int32_t SetEffectFloat(Handle effect, const char* name, float value);
int32_t FreeEffect(Handle effect);

// The effect record of a handle, or null (walks EffectList).
EffectRecord* FindEffect(Handle effect);
