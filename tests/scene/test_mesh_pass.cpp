// The mesh pass: frustum planes, culling decisions, restored states, lit pixels.
#include <cmath>
#include <cstring>

#include "tests/support/display_fixture.h"
#include "engine/core/registry.h"
#include "engine/scene/camera.h"
#include "engine/scene/entity.h"
#include "engine/scene/light.h"
#include "engine/scene/mesh_render.h"
#include "engine/scene/primitives.h"

namespace {

class MeshPassTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        camera = CreateCamera();
    }
    void TearDown() override
    {
        FrustumCulling = 0;
        DisplayTest::TearDown();
    }
    // Clear, planes, scene, meshes: the frame sequence of the renderer, meshes only.
    static void Frame(D3DCOLOR clear = 0)
    {
        Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        if (FrustumCulling) UpdateFrustum();
        Device->BeginScene();
        MeshesDrawn = 0;
        RenderMeshes();
        Device->EndScene();
    }
    // A side-2 cube culled by its bounding sphere.
    static Handle BigCube(float x, float y, float z)
    {
        Handle m = CreateCube();
        ScaleMesh(m, 2, 2, 2);
        EntityBounds(m, 1);
        PositionEntity(m, x, y, z);
        return m;
    }
    // Whether the pass got past the culling test for `m` (it then leaves its world transform).
    static bool Passed(Handle m)
    {
        D3DMATRIX w{};
        Device->GetTransform(D3DTS_WORLD, &w);
        return std::memcmp(&w, &reinterpret_cast<MeshRecord*>(m)->world, sizeof w) == 0;
    }
    Handle camera = 0;
};

// The point `distance` units outside the left plane, 50 units ahead.
void OutsideLeft(float distance, float out[3])
{
    const float* p = FrustumPlanes[1];
    // A point of the plane at z = 50, y = 0: a x + c z + d = 0.
    float x = -(p[2] * 50 + p[3]) / p[0];
    out[0] = x - distance * p[0];
    out[1] = -distance * p[1];
    out[2] = 50 - distance * p[2];
}

} // namespace

