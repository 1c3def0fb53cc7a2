// Generated meshes and the editing commands.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/display_fixture.h"
#include "engine/core/registry.h"
#include "engine/scene/entity.h"
#include "engine/scene/primitives.h"
#include "intro/gift_box_model.h"

namespace {

using PrimitiveTest = DisplayTest;

D3DXMesh* MeshOf(Handle h) { return reinterpret_cast<MeshRecord*>(h)->mesh; }

// Reads the index buffer as 32-bit values, three per face, so it fits only meshes with 32-bit
// indices.
std::vector<uint32_t> Indices(Handle h)
{
    const auto* p = reinterpret_cast<const uint32_t*>(MeshOf(h)->indices->contents.Read());
    return std::vector<uint32_t>(p, p + MeshOf(h)->GetNumFaces() * 3);
}

// Vertex i starts i x MeshStride bytes into the vertex buffer's contents.
const uint8_t* Vertex(Handle h, uint32_t i) { return MeshOf(h)->vertices->contents.Read() + size_t(i) * MeshStride; }

// Copies the 4 bytes at a byte offset within vertex i; offsets 0, 4 and 8 are x, y and z.
float Component(Handle h, uint32_t i, uint32_t offset)
{
    float f;
    std::memcpy(&f, Vertex(h, i) + offset, 4);
    return f;
}

uint32_t Colour(Handle h, uint32_t i)
{
    uint32_t c;
    std::memcpy(&c, Vertex(h, i) + VERTEX_COLOUR, 4);
    return c;
}

} // namespace

TEST_F(PrimitiveTest, SphereCountsAndPoles)
{
    struct Case {
        int32_t segments;
        uint32_t vertices, faces;
    } cases[] = {{1, 28, 24}, {2, 28, 24}, {3, 28, 24}, {4, 45, 48}, {500, 29161, 57120}};
    for (const Case& c : cases) {
        Handle s = CreateSphere(c.segments);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(MeshOf(s)->GetNumVertices(), c.vertices) << c.segments;
        EXPECT_EQ(MeshOf(s)->GetNumFaces(), c.faces) << c.segments;
        std::vector<uint32_t> idx = Indices(s);
        // Every index must name an existing vertex.
        for (uint32_t i : idx) ASSERT_LT(i, c.vertices);
        FreeEntity(s);
    }
    Handle s = CreateSphere(4);
    // Vertex 0 is the south pole at y = -1 and the last vertex, 44, is the north pole; the two
    // have opposite texture corners.
    EXPECT_NEAR(Component(s, 0, 4), -1, 1e-6); // south pole
    EXPECT_FLOAT_EQ(Component(s, 0, VERTEX_U), 0);
    EXPECT_FLOAT_EQ(Component(s, 0, VERTEX_V), 1);
    EXPECT_NEAR(Component(s, 44, 4), 1, 1e-6); // north pole
    EXPECT_FLOAT_EQ(Component(s, 44, VERTEX_U), 1);
    EXPECT_FLOAT_EQ(Component(s, 44, VERTEX_V), 0);
    EXPECT_EQ(Colour(s, 20), DefaultVertexColour);
    std::vector<uint32_t> idx = Indices(s);
    // The first face ends at the south pole, vertex 0.
    EXPECT_EQ((std::vector<uint32_t>(idx.begin(), idx.begin() + 3)), (std::vector<uint32_t>{9, 10, 0}));
}

