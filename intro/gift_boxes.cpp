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

// Holds the per-frame motion of the field: the light level and its done flag, the light and camera
// angles and the box window. ResetGiftBoxMotion value-initialises it.
GiftBoxState GiftBoxes;

void CreateCameraAndLights()
{
    Camera = CreateCamera();
    RedLight = CreateLight(LIGHT_POINT);
    GreenLight = CreateLight(LIGHT_POINT);
    BlueLight = CreateLight(LIGHT_POINT);
    // LightColor takes RGB with red in the lowest byte.
    LightColor(RedLight, 255);
    LightColor(GreenLight, 255 << 8);
    LightColor(BlueLight, 255 << 16);
}

void BuildGiftBoxField()
{
    Handle ribbon = CreateRibbonModel();
    // The walk steps x down by 10 from 30. Below -30, x wraps to 30 and y steps down; below -30 in
    // y, y wraps and z steps down. Slots 0 to 6 lie at x 30 down to -30 with y 30 and z 40, and
    // slot 7 lies at (30, 20, 40).
    int32_t x = 30, y = 30, z = 40;
    const int32_t step = 10, limit = 30;
    int32_t rowFlag = 0;
    for (int i = 0; i <= 500; ++i) {
        // The three angles are drawn before the distance test, so a slot without a box still uses
        // up its three random numbers.
        int32_t rx = RandomInt(0, 360), ry = RandomInt(0, 360), rz = RandomInt(0, 360);
        if (std::sqrt(double(x * x + y * y + z * z)) > 2.0) {
            Handle box = CreateCube();
            BoxTable[i] = box;
            for (int32_t j = 0; j <= CountVertices(box); ++j) VertexColor(box, j, ColorARGB(255, 255, 255, 255));
            // The ribbon is merged in after the cube is painted white, so it keeps its own colour.
            // The scale and the normals come after the merge, so they cover box and ribbon
            // together.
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

void ResetGiftBoxMotion() { GiftBoxes = GiftBoxState{}; }

void StepLightFade()
{
    if (GiftBoxes.LightsDone) return;
    // LightLevel rises by Speed each frame and stops at 255, after which LightsDone makes every
    // later call return at once.
    GiftBoxes.LightLevel += Frame.Speed;
    if (GiftBoxes.LightLevel > 255.0f) {
        GiftBoxes.LightLevel = 255.0f;
        GiftBoxes.LightsDone = 1;
    }
    // Each light gets the same rounded level in its own byte; for example, level 128 gives green
    // 128 << 8 = 32768.
    int32_t v = RoundEven(GiftBoxes.LightLevel);
    // LightColor takes RGB with red in the lowest byte.
    LightColor(RedLight, v);
    LightColor(GreenLight, v << 8);
    LightColor(BlueLight, v << 16);
}

void StepLightOrbit()
{
    // Each light is placed on a radius-15 circle in x and y, and the three lights are 2 radians
    // apart in phase.
    GiftBoxes.LightAngle += 0.02f; // per frame, not scaled by Speed
    double a = GiftBoxes.LightAngle;
    PositionEntity(RedLight, float(15 * std::cos(a)), float(15 * std::sin(a)), float(15 * std::cos(a)));
    PositionEntity(GreenLight, float(15 * std::cos(a + 2)), float(15 * std::sin(a + 2)), float(15 * std::sin(a + 12)));
    PositionEntity(BlueLight, float(15 * std::cos(a + 4)), float(15 * std::sin(a + 4)), float(15 * std::sin(a + 122)));
}

void StepCamera()
{
    // The three angles grow at 0.02, 0.01 and 0.03 per unit of Speed, so each camera axis swings
    // at its own rate.
    GiftBoxes.CameraAngle1 += Frame.Speed * 0.02f;
    GiftBoxes.CameraAngle2 += Frame.Speed * 0.01f;
    GiftBoxes.CameraAngle3 += Frame.Speed * 0.03f;
    PositionCamera(Camera, 0, 0, 0);
    RotateCamera(Camera, float(360 * SinDeg(GiftBoxes.CameraAngle1)), float(360 * SinDeg(GiftBoxes.CameraAngle2)),
                 float(360 * SinDeg(GiftBoxes.CameraAngle3)));
}

void StepBoxWindow()
{
    // WindowStart runs 100, 200, 300, 400 and then 0, because 500 + 100 passes 500. Each window
    // turns 101 entries, so a window's last entry is also the next window's first.
    GiftBoxes.WindowStart += 100;
    if (GiftBoxes.WindowStart + 100 > 500) GiftBoxes.WindowStart = 0;
    // Per frame, not scaled by Speed; entry 250 holds no box and turns nothing.
    for (int32_t i = GiftBoxes.WindowStart; i <= GiftBoxes.WindowStart + 100; ++i)
        TurnEntity(BoxTable[i], 0.5f, -0.4f, 0.3f);
}
