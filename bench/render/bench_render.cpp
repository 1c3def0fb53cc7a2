// Frame costs of the picture layer at 1280x720: the sprite pass with a page of
// font cells and the large pictures, and two full-screen effect passes.
// Every iteration waits for the GPU (FinishGpuWork), so the times are what the card spent.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/core/display.h"
#include "engine/render/effect.h"
#include "engine/render/render_target.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "platform/d3d9.h"
#include "platform/image_codec.h"
#include "platform/window.h"

namespace {

// Builds a w by h opaque BGRA picture of pseudo-random colour from each pixel's index and the
// seed, and returns it PNG-encoded. The buffer size is computed in size_t, e.g. 1280 by 720 gives
// 3,686,400 bytes.
std::vector<uint8_t> Png(uint32_t w, uint32_t h, uint32_t seed)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.bgra.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < p.bgra.size(); i += 4) {
        // The three colour bytes take bits 8 to 31 of this value; alpha is always 0xFF.
        uint32_t v = uint32_t(i / 4) * 2654435761u + seed;
        p.bgra[i] = uint8_t(v >> 8);
        p.bgra[i + 1] = uint8_t(v >> 16);
        p.bgra[i + 2] = uint8_t(v >> 24);
        p.bgra[i + 3] = 0xFF;
    }
    std::vector<uint8_t> file;
    EncodePng(p, false, &file);
    return file;
}

// Each seed gives different pixels; the encoded file only has to live for the load call.
Handle SpriteOf(uint32_t w, uint32_t h, uint32_t seed)
{
    std::vector<uint8_t> f = Png(w, h, seed);
    return CreateSpriteFromMemory(f.data(), int32_t(f.size()));
}

// Only success is cached, so a failed open is tried again by the next benchmark. Headless display
// and the message-box answer are set before the window is opened.
bool OpenOnce()
{
    static bool open = false;
    if (open) return true;
    PreferHeadlessDisplay();
    SetMessageBoxAnswer(IDNO);
    open = OpenWindowedDisplay(0, 0, 1280, 720, "", WS_POPUP | WINDOW_CENTRED) == DISPLAY_OPEN;
    return open;
}

// Two textures, a wobble, a vignette and a grade: about twenty operations a pixel.
const char* const TwoTextureEffect = R"(
@common
uniform sampler2D texture0;
uniform sampler2D texture2;
uniform float time;
uniform float BGVal;
@technique PostProcess
@pass
@state ZENABLE 0
@vertex
in vec3 inPosition;
in vec2 inTexCoord;
out vec2 uv;
void main() { gl_Position = vec4(inPosition, 1.0); uv = inTexCoord; }
@fragment
in vec2 uv;
out vec4 outColor;
void main() {
    vec2 w = uv + 0.002 * vec2(sin(uv.y * 40.0 + time), cos(uv.x * 30.0 + time));
    vec3 frame = texture(texture0, w).rgb;
    vec3 back = texture(texture2, uv).rgb;
    vec2 d = uv - 0.5;
    float vignette = 1.0 - dot(d, d) * 1.2;
    vec3 c = mix(frame, back, BGVal * (1.0 - frame.g));
    c = c * vignette + vec3(0.02, 0.01, 0.03);
    outColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)";

