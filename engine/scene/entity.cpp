/*
 * Places, turns and frees meshes and lights named by handle, and keeps each mesh's world matrix in
 * step with its scale, rotation and position. Position lives in the translation row of the world
 * matrix, while rotation angles and scale are kept apart, and UpdateMeshMatrix rebuilds the rest
 * of the matrix from them. Positioning and rotating accept both meshes and lights. When
 * HandleChecking is 0 they treat the handle as a pointer to the record; otherwise they look it up
 * in MeshList and LightList. EntityBounds computes culling volumes from the locked vertex buffer.
 */
#include "engine/scene/entity.h"

#include "engine/core/angles.h"
#include "engine/core/frame.h"
#include "engine/core/registry.h"
#include "engine/scene/light.h"
#include "platform/d3dx_math.h"

MeshRecord* AddMeshRecord()
{
    MeshRecord* m = ListAdd<MeshRecord>(MeshList);
    if (!m) return nullptr;
    m->kind = KIND_MESH;
    m->scale[0] = m->scale[1] = m->scale[2] = 1.0f;
    m->zWrite = 1;
    return m;
}

MeshRecord* FindMesh(Handle mesh, bool needMesh)
{
    MeshRecord* m = FindRecord<MeshRecord>(MeshList, mesh);
    return (m && (m->mesh || !needMesh)) ? m : nullptr;
}

void UpdateMeshMatrix(MeshRecord* m)
{
    // The position is saved before the rebuild and written back after it, since the product
    // overwrites the translation row.
    float x = m->world._41, y = m->world._42, z = m->world._43;
    D3DXMATRIX r, s, w;
    D3DXMatrixRotationYawPitchRoll(&r, m->rotation[0] * DegreeFactor, m->rotation[1] * DegreeFactor,
                                   m->rotation[2] * DegreeFactor);
    D3DXMatrixScaling(&s, m->scale[0], m->scale[1], m->scale[2]);
    D3DXMatrixMultiply(&w, &s, &r); // row vectors: scaled first, then rotated
    m->world = w;
    m->world._41 = x;
    m->world._42 = y;
    m->world._43 = z;
}

static void SetMeshPosition(MeshRecord* m, float x, float y, float z)
{
    m->world._41 = x;
    m->world._42 = y;
    m->world._43 = z;
}

int32_t PositionEntity(Handle entity, float x, float y, float z)
{
    if (HandleChecking == 0) {
        // The handle is taken as the record itself; its kind tag says what it is.
        if (entity == 0) return 0;
        // Reads the record's first field, which in MeshRecord is its kind; an unknown kind returns
        // 0 without touching anything.
        int32_t kind = *reinterpret_cast<const int32_t*>(entity);
        if (kind == KIND_LIGHT) SetLightPosition(reinterpret_cast<LightRecord*>(entity), x, y, z);
        else if (kind == KIND_MESH) SetMeshPosition(reinterpret_cast<MeshRecord*>(entity), x, y, z);
        else return 0;
        return 1;
    }
    if (MeshRecord* m = FindMesh(entity, false)) {
        SetMeshPosition(m, x, y, z);
        return 1;
    }
    if (LightRecord* l = FindRecord<LightRecord>(LightList, entity)) {
        SetLightPosition(l, x, y, z);
        return 1;
    }
    return 0;
}

static void SetMeshRotation(MeshRecord* m, float x, float y, float z)
{
    // The x, y and z arguments are stored as pitch, yaw and roll, the order the matrix build reads
    // them in.
    m->rotation[0] = y; // yaw
    m->rotation[1] = x; // pitch
    m->rotation[2] = z; // roll
    UpdateMeshMatrix(m);
}

static void SetLightAngles(LightRecord* l, float x, float y, bool unitForm)
{
    l->heading = x;
    l->elevation = y;
    UpdateLightDirection(l, unitForm);
}

int32_t RotateEntity(Handle entity, float x, float y, float z)
{
    if (HandleChecking == 0) {
        if (entity == 0) return 0;
        int32_t kind = *reinterpret_cast<const int32_t*>(entity);
        // The unchecked path builds the light direction with unitForm true and the checked path
        // below with false, so the same angles can give different directions.
        if (kind == KIND_LIGHT) SetLightAngles(reinterpret_cast<LightRecord*>(entity), x, y, true);
        else if (kind == KIND_MESH) SetMeshRotation(reinterpret_cast<MeshRecord*>(entity), x, y, z);
        else return 0;
        return 1;
    }
    if (MeshRecord* m = FindMesh(entity, false)) {
        SetMeshRotation(m, x, y, z);
        return 1;
    }
    if (LightRecord* l = FindRecord<LightRecord>(LightList, entity)) {
        SetLightAngles(l, x, y, false);
        return 1;
    }
    return 0;
}

