// bench_post_floor: what the two post passes cost at 1280x720 next to the least
// any pass with the same texture reads can cost, on the same device path
// (RenderEffectToTexture over the screen texture). The reads-only passes sum
// their samples and do nothing else, so they bound from below every shader that
// makes the same picture: what is left of the 16.7 ms frame after them is all
// the rest of the frame (clear, boxes, sprites, copies, present) may take.
//
// Options: --runs N (60); --effect FILE (repeatable) times those effect files (a whole
// effect, or a fragment body for the head below) instead of the show's set, which is how
// a variant is weighed before it goes in. Prints the median and 95th-percentile wall and
// CPU ms a pass.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "bench/frame/figures.h"
#include "engine/core/display.h"
#include "engine/render/effect.h"
#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "platform/audio_output.h"
#include "platform/d3d9.h"
#include "platform/offscreen_image.h"
#include "platform/process.h"
#include "platform/window.h"

namespace {

const char* const Head = R"(
@common
uniform sampler2D texture0;
uniform sampler2D texture0_level4;
uniform sampler2D texture2;
uniform float BGVal;
uniform float Intense;
uniform float time;
uniform float postfx;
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
)";

// Every pass the show's first and second passes could be, at the least.
const char* const WriteOnly = "void main() { outColor = vec4(uv, 0.0, 1.0); }\n";
const char* const OneFilteredRead = "void main() { outColor = vec4(texture(texture0, uv).rgb, 1.0); }\n";
// The second pass's reads: its own texel and its four neighbours.
const char* const SecondReads = R"(void main() {
    ivec2 q = ivec2(gl_FragCoord.xy);
    vec3 c = texelFetch(texture0, q, 0).rgb + texelFetch(texture0, q - ivec2(0, 1), 0).rgb +
             texelFetch(texture0, q + ivec2(0, 1), 0).rgb + texelFetch(texture0, q - ivec2(1, 0), 0).rgb +
             texelFetch(texture0, q + ivec2(1, 0), 0).rgb;
    outColor = vec4(c, 1.0);
}
)";

// The head with the frame's sampler unfiltered, as the first pass reads it.
std::string PointHead()
{
    std::string head = Head;
    return head.insert(head.find("@technique"), "@point texture0\n");
}

// The first pass's reads: its own texel of the frame, one filtered sample of the frame's
// sixteenth-size level (made and copied out for it at each pass), and a texel of the face
// picture's box on the screen or of the black rim round it (the pass reads no further).
std::string FirstReads()
{
    DecodeImageFromMemory(100, AssetStart(AssetFace), size_t(AssetLength(AssetFace)));
    int32_t width = ImageWidth(100), height = ImageHeight(100);
    FreeImage(100);
    char body[512];
    std::snprintf(body, sizeof body, R"(void main() {
    ivec2 q = ivec2(gl_FragCoord.xy);
    vec3 c = texture(texture0, uv).rgb + texture(texture0_level4, uv).rgb +
             texelFetch(texture2, clamp(q, ivec2(%d, %d), ivec2(%d, %d)), 0).rgb;
    outColor = vec4(c, 1.0);
}
)",
                  FaceX - 1, FaceY - 1, FaceX + width, FaceY + height);
    return body;
}

struct Figures {
    double wall50, wall95, cpu50, cpu95;
};

int Runs = 60;
Handle Screen = 0, Face = 0;

// Times one pass of `fx` over the screen texture, as the show runs it.
Figures TimePass(Handle fx)
{
    std::vector<double> wall, cpu;
    for (int i = -3; i < Runs; ++i) {
        SetEffectTechnique(fx, "PostProcess");
        SetEffectTexture(fx, "texture0", Screen);
        SetEffectTexture(fx, "texture2", Face);
        SetEffectFloat(fx, "BGVal", 120.0f);
        SetEffectFloat(fx, "Intense", 50.0f);
        SetEffectFloat(fx, "postfx", 1.0f);
        SetEffectFloat(fx, "time", 12.5f + 0.016f * float(i));
        FinishGpuWork();
        auto start = std::chrono::steady_clock::now();
        double cpuStart = CpuMs();
        RenderEffectToTexture(Screen, fx);
        FinishGpuWork();
        if (i < 0) continue; // warm-up: the driver compiles its variant on first use
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(CpuMs() - cpuStart);
    }
    return {Percentile(wall, 0.5), Percentile(wall, 0.95), Percentile(cpu, 0.5), Percentile(cpu, 0.95)};
}

