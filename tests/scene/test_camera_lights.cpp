// Cameras and lights on a 1280x720 display, and their state after a device reset.
#include <cmath>
#include <cstring>

#include "tests/support/display_fixture.h"
#include "engine/core/registry.h"
#include "engine/scene/camera.h"
#include "engine/scene/entity.h"
#include "engine/scene/light.h"

namespace {

using CameraTest = DisplayTest;
using LightTest = DisplayTest;

// A handle is used directly as the record's address; only handles returned by CreateCamera or
// CreateLight may be passed.
CameraRecord* Camera(Handle h) { return reinterpret_cast<CameraRecord*>(h); }
LightRecord* Light(Handle h) { return reinterpret_cast<LightRecord*>(h); }

// Exact float comparison: the engine must build the same matrix bit for bit.
bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j]) return false;
    return true;
}

// m starts zeroed, so a failed GetTransform yields the zero matrix.
D3DMATRIX DeviceTransform(D3DTRANSFORMSTATETYPE t)
{
    D3DMATRIX m{};
    Device->GetTransform(t, &m);
    return m;
}

} // namespace

TEST_F(CameraTest, FreshCameraIsPerspectiveLookingAlongZ)
{
    Handle c = CreateCamera();
    ASSERT_NE(c, 0u);
    D3DXMATRIX expected;
    // Built from the same inputs the camera is expected to use, so the exact comparison can hold.
    D3DXMatrixPerspectiveFovLH(&expected, 45.0f * 0.017453f, 1280.0f / 720.0f, 1.0f, 1000.0f);
    EXPECT_TRUE(SameMatrix(Camera(c)->projection, expected));
    EXPECT_TRUE(SameMatrix(DeviceTransform(D3DTS_PROJECTION), expected));
    EXPECT_TRUE(SameMatrix(DeviceTransform(D3DTS_VIEW), IdentityMatrix())); // eye at 0 looking along +z
    EXPECT_EQ(DisplayWidth, 1280);
    EXPECT_EQ(DisplayHeight, 720);
    EXPECT_EQ(Camera(c)->active, 1);

    float screen[3];
    // (0,0,1) lies on the near plane one unit ahead, so it lands at the screen centre 640,360 with
    // depth 0.
    EXPECT_EQ(ProjectPoint(0, 0, 1, screen), 0);
    EXPECT_NEAR(screen[0], 640, 1e-3);
    EXPECT_NEAR(screen[1], 360, 1e-3);
    EXPECT_NEAR(screen[2], 0, 1e-6); // on the near plane
    // Screen y grows downward, so a point above the axis gets y below 360.
    ProjectPoint(0, 1, 2, screen);    // above the axis: higher up the screen
    EXPECT_LT(screen[1], 360);
}

TEST_F(CameraTest, OrthographicZoomCoversFiftyPixelsPerUnit)
{
    Handle c = CreateCameraEx(2.0f);
    // _11 = 2 / 51.2 means a view 51.2 units wide; 1280 / 51.2 = 25 and 720 / 28.8 = 25, the same
    // scale on both axes.
    EXPECT_FLOAT_EQ(Camera(c)->projection._11, 2.0f / 51.2f);
    EXPECT_FLOAT_EQ(Camera(c)->projection._22, 2.0f / 28.8f);
    EXPECT_FLOAT_EQ(Camera(c)->projection._44, 1.0f);
}

TEST_F(CameraTest, PositionKeepsTheDirectionAndRotateAims)
{
    Handle c = CreateCamera();
    // Moving the eye carries the target along, keeping the offset (0,0,1).
    EXPECT_EQ(PositionCamera(c, 10, 0, 0), 1);
    CameraRecord* r = Camera(c);
    EXPECT_FLOAT_EQ(r->eye.x, 10);
    EXPECT_FLOAT_EQ(r->target.x, 10);
    EXPECT_FLOAT_EQ(r->target.z, 1);

    // A heading of 90 swings the look direction from +z to +x, so the target moves from (10,0,1)
    // to (11,0,0).
    EXPECT_EQ(RotateCamera(c, 90, 0, 0), 1);
    EXPECT_NEAR(r->target.x, 11, 1e-6);
    EXPECT_NEAR(r->target.y, 0, 1e-6);
    EXPECT_NEAR(r->target.z, 0, 1e-6);
    EXPECT_NEAR(r->up.y, 1, 1e-6);
    float screen[3];
    // (20,0,0) now lies on the view axis, so it projects to the horizontal centre.
    ProjectPoint(20, 0, 0, screen); // straight ahead now
    EXPECT_NEAR(screen[0], 640, 1e-2);

    RotateCamera(c, 0, 90, 0); // roll
    EXPECT_NEAR(r->up.x, 1, 1e-6);
    EXPECT_NEAR(r->up.y, 0, 1e-6);
    RotateCamera(c, 0, 0, 90); // elevation: straight up
    EXPECT_NEAR(r->target.y - r->eye.y, 1, 1e-6);

    // c + 8 is no handle; both calls return 0 and the camera is left untouched.
    EXPECT_EQ(PositionCamera(c + 8, 1, 2, 3), 0);
    EXPECT_EQ(RotateCamera(0, 1, 2, 3), 0);
    EXPECT_FLOAT_EQ(r->eye.x, 10);
}

