// Cameras: projection and view, pushed straight into the device transforms.
#pragma once
#include <cstdint>

#include "engine/core/object_list.h"
#include "platform/d3dx_math.h"

struct CameraRecord {
    int32_t kind;            // KIND_CAMERA
    D3DXMATRIX projection;   // last projection built
    float fieldOfView;       // degrees, vertical
    float nearPlane, farPlane;
    int32_t viewportWidth, viewportHeight; // at creation
    D3DXMATRIX view;         // last view built
    D3DXVECTOR3 eye, target, up;
    float heading, elevation, roll; // degrees, last given to RotateCamera
    float orthoZoom;         // 0: perspective; otherwise orthographic with this zoom
    uint8_t active;          // 1 on the camera whose view the device holds
};

Handle CreateCamera();
Handle CreateCameraEx(float orthoZoom);
int32_t PositionCamera(Handle camera, float x, float y, float z);
// Angles in degrees, in this argument order.
int32_t RotateCamera(Handle camera, float heading, float roll, float elevation);
// Screen position (pixels, y down) and depth of a point, through the device's
// current viewport, view and projection. Always returns 0.
int32_t ProjectPoint(float x, float y, float z, float* out);
