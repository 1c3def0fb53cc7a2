/*
 * Builds meshes on the device and edits their vertex and index buffers, MeshStride bytes a vertex.
 * The box and sphere generators create a D3DX mesh, then fill colours, texture coordinates and,
 * for the sphere, positions and indices through locked buffers. A mesh is never grown in place:
 * CopyOut copies both buffers into a Geometry, the copy is extended, MakeMesh builds a new mesh
 * from it and Replace swaps it into the record, releasing the old one. The record's pending flags
 * make the first AddVertex and AddTriangle overwrite the placeholder vertex and face that
 * CreateMesh makes. Single-vertex reads and writes find the record by handle and check the index
 * first.
 */
#include "engine/scene/primitives.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/angles.h"
#include "engine/core/display.h"
#include "engine/core/registry.h"
#include "engine/scene/entity.h"
#include "platform/d3dx_math.h"

namespace {


// (u, v) of the 24 box vertices, four per face in the order D3DXCreateBox makes them.
const float CubeTexCoords[24][2] = {
    {1, 1}, {0, 1}, {0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1},
    {0, 1}, {0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {1, 1},
};

// Vertices sit in raw byte buffers, so floats go through memcpy rather than a float pointer into
// the bytes, which could be misaligned.
void WriteFloat(uint8_t* vertex, uint32_t offset, float value) { std::memcpy(vertex + offset, &value, 4); }
float ReadFloat(const uint8_t* vertex, uint32_t offset)
{
    float v;
    std::memcpy(&v, vertex + offset, 4);
    return v;
}

// Copies of a mesh's buffers.
struct Geometry {
    std::vector<uint8_t> vertices; // 36 bytes a vertex
    std::vector<uint32_t> indices; // three a face
};

Geometry CopyOut(D3DXMesh* mesh)
{
    // A lock that fails leaves that vector empty, and MakeMesh then takes a count of zero for it.
    Geometry g;
    void* v = nullptr;
    void* i = nullptr;
    if (!Failed(mesh->LockVertexBuffer(D3DLOCK_READONLY, &v))) {
        const uint8_t* bytes = static_cast<const uint8_t*>(v);
        // Bytes are counted as vertices times MeshStride, so the copy holds whole vertices in
        // buffer order.
        g.vertices.assign(bytes, bytes + size_t(mesh->GetNumVertices()) * MeshStride);
        mesh->UnlockVertexBuffer();
    }
    if (!Failed(mesh->LockIndexBuffer(D3DLOCK_READONLY, &i))) {
        const uint32_t* idx = static_cast<const uint32_t*>(i);
        // Indices are read as 32-bit values, three a face, matching the 32-bit index buffers these
        // meshes use.
        g.indices.assign(idx, idx + size_t(mesh->GetNumFaces()) * 3);
        mesh->UnlockIndexBuffer();
    }
    return g;
}

// A new mesh holding `g` (its counts taken from the copies); null on failure.
D3DXMesh* MakeMesh(const Geometry& g)
{
    D3DXMesh* mesh = nullptr;
    // Counts come from the vector sizes, so a Geometry extended by whole vertices and whole faces
    // gives a mesh sized exactly for it; for example 72 vertex bytes at 36 a vertex give nv = 2.
    uint32_t nv = uint32_t(g.vertices.size() / MeshStride), nf = uint32_t(g.indices.size() / 3);
    if (Failed(D3DXCreateMeshFVF(nf, nv, MeshOptions, MeshFVF, Device, &mesh))) return nullptr;
    void* v = nullptr;
    void* i = nullptr;
    if (!Failed(mesh->LockVertexBuffer(0, &v))) {
        std::memcpy(v, g.vertices.data(), g.vertices.size());
        mesh->UnlockVertexBuffer();
    }
    if (!Failed(mesh->LockIndexBuffer(0, &i))) {
        // Four bytes an index, as the buffer holds 32-bit indices.
        std::memcpy(i, g.indices.data(), g.indices.size() * 4);
        mesh->UnlockIndexBuffer();
    }
    return mesh;
}

void Replace(MeshRecord* m, D3DXMesh* mesh)
{
    // The record owns its mesh: the old one is released here and the new one is held from now on.
    m->mesh->Release();
    m->mesh = mesh;
}

// Runs `edit` on the locked vertex bytes of a found mesh; false when not found or not locked.
template <class Edit>
bool EditVertices(MeshRecord* m, uint32_t flags, Edit edit)
{
    void* data = nullptr;
    // The null check comes first, so a handle that FindMesh did not resolve never reaches the
    // lock.
    if (!m || Failed(m->mesh->LockVertexBuffer(flags, &data))) return false;
    edit(static_cast<uint8_t*>(data), m->mesh->GetNumVertices());
    m->mesh->UnlockVertexBuffer();
    return true;
}

// The unsigned comparison runs only after the negative check, so an index such as -1 is rejected
// instead of wrapping to a huge value.
bool InRange(MeshRecord* m, int32_t index) { return m && index >= 0 && uint32_t(index) < m->mesh->GetNumVertices(); }

float ReadComponent(Handle mesh, int32_t index, uint32_t offset)
{
    MeshRecord* m = FindMesh(mesh);
    float value = 0.0f;
    // A mesh that is not found and an index out of range both read as 0.0f, and so does a lock
    // that fails, because value starts at zero.
    if (!InRange(m, index)) return 0.0f;
    EditVertices(m, D3DLOCK_READONLY,
                 [&](uint8_t* v, uint32_t) { value = ReadFloat(v + size_t(index) * MeshStride, offset); });
    return value;
}

int32_t WriteComponent(Handle mesh, int32_t index, uint32_t offset, const void* value)
{
    MeshRecord* m = FindMesh(mesh);
    if (!InRange(m, index)) return 0;
    // 1 only when the lock succeeded and the four bytes were written at the vertex's offset.
    return EditVertices(m, D3DLOCK_DISCARD,
                        [&](uint8_t* v, uint32_t) { std::memcpy(v + size_t(index) * MeshStride + offset, value, 4); })
               ? 1
               : 0;
}

} // namespace

Handle CreateBox(float width, float height, float depth)
{
    if (!Device) return 0;
    MeshRecord* m = AddMeshRecord();
    if (!m) return 0;
    D3DXMesh* box = nullptr;
    // The box D3DXCreateBox makes is only a source: CloneMeshFVF converts it to MeshFVF and
    // MeshOptions, the clone goes into m->mesh, and the source is released on both paths.
    if (Failed(D3DXCreateBox(Device, width, height, depth, &box)) ||
        Failed(box->CloneMeshFVF(MeshOptions, MeshFVF, Device, &m->mesh))) {
        if (box) box->Release();
        // On failure the record is deleted from MeshList before returning 0, so it is not left
        // without a mesh.
        ListDeleteCurrent(MeshList);
        return 0;
    }
    box->Release();
    EditVertices(m, 0, [](uint8_t* v, uint32_t count) {
        // The i < 24 bound keeps the loop inside CubeTexCoords whatever vertex count the clone
        // reports.
        for (uint32_t i = 0; i < count && i < 24; ++i) {
            uint8_t* vertex = v + size_t(i) * MeshStride;
            std::memcpy(vertex + VERTEX_COLOUR, &DefaultVertexColour, 4);
            WriteFloat(vertex, VERTEX_U, CubeTexCoords[i][0]);
            WriteFloat(vertex, VERTEX_V, CubeTexCoords[i][1]);
        }
    });
    // Normals are recomputed from the faces after the clone.
    D3DXComputeNormals(m->mesh);
    m->world = IdentityMatrix();
    return HandleOf(m);
}

// A box of size 1 on each axis.
Handle CreateCube() { return CreateBox(1.0f, 1.0f, 1.0f); }

Handle CreateSphere(int32_t segments)
{
    if (!Device) return 0;
    // For example, segments 2 becomes 3 and segments 500 becomes 120.
    int32_t n = segments < 3 ? 3 : (segments > 120 ? 120 : segments);
    // Each ring holds 2n + 1 vertices: longitude goes from 0 to 2 pi in steps of pi / n, so the
    // first and last columns lie at the same place and keep their own u values of 0 and 1.
    uint32_t w = uint32_t(2 * n + 1);
    MeshRecord* m = AddMeshRecord();
    if (!m) return 0;
    // Rings 0..n give (n + 1) * w vertices. There are 2n faces in each polar strip and 4n in each
    // of the n - 2 middle strips, 4n(n - 1) in all; for n = 3 that is 28 vertices and 6 + 12 + 6 =
    // 24 faces.
    if (Failed(D3DXCreateMeshFVF(uint32_t(4 * n * (n - 1)), uint32_t(n + 1) * w, MeshOptions, MeshFVF, Device,
                                 &m->mesh))) {
        ListDeleteCurrent(MeshList);
        return 0;
    }
    EditVertices(m, 0, [&](uint8_t* v, uint32_t) {
        const float step = Pi / float(n);
        // Latitude starts at minus pi / 2, so ring 0 is the pole at y = -1 and ring n the pole at
        // y = +1.
        float latitude = -1.5707964f;
        for (int32_t i = 0; i <= n; ++i, latitude += step) {
            float longitude = 0.0f;
            for (int32_t j = 0; j <= 2 * n; ++j, longitude += step) {
                uint8_t* vertex = v + (size_t(i) * w + size_t(j)) * MeshStride;
                float p[3] = {std::cos(longitude) * std::cos(latitude), std::sin(latitude),
                              std::sin(longitude) * std::cos(latitude)};
                std::memcpy(vertex + VERTEX_POSITION, p, 12);
                std::memcpy(vertex + VERTEX_NORMAL, p, 12); // exact on a unit sphere
                std::memcpy(vertex + VERTEX_COLOUR, &DefaultVertexColour, 4);
                WriteFloat(vertex, VERTEX_U, float(j) / float(2 * n));
                // v runs from 1 at the lower pole to 0 at the upper one; u runs from 0 to 1 around
                // the sphere.
                WriteFloat(vertex, VERTEX_V, 1.0f - float(i) / float(n));
            }
        }
    });
    void* data = nullptr;
    if (!Failed(m->mesh->LockIndexBuffer(0, &data))) {
        uint32_t* idx = static_cast<uint32_t*>(data);
        auto face = [&](uint32_t a, uint32_t b, uint32_t c) {
            *idx++ = a;
            *idx++ = b;
            *idx++ = c;
        };
        uint32_t W = w;
        // Ring 0 lies at one point, so each segment of the bottom strip needs only one triangle:
        // two neighbours on ring 1 and the pole vertex of column j.
        for (uint32_t j = 0; j < 2 * uint32_t(n); ++j) face(W + j, W + j + 1, j); // bottom strip
        // Strip r joins ring r to ring r + 1 with two triangles a segment; r runs from 1 to n - 2,
        // leaving the polar strips to the loops before and after.
        for (uint32_t r = 1; r + 2 <= uint32_t(n); ++r)                              // middle strips
            for (uint32_t j = 0; j < 2 * uint32_t(n); ++j) {
                uint32_t s = r * W;
                face(s + W + j, s + W + j + 1, s + j);
                face(s + W + j + 1, s + j + 1, s + j);
            }
        // The top strip joins ring n - 1 to the pole ring n, again one triangle a segment.
        uint32_t s = uint32_t(n - 1) * W; // top strip
        for (uint32_t j = 0; j < 2 * uint32_t(n); ++j) face(s + W + j + 1, s + j + 1, s + j);
        m->mesh->UnlockIndexBuffer();
    }
    m->world = IdentityMatrix();
    return HandleOf(m);
}

Handle CreateMesh()
{
    if (!Device) return 0;
    MeshRecord* m = AddMeshRecord();
    if (!m) return 0;
    // The pending flags mark the placeholder vertex and face, which the first AddVertexEx and
    // AddTriangle overwrite instead of appending.
    m->firstVertexPending = 1;
    m->firstFacePending = 1;
    // Without a mesh object the record stays, and the editing commands do not find it.
    D3DXCreateMeshFVF(1, 1, MeshOptions, MeshFVF, Device, &m->mesh);
    m->world = IdentityMatrix();
    return HandleOf(m);
}

int32_t AddVertexEx(Handle mesh, float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u,
                    float v)
{
    MeshRecord* m = FindMesh(mesh);
    if (!m) return 0;
    // The vertex is built in a local MeshStride buffer. Position and normal are six floats copied
    // together into the first 24 bytes, then colour and u, v go to their offsets.
    uint8_t vertex[MeshStride];
    float values[6] = {x, y, z, nx, ny, nz};
    std::memcpy(vertex, values, 24);
    std::memcpy(vertex + VERTEX_COLOUR, &colour, 4);
    WriteFloat(vertex, VERTEX_U, u);
    WriteFloat(vertex, VERTEX_V, v);
    if (m->firstVertexPending) {
        // The placeholder vertex becomes the first real one.
        m->firstVertexPending = 0;
        EditVertices(m, D3DLOCK_DISCARD, [&](uint8_t* bytes, uint32_t) { std::memcpy(bytes, vertex, MeshStride); });
        m->world = IdentityMatrix();
        // Index 0, the placeholder's slot, which now holds this vertex; the mesh keeps one vertex.
        return 0;
    }
    Geometry g = CopyOut(m->mesh);
    // The new vertex's index is the old vertex count; for example a mesh with 3 vertices gets
    // index 3 and grows to 4.
    uint32_t index = uint32_t(g.vertices.size() / MeshStride);
    g.vertices.insert(g.vertices.end(), vertex, vertex + MeshStride);
    D3DXMesh* grown = MakeMesh(g);
    // When MakeMesh fails the old mesh stays and 0 is returned.
    if (!grown) return 0; // the mesh stays as it was
    Replace(m, grown);
    D3DXComputeNormals(m->mesh);
    return int32_t(index);
}

int32_t AddVertex(Handle mesh, float x, float y, float z, uint32_t colour)
{
    return AddVertexEx(mesh, x, y, z, 0, 0, 0, colour, 0, 0);
}

int32_t AddTriangle(Handle mesh, int32_t i0, int32_t i1, int32_t i2)
{
    MeshRecord* m = FindMesh(mesh);
    if (!m) return 0;
    uint32_t face[3] = {uint32_t(i0), uint32_t(i1), uint32_t(i2)};
    if (m->firstFacePending) {
        m->firstFacePending = 0;
        void* data = nullptr;
        if (!Failed(m->mesh->LockIndexBuffer(D3DLOCK_DISCARD, &data))) {
            std::memcpy(data, face, 12);
            m->mesh->UnlockIndexBuffer();
        }
        D3DXComputeNormals(m->mesh);
        m->world = IdentityMatrix();
        // The placeholder face now holds the given indices, so the face count is 1.
        return 1;
    }
    Geometry g = CopyOut(m->mesh);
    g.indices.insert(g.indices.end(), face, face + 3);
    D3DXMesh* grown = MakeMesh(g);
    if (!grown) return 0;
    Replace(m, grown);
    // The new face count; for example a mesh with 4 faces returns 5.
    return int32_t(g.indices.size() / 3);
}

int32_t AddQuad(Handle mesh, int32_t a, int32_t b, int32_t c, int32_t d)
{
    // The two faces share the edge from b to c. If this is the mesh's first face, the first call
    // fills the placeholder and the second appends.
    AddTriangle(mesh, a, b, c);
    AddTriangle(mesh, c, b, d);
    return 0;
}

int32_t AddMesh(Handle source, Handle destination)
{
    MeshRecord* s = FindMesh(source);
    if (!s) return 0;
    // Both copies are taken before any mesh is replaced, so passing the same handle twice doubles
    // that mesh.
    Geometry from = CopyOut(s->mesh);
    MeshRecord* d = FindMesh(destination);
    if (!d) return 0;
    Geometry to = CopyOut(d->mesh);
    uint32_t offset = uint32_t(to.vertices.size() / MeshStride);
    to.vertices.insert(to.vertices.end(), from.vertices.begin(), from.vertices.end());
    to.indices.reserve(to.indices.size() + from.indices.size());
    // Source indices are shifted by the destination's old vertex count; for example with 24
    // destination vertices, source index 5 becomes 29.
    for (uint32_t i : from.indices) to.indices.push_back(i + offset);
    D3DXMesh* joined = MakeMesh(to);
    if (!joined) return 0;
    Replace(d, joined);
    D3DXComputeNormals(d->mesh);
    return 1;
}

int32_t ScaleMesh(Handle mesh, float sx, float sy, float sz)
{
    MeshRecord* m = FindMesh(mesh);
    if (!m) return 0;
    // Offsets 0, 4 and 8 are the position's x, y and z, the same place AddVertexEx writes them.
    // The function returns 1 once the record is found, whether or not the lock succeeds.
    EditVertices(m, D3DLOCK_DISCARD, [&](uint8_t* v, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* p = v + size_t(i) * MeshStride;
            WriteFloat(p, 0, ReadFloat(p, 0) * sx);
            WriteFloat(p, 4, ReadFloat(p, 4) * sy);
            WriteFloat(p, 8, ReadFloat(p, 8) * sz);
        }
    });
    return 1;
}

