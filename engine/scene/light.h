// Lights: thin wrappers around the device's fixed-function lights. Every change
// is sent to the device at once; a light stays enabled for the rest of the run.
#pragma once
#include <cstdint>

#include "engine/core/object_list.h"
#include "platform/d3d9.h"

struct LightRecord {
    int32_t kind;       // KIND_LIGHT
    D3DLIGHT9 light;    // what the device holds
    int32_t lightIndex; // device light index (1 for the first light; 0 is never used)
    float elevation;    // degrees, from the rotation commands
    float heading;      // degrees
};

// Light kinds of CreateLight; any other kind makes a directional light.
enum : int32_t { LIGHT_DIRECTIONAL = 1, LIGHT_POINT = 2, LIGHT_SPOT = 3 };
Handle CreateLight(int32_t kind);
// rgb: red in the lowest byte, green in the next, blue in the third.
int32_t LightColor(Handle light, int32_t rgb);

// Entity-command branches for lights.
void SetLightPosition(LightRecord* light, float x, float y, float z);
// Direction from `heading` and `elevation`: (sin h, sin e, cos e cos h) normalised,
// or with `unitForm` (cos e sin h, sin e, cos e cos h); then sent to the device.
void UpdateLightDirection(LightRecord* light, bool unitForm);