TEST_F(MeshPassTest, PlanesOfTheFreshCamera)
{
    UpdateFrustum();
    for (const float* p : FrustumPlanes) EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1, 1e-5);
    EXPECT_EQ(SphereInFrustum(0, 0, 10, 0.1f), 1);
    EXPECT_EQ(SphereInFrustum(0, 0, -10, 0.1f), 0);  // behind
    EXPECT_EQ(SphereInFrustum(0, 0, 1001, 0.5f), 0); // beyond the far plane
    EXPECT_EQ(SphereInFrustum(0, 100, 10, 1), 0);    // above
    EXPECT_GT(FrustumPlanes[1][0], 0);               // left plane faces right
    EXPECT_NEAR(FrustumPlanes[5][3], -FrustumPlanes[5][2], 1e-5); // near plane at z = 1

    // Touching a plane from outside counts as outside.
    float saved[6][4];
    std::memcpy(saved, FrustumPlanes, sizeof saved);
    for (float* p : FrustumPlanes) {
        p[0] = 1;
        p[1] = p[2] = p[3] = 0;
    }
    EXPECT_EQ(SphereInFrustum(-2, 0, 0, 2), 0);
    EXPECT_EQ(SphereInFrustum(-1.999f, 0, 0, 2), 1);
    EXPECT_EQ(BoxInFrustum(-1, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(BoxInFrustum(-0.999f, 0, 0, 1, 1, 1), 1);
    std::memcpy(FrustumPlanes, saved, sizeof saved);
}

TEST_F(MeshPassTest, SphereCullingAtTheLeftPlane)
{
    FrustumCulling = 1;
    UpdateFrustum();
    float at17[3], at175[3];
    OutsideLeft(1.7f, at17);
    OutsideLeft(1.75f, at175);
    Handle reference = BigCube(0, 0, 20);
    Handle near = BigCube(at17[0], at17[1], at17[2]);
    Frame();
    EXPECT_TRUE(Passed(near)); // radius sqrt(3) reaches back inside
    // Every corner is outside the plane: the pass leaves its states but sends nothing.
    EXPECT_EQ(MeshesDrawn, 1);
    PositionEntity(near, at175[0], at175[1], at175[2]);
    Frame();
    EXPECT_TRUE(Passed(reference));
    EXPECT_FALSE(Passed(near));

    FrustumCulling = 0; // everything is drawn, whatever its culling mode
    PositionEntity(near, 0, 0, -50);
    Frame();
    EXPECT_TRUE(Passed(near));
    EXPECT_EQ(MeshesDrawn, 2);
}

TEST_F(MeshPassTest, BoxCullingTestsTwiceTheBox)
{
    FrustumCulling = 1;
    UpdateFrustum();
    float at[3];
    OutsideLeft(1.2f, at); // a unit cube's real box lies outside, the doubled box reaches in
    Handle m = CreateCube();
    EntityBounds(m, 2);
    PositionEntity(m, at[0], at[1], at[2]);
    Frame();
    EXPECT_TRUE(Passed(m));
    OutsideLeft(3.0f, at);
    PositionEntity(m, at[0], at[1], at[2]);
    Handle last = BigCube(0, 0, 20);
    Frame();
    EXPECT_TRUE(Passed(last));
    D3DMATRIX identity = IdentityMatrix();
    Device->SetTransform(D3DTS_WORLD, &identity);
    ListReset(MeshList);
    FreeEntity(last);
    Frame();
    EXPECT_FALSE(Passed(m));
}

TEST_F(MeshPassTest, ZWritesAreRestored)
{
    Device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    Frame(); // no meshes at all
    uint32_t z = 1;
    Device->GetRenderState(D3DRS_ZWRITEENABLE, &z);
    EXPECT_EQ(z, 0u);

    Handle empty = CreateMesh();
    reinterpret_cast<MeshRecord*>(empty)->mesh->Release();
    reinterpret_cast<MeshRecord*>(empty)->mesh = nullptr; // as when the mesh could not be made
    BigCube(0, 0, 10);
    Frame();
    Device->GetRenderState(D3DRS_ZWRITEENABLE, &z);
    EXPECT_EQ(z, 0u);
    EXPECT_EQ(MeshesDrawn, 1);
    uint32_t colourVertex = 0, specular = 1;
    Device->GetRenderState(D3DRS_COLORVERTEX, &colourVertex);
    Device->GetRenderState(D3DRS_SPECULARENABLE, &specular);
    EXPECT_EQ(colourVertex, 1u);
    EXPECT_EQ(specular, 0u);
}

TEST_F(MeshPassTest, PointLightLightsTheFacesTurnedTowardsIt)
{
    Handle cube = BigCube(0, 0, 6);
    RotateEntity(cube, 0, 45, 0); // two faces to the camera, one turned left, one right
    Handle red = CreateLight(2);
    LightColor(red, 255);
    PositionEntity(red, -20, 0, 6);
    Frame(0x000000FF); // blue background
    uint32_t left = BackBufferPixel(600, 360), right = BackBufferPixel(680, 360), outside = BackBufferPixel(40, 40);
    EXPECT_GT((left >> 16) & 0xFF, 100u);
    EXPECT_EQ(left & 0xFFFF, 0u);      // no green, no blue
    EXPECT_EQ(right & 0xFFFFFF, 0u);   // turned away: black, no ambient from the light
    EXPECT_EQ(outside & 0xFFFFFF, 0xFFu);

    // A light beyond its range gives nothing; a white directional light along +x lights the left face.
    reinterpret_cast<LightRecord*>(red)->light.Range = 5;
    Device->SetLight(1, &reinterpret_cast<LightRecord*>(red)->light);
    Frame(0);
    EXPECT_EQ(BackBufferPixel(600, 360) & 0xFFFFFF, 0u);
    Handle sun = CreateLight(1);
    RotateEntity(sun, 90, 0, 0);
    Frame(0);
    uint32_t lit = BackBufferPixel(600, 360);
    EXPECT_GT(lit & 0xFF, 100u);
    EXPECT_EQ((lit >> 16) & 0xFF, lit & 0xFF); // white light on a white box: grey
    EXPECT_EQ(BackBufferPixel(680, 360) & 0xFFFFFF, 0u);
    (void)sun;
}
