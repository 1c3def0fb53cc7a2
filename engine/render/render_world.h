// The frame's scene: clear, the mesh pass, then every queued sprite in layer order.
#pragma once
#include <cstdint>

// Clears the back buffer (black) and depth, extracts the frustum when culling is
// on, draws all meshes and then all queued sprite requests inside one scene.
// Draws nothing (and keeps the queue) while the device is lost. Returns 0.
int32_t RenderWorld();