int32_t TurnEntity(Handle entity, float x, float y, float z)
{
    // Zero, negative or NaN frame times turn nothing and return 0.
    if (!(FrameTime > 0.0f)) return 0;
    if (FrameTimeScaling == 1) {
        // Amounts are degrees per 1/60 s.
        float f = 60.0f * FrameTime;
        x *= f;
        y *= f;
        z *= f;
    }
    // Unlike PositionEntity and RotateEntity there is no unchecked path, so the handle is always
    // looked up.
    if (MeshRecord* m = FindMesh(entity, false)) {
        m->rotation[0] += y;
        m->rotation[1] += x;
        m->rotation[2] += z;
        UpdateMeshMatrix(m);
        return 1;
    }
    if (LightRecord* l = FindRecord<LightRecord>(LightList, entity)) {
        SetLightAngles(l, l->heading + x, l->elevation + y, false);
        return 1;
    }
    return 0;
}

int32_t EntityBounds(Handle mesh, int32_t mode)
{
    MeshRecord* m = FindMesh(mesh, false);
    if (!m) return 0;
    void* data = nullptr;
    // The buffer is locked read-only only for modes 1 and 2, and only when the mesh object exists;
    // if the lock fails, the cull mode is still set and the earlier bounds stay.
    bool locked = (mode == 1 || mode == 2) && m->mesh && !Failed(m->mesh->LockVertexBuffer(D3DLOCK_READONLY, &data));
    if (mode == 1) {
        if (locked) {
            D3DVECTOR c{};
            D3DXComputeBoundingSphere(static_cast<const D3DVECTOR*>(data), m->mesh->GetNumVertices(), MeshStride, &c,
                                      &m->sphereRadius);
            m->sphereCentre[0] = c.x;
            m->sphereCentre[1] = c.y;
            m->sphereCentre[2] = c.z;
        }
        m->cullMode = 1;
    } else if (mode == 2) {
        if (locked) {
            D3DVECTOR lo{}, hi{};
            D3DXComputeBoundingBox(static_cast<const D3DVECTOR*>(data), m->mesh->GetNumVertices(), MeshStride, &lo,
                                   &hi);
            float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
            for (int i = 0; i < 3; ++i) {
                m->boxMin[i] = l[i];
                m->boxMax[i] = h[i];
                // Example: lo -1 and hi 3 give centre 1 and size 4.
                m->boxCentre[i] = (l[i] + h[i]) / 2;
                m->boxSize[i] = h[i] - l[i];
            }
        }
        m->cullMode = 2;
    } else {
        m->cullMode = 0; // the stored bounds stay but are not used
    }
    if (locked) m->mesh->UnlockVertexBuffer();
    return 1;
}

int32_t FreeEntity(Handle entity)
{
    if (FindMesh(entity, false)) {
        ListDeleteCurrent(MeshList); // the record releases its mesh
        return 1;
    }
    if (FindRecord<void>(CameraList, entity)) {
        ListDeleteCurrent(CameraList);
        return 1;
    }
    return 0;
}

int32_t CountVertices(Handle mesh)
{
    MeshRecord* m = FindMesh(mesh);
    // FindMesh's default requires a mesh object, so the vertex count is read only from a record
    // that has one.
    return m ? int32_t(m->mesh->GetNumVertices()) : 0;
}

int32_t UpdateNormals(Handle mesh)
{
    MeshRecord* m = FindMesh(mesh, false);
    if (!m) return 0;
    if (m->mesh) D3DXComputeNormals(m->mesh);
    return 1;
}

uint32_t ColorARGB(int32_t alpha, int32_t red, int32_t green, int32_t blue)
{
    // Each channel keeps only its low 8 bits: (255, 255, 0, 0) gives 0xFFFF0000, and a red of 256
    // becomes 0.
    return (uint32_t(alpha) & 0xFF) << 24 | (uint32_t(red) & 0xFF) << 16 | (uint32_t(green) & 0xFF) << 8 |
           (uint32_t(blue) & 0xFF);
}
