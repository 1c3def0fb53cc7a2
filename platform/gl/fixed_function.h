// Fixed-function pipeline emulation: picks (and caches, in the device's GL record)
// the GL program for the device's current states and vertex format and sets its uniforms.
#pragma once
#include <cstdint>

struct Direct3DDevice9;
struct GLDevice;

constexpr int FixedFunctionMaxLights = 8;

// Values shared by all draws of a frame; resent only when they differ.
struct FixedFunctionLighting {
    float ambient[4];
    float matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4];
    float matPower;
    float lightDiffuse[FixedFunctionMaxLights][4], lightAmbient[FixedFunctionMaxLights][4],
        lightSpecular[FixedFunctionMaxLights][4];
    float lightPosition[FixedFunctionMaxLights][3];  // camera space
    float lightDirection[FixedFunctionMaxLights][3]; // camera space, towards the light (directional) or along the beam (spot)
    float lightAttenuation[FixedFunctionMaxLights][4]; // a0, a1, a2, range
    float lightSpot[FixedFunctionMaxLights][3];        // cos(theta / 2), cos(phi / 2), falloff
};

// One program of the cache, with its uniform locations and what was last sent to it.
struct FixedFunctionProgram {
    uint32_t id = 0;
    int32_t worldViewProj = -1, worldView = -1, normalMatrix = -1, viewport = -1;
    int32_t texture = -1, alphaFunc = -1, alphaRef = -1;
    int32_t ambient = -1, matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1;
    int32_t lightDiffuse = -1, lightAmbient = -1, lightSpecular = -1, lightPosition = -1, lightDirection = -1,
            lightAttenuation = -1, lightSpot = -1;
    bool sent = false;
    FixedFunctionLighting last{};
    int32_t lastAlphaFunc = -1;
    float lastAlphaRef = -1;
};

namespace gl_layer {

// Binds the program for drawing `fvf` vertices with the device's state
// (transforms, lighting, material, lights, texture stage 0, alpha test).
// Returns 0 when no program could be made.
uint32_t BindFixedFunction(Direct3DDevice9* device, uint32_t fvf);
// Deletes the device's cached programs (device destruction).
void ReleaseFixedFunction(GLDevice& gl);

} // namespace gl_layer
