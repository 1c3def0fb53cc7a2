// Meshes as placeable entities: the mesh record, its world matrix, the commands
// that place and turn meshes and lights, culling volumes, freeing, small queries.
#pragma once
#include <cstdint>

#include "engine/core/object_list.h"
#include "platform/d3d9.h"
#include "platform/d3dx_mesh.h"

// One vertex format for every mesh: position, normal, diffuse colour, one (u, v) pair.
constexpr uint32_t MeshFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x152
constexpr uint32_t MeshOptions = D3DXMESH_MANAGED | D3DXMESH_32BIT; // 0x221
constexpr uint32_t MeshStride = 36;
// Byte offsets inside a vertex.
enum : uint32_t { VERTEX_POSITION = 0, VERTEX_NORMAL = 12, VERTEX_COLOUR = 24, VERTEX_U = 28, VERTEX_V = 32 };


struct MeshRecord {
    int32_t kind;           // KIND_MESH
    D3DXMesh* mesh;         // may be absent when an editable mesh could not be made
    D3DMATRIX world;        // translation row (_41, _42, _43) = position
    float scale[3];         // used when the world matrix is rebuilt
    float rotation[3];      // degrees: yaw (about Y), pitch (about X), roll (about Z)
    uint8_t zWrite;         // D3DRS_ZWRITEENABLE while the mesh is drawn
    D3DMATERIAL9 material;  // set when the mesh is drawn
    int32_t cullMode;       // 0 none, 1 bounding sphere, 2 bounding box
    float boxMin[3], boxMax[3], boxCentre[3], boxSize[3];
    float sphereCentre[3];
    float sphereRadius;
    uint8_t firstVertexPending; // editable mesh still holds its placeholder vertex
    uint8_t firstFacePending;   // ... and its placeholder face

    // Kept by the mesh pass: the local box of the vertices for its exact outside test.
    const void* drawBoundsOf;   // vertex buffer the box was taken from
    uint32_t drawBoundsVersion; // and its contents version
    float drawMin[3], drawMax[3];

    ~MeshRecord()
    {
        if (mesh) mesh->Release();
    }
};

int32_t PositionEntity(Handle entity, float x, float y, float z);
int32_t RotateEntity(Handle entity, float x, float y, float z);
int32_t TurnEntity(Handle entity, float x, float y, float z);
// mode 1: cull by bounding sphere, 2: by bounding box, other: not culled.
int32_t EntityBounds(Handle mesh, int32_t mode);
int32_t FreeEntity(Handle entity);
int32_t CountVertices(Handle mesh);
int32_t UpdateNormals(Handle mesh);
uint32_t ColorARGB(int32_t alpha, int32_t red, int32_t green, int32_t blue);
// Rebuilds `world` = scale x rotation, keeping the position.
void UpdateMeshMatrix(MeshRecord* mesh);

// A new mesh record with the creation values (kind, unit scale, z writes on), or null.
MeshRecord* AddMeshRecord();
// The mesh record of a handle, or null (also when the record has no mesh object
// and `needMesh` is set).
MeshRecord* FindMesh(Handle mesh, bool needMesh = true);
