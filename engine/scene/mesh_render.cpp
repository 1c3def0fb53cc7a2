#include "engine/scene/mesh_render.h"

#include <cmath>
#include <cstring>

#include "engine/core/display.h"
#include "engine/core/frame.h"
#include "engine/core/registry.h"
#include "platform/d3dx_math.h"

float FrustumPlanes[6][4] = {};
int32_t MeshesDrawn = 0;

namespace {

// VIEW x PROJECTION that FrustumPlanes were taken from; the exact outside test
// below trusts the planes only while the device still holds these transforms.
D3DXMATRIX PlanesViewProjection;
bool PlanesValid = false;
bool PlanesMatchDevice = false;

// Local box of the mesh's vertices, kept until the vertex buffer changes.
void RefreshDrawBounds(MeshRecord* m)
{
    const Direct3DVertexBuffer9* vb = m->mesh->vertices;
    if (m->drawBoundsOf == vb && m->drawBoundsVersion == vb->version) return;
    D3DVECTOR lo{}, hi{};
    D3DXComputeBoundingBox(reinterpret_cast<const D3DVECTOR*>(vb->contents.Read()), m->mesh->GetNumVertices(),
                           MeshStride, &lo, &hi);
    m->drawMin[0] = lo.x;
    m->drawMin[1] = lo.y;
    m->drawMin[2] = lo.z;
    m->drawMax[0] = hi.x;
    m->drawMax[1] = hi.y;
    m->drawMax[2] = hi.z;
    m->drawBoundsOf = vb;
    m->drawBoundsVersion = vb->version;
}

// True when every vertex of the mesh, placed by its world matrix, lies outside one
// plane: such a mesh would be clipped away whole, so not drawing it changes no
// pixel. The box of the vertices is carried through the world matrix as an
// oriented box; a small margin keeps rounding on the drawing side.
bool WhollyOutside(MeshRecord* m)
{
    RefreshDrawBounds(m);
    const D3DMATRIX& w = m->world;
    float c[3], e[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = (m->drawMin[i] + m->drawMax[i]) / 2;
        e[i] = (m->drawMax[i] - m->drawMin[i]) / 2;
    }
    // Row vectors: the centre is c x world, the half axes are e_i times row i.
    float centre[3], axis[3][3];
    for (int j = 0; j < 3; ++j) {
        centre[j] = c[0] * w.m[0][j] + c[1] * w.m[1][j] + c[2] * w.m[2][j] + w.m[3][j];
        for (int i = 0; i < 3; ++i) axis[i][j] = e[i] * w.m[i][j];
    }
    for (const float* p : FrustumPlanes) {
        float distance = p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3];
        float reach = 0;
        for (const float* a : axis) reach += std::fabs(p[0] * a[0] + p[1] * a[1] + p[2] * a[2]);
        if (distance + reach < -1e-3f * (1.0f + std::fabs(p[3]))) return true;
    }
    return false;
}

} // namespace

void NormalizeFrustumPlane(int32_t index)
{
    if (index < 0 || index > 5) return;
    float* p = FrustumPlanes[index];
    float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (int i = 0; i < 4; ++i) p[i] /= length;
}

void UpdateFrustum()
{
    if (!Device) return;
    D3DXMATRIX view, projection, m;
    Device->GetTransform(D3DTS_VIEW, &view);
    Device->GetTransform(D3DTS_PROJECTION, &projection);
    D3DXMatrixMultiply(&m, &view, &projection);
    // Column j of the row-vector matrix: m._1j, m._2j, m._3j, m._4j.
    auto column = [&](int j, int k) { return m.m[k][j]; };
    for (int k = 0; k < 4; ++k) {
        FrustumPlanes[0][k] = column(3, k) - column(0, k); // right
        FrustumPlanes[1][k] = column(3, k) + column(0, k); // left
        FrustumPlanes[2][k] = column(3, k) + column(1, k); // bottom
        FrustumPlanes[3][k] = column(3, k) - column(1, k); // top
        FrustumPlanes[4][k] = column(3, k) - column(2, k); // far
        FrustumPlanes[5][k] = column(2, k);                // near
    }
    for (int i = 0; i < 6; ++i) NormalizeFrustumPlane(i);
    PlanesViewProjection = m;
    PlanesValid = true;
}

