// Matrices and vectors in the shape of D3DX's: row-major 4x4 matrices read with
// row vectors (p' = p * M, translation in _41.._43), a left-handed world and
// depth 0..1 after projection. A x B applies A first.
//
// The memory layout of a D3DX matrix equals GLM's column-major layout of the
// same transform, so GLM does the arithmetic; only the product order is the
// other way round (D3DX A x B is GLM B * A).
#pragma once
#include "platform/d3d9.h"

struct D3DXVECTOR2 {
    float x, y;
};

struct D3DXVECTOR3 {
    float x, y, z;
};

// Same layout as D3DMATRIX; usable wherever the device takes one.
struct D3DXMATRIX : D3DMATRIX {
    D3DXMATRIX() : D3DMATRIX{} {}
    D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}
};

// Perspective projection: vertical field of view `fovY` (radians), aspect = width / height.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar);
// Orthographic projection of a view volume `width` x `height` centred on the view axis.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar);
// View matrix of an eye looking at `at` with the given up direction.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);
// Rotation by roll about Z, then pitch about X, then yaw about Y (radians).
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
// out = a x b: a point is transformed by a first, then by b. `out` may alias either.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DMATRIX* a, const D3DMATRIX* b);
// 2D transform in the xy plane (null arguments are identities):
// Msc^-1 x Msr^-1 x Ms x Msr x Msc x Mrc^-1 x Mr x Mrc x Mt.
D3DXMATRIX* D3DXMatrixTransformation2D(D3DXMATRIX* out, const D3DXVECTOR2* scalingCentre, float scalingRotation,
                                       const D3DXVECTOR2* scaling, const D3DXVECTOR2* rotationCentre, float rotation,
                                       const D3DXVECTOR2* translation);

// Unit vector in the direction of v; the zero vector stays zero.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
// Object space to screen: through world, view and projection (null = identity), then
// into the viewport's pixels (y down) and its MinZ..MaxZ depth range.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DMATRIX* projection, const D3DMATRIX* view, const D3DMATRIX* world);
// (x, y, z, 1) x m, divided by the resulting w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DMATRIX* m);
