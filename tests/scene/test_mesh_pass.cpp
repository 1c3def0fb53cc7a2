// The mesh pass: frustum planes, culling decisions, restored states, lit pixels.
#include <cmath>
#include <cstring>
#include <vector>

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

namespace {

// A w x h x d box of one colour, unlit, placed at `z` on the view axis.
Handle FlatBox(float w, float h, float d, float z, uint32_t colour)
{
    Handle m = CreateBox(w, h, d);
    for (int32_t i = 0; i < CountVertices(m); ++i) VertexColor(m, i, colour);
    PositionEntity(m, 0, 0, z);
    return m;
}

} // namespace

// Two boxes whose front faces coincide (z = 9) while their positions do not: the
// depth test alone decides, in list order. Under LESSEQUAL the later mesh wins the
// tie, under LESS the earlier one, however far the meshes' positions lie.
TEST_F(MeshPassTest, DepthTiesGoByListOrder)
{
    Device->SetRenderState(D3DRS_LIGHTING, 0);
    // Near 8, far 16: every step of the transforms is exact, so the faces tie exactly.
    D3DMATRIX projection{};
    projection._11 = projection._22 = 1.0f;
    projection._33 = 2.0f;
    projection._34 = 1.0f;
    projection._43 = -16.0f;
    Device->SetTransform(D3DTS_PROJECTION, &projection);
    struct Case {
        uint32_t zFunc;
        bool nearerFirstInList;
        uint32_t expected;
    } cases[] = {
        {D3DCMP_LESSEQUAL, false, 0xFFFF0000}, {D3DCMP_LESSEQUAL, true, 0xFF00FF00},
        {D3DCMP_LESS, false, 0xFF00FF00},      {D3DCMP_LESS, true, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        // Green: a deep box far back; red: a cube nearer. List order as the case says.
        Handle first = c.nearerFirstInList ? FlatBox(2, 2, 2, 10, 0xFFFF0000) : FlatBox(2, 2, 6, 12, 0xFF00FF00);
        Handle second = c.nearerFirstInList ? FlatBox(2, 2, 6, 12, 0xFF00FF00) : FlatBox(2, 2, 2, 10, 0xFFFF0000);
        Device->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        Frame();
        EXPECT_EQ(BackBufferPixel(640, 360), c.expected)
            << "zfunc " << c.zFunc << (c.nearerFirstInList ? ", nearer first" : ", farther first");
        FreeEntity(first);
        FreeEntity(second);
    }
}

// Lighting per vertex with the documented formula: colour = vertex colour x light
// colour x (N . L) x 1 / (a0 + a1 d + a2 d^2). A side-2 cube 5 units behind a point
// light on its face's axis: every corner of the face sees N . L = 5 / sqrt(27), so
// the face reads 255 x 0.962 = 245 all over (a per-pixel lighting would reach 255
// at its centre); with linear attenuation 0.1 at d = sqrt(27), 245 / 1.52 = 161.
// A directional light at 45 degrees to a face, or a face turned 45 degrees from
// the light, reads 255 cos 45 = 180.
TEST_F(MeshPassTest, LitFacesReadTheFormulasValues)
{
    struct Case {
        const char* what;
        int32_t kind;        // 1 directional, 2 point
        float lightHeading;  // directional: degrees about y from +z
        float attenuation1;
        float boxTurn;       // degrees about y
        int x;               // pixel read, on row 360
        int expected;
    } cases[] = {
        {"point, head-on", 2, 0, 0.0f, 0, 640, 245},
        {"point, attenuated", 2, 0, 0.1f, 0, 640, 161},
        {"directional at 45 degrees", 1, 45, 0.0f, 0, 640, 180},
        {"face turned 45 degrees, left", 1, 0, 0.0f, 45, 600, 180},
        {"face turned 45 degrees, right", 1, 0, 0.0f, 45, 680, 180},
    };
    // Lights cannot be freed: one of each kind, only the case's own enabled.
    Handle point = CreateLight(2), sun = CreateLight(1);
    PositionEntity(point, 0, 0, 4); // 5 units before the front face (z = 9)
    LightRecord* p = reinterpret_cast<LightRecord*>(point);
    LightRecord* d = reinterpret_cast<LightRecord*>(sun);
    for (const Case& c : cases) {
        Handle cube = BigCube(0, 0, 10);
        RotateEntity(cube, 0, c.boxTurn, 0);
        p->light.Attenuation1 = c.attenuation1;
        Device->SetLight(uint32_t(p->lightIndex), &p->light);
        RotateEntity(sun, c.lightHeading, 0, 0);
        Device->LightEnable(uint32_t(p->lightIndex), c.kind == 2);
        Device->LightEnable(uint32_t(d->lightIndex), c.kind == 1);
        Frame(0);
        uint32_t pixel = BackBufferPixel(c.x, 360);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((pixel >> shift) & 0xFF), c.expected, 1) << c.what << ": " << std::hex << pixel;
        FreeEntity(cube);
    }
}