int32_t TranslateMesh(Handle mesh, float dx, float dy, float dz)
{
    MeshRecord* m = FindMesh(mesh);
    if (!m) return 0;
    EditVertices(m, D3DLOCK_DISCARD, [&](uint8_t* v, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* p = v + size_t(i) * MeshStride;
            WriteFloat(p, 0, ReadFloat(p, 0) + dx);
            WriteFloat(p, 4, ReadFloat(p, 4) + dy);
            WriteFloat(p, 8, ReadFloat(p, 8) + dz);
        }
    });
    return 1;
}

int32_t TransformMesh(Handle mesh)
{
    MeshRecord* m = FindMesh(mesh);
    if (!m) return 0;
    EditVertices(m, D3DLOCK_DISCARD, [&](uint8_t* v, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* p = v + size_t(i) * MeshStride;
            D3DXVECTOR3 in{ReadFloat(p, 0), ReadFloat(p, 4), ReadFloat(p, 8)}, out{};
            // D3DXVec3TransformCoord treats the point as (x, y, z, 1) and divides the result by
            // its w.
            D3DXVec3TransformCoord(&out, &in, &m->world);
            std::memcpy(p, &out, 12);
        }
    });
    return 0;
}

int32_t VertexColor(Handle mesh, int32_t index, uint32_t colour)
{
    return WriteComponent(mesh, index, VERTEX_COLOUR, &colour);
}

float VertexX(Handle mesh, int32_t index) { return ReadComponent(mesh, index, 0); }
float VertexY(Handle mesh, int32_t index) { return ReadComponent(mesh, index, 4); }
float VertexZ(Handle mesh, int32_t index) { return ReadComponent(mesh, index, 8); }
int32_t VertexU(Handle mesh, int32_t index, float u) { return WriteComponent(mesh, index, VERTEX_U, &u); }
int32_t VertexV(Handle mesh, int32_t index, float v) { return WriteComponent(mesh, index, VERTEX_V, &v); }

// std::atan2 takes y first. The result in radians is scaled to degrees; for example (0, 1) gives
// 90 and (-1, 0) gives 180.
float PointAngle(float x, float y) { return float(std::atan2(double(y), double(x)) * double(57.29578f)); }
