// Triangle meshes in the shape of ID3DXMesh: a vertex buffer in one flexible
// vertex format, an index buffer (16- or 32-bit indices, three per face) and one
// subset (every face has attribute 0). The buffers' CPU copies are the truth;
// GL copies follow them when a changed mesh is drawn. Locks are whole-buffer
// and keep the contents whatever the flags.
#pragma once
#include "platform/d3d9.h"

enum : uint32_t {
    D3DXMESH_32BIT = 0x001,
    D3DXMESH_MANAGED = 0x220, // vertex and index buffers in the managed pool
};

struct D3DXMesh : PlatformObject {
    uint32_t GetNumVertices() const { return numVertices; }
    uint32_t GetNumFaces() const { return numFaces; }
    uint32_t GetFVF() const { return fvf; }
    uint32_t GetOptions() const { return options; }
    uint32_t GetNumBytesPerVertex() const { return FvfStride(fvf); }
    HRESULT LockVertexBuffer(uint32_t flags, void** data);
    HRESULT UnlockVertexBuffer();
    HRESULT LockIndexBuffer(uint32_t flags, void** data);
    HRESULT UnlockIndexBuffer();
    // Draws the faces of subset `attribute` (all faces for 0, none otherwise).
    HRESULT DrawSubset(uint32_t attribute);
    // A copy in another vertex format and index size: components both formats have
    // are copied, the others start at zero.
    HRESULT CloneMeshFVF(uint32_t options, uint32_t fvf, Direct3DDevice9* device, D3DXMesh** clone);
    ~D3DXMesh() override;

    Direct3DDevice9* device = nullptr;
    uint32_t options = 0, fvf = 0, numVertices = 0, numFaces = 0;
    Direct3DVertexBuffer9* vertices = nullptr;
    Direct3DIndexBuffer9* indices = nullptr;
};

// A mesh of `numFaces` faces and `numVertices` vertices, contents zero.
HRESULT D3DXCreateMeshFVF(uint32_t numFaces, uint32_t numVertices, uint32_t options, uint32_t fvf,
                          Direct3DDevice9* device, D3DXMesh** mesh);

// An axis-aligned box centred on the origin: position and normal (FVF XYZ | NORMAL),
// 16-bit indices, managed. 24 vertices, four per face with the face's own normal,
// 12 faces. Faces in vertex order: -X, +Y, +X, -Y, +Z, -Z. Each face's four corners
// run, as seen from outside with the texture's v axis pointing down the face:
//   faces 0 and 4:       bottom-right, bottom-left, top-left, top-right
//   faces 1, 3 and 5:    bottom-left, top-left, top-right, bottom-right
//   face 2:              top-left, top-right, bottom-right, bottom-left
// ("up" is +Y on the side faces, +Z on the top and -Z on the bottom face), so the
// unit texture square lies upright on every face when corner k gets the (u, v) of
// its place. Triangles are clockwise seen from outside (front faces).
HRESULT D3DXCreateBox(Direct3DDevice9* device, float width, float height, float depth, D3DXMesh** mesh);

// Recomputes every vertex normal: the angle-weighted average of the unit normals of
// the faces that use the vertex (no adjacency: shared positions are not merged).
// A vertex that no face uses gets the zero vector.
HRESULT D3DXComputeNormals(D3DXMesh* mesh);

// Centre = the mean of the positions; radius = the largest distance from it.
HRESULT D3DXComputeBoundingSphere(const D3DVECTOR* firstPosition, uint32_t numVertices, uint32_t stride,
                                  D3DVECTOR* centre, float* radius);
// Smallest axis-aligned box holding the positions.
HRESULT D3DXComputeBoundingBox(const D3DVECTOR* firstPosition, uint32_t numVertices, uint32_t stride,
                               D3DVECTOR* boxMin, D3DVECTOR* boxMax);