TEST_F(CameraTest, ActiveMarkFollowsTheLastCommand)
{
    // The camera created last is marked active; after that, whichever camera was last positioned
    // or rotated is.
    Handle a = CreateCamera();
    Handle b = CreateCamera();
    EXPECT_EQ(Camera(a)->active, 0);
    EXPECT_EQ(Camera(b)->active, 1);
    PositionCamera(a, 0, 0, 0);
    EXPECT_EQ(Camera(a)->active, 1);
    EXPECT_EQ(Camera(b)->active, 0);
    RotateCamera(b, 10, 0, 0);
    EXPECT_EQ(Camera(a)->active, 0);
    EXPECT_EQ(Camera(b)->active, 1);
    // Cameras can be freed and leave the list.
    EXPECT_EQ(FreeEntity(a), 1);
    EXPECT_EQ(ListCount(CameraList), 1);
}

TEST_F(CameraTest, ResetRestoresTheActiveCameraAndEveryLight)
{
    Handle ortho = CreateCameraEx(1.0f);
    PositionCamera(ortho, 3, 4, 5);
    RotateCamera(ortho, 30, 0, 10);
    Handle red = CreateLight(2);
    LightColor(red, 255);
    PositionEntity(red, 7, 8, 9);
    Handle sun = CreateLight(1);
    RotateEntity(sun, 90, 0, 0);

    ASSERT_EQ(ResetDisplay(5), 1);
    EXPECT_EQ(DeviceStatus, 0);
    // Always perspective after a reset, from the camera's field of view and the viewport.
    D3DXMATRIX perspective;
    D3DXMatrixPerspectiveFovLH(&perspective, 45.0f * 0.017453f, 1280.0f / 720.0f, 1.0f, 1000.0f);
    EXPECT_TRUE(SameMatrix(DeviceTransform(D3DTS_PROJECTION), perspective));
    // The view comes back from the record of the camera that was active.
    EXPECT_TRUE(SameMatrix(DeviceTransform(D3DTS_VIEW), Camera(ortho)->view));

    // Both lights read back (1,1,1)/√3 after the reset, even the one turned to heading 90 before
    // it.
    float diagonal = 1.0f / std::sqrt(3.0f);
    for (Handle h : {red, sun}) {
        D3DLIGHT9 l{};
        int enabled = 0;
        ASSERT_EQ(Device->GetLight(uint32_t(Light(h)->lightIndex), &l), D3D_OK);
        Device->GetLightEnable(uint32_t(Light(h)->lightIndex), &enabled);
        EXPECT_EQ(enabled, 1);
        EXPECT_NEAR(l.Direction.x, diagonal, 1e-6);
        EXPECT_NEAR(l.Direction.y, diagonal, 1e-6);
        EXPECT_NEAR(l.Direction.z, diagonal, 1e-6);
    }
    D3DLIGHT9 l{};
    // Index 1 is the first light created, the red point light; its position and colour are
    // restored.
    Device->GetLight(1, &l);
    EXPECT_FLOAT_EQ(l.Position.x, 7);
    EXPECT_FLOAT_EQ(l.Diffuse.r, 1);
    EXPECT_FLOAT_EQ(l.Diffuse.g, 0);
}

