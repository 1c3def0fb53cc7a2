// The gift-box field at 1280x720: time to build it, and the mesh pass (Clear,
// frustum planes, meshes) with the show's camera motion and culling on.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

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
#include "intro/gift_box_model.h"
#include "platform/random.h"
#include "platform/window.h"

namespace {

constexpr float Pi = 3.1415927f;

bool EnsureDisplay()
{
    if (Device) return true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    return OpenWindowedDisplay(0, 0, 1280, 720, "", WS_POPUP | WINDOW_CENTRED) == DISPLAY_OPEN;
}

// The lattice walk of the show: 501 points, the origin (entry 250) left empty.
std::vector<Handle> BuildField()
{
    std::vector<Handle> boxes(501, 0);
    Handle ribbon = CreateRibbonModel();
    int32_t x = 30, y = 30, z = 40, step = 10, limit = 30, rowFlag = 0;
    for (int i = 0; i <= 500; ++i) {
        int32_t rx = int32_t(RuntimeRandom(360)), ry = int32_t(RuntimeRandom(360)), rz = int32_t(RuntimeRandom(360));
        if (std::sqrt(float(x * x + y * y + z * z)) > 2) {
            Handle box = CreateCube();
            boxes[size_t(i)] = box;
            for (int32_t j = 0; j <= CountVertices(box); ++j) VertexColor(box, j, ColorARGB(255, 255, 255, 255));
            AddMesh(ribbon, box);
            ScaleMesh(box, 2, 2, 2);
            UpdateNormals(box);
            EntityBounds(box, 1);
            PositionEntity(box, float(x), float(y), float(z));
            RotateEntity(box, float(rx), float(ry), float(rz));
        }
        x -= step;
        if (x < -limit) {
            x = limit;
            y -= step;
            if (rowFlag == 1) x += limit / 2;
        }
        if (y < -limit) {
            y = limit;
            z -= step;
            rowFlag += 1;
            if (rowFlag == 2) rowFlag = 0;
            if (rowFlag == 1) y += limit / 2;
        }
    }
    FreeEntity(ribbon);
    return boxes;
}

void FreeField(const std::vector<Handle>& boxes)
{
    for (Handle b : boxes)
        if (b) FreeEntity(b);
}

void BuildFieldBench(benchmark::State& state)
{
    if (!EnsureDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    RandomSeed(2013);
    for (auto _ : state) {
        std::vector<Handle> boxes = BuildField();
        state.PauseTiming();
        FreeField(boxes);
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
    std::vector<Handle> boxes = BuildField();
    Handle camera = CreateCamera();
    Handle lights[3] = {CreateLight(2), CreateLight(2), CreateLight(2)};
    LightColor(lights[0], 255);
    LightColor(lights[1], 255 << 8);
    LightColor(lights[2], 255 << 16);
    SetFrustumCulling(1);

    // The show's motion, sped up so that the frames sample many directions.
    float angle1 = 180, angle2 = 276, angle3 = 90, lightAngle = 0;
    int windowStart = 0;
    int64_t frames = 0, sent = 0, passed = 0;
    for (auto _ : state) {
        state.PauseTiming(); // the show's motion is not part of the pass
        lightAngle += 0.02f;
        float a = lightAngle;
        PositionEntity(lights[0], 15 * std::cos(a), 15 * std::sin(a), 15 * std::cos(a));
        PositionEntity(lights[1], 15 * std::cos(a + 2), 15 * std::sin(a + 2), 15 * std::sin(a + 12));
        PositionEntity(lights[2], 15 * std::cos(a + 4), 15 * std::sin(a + 4), 15 * std::sin(a + 122));
        angle1 += 2.0f;
        angle2 += 1.0f;
        angle3 += 3.0f;
        PositionCamera(camera, 0, 0, 0);
        RotateCamera(camera, 360 * std::sin(angle1 * Pi / 180), 360 * std::sin(angle2 * Pi / 180),
                     360 * std::sin(angle3 * Pi / 180));
        windowStart += 100;
        if (windowStart + 100 > 500) windowStart = 0;
        for (int i = windowStart; i <= windowStart + 100; ++i) TurnEntity(boxes[size_t(i)], 0.5f, -0.4f, 0.3f);
        state.ResumeTiming();

        Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        UpdateFrustum();
        Device->BeginScene();
        MeshesDrawn = 0;
        if (state.range(0)) RenderMeshes();
        Device->EndScene();
        glFinish();

        state.PauseTiming();
        ++frames;
        sent += MeshesDrawn;
        for (Handle b : boxes) {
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
    FreeField(boxes);
    FreeEntity(camera);
}
// Argument 0: the clear alone (the floor of a frame); 1: the whole pass.
BENCHMARK(MeshPassBench)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Arg(0)->Arg(1);

} // namespace
