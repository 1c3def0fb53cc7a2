// Small numeric helpers shared by the voices and the effects.
#pragma once
#include <cstdint>

// Triangle through 0 at phase 0, 1 at 0.25, -1 at 0.75.
inline float TrianglePhase(float phase)
{
    float q = phase + 0.25f;
    q -= float(int(q));
    float d = 2.0f * q - 1.0f;
    return 1.0f - 2.0f * (d < 0.0f ? -d : d);
}

// sin(2*pi*phase) for phase in [0, 1): a polynomial on the folded triangle (error ~2e-4).
inline float SinePhase(float phase)
{
    float t = TrianglePhase(phase);
    float t2 = t * t;
    return t * (1.5707963f - t2 * (0.6459640f - t2 * (0.0796926f - t2 * 0.0046817f)));
}

// White noise in [-1, 1) from a xorshift state (never 0).
inline float NextNoise(uint32_t* state)
{
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return float(int32_t(x)) * (1.0f / 2147483648.0f);
}

// Correction for a unit step at phase 0 (polyBLEP), phase increment `dt`.
inline float PolyBlep(float t, float dt)
{
    if (t < dt) {
        float x = t / dt;
        return x + x - x * x - 1.0f;
    }
    if (t > 1.0f - dt) {
        float x = (t - 1.0f) / dt;
        return x * x + x + x + 1.0f;
    }
    return 0.0f;
}

inline float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
