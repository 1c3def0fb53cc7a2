// D3DX-shaped meshes over the device's vertex and index buffers.
#include "platform/d3dx_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Vec3 {
    float x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
// A zero-length vector yields the zero vector instead of dividing by zero.
Vec3 Unit(Vec3 a)
{
    float l = Length(a);
    return l > 0 ? a * (1.0f / l) : Vec3{0, 0, 0};
}

// Byte offset of each component in a vertex of `fvf`, or -1 when it has none.
struct Layout {
    int position = -1, normal = -1, diffuse = -1, specular = -1, texCoord = -1;
    uint32_t stride = 0;
};

// Offsets build up in a fixed order: position, normal, diffuse, specular, then the first texture
// coordinate set, which is present when the texture count in bits 8..11 is non-zero. Example:
// XYZ|NORMAL with one texture set gives position 0, normal 12 and texCoord 24.
Layout LayoutOf(uint32_t fvf)
{
    Layout l;
    int o = 0;
    if (fvf & D3DFVF_XYZ) {
        l.position = o;
        o += 12;
    }
    if (fvf & D3DFVF_NORMAL) {
        l.normal = o;
        o += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = o;
        o += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = o;
        o += 4;
    }
    if ((fvf >> 8) & 0xF) l.texCoord = o;
    l.stride = FvfStride(fvf);
    return l;
}

// `wide` selects 32-bit indices. memcpy reads from any alignment.
uint32_t IndexAt(const uint8_t* indices, bool wide, size_t i)
{
    if (wide) {
        uint32_t v;
        std::memcpy(&v, indices + i * 4, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, indices + i * 2, 2);
    return v;
}

// Narrow indices keep only the low 16 bits of `value`.
void SetIndexAt(uint8_t* indices, bool wide, size_t i, uint32_t value)
{
    if (wide) {
        std::memcpy(indices + i * 4, &value, 4);
    } else {
        uint16_t v = uint16_t(value);
        std::memcpy(indices + i * 2, &v, 2);
    }
}

} // namespace

// Requires untransformed positions. 16-bit meshes are limited to 0xFFFF vertices. Sizes are
// computed in 64 bits and checked against MaxBufferBytes before narrowing. The managed pool is
// used only when every D3DXMESH_MANAGED bit is set, and the system-memory pool otherwise. On
// failure the half-built mesh is released, and its destructor releases whichever buffer was
// created.
HRESULT D3DXCreateMeshFVF(uint32_t numFaces, uint32_t numVertices, uint32_t options, uint32_t fvf,
                          Direct3DDevice9* device, D3DXMesh** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    bool wide = options & D3DXMESH_32BIT;
    if (!device || numFaces == 0 || numVertices == 0 || !(fvf & D3DFVF_XYZ) || (fvf & D3DFVF_XYZRHW)) return D3DERR_INVALIDCALL;
    if (!wide && numVertices > 0xFFFF) return D3DERR_INVALIDCALL;
    uint64_t vertexBytes = uint64_t(numVertices) * FvfStride(fvf);
    uint64_t indexBytes = uint64_t(numFaces) * 3 * (wide ? 4 : 2);
    if (vertexBytes > MaxBufferBytes || indexBytes > MaxBufferBytes) return E_OUTOFMEMORY;
    D3DPOOL pool = (options & D3DXMESH_MANAGED) == D3DXMESH_MANAGED ? D3DPOOL_MANAGED : D3DPOOL_SYSTEMMEM;
    auto* m = new D3DXMesh;
    m->device = device;
    m->options = options;
    m->fvf = fvf;
    m->numVertices = numVertices;
    m->numFaces = numFaces;
    if (Failed(device->CreateVertexBuffer(uint32_t(vertexBytes), 0, fvf, pool, &m->vertices)) ||
        Failed(device->CreateIndexBuffer(uint32_t(indexBytes), 0, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, pool,
                                         &m->indices))) {
        m->Release();
        return E_OUTOFMEMORY;
    }
    *out = m;
    return D3D_OK;
}

D3DXMesh::~D3DXMesh()
{
    if (vertices) vertices->Release();
    if (indices) indices->Release();
}