Figures Report(const char* what, const std::string& source)
{
    Handle fx = CreateEffect(source.c_str());
    if (!fx) {
        std::printf("  %-52s  (effect did not build)\n", what);
        return {};
    }
    Figures f = TimePass(fx);
    std::printf("  %-52s %8.2f %8.2f %8.2f %8.2f\n", what, f.wall50, f.wall95, f.cpu50, f.cpu95);
    FreeEffect(fx);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) Runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--effect" && i + 1 < argc) files.push_back(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_post_floor [--runs N] [--effect FILE]...\n");
            return 2;
        }
    }
    PreferHeadlessDisplay();
    PreferNoAudioDevice();
    setenv("LP_NUM_THREADS", "2", 0);
    SetMessageBoxAnswer(IDNO);
    if (OpenWindowedDisplay(0, 0, 1280, 720, "", WS_POPUP | WINDOW_CENTRED) != DISPLAY_OPEN) {
        std::fprintf(stderr, "bench_post_floor: no display\n");
        return 1;
    }
    SetupFirstPhase(); // unscrambles the show's two effects
    std::string first = EffectSource1, second = EffectSource2;
    Screen = CreateScreenTexture();
    Face = CreateScreenTexture();
    // A busy picture in both: a full-screen pass costs the same whatever it shows,
    // but nothing here may be flat by accident.
    for (int y = 0; y < 720; y += 48)
        for (int x = 0; x < 1280; x += 64) {
            D3DRECT r{x, y, x + 64, y + 48};
            Device->Clear(1, &r, D3DCLEAR_TARGET, 0xFF000000u | uint32_t(x * 2654435761u ^ y * 40503u), 1.0f, 0);
        }
    CopyScreenToTexture(Screen);
    CopyScreenToTexture(Face);

    std::printf("bench_post_floor: one full-screen pass at 1280x720, LP_NUM_THREADS=%s, %d runs\n",
                getenv("LP_NUM_THREADS"), Runs);
    std::printf("  %-52s %8s %8s %8s %8s\n", "pass", "wall50", "wall95", "cpu50", "cpu95");
    if (!files.empty()) {
        for (const std::string& path : files) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            if (!in) {
                std::printf("  %-52s  (cannot be read)\n", path.c_str());
                continue;
            }
            std::string source = text.str();
            Report(path.c_str(), source.find("@technique") != std::string::npos ? source : Head + source);
        }
        CloseDisplay();
        return 0;
    }
    Figures write = Report("write only (any full-screen pass)", std::string(Head) + WriteOnly);
    Report("one filtered read", std::string(Head) + OneFilteredRead);
    Figures reads1 = Report("first pass's reads alone (1 level, 2 exact)", PointHead() + FirstReads());
    Figures show1 = Report("the show's first pass", first);
    Figures reads2 = Report("second pass's reads alone (5 exact)", std::string(Head) + SecondReads);
    Figures show2 = Report("the show's second pass", second);
    // Reads alone are not always cheaper than the pass itself (the first pass is little
    // more than its reads): the lower of the two stands for what each pass must cost.
    double floor = std::min(reads1.wall50, show1.wall50) + std::min(reads2.wall50, show2.wall50);
    double show = show1.wall50 + show2.wall50;
    std::printf("\n  both passes, the show's shaders          %8.2f ms (median wall)\n", show);
    std::printf("  both passes, at the least (the floor)    %8.2f ms\n", floor);
    std::printf("  left of a 16.7 ms frame after the floor  %8.2f ms for clear, boxes, sprites, copies, present\n",
                16.7 - floor);
    std::printf("  a pass that only writes                  %8.2f ms\n", write.wall50);
    CloseDisplay();
    return 0;
}
