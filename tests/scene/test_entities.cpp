// Placing and turning meshes, culling volumes, freeing, small queries.
#include <cstring>

#include "tests/support/display_fixture.h"
#include "engine/core/registry.h"
#include "engine/scene/entity.h"
#include "engine/scene/primitives.h"
#include "platform/d3dx_math.h"

namespace {

using EntityTest = DisplayTest;

// A handle's value is the address of its MeshRecord, so the tests read the record's fields through
// the handle itself.
MeshRecord* Mesh(Handle h) { return reinterpret_cast<MeshRecord*>(h); }

// Maps a mesh-local point into world space through the entity's world matrix, as a row vector
// times the matrix, the way D3DX does.
D3DXVECTOR3 Placed(Handle h, D3DXVECTOR3 p)
{
    D3DXVECTOR3 out{};
    D3DXVec3TransformCoord(&out, &p, &Mesh(h)->world);
    return out;
}

// This is a byte comparison, so the two world matrices must be bit-identical, not merely close.
bool SameWorld(Handle a, Handle b) { return std::memcmp(&Mesh(a)->world, &Mesh(b)->world, sizeof(D3DMATRIX)) == 0; }

} // namespace

TEST_F(EntityTest, RotationIsLeftHandedAndKeepsThePosition)
{
    Handle m = CreateCube();
    ASSERT_EQ(RotateEntity(m, 0, 90, 0), 1);
    // A 90-degree yaw sends (1, 0, 0) to (0, 0, -1), as in a left-handed system.
    D3DXVECTOR3 p = Placed(m, {1, 0, 0});
    EXPECT_NEAR(p.x, 0, 1e-4);
    EXPECT_NEAR(p.z, -1, 1e-4);

    ASSERT_EQ(PositionEntity(m, 5, 6, 7), 1);
    RotateEntity(m, 90, 0, 0);
    EXPECT_FLOAT_EQ(Mesh(m)->world._41, 5);
    EXPECT_FLOAT_EQ(Mesh(m)->world._42, 6);
    EXPECT_FLOAT_EQ(Mesh(m)->world._43, 7);
    D3DMATRIX before = Mesh(m)->world;
    PositionEntity(m, 1, 2, 3);
    // Positioning may rewrite only row 3, so the three rotation rows must stay bit-identical.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(Mesh(m)->world.m[i][j], before.m[i][j]);
    EXPECT_FLOAT_EQ(Mesh(m)->world._43, 3);

    // m + 4 is no handle the registry knows, and 0 is none either, so both calls return 0.
    EXPECT_EQ(PositionEntity(m + 4, 0, 0, 0), 0);
    EXPECT_EQ(RotateEntity(0, 0, 0, 0), 0);
}

TEST_F(EntityTest, TurningAddsDegreesPerFrameOrPerSixtiethSecond)
{
    Handle a = CreateCube(), b = CreateCube();
    // At 1/60 s each turn adds exactly its degrees, so two turns of 1 match one rotation of 2 bit
    // for bit.
    FrameTime = 1.0f / 60.0f;
    EXPECT_EQ(TurnEntity(a, 1, 0, 0), 1);
    EXPECT_EQ(TurnEntity(a, 1, 0, 0), 1);
    RotateEntity(b, 2, 0, 0);
    EXPECT_TRUE(SameWorld(a, b));
    EXPECT_FLOAT_EQ(Mesh(a)->rotation[1], 2); // pitch

    // With scaling on, the degrees grow with the frame time: at 1/30 s a turn of 1 adds 2, taking
    // pitch from 2 to 4.
    FrameTimeScaling = 1;
    FrameTime = 1.0f / 30.0f;
    TurnEntity(a, 1, 0, 0);
    EXPECT_FLOAT_EQ(Mesh(a)->rotation[1], 4);
    FrameTimeScaling = 0;

    // A zero frame time makes TurnEntity return 0 and leave both the matrix and the angles
    // untouched.
    FrameTime = 0;
    D3DMATRIX before = Mesh(a)->world;
    EXPECT_EQ(TurnEntity(a, 5, 5, 5), 0);
    EXPECT_EQ(std::memcmp(&before, &Mesh(a)->world, sizeof before), 0);
    EXPECT_FLOAT_EQ(Mesh(a)->rotation[1], 4);
    // FrameTime is shared state, so it is restored for the tests that follow.
    FrameTime = FirstFrameTime;
    EXPECT_EQ(TurnEntity(a + 4, 1, 0, 0), 0);
}

TEST_F(EntityTest, HandleCheckingOffTakesTheRecordItself)
{
    Handle m = CreateCube();
    // With checking off, the handle is used as the record pointer without a lookup, yet 0 is still
    // refused.
    SetHandleChecking(0);
    EXPECT_EQ(PositionEntity(m, 1, 2, 3), 1);
    EXPECT_EQ(RotateEntity(m, 0, 90, 0), 1);
    EXPECT_EQ(PositionEntity(0, 1, 2, 3), 0);
    SetHandleChecking(1);
    EXPECT_FLOAT_EQ(Mesh(m)->world._42, 2);
    EXPECT_NEAR(Placed(m, {1, 0, 0}).z, 3 - 1, 1e-4);
}

TEST_F(EntityTest, BoundsOfAUnitCube)
{
    Handle m = CreateCube();
    ASSERT_EQ(EntityBounds(m, 2), 1);
    MeshRecord* r = Mesh(m);
    EXPECT_EQ(r->cullMode, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(r->boxMin[i], -0.5f);
        EXPECT_FLOAT_EQ(r->boxMax[i], 0.5f);
        EXPECT_FLOAT_EQ(r->boxCentre[i], 0);
        EXPECT_FLOAT_EQ(r->boxSize[i], 1);
    }
    ScaleMesh(m, 2, 2, 2);
    ASSERT_EQ(EntityBounds(m, 1), 1);
    EXPECT_EQ(r->cullMode, 1);
    // Mode 1 fits a sphere: the half diagonal of the side-2 cube is sqrt(1 + 1 + 1) = 1.732.
    EXPECT_NEAR(r->sphereRadius, 1.7320508f, 1e-5);
    EXPECT_NEAR(r->sphereCentre[1], 0, 1e-6);
    // An unknown mode still succeeds but switches culling off, and it leaves the earlier box
    // fields in place.
    EXPECT_EQ(EntityBounds(m, 7), 1);
    EXPECT_EQ(r->cullMode, 0);
    EXPECT_FLOAT_EQ(r->boxSize[0], 1); // kept, unused
    EXPECT_EQ(EntityBounds(m + 4, 1), 0);
}

TEST_F(EntityTest, FreeingAndQueries)
{
    Handle m = CreateCube();
    EXPECT_EQ(CountVertices(m), 24);
    EXPECT_EQ(CountVertices(m + 4), 0);
    EXPECT_EQ(UpdateNormals(m), 1);
    EXPECT_EQ(UpdateNormals(12345), 0);
    EXPECT_EQ(FreeEntity(m), 1);
    EXPECT_EQ(FreeEntity(m), 0);
    EXPECT_EQ(CountVertices(m), 0);
    EXPECT_EQ(ListCount(MeshList), 0);

    EXPECT_EQ(ColorARGB(255, 255, 0, 0), 0xFFFF0000u);
    // Each channel keeps only its low 8 bits: 300 gives 0x2C, -1 gives 0xFF and 256 gives 0.
    EXPECT_EQ(ColorARGB(0, 300, 0, 0), 0x002C0000u);
    EXPECT_EQ(ColorARGB(-1, 1, 2, 256), 0xFF010200u);
}