// Each iteration queues 260 font-cell clips and ten large sprites, then clears, draws the whole
// queue in one scene and waits for the GPU.
void SpritePass(benchmark::State& state)
{
    if (!OpenOnce()) {
        state.SkipWithError("no display");
        return;
    }
    // Statics are made on the first run and kept for every later run of this benchmark.
    static Handle font = SpriteOf(209, 317, 1);
    static std::vector<Handle> large = {SpriteOf(1280, 173, 2), SpriteOf(452, 278, 3), SpriteOf(282, 272, 4),
                                        SpriteOf(282, 272, 5),  SpriteOf(147, 32, 6),  SpriteOf(32, 100, 7),
                                        SpriteOf(32, 32, 8),    SpriteOf(32, 32, 9),   SpriteOf(640, 200, 10),
                                        SpriteOf(300, 300, 11)};
    // The styling is applied only on the first run, so repeated runs see the same sprites.
    static bool styled = false;
    if (!styled) {
        styled = true;
        ScaleSprite(large[5], 4000, 100);
        ScaleSprite(large[7], 500, 500);
        SpriteBlendMode(large[7], D3DBLEND_DESTALPHA, D3DBLEND_DESTALPHA);
        SpriteBlendMode(large[4], D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA);
        RotateSprite(large[3], 180);
    }
    for (auto _ : state) {
        // Cells are laid out 52 to a row over 5 rows, 23 apart across and 55 down; for i = 53 the
        // cell goes to 63,255 and takes the source cell at 63,265, 21 by 53. The last argument
        // cycles from 200 to 255.
        for (int i = 0; i < 260; ++i)
            DisplaySpriteClip(font, 40 + (i % 52) * 23, 200 + (i / 52) * 55, (i % 10) * 21, (i / 10 % 6) * 53,
                                  21, 53, 200 + i % 56);
        // Sprite i is placed at i*90, i*50, so the ten sprites run diagonally from 0,0 to 810,450.
        for (size_t i = 0; i < large.size(); ++i) DisplayTransparentSprite(large[i], int32_t(i * 90), int32_t(i * 50), 230);
        // The sprite calls above only queue; the drawing happens in RenderSprites inside the
        // scene.
        Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        Device->BeginScene();
        RenderSprites();
        Device->EndScene();
        // Waiting here puts the GPU time in each iteration's real time.
        FinishGpuWork();
    }
}
BENCHMARK(SpritePass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Two separate effects built from the same source each render into the screen texture, reading it
// as texture0 and the background as texture2.
void TwoEffectPasses(benchmark::State& state)
{
    if (!OpenOnce()) {
        state.SkipWithError("no display");
        return;
    }
    static Handle screen = CreateScreenTexture();
    static Handle background = CreateRenderTexture(1280, 720, 2, D3DFMT_X8R8G8B8);
    static Handle first = CreateEffect(TwoTextureEffect), second = CreateEffect(TwoTextureEffect);
    // The handles are static, so a failed creation skips every later run too.
    if (!screen || !first || !second) {
        state.SkipWithError("no effect");
        return;
    }
    // A solid fill is copied into both textures once, outside the timed loop, so the passes read
    // defined pixels.
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    CopyScreenToTexture(screen);
    CopyScreenToTexture(background);
    float time = 0;
    for (auto _ : state) {
        time += 0.016f;
        for (Handle fx : {first, second}) {
            // Both effects share one loop, so every parameter is set again before each pass.
            SetEffectTechnique(fx, "PostProcess");
            SetEffectTexture(fx, "texture0", screen);
            SetEffectTexture(fx, "texture2", background);
            SetEffectFloat(fx, "time", time);
            SetEffectFloat(fx, "BGVal", 0.5f);
            RenderEffectToTexture(screen, fx);
        }
        FinishGpuWork();
    }
}
BENCHMARK(TwoEffectPasses)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same two passes with a plain copy: what creating, clearing and drawing the target costs.
const char* const CopyEffect = R"(
@common
uniform sampler2D texture0;
@technique PostProcess
@pass
@state ZENABLE 0
@vertex
in vec3 inPosition;
in vec2 inTexCoord;
out vec2 uv;
void main() { gl_Position = vec4(inPosition, 1.0); uv = inTexCoord; }
@fragment
in vec2 uv;
out vec4 outColor;
void main() { outColor = texture(texture0, uv); }
)";

// Same two render-to-texture passes with a one-sample shader; the gap to TwoEffectPasses is the
// cost of the shading itself.
void TwoCopyPasses(benchmark::State& state)
{
    if (!OpenOnce()) {
        state.SkipWithError("no display");
        return;
    }
    static Handle screen = CreateScreenTexture();
    static Handle fx = CreateEffect(CopyEffect);
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            SetEffectTexture(fx, "texture0", screen);
            RenderEffectToTexture(screen, fx);
        }
        FinishGpuWork();
    }
}
BENCHMARK(TwoCopyPasses)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// One copy of the back buffer into a texture and one back per iteration.
void ScreenCopiesBothWays(benchmark::State& state)
{
    if (!OpenOnce()) {
        state.SkipWithError("no display");
        return;
    }
    static Handle screen = CreateScreenTexture();
    for (auto _ : state) {
        CopyScreenToTexture(screen);
        CopyTextureToScreen(screen);
        FinishGpuWork();
    }
}
BENCHMARK(ScreenCopiesBothWays)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace
