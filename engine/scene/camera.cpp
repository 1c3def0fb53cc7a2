/*
 * Keeps CameraList and pushes each camera's view and projection straight into the device
 * transforms, marking a camera active whenever it is created, positioned or rotated. Creation
 * reads the device viewport into the shared DisplayWidth and DisplayHeight and builds either a
 * perspective or an orthographic projection. Moving and turning recompute the eye, target and up
 * vectors and resend the view. After a device reset the first camera marked active gets its
 * viewport, projection and view back. ProjectPoint works from whatever the device currently holds,
 * not from a camera record.
 */
#include "engine/scene/camera.h"

#include <bit>
#include <cmath>

#include "engine/core/angles.h"
#include "engine/core/display.h"
#include "engine/core/registry.h"
#include "engine/scene/entity.h"

namespace {


void ClearActiveMarks()
{
    ListReset(CameraList);
    while (CameraRecord* c = ListNext<CameraRecord>(CameraList)) c->active = 0;
}

// Clearing every mark first keeps at most one camera active, and that camera is the one
// RestoreActiveCamera restores.
void MakeActive(CameraRecord* camera)
{
    ClearActiveMarks();
    camera->active = 1;
}

void SendView(CameraRecord* c)
{
    D3DXMatrixLookAtLH(&c->view, &c->eye, &c->target, &c->up);
    Device->SetTransform(D3DTS_VIEW, &c->view);
}

void SendPerspective(CameraRecord* c, float aspect)
{
    D3DXMatrixPerspectiveFovLH(&c->projection, c->fieldOfView * DegreeFactor, aspect, c->nearPlane,
                               c->farPlane);
    Device->SetTransform(D3DTS_PROJECTION, &c->projection);
}

// After a device reset: the first active camera gets its viewport, a perspective
// projection for the viewport's aspect and its view back.
void RestoreActiveCamera()
{
    if (!Device) return;
    ListReset(CameraList);
    while (CameraRecord* c = ListNext<CameraRecord>(CameraList)) {
        if (!c->active) continue;
        Device->SetViewport(&CurrentViewport);
        DisplayWidth = int32_t(CurrentViewport.Width - CurrentViewport.X);
        DisplayHeight = int32_t(CurrentViewport.Height - CurrentViewport.Y);
        SendPerspective(c, float(DisplayWidth) / float(DisplayHeight));
        SendView(c);
        return;
    }
}

} // namespace

Handle CreateCamera() { return CreateCameraEx(0.0f); }

Handle CreateCameraEx(float orthoZoom)
{
    if (!Device) return 0;
    JoinDeviceReset(RESET_CAMERA, ResetParticipant{nullptr, RestoreActiveCamera, nullptr});
    // The marks are cleared before the new record is added, so the new camera ends up the only
    // active one.
    ClearActiveMarks();
    CameraRecord* c = ListAdd<CameraRecord>(CameraList);
    if (!c) return 0;
    c->fieldOfView = 45.0f;
    c->nearPlane = 1.0f;
    c->farPlane = 1000.0f;
    c->kind = KIND_CAMERA;
    c->orthoZoom = orthoZoom;

    Device->GetViewport(&CurrentViewport);
    int32_t width = int32_t(CurrentViewport.Width - CurrentViewport.X);
    int32_t height = int32_t(CurrentViewport.Height - CurrentViewport.Y);
    DisplayWidth = width;
    DisplayHeight = height;
    c->viewportWidth = width;
    c->viewportHeight = height;

    if (std::bit_cast<uint32_t>(orthoZoom) == 0) { // +0.0 only; -0.0 counts as a zoom
        SendPerspective(c, float(width) / float(height));
    } else {
        // The view volume is the viewport measured in units of 50 pixels, times the zoom: an 800 x
        // 600 viewport with zoom 1 spans 16 x 12 world units.
        D3DXMatrixOrthoLH(&c->projection, float(width) / 50.0f * orthoZoom, float(height) / 50.0f * orthoZoom,
                          c->nearPlane, c->farPlane);
        Device->SetTransform(D3DTS_PROJECTION, &c->projection);
    }
    c->eye = D3DXVECTOR3{0, 0, 0};
    c->target = D3DXVECTOR3{0, 0, 1};
    c->up = D3DXVECTOR3{0, 1, 0};
    c->active = 1;
    SendView(c);
    return HandleOf(c);
}

int32_t PositionCamera(Handle camera, float x, float y, float z)
{
    CameraRecord* c = FindRecord<CameraRecord>(CameraList, camera);
    if (!c || !Device) return 0;
    // The target moves with the eye: the direction stays.
    c->target = D3DXVECTOR3{c->target.x - c->eye.x + x, c->target.y - c->eye.y + y, c->target.z - c->eye.z + z};
    c->eye = D3DXVECTOR3{x, y, z};
    SendView(c);
    MakeActive(c);
    return 1;
}

int32_t RotateCamera(Handle camera, float heading, float roll, float elevation)
{
    CameraRecord* c = FindRecord<CameraRecord>(CameraList, camera);
    if (!c || !Device) return 0;
    c->heading = heading;
    c->elevation = elevation;
    c->roll = roll;
    // Example: heading 90 and elevation 0 put the target at eye + (1, 0, 0); roll 90 makes up (1,
    // 0, 0).
    float h = heading * (Pi / 180.0f), e = elevation * (Pi / 180.0f), r = roll * (Pi / 180.0f);
    // One unit in front of the eye: heading 0 looks along +Z, 90 along +X; elevation 90 looks up.
    c->target = D3DXVECTOR3{c->eye.x + std::cos(e) * std::sin(h), c->eye.y + std::sin(e),
                            c->eye.z + std::cos(e) * std::cos(h)};
    // The roll tilts the up vector within the world XY plane.
    D3DXVECTOR3 up{std::sin(r), std::cos(r), 0.0f};
    D3DXVec3Normalize(&c->up, &up);
    SendView(c);
    MakeActive(c);
    return 1;
}

int32_t ProjectPoint(float x, float y, float z, float* out)
{
    if (!out) return 0;
    if (!Device) {
        out[0] = out[1] = out[2] = 0.0f;
        return 0;
    }
    D3DVIEWPORT9 viewport{};
    D3DXMATRIX view, projection;
    Device->GetViewport(&viewport);
    Device->GetTransform(D3DTS_VIEW, &view);
    Device->GetTransform(D3DTS_PROJECTION, &projection);
    D3DXVECTOR3 point{x, y, z}, screen{};
    // No world matrix is passed, so the point is taken as already in world space.
    D3DXVec3Project(&screen, &point, &viewport, &projection, &view, nullptr);
    out[0] = screen.x;
    out[1] = screen.y;
    out[2] = screen.z;
    return 0;
}
