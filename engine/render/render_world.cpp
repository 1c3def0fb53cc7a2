/*
 * Draws the frame's world into the back buffer: a clear, then meshes and sprites inside one scene,
 * each step bracketed by its stage mark.
 */
#include "engine/render/render_world.h"

#include "engine/core/display.h"
#include "engine/core/frame.h"
#include "engine/core/stage_marks.h"
#include "engine/render/sprite.h"
#include "engine/scene/mesh_render.h"

int32_t RenderWorld()
{
    // A nonzero DeviceStatus skips everything, so queued sprite requests wait for a later frame.
    if (!Device || DeviceStatus != 0) return 0;
    MarkStage(STAGE_CLEAR, 1);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
    MarkStage(STAGE_CLEAR, 0);
    if (FrustumCulling) UpdateFrustum();
    Device->BeginScene();
    MarkStage(STAGE_MESHES, 1);
    RenderMeshes();
    MarkStage(STAGE_MESHES, 0);
    MarkStage(STAGE_WORLD_SPRITES, 1);
    RenderSprites();
    MarkStage(STAGE_WORLD_SPRITES, 0);
    Device->EndScene();
    return 0;
}