// Each lock covers the whole buffer (offset 0, size 0).
HRESULT D3DXMesh::LockVertexBuffer(uint32_t flags, void** data) { return vertices->Lock(0, 0, data, flags); }
HRESULT D3DXMesh::UnlockVertexBuffer() { return vertices->Unlock(); }
HRESULT D3DXMesh::LockIndexBuffer(uint32_t flags, void** data) { return indices->Lock(0, 0, data, flags); }
HRESULT D3DXMesh::UnlockIndexBuffer() { return indices->Unlock(); }

// The mesh has only subset 0. Drawing binds its FVF, its vertex stream and its indices (the device
// keeps a reference to the indices), then draws every face as a triangle list.
HRESULT D3DXMesh::DrawSubset(uint32_t attribute)
{
    if (attribute != 0) return D3D_OK; // one subset: nothing else to draw
    device->SetFVF(fvf);
    device->SetStreamSource(0, vertices, 0, FvfStride(fvf));
    device->SetIndices(indices);
    return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, numVertices, 0, numFaces);
}

HRESULT D3DXMesh::CloneMeshFVF(uint32_t newOptions, uint32_t newFvf, Direct3DDevice9* target, D3DXMesh** clone)
{
    if (!clone) return D3DERR_INVALIDCALL;
    *clone = nullptr;
    D3DXMesh* c = nullptr;
    // The clone goes to `target` when given, else to this mesh's device. Creation applies the
    // usual limits, so a 16-bit clone of a mesh with more than 0xFFFF vertices fails.
    HRESULT hr = D3DXCreateMeshFVF(numFaces, numVertices, newOptions, newFvf, target ? target : device, &c);
    if (Failed(hr)) return hr;
    Layout from = LayoutOf(fvf), to = LayoutOf(newFvf);
    // The source is read without locking, so its buffers are not marked changed.
    const uint8_t* src = vertices->contents.Read();
    void* dstVertices = nullptr;
    void* dstIndices = nullptr;
    c->vertices->Lock(0, 0, &dstVertices, 0);
    c->indices->Lock(0, 0, &dstIndices, 0);
    uint8_t* dst = static_cast<uint8_t*>(dstVertices);
    // Copies a component only when both layouts have it. Texture coordinates copy 8 bytes, the two
    // floats of the first set.
    auto copy = [&](int a, int b, size_t n, uint32_t v) {
        if (a >= 0 && b >= 0) std::memcpy(dst + size_t(v) * to.stride + b, src + size_t(v) * from.stride + a, n);
    };
    for (uint32_t v = 0; v < numVertices; ++v) {
        copy(from.position, to.position, 12, v);
        copy(from.normal, to.normal, 12, v);
        copy(from.diffuse, to.diffuse, 4, v);
        copy(from.specular, to.specular, 4, v);
        copy(from.texCoord, to.texCoord, 8, v);
    }
    bool wideFrom = options & D3DXMESH_32BIT, wideTo = newOptions & D3DXMESH_32BIT;
    const uint8_t* fromIndices = indices->contents.Read();
    // Indices are converted one by one between the two widths.
    for (size_t i = 0; i < size_t(numFaces) * 3; ++i)
        SetIndexAt(static_cast<uint8_t*>(dstIndices), wideTo, i, IndexAt(fromIndices, wideFrom, i));
    c->vertices->Unlock();
    c->indices->Unlock();
    *clone = c;
    return D3D_OK;
}

