// Matrix helpers against the documented formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3dx_math.h"

namespace {

// Multiplies a row vector by the matrix and divides by w, the D3DX convention every test here
// relies on.
D3DXVECTOR3 Apply(const D3DMATRIX& m, D3DXVECTOR3 p)
{
    D3DXVECTOR3 out{};
    D3DXVec3TransformCoord(&out, &p, &m);
    return out;
}

void ExpectNear(D3DXVECTOR3 a, D3DXVECTOR3 b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

TEST(Math, PerspectiveFovAndOrthoFollowTheDocumentedLayout)
{
    D3DXMATRIX p;
    float fov = 45 * 0.017453f, aspect = 1280.0f / 720.0f;
    D3DXMatrixPerspectiveFovLH(&p, fov, aspect, 1, 1000);
    // 0.017453 turns degrees into radians; the y scale is cot(fov / 2), and the x scale is that
    // divided by the aspect.
    float yScale = 1 / std::tan(fov / 2);
    EXPECT_NEAR(p._11, yScale / aspect, 1e-5);
    EXPECT_NEAR(p._22, yScale, 1e-5);
    // With near 1 and far 1000, _33 = far / (far - near) = 1000 / 999 and _43 = -near far / (far -
    // near), while _34 = 1 copies z into w.
    EXPECT_NEAR(p._33, 1000.0f / 999.0f, 1e-6);
    EXPECT_FLOAT_EQ(p._34, 1);
    EXPECT_NEAR(p._43, -1000.0f / 999.0f, 1e-6);
    EXPECT_FLOAT_EQ(p._44, 0);

    D3DXMATRIX o;
    D3DXMatrixOrthoLH(&o, 51.2f, 28.8f, 1, 1000);
    EXPECT_FLOAT_EQ(o._11, 2 / 51.2f);
    EXPECT_FLOAT_EQ(o._22, 2 / 28.8f);
    // Orthographic depth is linear: _33 = 1 / (far - near) and _43 = -near / (far - near).
    EXPECT_NEAR(o._33, 1 / 999.0f, 1e-9);
    EXPECT_NEAR(o._43, -1 / 999.0f, 1e-9);
    EXPECT_FLOAT_EQ(o._44, 1);
}

TEST(Math, LookAtPutsTheEyeAtTheOriginLookingDownZ)
{
    D3DXVECTOR3 eye{10, 2, 3}, at{10, 2, 4}, up{0, 1, 0};
    D3DXMATRIX v;
    D3DXMatrixLookAtLH(&v, &eye, &at, &up);
    ExpectNear(Apply(v, eye), {0, 0, 0});
    // A point 5 units ahead of the eye on the line of sight ends at view z = 5.
    ExpectNear(Apply(v, D3DXVECTOR3{10, 2, 8}), {0, 0, 5});
    ExpectNear(Apply(v, D3DXVECTOR3{11, 2, 3}), {1, 0, 0}); // +x stays right in a left-handed view
    // Looking along +x: +z of the world is on the left.
    D3DXVECTOR3 side{11, 2, 3};
    D3DXMatrixLookAtLH(&v, &eye, &side, &up);
    ExpectNear(Apply(v, D3DXVECTOR3{10, 2, 4}), {-1, 0, 0});
}

TEST(Math, YawPitchRollAndMultiplyOrder)
{
    D3DXMATRIX r;
    D3DXMatrixRotationYawPitchRoll(&r, 3.1415927f / 2, 0, 0);
    // Taken alone, yaw turns about y, pitch about x and roll about z.
    ExpectNear(Apply(r, {1, 0, 0}), {0, 0, -1});
    D3DXMatrixRotationYawPitchRoll(&r, 0, 3.1415927f / 2, 0);
    ExpectNear(Apply(r, {0, 1, 0}), {0, 0, 1});
    D3DXMatrixRotationYawPitchRoll(&r, 0, 0, 3.1415927f / 2);
    ExpectNear(Apply(r, {1, 0, 0}), {0, 1, 0});
    // Roll first, then pitch, then yaw.
    D3DXMatrixRotationYawPitchRoll(&r, 3.1415927f / 2, 3.1415927f / 2, 3.1415927f / 2);
    // (1, 0, 0) -roll-> (0, 1, 0) -pitch-> (0, 0, 1) -yaw-> (1, 0, 0); other orders end elsewhere.
    ExpectNear(Apply(r, {1, 0, 0}), {1, 0, 0});
    ExpectNear(Apply(r, {0, 0, 1}), {0, -1, 0}); // yaw first would give (0, 1, 0)
}

TEST(Math, MultiplyAppliesTheLeftMatrixFirst)
{
    D3DXMATRIX s, t, st;
    D3DXMatrixScaling(&s, 2, 2, 2);
    t = IdentityMatrix();
    t._41 = 1;
    // Row vectors mean st = s t applies s first: 1 x 2 + 1 = 3. In the other order the result is
    // (1 + 1) x 2 = 4.
    D3DXMatrixMultiply(&st, &s, &t);
    ExpectNear(Apply(st, {1, 0, 0}), {3, 0, 0}); // scaled, then moved
    D3DXMatrixMultiply(&st, &t, &s);
    ExpectNear(Apply(st, {1, 0, 0}), {4, 0, 0}); // moved, then scaled
}

TEST(Math, Transformation2DScalesAndRotatesAboutItsCentres)
{
    D3DXMATRIX m;
    D3DXVECTOR2 scalingCentre{5, 5}, scaling{2, 3}, rotationCentre{10, 0}, move{1, 2};
    D3DXMatrixTransformation2D(&m, &scalingCentre, 0, &scaling, nullptr, 0, nullptr);
    // Scaling by (2, 3) about (5, 5) turns the offset (1, 1) into (2, 3), so (6, 6) goes to (7,
    // 8).
    ExpectNear(Apply(m, {6, 6, 0}), {7, 8, 0});
    D3DXMatrixTransformation2D(&m, nullptr, 0, nullptr, &rotationCentre, 3.1415927f / 2, &move);
    // (11, 0) lies (1, 0) from the centre. A 90-degree turn makes that (0, 1), giving (10, 1), and
    // the move (1, 2) then gives (11, 3).
    ExpectNear(Apply(m, {11, 0, 0}), {11, 3, 0});
    D3DXMatrixTransformation2D(&m, nullptr, 0, nullptr, nullptr, 0, nullptr);
    // All null and zero arguments give the identity.
    ExpectNear(Apply(m, {3, 4, 5}), {3, 4, 5});
}

TEST(Math, NormalizeAndProject)
{
    D3DXVECTOR3 v{3, 0, 4}, n{}, zero{0, 0, 0};
    ExpectNear(*D3DXVec3Normalize(&n, &v), {0.6f, 0, 0.8f});
    // The zero vector normalizes to zero rather than to NaN.
    ExpectNear(*D3DXVec3Normalize(&n, &zero), {0, 0, 0});
    D3DVIEWPORT9 vp{100, 50, 200, 100, 0, 1};
    D3DXVECTOR3 out{}, p{1, 1, 0.5f};
    D3DXVec3Project(&out, &p, &vp, nullptr, nullptr, nullptr);
    // With no matrices the point goes straight to the viewport: x = 100 + (1 + 1) / 2 x 200 = 300,
    // y = 50 + (1 - 1) / 2 x 100 = 50, and depth 0.5 in the range 0..1 stays 0.5.
    ExpectNear(out, {300, 50, 0.5f}); // top-right corner of the viewport, y down
}