TEST_F(PrimitiveTest, CubeAndBox)
{
    Handle c = CreateCube();
    ASSERT_NE(c, 0u);
    EXPECT_EQ(CountVertices(c), 24);
    EXPECT_EQ(MeshOf(c)->GetNumFaces(), 12u);
    EXPECT_EQ(MeshOf(c)->GetFVF(), MeshFVF);
    for (uint32_t i = 0; i < 24; ++i) {
        // Cube vertices start white with alpha 0.
        EXPECT_EQ(Colour(c, i), 0x00FFFFFFu);
        // Normals point out of the face the vertex belongs to.
        float dot = 0;
        for (uint32_t k = 0; k < 3; ++k) dot += Component(c, i, 4 * k) * Component(c, i, VERTEX_NORMAL + 4 * k);
        // Each vertex lies on its face plane, 0.5 from the centre, so position . normal is 0.5
        // only when the normal points outward.
        EXPECT_NEAR(dot, 0.5f, 1e-5) << i;
    }
    // The (0, 0) and (1, 1) corners of every face are diagonally opposite.
    for (uint32_t f = 0; f < 6; ++f) {
        int topLeft = -1, bottomRight = -1;
        for (uint32_t k = 0; k < 4; ++k) {
            float u = Component(c, f * 4 + k, VERTEX_U), v = Component(c, f * 4 + k, VERTEX_V);
            if (u == 0 && v == 0) topLeft = int(f * 4 + k);
            if (u == 1 && v == 1) bottomRight = int(f * 4 + k);
        }
        ASSERT_GE(topLeft, 0);
        ASSERT_GE(bottomRight, 0);
        // On the +x face, for instance, corners (0.5, y, z) and (0.5, -y, -z) sum to (1, 0, 0),
        // which is its normal.
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(Component(c, topLeft, 4 * k) + Component(c, bottomRight, 4 * k),
                            Component(c, topLeft, VERTEX_NORMAL + 4 * k));
    }
    // The -z face as seen from in front: (0, 0) is top left, (1, 1) bottom right.
    EXPECT_LT(Component(c, 21, 0), Component(c, 23, 0));
    EXPECT_GT(Component(c, 21, 4), Component(c, 23, 4));
    EXPECT_LT(Component(c, 21, 8), 0);

    Handle b = CreateBox(0.2f, 1.05f, 1.1f);
    ASSERT_EQ(EntityBounds(b, 2), 1);
    auto* r = reinterpret_cast<MeshRecord*>(b);
    // CreateBox takes full sizes, so each bound is half of one: 0.2 gives -0.1, 1.05 gives 0.525
    // and 1.1 gives -0.55.
    EXPECT_FLOAT_EQ(r->boxMin[0], -0.1f);
    EXPECT_FLOAT_EQ(r->boxMax[1], 0.525f);
    EXPECT_FLOAT_EQ(r->boxMin[2], -0.55f);
}

TEST_F(PrimitiveTest, BuildingVertexByVertex)
{
    Handle m = CreateMesh();
    ASSERT_NE(m, 0u);
    PositionEntity(m, 9, 9, 9); // lost with the first vertex
    // The first vertex resets the world matrix, so the earlier position is gone; AddVertex returns
    // the new vertex's index.
    EXPECT_EQ(AddVertex(m, 0, 0, 0, 0xFF0000FF), 0);
    EXPECT_FLOAT_EQ(reinterpret_cast<MeshRecord*>(m)->world._41, 0);
    EXPECT_EQ(AddVertex(m, 1, 0, 0, 0xFF00FF00), 1);
    EXPECT_EQ(AddVertex(m, 0, 1, 0, 0xFFFF0000), 2);
    // AddTriangle returns the mesh's face count after the addition.
    EXPECT_EQ(AddTriangle(m, 0, 1, 2), 1);
    EXPECT_EQ(CountVertices(m), 3);
    EXPECT_EQ(MeshOf(m)->GetNumFaces(), 1u);
    EXPECT_EQ(Colour(m, 1), 0xFF00FF00u);
    EXPECT_NEAR(std::abs(Component(m, 0, VERTEX_NORMAL + 8)), 1, 1e-6); // normals from the face
    EXPECT_EQ(AddVertex(m, 1, 1, 0, 0), 3);
    EXPECT_EQ(AddTriangle(m, 2, 1, 3), 2);
    // AddQuad returns 0 here, yet the index list shows it appended the triangles (0, 1, 2) and (2,
    // 1, 3).
    EXPECT_EQ(AddQuad(m, 0, 1, 2, 3), 0);
    EXPECT_EQ(Indices(m), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3}));
    EXPECT_FLOAT_EQ(VertexX(m, 3), 1);
    EXPECT_FLOAT_EQ(VertexY(m, 3), 1);

    // An unknown handle makes both calls return 0.
    EXPECT_EQ(AddVertex(m + 4, 0, 0, 0, 0), 0);
    EXPECT_EQ(AddTriangle(m + 4, 0, 0, 0), 0);
}

