// Gift-box field, lights and camera.
#include <cmath>

#include "engine/core/random.h"
#include "engine/scene/camera.h"
#include "engine/scene/entity.h"
#include "engine/scene/light.h"
#include "engine/scene/primitives.h"
#include "intro/gift_box_model.h"
#include "intro/gift_boxes.h"
#include "intro/state.h"

float LightLevel, LightAngle, CameraAngle1, CameraAngle2, CameraAngle3;
int32_t LightsDone, WindowStart;

void BuildGiftBoxField()
{
    Handle ribbon = CreateRibbonModel();
    int32_t x = 30, y = 30, z = 40;
    const int32_t step = 10, limit = 30;
    int32_t rowFlag = 0;
    for (int i = 0; i <= 500; ++i) {
        int32_t rx = RandomInt(0, 360), ry = RandomInt(0, 360), rz = RandomInt(0, 360);
        if (std::sqrt(double(x * x + y * y + z * z)) > 2.0) {
            Handle box = CreateCube();
            BoxTable[i] = box;
            for (int32_t j = 0; j <= CountVertices(box); ++j) VertexColor(box, j, ColorARGB(255, 255, 255, 255));
            AddMesh(ribbon, box);
            ScaleMesh(box, 2, 2, 2);
            UpdateNormals(box);
            EntityBounds(box, 1);
            PositionEntity(box, float(x), float(y), float(z));
            RotateEntity(box, float(rx), float(ry), float(rz));
        }
        x -= step;
        // The row wrap uses the row flag as it was before a layer change.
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
}

void ResetGiftBoxMotion()
{
    LightLevel = 0.0f;
    LightsDone = 0;
    LightAngle = 0.0f;
    CameraAngle1 = 180.0f;
    CameraAngle2 = 276.0f;
    CameraAngle3 = 90.0f;
    WindowStart = 0;
}

void StepLightFade()
{
    if (LightsDone) return;
    LightLevel += Speed;
    if (LightLevel > 255.0f) {
        LightLevel = 255.0f;
        LightsDone = 1;
    }
    int32_t v = RoundEven(LightLevel);
    // LightColor takes RGB with red in the lowest byte.
    LightColor(RedLight, v);
    LightColor(GreenLight, v << 8);
    LightColor(BlueLight, v << 16);
}

void StepLightOrbit()
{
    LightAngle += 0.02f; // per frame, not scaled by Speed
    double a = LightAngle;
    PositionEntity(RedLight, float(15 * std::cos(a)), float(15 * std::sin(a)), float(15 * std::cos(a)));
    PositionEntity(GreenLight, float(15 * std::cos(a + 2)), float(15 * std::sin(a + 2)), float(15 * std::sin(a + 12)));
    PositionEntity(BlueLight, float(15 * std::cos(a + 4)), float(15 * std::sin(a + 4)), float(15 * std::sin(a + 122)));
}

void StepCamera()
{
    CameraAngle1 += Speed * 0.02f;
    CameraAngle2 += Speed * 0.01f;
    CameraAngle3 += Speed * 0.03f;
    PositionCamera(Camera, 0, 0, 0);
    RotateCamera(Camera, float(360 * SinDeg(CameraAngle1)), float(360 * SinDeg(CameraAngle2)),
                 float(360 * SinDeg(CameraAngle3)));
}

void StepBoxWindow()
{
    WindowStart += 100;
    if (WindowStart + 100 > 500) WindowStart = 0;
    // Per frame, not scaled by Speed; entry 250 holds no box and turns nothing.
    for (int32_t i = WindowStart; i <= WindowStart + 100; ++i) TurnEntity(BoxTable[i], 0.5f, -0.4f, 0.3f);
}