// Builds 24 vertices (four per face, so each face keeps its own normal) and 12 triangles. The `>=`
// form also rejects NaN sizes.
HRESULT D3DXCreateBox(Direct3DDevice9* device, float width, float height, float depth, D3DXMesh** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!(width >= 0 && height >= 0 && depth >= 0)) return D3DERR_INVALIDCALL;
    D3DXMesh* m = nullptr;
    HRESULT hr = D3DXCreateMeshFVF(12, 24, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_NORMAL, device, &m);
    if (Failed(hr)) return hr;
    const Vec3 half{width / 2, height / 2, depth / 2};
    struct Face {
        Vec3 normal, up;
        float corners[4][2]; // (u, v) of each corner, as in the cube texture table
    };
    static const Face Faces[6] = {
        {{-1, 0, 0}, {0, 1, 0}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
        {{0, 1, 0}, {0, 0, 1}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
        {{1, 0, 0}, {0, 1, 0}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {{0, -1, 0}, {0, 0, -1}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
        {{0, 0, 1}, {0, 1, 0}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
        {{0, 0, -1}, {0, 1, 0}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
    };
    void* vertices = nullptr;
    void* indices = nullptr;
    m->vertices->Lock(0, 0, &vertices, 0);
    m->indices->Lock(0, 0, &indices, 0);
    uint8_t* vb = static_cast<uint8_t*>(vertices);
    uint8_t* ib = static_cast<uint8_t*>(indices);
    for (int f = 0; f < 6; ++f) {
        const Face& face = Faces[f];
        // Example, face 2: normal (1,0,0) and up (0,1,0) give forward (-1,0,0) and right (0,0,1).
        // Its corner (u,v) = (0,0) lands at (1,1,-1) times `half`.
        Vec3 forward = face.normal * -1.0f;      // looking at the face from outside
        Vec3 right = Cross(face.up, forward);    // left-handed: right = up x forward
        for (int c = 0; c < 4; ++c) {
            float u = face.corners[c][0], v = face.corners[c][1];
            Vec3 unit = face.normal + right * (2 * u - 1) + face.up * (1 - 2 * v); // on the cube of side 2
            Vec3 p{unit.x * half.x, unit.y * half.y, unit.z * half.z};
            // Each vertex is 24 bytes: a 12-byte position and a 12-byte normal.
            uint8_t* vertex = vb + size_t(f * 4 + c) * 24;
            std::memcpy(vertex, &p, 12);
            std::memcpy(vertex + 12, &face.normal, 12);
        }
        // The corners go round the face clockwise as seen from outside.
        const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
        // Narrow indices are used because the mesh was made without D3DXMESH_32BIT.
        for (int i = 0; i < 6; ++i) SetIndexAt(ib, false, size_t(f) * 6 + i, uint32_t(f * 4) + tris[i]);
    }
    m->vertices->Unlock();
    m->indices->Unlock();
    *out = m;
    return D3D_OK;
}

// Computes angle-weighted vertex normals. Each face's unit normal is added to its three vertices,
// weighted by the face's angle at that vertex. The positions are read at the offsets given by the
// mesh's own FVF.
HRESULT D3DXComputeNormals(D3DXMesh* mesh)
{
    if (!mesh || !(mesh->fvf & D3DFVF_NORMAL)) return D3DERR_INVALIDCALL;
    Layout l = LayoutOf(mesh->fvf);
    void* vertices = nullptr;
    mesh->vertices->Lock(0, 0, &vertices, 0);
    uint8_t* vb = static_cast<uint8_t*>(vertices);
    const uint8_t* ib = mesh->indices->contents.Read();
    bool wide = mesh->options & D3DXMESH_32BIT;
    uint32_t nv = mesh->numVertices;
    auto position = [&](uint32_t v) {
        Vec3 p;
        std::memcpy(&p, vb + size_t(v) * l.stride + l.position, 12);
        return p;
    };
    // A field of copies of one model asks for the same normals again and again
    // (each copy at a few steps of its making): the last few meshes' positions,
    // faces and normals are kept, and a mesh whose positions and faces are the
    // same bytes as one of them gets its normals.
    struct Known {
        std::vector<Vec3> positions, normals;
        std::vector<uint8_t> faces;
        bool wide = false; // the faces' index width: the same bytes are other faces in the other width
    };
    thread_local std::vector<Known> known; // newest first, at most four
    std::vector<Vec3> positions(nv);
    for (uint32_t v = 0; v < nv; ++v) positions[v] = position(v);
    size_t faceBytes = size_t(mesh->numFaces) * 3 * (wide ? 4 : 2);
    // A hit needs the same vertex count, face byte count and index width, plus byte-equal
    // positions and faces. The cached normals are then written and the computation is skipped.
    for (const Known& k : known)
        if (k.positions.size() == nv && k.faces.size() == faceBytes && k.wide == wide &&
            std::memcmp(k.positions.data(), positions.data(), nv * sizeof(Vec3)) == 0 &&
            std::memcmp(k.faces.data(), ib, faceBytes) == 0) {
            for (uint32_t v = 0; v < nv; ++v) std::memcpy(vb + size_t(v) * l.stride + l.normal, &k.normals[v], 12);
            mesh->vertices->Unlock();
            return D3D_OK;
        }
    std::vector<Vec3> sums(nv, Vec3{0, 0, 0});
    for (uint32_t f = 0; f < mesh->numFaces; ++f) {
        uint32_t idx[3] = {IndexAt(ib, wide, f * 3), IndexAt(ib, wide, f * 3 + 1), IndexAt(ib, wide, f * 3 + 2)};
        // Faces naming a vertex past the end are ignored.
        if (idx[0] >= nv || idx[1] >= nv || idx[2] >= nv) continue;
        Vec3 p[3] = {position(idx[0]), position(idx[1]), position(idx[2])};
        Vec3 n = Unit(Cross(p[1] - p[0], p[2] - p[0]));
        if (n.x == 0 && n.y == 0 && n.z == 0) continue; // degenerate face
        for (int c = 0; c < 3; ++c) {
            Vec3 a = Unit(p[(c + 1) % 3] - p[c]), b = Unit(p[(c + 2) % 3] - p[c]);
            float cosine = Dot(a, b);
            // Rounding can push the cosine just outside -1..1, where acos gives NaN, hence the
            // clamp. A right-angled corner adds n × π/2.
            float angle = std::acos(cosine < -1 ? -1 : (cosine > 1 ? 1 : cosine));
            sums[idx[c]] = sums[idx[c]] + n * angle;
        }
    }
    for (uint32_t v = 0; v < nv; ++v) {
        // A vertex used by no valid face keeps a zero normal.
        sums[v] = Unit(sums[v]);
        std::memcpy(vb + size_t(v) * l.stride + l.normal, &sums[v], 12);
    }
    mesh->vertices->Unlock();
    // The oldest entry is dropped to keep at most four.
    if (known.size() == 4) known.pop_back();
    known.insert(known.begin(), Known{std::move(positions), std::move(sums), std::vector<uint8_t>(ib, ib + faceBytes), wide});
    return D3D_OK;
}

// The centre is the mean of the positions, and the radius is the largest distance from it.
// Example: (0,0,0), (0,0,0), (3,0,0) gives centre (1,0,0) and radius 2. Each vertex's first 12
// bytes are read, hence stride ≥ 12.
HRESULT D3DXComputeBoundingSphere(const D3DVECTOR* first, uint32_t numVertices, uint32_t stride, D3DVECTOR* centre,
                                  float* radius)
{
    if (!first || !centre || !radius || numVertices == 0 || stride < 12) return D3DERR_INVALIDCALL;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(first);
    auto at = [&](uint32_t i) {
        Vec3 p;
        std::memcpy(&p, base + size_t(i) * stride, 12);
        return p;
    };
    Vec3 sum{0, 0, 0};
    for (uint32_t i = 0; i < numVertices; ++i) sum = sum + at(i);
    Vec3 c = sum * (1.0f / float(numVertices));
    float r = 0;
    for (uint32_t i = 0; i < numVertices; ++i) {
        float d = Length(at(i) - c);
        if (d > r) r = d;
    }
    *centre = D3DVECTOR{c.x, c.y, c.z};
    *radius = r;
    return D3D_OK;
}

HRESULT D3DXComputeBoundingBox(const D3DVECTOR* first, uint32_t numVertices, uint32_t stride, D3DVECTOR* boxMin,
                               D3DVECTOR* boxMax)
{
    if (!first || !boxMin || !boxMax || numVertices == 0 || stride < 12) return D3DERR_INVALIDCALL;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(first);
    Vec3 lo, hi;
    // The first position seeds both corners, so any single vertex gives a zero-sized box.
    std::memcpy(&lo, base, 12);
    hi = lo;
    for (uint32_t i = 1; i < numVertices; ++i) {
        Vec3 p;
        std::memcpy(&p, base + size_t(i) * stride, 12);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    *boxMin = D3DVECTOR{lo.x, lo.y, lo.z};
    *boxMax = D3DVECTOR{hi.x, hi.y, hi.z};
    return D3D_OK;
}