TEST_F(PrimitiveTest, AppendingOffsetsTheSourceIndices)
{
    Handle a = CreateCube();
    Handle b = CreateMesh();
    for (int i = 0; i < 10; ++i) AddVertex(b, float(i), 0, 0, 0);
    AddTriangle(b, 0, 1, 2);
    std::vector<uint8_t> oldB(Vertex(b, 0), Vertex(b, 10));
    // AddMesh(a, b) appends a to b, so b grows from 10 to 10 + 24 = 34 vertices.
    ASSERT_EQ(AddMesh(a, b), 1);
    EXPECT_EQ(CountVertices(b), 34);
    EXPECT_EQ(CountVertices(a), 24); // the source is unchanged
    std::vector<uint32_t> ib = Indices(b), ia = Indices(a);
    ASSERT_EQ(ib.size(), 3u + ia.size());
    // a's indices are shifted by b's former vertex count, 10, and follow b's own face.
    for (size_t i = 0; i < ia.size(); ++i) EXPECT_EQ(ib[3 + i], ia[i] + 10);
    // The old vertices of b keep every byte outside [VERTEX_NORMAL, VERTEX_COLOUR); only that span
    // may change.
    for (size_t i = 0; i < 10 * MeshStride; ++i)
        if (i % MeshStride < VERTEX_NORMAL || i % MeshStride >= VERTEX_COLOUR) {
            ASSERT_EQ(Vertex(b, 0)[i], oldB[i]);
        }
    // A bad handle on either side returns 0 and leaves b as it was.
    EXPECT_EQ(AddMesh(a, 77), 0);
    EXPECT_EQ(AddMesh(77, b), 0);
    EXPECT_EQ(CountVertices(b), 34);
    // Appending a mesh to itself doubles it, from 34 to 68 vertices.
    ASSERT_EQ(AddMesh(b, b), 1);
    EXPECT_EQ(CountVertices(b), 68);
}

TEST_F(PrimitiveTest, VertexAccessIsBoundsChecked)
{
    Handle m = CreateCube();
    auto bytes = [&] {
        const uint8_t* p = MeshOf(m)->vertices->contents.Read();
        return std::vector<uint8_t>(p, p + MeshOf(m)->vertices->length);
    };
    std::vector<uint8_t> before = bytes();
    // Index 24 is one past the last vertex and -1 is below the first, so both writes return 0 and
    // leave every byte as it was.
    EXPECT_EQ(VertexColor(m, CountVertices(m), 0xFFFF0000), 0);
    EXPECT_EQ(VertexColor(m, -1, 0xFFFF0000), 0);
    EXPECT_EQ(VertexU(m, 24, 0.5f), 0);
    EXPECT_EQ(bytes(), before);
    // Out-of-range reads and reads of handle 0 give 0.
    EXPECT_FLOAT_EQ(VertexX(m, 24), 0);
    EXPECT_FLOAT_EQ(VertexZ(0, 0), 0);
    EXPECT_EQ(VertexColor(m, 23, 0xFFFF0000), 1);
    EXPECT_EQ(Colour(m, 23), 0xFFFF0000u);
    EXPECT_EQ(VertexV(m, 23, 0.25f), 1);
    EXPECT_FLOAT_EQ(Component(m, 23, VERTEX_V), 0.25f);

    ASSERT_EQ(ScaleMesh(m, 2, 3, 4), 1);
    ASSERT_EQ(TranslateMesh(m, 1, 1, 1), 1);
    // A corner at +-0.5, scaled by (2, 3, 4), lies at +-1, +-1.5 and +-2, then moves by 1 on each
    // axis.
    EXPECT_FLOAT_EQ(std::abs(VertexX(m, 0) - 1), 1);
    EXPECT_FLOAT_EQ(std::abs(VertexY(m, 0) - 1), 1.5f);
    EXPECT_FLOAT_EQ(std::abs(VertexZ(m, 0) - 1), 2);

    // PointAngle(x, y) gives degrees in the atan2 sense: (0, 1) is 90, (-1, 0) is 180 and (0, -1)
    // is -90.
    EXPECT_NEAR(PointAngle(0, 1), 90, 1e-5);
    EXPECT_NEAR(PointAngle(-1, 0), 180, 1e-5);
    EXPECT_NEAR(PointAngle(0, -1), -90, 1e-5);
    EXPECT_NEAR(PointAngle(1, 1), 45, 1e-5);
}

