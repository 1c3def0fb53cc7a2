// Procedural meshes and mesh editing: cube, box, UV sphere, meshes built vertex
// by vertex, appending, moving and reading single vertices. Every mesh is in the
// one vertex format of entity.h with 32-bit indices. Growing a mesh rebuilds its
// buffers (quadratic over a build); this runs at start-up only.
#pragma once
#include <cstdint>

#include "engine/core/object_list.h"

// Colour the generators give every vertex: white, alpha 0.
constexpr uint32_t DefaultVertexColour = 0x00FFFFFF;

Handle CreateCube();
Handle CreateBox(float width, float height, float depth);
// Radius 1, centred on the origin; segments clamped to 3..120.
Handle CreateSphere(int32_t segments);
// An editable mesh holding one placeholder vertex and face until the first
// AddVertex and AddTriangle replace them.
Handle CreateMesh();
// Index of the new vertex (0 when the mesh is not found).
int32_t AddVertex(Handle mesh, float x, float y, float z, uint32_t colour);
int32_t AddVertexEx(Handle mesh, float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u,
                    float v);
// Face count after the addition (0 when the mesh is not found). Indices are not checked.
int32_t AddTriangle(Handle mesh, int32_t i0, int32_t i1, int32_t i2);
// Faces (a, b, c) and (c, b, d). Returns 0.
int32_t AddQuad(Handle mesh, int32_t a, int32_t b, int32_t c, int32_t d);
// Appends the source's vertices and faces to the destination.
int32_t AddMesh(Handle source, Handle destination);
int32_t ScaleMesh(Handle mesh, float sx, float sy, float sz);
int32_t TranslateMesh(Handle mesh, float dx, float dy, float dz);
// Applies the entity's world matrix to the stored positions (the matrix stays). Returns 0.
int32_t TransformMesh(Handle mesh);
int32_t VertexColor(Handle mesh, int32_t index, uint32_t colour);
float VertexX(Handle mesh, int32_t index);
float VertexY(Handle mesh, int32_t index);
float VertexZ(Handle mesh, int32_t index);
int32_t VertexU(Handle mesh, int32_t index, float u);
int32_t VertexV(Handle mesh, int32_t index, float v);
// Angle of the point (x, y) in degrees, -180..180, 0 along +x, 90 along +y.
float PointAngle(float x, float y);
