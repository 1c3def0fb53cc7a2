// D3DX-shaped matrix helpers computed with GLM (see d3dx_math.h for the layout rule).
#include "platform/d3dx_math.h"

#include <cmath>
#include <cstring>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

namespace {

glm::mat4 ToGlm(const D3DMATRIX& m)
{
    return glm::make_mat4(&m.m[0][0]);
}

D3DXMATRIX* Store(D3DXMATRIX* out, const glm::mat4& g)
{
    std::memcpy(&out->m[0][0], glm::value_ptr(g), sizeof(float) * 16);
    return out;
}

glm::vec3 ToGlm(const D3DXVECTOR3& v) { return glm::vec3(v.x, v.y, v.z); }

D3DXMATRIX Translation2D(float x, float y)
{
    D3DXMATRIX m = IdentityMatrix();
    m._41 = x;
    m._42 = y;
    return m;
}

D3DXMATRIX RotationZ(float angle)
{
    D3DXMATRIX m = IdentityMatrix();
    float c = std::cos(angle), s = std::sin(angle);
    m._11 = c;
    m._12 = s;
    m._21 = -s;
    m._22 = c;
    return m;
}

} // namespace

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    // yScale = cot(fovY / 2), xScale = yScale / aspect, z mapped to 0..1, w = view z.
    return Store(out, glm::perspectiveLH_ZO(fovY, aspect, zNear, zFar));
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar)
{
    return Store(out, glm::orthoLH_ZO(-width / 2, width / 2, -height / 2, height / 2, zNear, zFar));
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    // Rows 1..3 hold the camera's x, y, z axes as columns; row 4 is -eye in those axes.
    return Store(out, glm::lookAtLH(ToGlm(*eye), ToGlm(*at), ToGlm(*up)));
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll)
{
    // Row vectors: Rz(roll) x Rx(pitch) x Ry(yaw); GLM's column form is Ry * Rx * Rz, same memory.
    return Store(out, glm::yawPitchRoll(yaw, pitch, roll));
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz)
{
    return Store(out, glm::scale(glm::mat4(1.0f), glm::vec3(sx, sy, sz)));
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DMATRIX* a, const D3DMATRIX* b)
{
    // Row-vector a x b is column-vector b * a.
    return Store(out, ToGlm(*b) * ToGlm(*a));
}

D3DXMATRIX* D3DXMatrixTransformation2D(D3DXMATRIX* out, const D3DXVECTOR2* scalingCentre, float scalingRotation,
                                       const D3DXVECTOR2* scaling, const D3DXVECTOR2* rotationCentre, float rotation,
                                       const D3DXVECTOR2* translation)
{
    // Each factor multiplied on in chain order; the inverses are exact (negated
    // offsets and angles), and absent factors are skipped, so a chain without
    // centres keeps full precision.
    D3DXMATRIX m = IdentityMatrix();
    auto then = [&m](const D3DXMATRIX& f) { D3DXMatrixMultiply(&m, &m, &f); };
    if (scalingCentre) then(Translation2D(-scalingCentre->x, -scalingCentre->y));
    if (scaling) {
        D3DXMATRIX ms = IdentityMatrix();
        ms._11 = scaling->x;
        ms._22 = scaling->y;
        then(RotationZ(-scalingRotation));
        then(ms);
        then(RotationZ(scalingRotation));
    }
    if (scalingCentre) then(Translation2D(scalingCentre->x, scalingCentre->y));
    if (rotationCentre) then(Translation2D(-rotationCentre->x, -rotationCentre->y));
    then(RotationZ(rotation));
    if (rotationCentre) then(Translation2D(rotationCentre->x, rotationCentre->y));
    if (translation) then(Translation2D(translation->x, translation->y));
    *out = m;
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (len == 0.0f) {
        *out = D3DXVECTOR3{0, 0, 0};
        return out;
    }
    *out = D3DXVECTOR3{v->x / len, v->y / len, v->z / len};
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DMATRIX* m)
{
    glm::vec4 p = ToGlm(*m) * glm::vec4(v->x, v->y, v->z, 1.0f); // = (x, y, z, 1) x m
    *out = D3DXVECTOR3{p.x / p.w, p.y / p.w, p.z / p.w};
    return out;
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DMATRIX* projection, const D3DMATRIX* view, const D3DMATRIX* world)
{
    glm::mat4 m(1.0f);
    if (world) m = ToGlm(*world);
    if (view) m = ToGlm(*view) * m;
    if (projection) m = ToGlm(*projection) * m;
    glm::vec4 p = m * glm::vec4(v->x, v->y, v->z, 1.0f);
    glm::vec3 ndc(p.x / p.w, p.y / p.w, p.z / p.w);
    if (!viewport) {
        *out = D3DXVECTOR3{ndc.x, ndc.y, ndc.z};
        return out;
    }
    *out = D3DXVECTOR3{float(viewport->X) + (1.0f + ndc.x) * float(viewport->Width) / 2.0f,
                       float(viewport->Y) + (1.0f - ndc.y) * float(viewport->Height) / 2.0f,
                       viewport->MinZ + ndc.z * (viewport->MaxZ - viewport->MinZ)};
    return out;
}