TEST_F(PrimitiveTest, TransformBakesTheEntityRotation)
{
    Handle m = CreateMesh();
    AddVertex(m, 1, 0, 0, 0);
    // A roll of -20 degrees turns (1, 0, 0) into (cos 20, -sin 20); TransformMesh writes that into
    // the vertex and returns 0.
    RotateEntity(m, 0, 0, -20);
    EXPECT_EQ(TransformMesh(m), 0);
    EXPECT_NEAR(VertexX(m, 0), std::cos(20 * 0.017453f), 1e-6);
    EXPECT_NEAR(VertexY(m, 0), -std::sin(20 * 0.017453f), 1e-6);
}

TEST_F(PrimitiveTest, GiftBoxParts)
{
    Handle loop = CreateBowLoop(0.3f, 0.1f, 0.35f, 0.15f, 0.2f, 16);
    ASSERT_NE(loop, 0u);
    // Front rings hold 17 points (0-16 and 33-49) and back rings hold 16 (17-32 and 50-65), 66 in
    // all.
    EXPECT_EQ(CountVertices(loop), 66);
    EXPECT_EQ(MeshOf(loop)->GetNumFaces(), 128u);
    EXPECT_NEAR(VertexX(loop, 1), std::sin(22 * 3.1415927f / 180) * 0.3f, 1e-6); // 22 degrees, not 22.5
    EXPECT_FLOAT_EQ(VertexZ(loop, 17), 0.1f); // inner back ring
    EXPECT_NEAR(VertexX(loop, 33), 0, 1e-6);  // outer front ring starts at the top
    EXPECT_NEAR(VertexY(loop, 33), 0.15f, 1e-6);
    std::vector<uint32_t> idx = Indices(loop);
    // The first quad joins front points 0 and 1 to back points 17 and 18 as two triangles.
    EXPECT_EQ((std::vector<uint32_t>(idx.begin(), idx.begin() + 6)), (std::vector<uint32_t>{0, 1, 17, 17, 1, 18}));
    for (uint32_t i : idx) {
        EXPECT_NE(i, 16u); // the last point of a front ring belongs to no face
        EXPECT_NE(i, 49u);
    }

    Handle ribbon = CreateRibbonModel();
    // Placeholder vertex, two bands, the knot and two loops.
    EXPECT_EQ(CountVertices(ribbon), 1 + 24 + 24 + 45 + 66 + 66);
    EXPECT_EQ(MeshOf(ribbon)->GetNumFaces(), 1u + 12 + 12 + 48 + 128 + 128);
    // Every vertex of the ribbon, the placeholder included, is coloured opaque red.
    for (int32_t v = 0; v < CountVertices(ribbon); ++v) ASSERT_EQ(Colour(ribbon, uint32_t(v)), 0xFFFF0000u);
    // Only the ribbon and the loop made above stay in the mesh list.
    EXPECT_EQ(ListCount(MeshList), 2); // the parts were freed
}