namespace {

std::vector<uint8_t> WholeFrame()
{
    Direct3DSurface9* bb = nullptr;
    if (Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return {};
    std::vector<uint8_t> p = ReadSurfacePixels(bb, nullptr);
    bb->Release();
    return p;
}

} // namespace

// Culling only leaves out what would not show: meshes scaled unevenly and turned,
// straddling each of the six planes (the near plane included), make the same
// picture with culling on and off.
TEST_F(MeshPassTest, CullingNeverChangesThePicture)
{
    Device->SetRenderState(D3DRS_LIGHTING, 0);
    UpdateFrustum();
    float planes[6][4];
    std::memcpy(planes, FrustumPlanes, sizeof planes);
    // A point on each plane, inside the other five: the side planes at z = 50, the
    // far plane on the axis, the near plane a little off it.
    const float onPlane[6][3] = {{0, 0, 50}, {0, 0, 50}, {0, 0, 50}, {0, 0, 50}, {0, 0, 1000}, {0.3f, -0.2f, 1}};
    const float scales[3][3] = {{2, 1, 3}, {0.5f, 4, 1}, {1.5f, 1.5f, 1.5f}};
    uint32_t colour = 0xFF102030;
    for (int i = 0; i < 6; ++i) {
        const float* p = planes[i];
        float base[3];
        std::memcpy(base, onPlane[i], sizeof base);
        if (i < 4) {
            // Move along the plane's normal in x or y until the plane is reached.
            int axis = i < 2 ? 0 : 1;
            base[axis] = -(p[2] * base[2] + p[3]) / p[axis];
        } else if (i == 4) {
            base[2] = -p[3] / p[2];
        }
        // Far boxes larger, to cover pixels; near ones small, to hide little.
        float size = i == 4 ? 60.0f : i == 5 ? 0.2f : 1.0f;
        int n = 0;
        for (float offset : {-0.9f, -0.4f, 0.0f, 0.4f, 0.9f}) {
            // The last of each five is culled by its box, which covers the turned
            // mesh only when the mesh is scaled evenly.
            const float* s = scales[n == 4 ? 2 : n % 3];
            Handle m = CreateCube();
            ScaleMesh(m, s[0] * size, s[1] * size, s[2] * size);
            for (int32_t v = 0; v < CountVertices(m); ++v) VertexColor(m, v, colour += 0x00131719);
            EntityBounds(m, 1);
            float r = reinterpret_cast<MeshRecord*>(m)->sphereRadius;
            if (n == 4) EntityBounds(m, 2);
            // Along the plane's normal: inside for a positive offset.
            PositionEntity(m, base[0] + offset * r * p[0], base[1] + offset * r * p[1], base[2] + offset * r * p[2]);
            RotateEntity(m, 30.0f * float(n + i), 45.0f + 17.0f * float(n), 10.0f * float(i));
            ++n;
        }
    }
    FrustumCulling = 0;
    Frame(0xFF000080);
    std::vector<uint8_t> all = WholeFrame();
    EXPECT_EQ(MeshesDrawn, 30);
    FrustumCulling = 1;
    Frame(0xFF000080);
    std::vector<uint8_t> culled = WholeFrame();
    ASSERT_EQ(all.size(), culled.size());
    size_t differ = 0, lit = 0;
    for (size_t k = 0; k < all.size(); k += 4) {
        differ += std::memcmp(&all[k], &culled[k], 4) != 0;
        lit += all[k] != 0x80 || all[k + 1] != 0 || all[k + 2] != 0;
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(lit, 1000u); // the meshes do show
    EXPECT_LT(MeshesDrawn, 30); // and culling left some out
}