TEST_F(LightTest, CreationValuesAndIndices)
{
    Handle point = CreateLight(2);
    Handle spot = CreateLight(3);
    // Light indices start at 1 and follow creation order.
    EXPECT_EQ(Light(point)->lightIndex, 1);
    EXPECT_EQ(Light(spot)->lightIndex, 2);
    D3DLIGHT9 l{};
    ASSERT_EQ(Device->GetLight(1, &l), D3D_OK);
    EXPECT_EQ(l.Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(l.Diffuse.r, 1);
    EXPECT_FLOAT_EQ(l.Diffuse.a, 0);
    EXPECT_FLOAT_EQ(l.Ambient.g, 0.1f);
    EXPECT_FLOAT_EQ(l.Range, 1000);
    EXPECT_FLOAT_EQ(l.Attenuation0, 1);
    EXPECT_NEAR(l.Direction.x, 0.57735f, 1e-5);
    int enabled = 0;
    Device->GetLightEnable(1, &enabled);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(Device->GetLight(0, &l), D3DERR_INVALIDCALL); // index 0 is never used
    EXPECT_EQ(Light(spot)->light.Type, D3DLIGHT_SPOT);
    // Kinds other than 2 and 3, including 0 and negatives, give a directional light.
    for (int32_t kind : {1, 0, 7, -3}) EXPECT_EQ(Light(CreateLight(kind))->light.Type, D3DLIGHT_DIRECTIONAL) << kind;
    EXPECT_EQ(FreeEntity(point), 0); // lights are not freed
    // Six lights: point, spot and four from the loop, since freeing a light leaves it listed.
    EXPECT_EQ(ListCount(LightList), 6);
}

TEST_F(LightTest, ColourBytesAreRedGreenBlueFromTheBottom)
{
    Handle h = CreateLight(2);
    struct Case {
        int32_t rgb;
        float r, g, b;
    } cases[] = {
        {255, 1, 0, 0},
        {255 * 65536, 0, 0, 1},
        {18 << 16 | 52 << 8 | 86, 86 / 255.0f, 52 / 255.0f, 18 / 255.0f},
        {int32_t(0xFF00FF00u), 0, 1, 0}, // the top byte is ignored
    };
    for (const Case& c : cases) {
        ASSERT_EQ(LightColor(h, c.rgb), 1);
        D3DLIGHT9 l{};
        Device->GetLight(1, &l);
        EXPECT_FLOAT_EQ(l.Diffuse.r, c.r) << c.rgb;
        EXPECT_FLOAT_EQ(l.Diffuse.g, c.g) << c.rgb;
        EXPECT_FLOAT_EQ(l.Diffuse.b, c.b) << c.rgb;
        EXPECT_FLOAT_EQ(l.Diffuse.a, 0);
        EXPECT_FLOAT_EQ(l.Specular.g, 1); // highlights stay white
    }
    // h + 4 is no handle, so LightColor returns 0.
    EXPECT_EQ(LightColor(h + 4, 255), 0);
}

TEST_F(LightTest, DirectionFormsDependOnHandleChecking)
{
    Handle h = CreateLight(1);
    ASSERT_EQ(RotateEntity(h, 90, 45, 0), 1);
    const D3DVECTOR& d = Light(h)->light.Direction;
    // With checking on, heading 90 and elevation 45 give (0.8165, 0.5774, 0), which is (1, 0.7071,
    // 0) scaled to unit length.
    EXPECT_NEAR(d.x, 0.8165f, 1e-4);
    EXPECT_NEAR(d.y, 0.5774f, 1e-4);
    EXPECT_NEAR(d.z, 0.0f, 1e-4);

    SetHandleChecking(0);
    ASSERT_EQ(RotateEntity(h, 90, 45, 0), 1);
    // With checking off the same angles give (0.7071, 0.7071), that is (cos 45, sin 45).
    EXPECT_NEAR(d.x, 0.7071f, 1e-4);
    EXPECT_NEAR(d.y, 0.7071f, 1e-4);
    // TurnEntity always takes the first form.
    ASSERT_EQ(TurnEntity(h, 0, 0, 0), 1);
    EXPECT_NEAR(d.x, 0.8165f, 1e-4);
    SetHandleChecking(1);

    // Turning by -45 leaves elevation 0, where both forms give (1,0,0).
    ASSERT_EQ(TurnEntity(h, 0, -45, 0), 1); // heading 90, elevation 0: both forms agree
    EXPECT_NEAR(d.x, 1, 1e-6);
    D3DLIGHT9 l{};
    // The device's light matches the record after the turn.
    Device->GetLight(1, &l);
    EXPECT_NEAR(l.Direction.x, 1, 1e-6);
}