// Normals of copies of one model are the same, and a copy that differs gets its
// own, never those of the model it resembles.
TEST_F(PrimitiveTest, NormalsOfCopiesFollowTheirOwnVertices)
{
    auto normals = [](Handle m) {
        std::vector<float> n;
        for (int32_t i = 0; i < CountVertices(m); ++i)
            for (uint32_t c = 0; c < 3; ++c) n.push_back(Component(m, uint32_t(i), VERTEX_NORMAL + 4 * c));
        return n;
    };
    // a and c are built alike and get identical normals; b is stretched threefold along x, so at
    // least one of its normal components moves by more than 0.1.
    Handle a = CreateSphere(6), b = CreateSphere(6), c = CreateSphere(6);
    ASSERT_EQ(UpdateNormals(a), 1);
    ScaleMesh(b, 3, 1, 1); // a flattened sphere: its sides face other ways
    ASSERT_EQ(UpdateNormals(b), 1);
    ASSERT_EQ(UpdateNormals(c), 1);
    EXPECT_EQ(normals(c), normals(a));
    std::vector<float> na = normals(a), nb = normals(b);
    ASSERT_EQ(na.size(), nb.size());
    float most = 0;
    for (size_t i = 0; i < na.size(); ++i) most = std::max(most, std::abs(na[i] - nb[i]));
    EXPECT_GT(most, 0.1f);
}

// Normals kept from one mesh go only to a mesh of the same faces: the same index bytes
// in the other index width are other faces. Here two 16-bit faces (1, 0, 2) and
// (0, 3, 0) are, read as 32-bit indices, the one face (1, 2, 3).
TEST_F(PrimitiveTest, NormalsAreKeptApartByIndexWidth)
{
    const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const uint16_t indices[6] = {1, 0, 2, 0, 3, 0};
    // Builds a 4-vertex mesh with position and normal only (a 24-byte stride), copies in the
    // 16-bit index bytes and returns the normal of vertex 1, found at byte 24 + 12.
    auto normalOfVertex1 = [&](uint32_t options, uint32_t faces) {
        D3DXMesh* m = nullptr;
        // A failed creation yields a zero vector, so the expectations below fail rather than
        // crash.
        if (Failed(D3DXCreateMeshFVF(faces, 4, D3DXMESH_MANAGED | options, D3DFVF_XYZ | D3DFVF_NORMAL, Device, &m)))
            return D3DVECTOR{};
        void* data = nullptr;
        m->LockVertexBuffer(0, &data);
        for (int v = 0; v < 4; ++v) std::memcpy(static_cast<uint8_t*>(data) + v * 24, positions[v], 12);
        m->UnlockVertexBuffer();
        m->LockIndexBuffer(0, &data);
        std::memcpy(data, indices, sizeof indices);
        m->UnlockIndexBuffer();
        D3DXComputeNormals(m);
        m->LockVertexBuffer(D3DLOCK_READONLY, &data);
        D3DVECTOR n;
        std::memcpy(&n, static_cast<uint8_t*>(data) + 24 + 12, 12);
        m->UnlockVertexBuffer();
        m->Release();
        return n;
    };
    // The 16-bit mesh gets two faces from the six indices, while the 32-bit one reads the same 12
    // bytes as a single face.
    D3DVECTOR narrow = normalOfVertex1(0, 2), wide = normalOfVertex1(D3DXMESH_32BIT, 1);
    // In 16-bit form vertex 1 belongs only to face (1, 0, 2), which lies in the z = 0 plane, so
    // its normal is (0, 0, -1); the face (0, 3, 0) is degenerate.
    EXPECT_FLOAT_EQ(narrow.z, -1.0f);
    const float third = 1.0f / std::sqrt(3.0f);
    // Face (1, 2, 3) lies on the plane x + y + z = 1, whose unit normal is (1, 1, 1) / sqrt 3.
    EXPECT_NEAR(wide.x, third, 1e-5f);
    EXPECT_NEAR(wide.y, third, 1e-5f);
    EXPECT_NEAR(wide.z, third, 1e-5f);
}