int32_t SphereInFrustum(float x, float y, float z, float radius)
{
    for (const float* p : FrustumPlanes)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] + radius <= 0) return 0;
    return 1;
}

int32_t BoxInFrustum(float cx, float cy, float cz, float ex, float ey, float ez)
{
    for (const float* p : FrustumPlanes) {
        bool allOutside = true;
        for (int corner = 0; corner < 8 && allOutside; ++corner) {
            float x = cx + (corner & 1 ? ex : -ex), y = cy + (corner & 2 ? ey : -ey), z = cz + (corner & 4 ? ez : -ez);
            if (p[0] * x + p[1] * y + p[2] * z + p[3] > 0) allOutside = false;
        }
        if (allOutside) return 0;
    }
    return 1;
}

namespace {

// The device state a mesh is drawn with.
void SetMeshState(MeshRecord* m)
{
    Device->SetRenderState(D3DRS_ZWRITEENABLE, m->zWrite);
    Device->SetRenderState(D3DRS_COLORVERTEX, 1);
    Device->SetTransform(D3DTS_WORLD, &m->world);
    uint32_t power;
    std::memcpy(&power, &m->material.Power, 4);
    Device->SetRenderState(D3DRS_SPECULARENABLE, power != 0 ? 1 : 0);
    Device->SetTexture(0, nullptr);
    Device->SetMaterial(&m->material);
    Device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
}

// Steps of DrawMesh up to the draw: the culling tests and the device state.
// 1 when the mesh is to be drawn.
bool PrepareMesh(MeshRecord* m)
{
    Device->SetRenderState(D3DRS_ZWRITEENABLE, m->zWrite);
    if (!m->mesh) return false;
    const float* position = &m->world._41;
    if (FrustumCulling == 1) {
        if (m->cullMode == 1 &&
            !SphereInFrustum(position[0] + m->sphereCentre[0], position[1] + m->sphereCentre[1],
                             position[2] + m->sphereCentre[2], m->sphereRadius))
            return false;
        // The full size stands where half extents are expected: a box twice the
        // mesh's, which keeps more than needed but never too little.
        if (m->cullMode == 2 &&
            !BoxInFrustum(position[0] + m->boxCentre[0], position[1] + m->boxCentre[1], position[2] + m->boxCentre[2],
                          m->boxSize[0], m->boxSize[1], m->boxSize[2]))
            return false;
    }
    SetMeshState(m);
    // The device state is as above either way; only a mesh that would be clipped
    // away whole is not sent.
    return !(FrustumCulling == 1 && PlanesMatchDevice && WhollyOutside(m));
}

} // namespace

void DrawMesh(MeshRecord* m)
{
    if (!PrepareMesh(m)) return;
    m->mesh->DrawSubset(0);
    ++MeshesDrawn;
}

int32_t RenderMeshes()
{
    if (!Device) return 0;
    uint32_t zWrite = 1;
    Device->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
    if (FrustumCulling == 1 && PlanesValid) {
        D3DXMATRIX view, projection, m;
        Device->GetTransform(D3DTS_VIEW, &view);
        Device->GetTransform(D3DTS_PROJECTION, &projection);
        D3DXMatrixMultiply(&m, &view, &projection);
        PlanesMatchDevice = std::memcmp(&m, &PlanesViewProjection, sizeof m) == 0;
    } else {
        PlanesMatchDevice = false;
    }
    // List order, always: where two meshes' surfaces reach the same depth, the
    // depth test gives the pixel to the later one (LESSEQUAL) or the earlier (LESS).
    ListReset(MeshList);
    while (MeshRecord* m = ListNext<MeshRecord>(MeshList)) DrawMesh(m);
    Device->SetRenderState(D3DRS_ZWRITEENABLE, zWrite);
    return 0;
}
