// Small numeric helpers shared by the voices and the effects.
#pragma once
#include <cstdint>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

// Four floats side by side (GCC vector extension; SSE on x86-64).
typedef float V4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

inline V4 Load(const float* p)
{
    V4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(float* p, V4 v) { __builtin_memcpy(p, &v, sizeof v); }
inline V4 Splat(float x) { return V4{x, x, x, x}; }
inline V4 Fraction(V4 p) { return p - __builtin_convertvector(__builtin_convertvector(p, I4), V4); }  // p >= 0
// a > b ? a : b and a < b ? a : b, lane by lane (what maxps/minps do).
#if defined(__SSE__)
inline V4 Max(V4 a, V4 b) { return _mm_max_ps(a, b); }
inline V4 Min(V4 a, V4 b) { return _mm_min_ps(a, b); }
#else
inline V4 Max(V4 a, V4 b) { return a > b ? a : b; }
inline V4 Min(V4 a, V4 b) { return a < b ? a : b; }
#endif
inline V4 Abs(V4 a) { return (V4)((I4)a & 0x7FFFFFFF); }

// Rows become columns.
inline void Transpose(V4* r)
{
#if defined(__SSE__)
    __m128 a = r[0], b = r[1], c = r[2], d = r[3];
    _MM_TRANSPOSE4_PS(a, b, c, d);
    r[0] = a;
    r[1] = b;
    r[2] = c;
    r[3] = d;
#else
    V4 t[4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t[i][j] = r[j][i];
    for (int i = 0; i < 4; ++i) r[i] = t[i];
#endif
}

// Four samples (from `i`) of four rows: a vector per sample on the way in, a
// row per vector on the way out.
inline void LoadColumns(float* const* rows, int i, V4* x)
{
    for (int e = 0; e < 4; ++e) x[e] = Load(rows[e] + i);
    Transpose(x);
}

inline void StoreColumns(float* const* rows, int i, V4* x)
{
    Transpose(x);
    for (int e = 0; e < 4; ++e) Store(rows[e] + i, x[e]);
}

// Largest magnitude of `count` (a multiple of 8) samples; NaNs are passed over.
inline float PeakOf(const float* block, int count, float peak = 0.0f)
{
    V4 m = Splat(peak), n = m;
    for (int i = 0; i < count; i += 8) {
        m = Max(Abs(Load(block + i)), m);
        n = Max(Abs(Load(block + i + 4)), n);
    }
    m = Max(m, n);
    float a = m[0] > m[1] ? m[0] : m[1];
    float b = m[2] > m[3] ? m[2] : m[3];
    return a > b ? a : b;
}
