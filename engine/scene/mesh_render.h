// The mesh pass: every mesh of MeshList drawn with the fixed-function pipeline,
// after a test against the six view-frustum planes.
#pragma once
#include <cstdint>

#include "engine/scene/entity.h"

// Planes (a, b, c, d), in the order right, left, bottom, top, far, near. A point p
// is inside a plane when a p.x + b p.y + c p.z + d > 0.
extern float FrustumPlanes[6][4];

// Draws every mesh in list order. Returns 0.
int32_t RenderMeshes();
void DrawMesh(MeshRecord* mesh);
// Recomputes FrustumPlanes from the device's VIEW x PROJECTION.
void UpdateFrustum();
void NormalizeFrustumPlane(int32_t index);
// 1 unless the sphere or box lies wholly outside one plane (touching from outside is outside).
int32_t SphereInFrustum(float x, float y, float z, float radius);
int32_t BoxInFrustum(float cx, float cy, float cz, float ex, float ey, float ez);

// Meshes whose DrawSubset the pass has issued since the counter was last cleared
// (benchmarks and tests).
extern int32_t MeshesDrawn;
