// The gift-box field at 1280x720: time to build it, and the mesh pass (Clear,
// frustum planes, meshes) with the show's camera motion and culling on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/display.h"
#include "engine/core/frame.h"
#include "engine/core/registry.h"
#include "engine/scene/camera.h"
#include "engine/scene/entity.h"
#include "engine/scene/light.h"
#include "engine/scene/mesh_render.h"
#include "engine/scene/primitives.h"
#include "intro/gift_boxes.h"
#include "intro/state.h"
#include "platform/d3d9.h"
#include "platform/random.h"
#include "platform/window.h"

namespace {

bool EnsureDisplay()
{
    if (Device) return true;
    PreferHeadlessDisplay();
    setenv("LP_NUM_THREADS", "2", 0);
    return OpenWindowedDisplay(0, 0, 1280, 720, "", WS_POPUP | WINDOW_CENTRED) == DISPLAY_OPEN;
}

// The show's field (BoxTable), built by the intro's own set-up step.
void BuildField()
{
    for (Handle& h : BoxTable) h = 0;
    BuildGiftBoxField();
}

void FreeField()
{
    for (Handle& b : BoxTable)
        if (b) FreeEntity(b), b = 0;
}

void BuildFieldBench(benchmark::State& state)
{
    if (!EnsureDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    RandomSeed(2013);
    for (auto _ : state) {
        BuildField();
        state.PauseTiming();
        FreeField();
        state.ResumeTiming();
    }
}
BENCHMARK(BuildFieldBench)->Unit(benchmark::kMillisecond)->Iterations(5);

void MeshPassBench(benchmark::State& state)
{
    if (!EnsureDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    RandomSeed(2013);
    BuildField();
    CreateCameraAndLights();
    SetFrustumCulling(1);
    ResetGiftBoxMotion();
    FrameTime = 1.0f / 60;
    Frame.Speed = 100.0f; // the show's motion, sped up so that the frames sample many directions

    int64_t frames = 0, sent = 0, passed = 0;
    for (auto _ : state) {
        state.PauseTiming(); // the show's motion is not part of the pass
        StepLightOrbit();
        StepCamera();
        StepBoxWindow();
        state.ResumeTiming();

        Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        UpdateFrustum();
        Device->BeginScene();
        MeshesDrawn = 0;
        if (state.range(0)) RenderMeshes();
        Device->EndScene();
        FinishGpuWork();

        state.PauseTiming();
        ++frames;
        sent += MeshesDrawn;
        for (Handle b : BoxTable) {
            if (!b) continue;
            auto* m = reinterpret_cast<MeshRecord*>(b);
            passed += SphereInFrustum(m->world._41 + m->sphereCentre[0], m->world._42 + m->sphereCentre[1],
                                      m->world._43 + m->sphereCentre[2], m->sphereRadius);
        }
        state.ResumeTiming();
    }
    state.counters["boxes_in_view"] = double(passed) / double(frames);
    state.counters["boxes_sent"] = double(sent) / double(frames);
    SetFrustumCulling(0);
    FreeField();
    FreeEntity(Camera);
}
// Argument 0: the clear alone (the floor of a frame); 1: the whole pass.
BENCHMARK(MeshPassBench)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(0)->Arg(1);

} // namespace
