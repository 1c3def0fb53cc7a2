/*
 * Defines the engine's global object lists and the handle-checking switch; FreeEngineLists empties
 * the lists in a fixed order.
 */
#include "engine/core/registry.h"

#include <initializer_list>

ObjectList MeshList;
ObjectList CameraList;
ObjectList LightList;
ObjectList TextureList;
ObjectList SpriteList;
ObjectList SpriteQueue;
ObjectList EffectList;
ObjectList FontList;

int32_t HandleChecking = 1;

int32_t SetHandleChecking(int32_t value)
{
    if (value == 1) HandleChecking = 1;
    else if (value == 0) HandleChecking = 0;
    return 0;
}

// Each list stays usable afterwards, because FreeList resets it to empty.
void FreeEngineLists()
{
    // Draw requests hold sprite handles, so they go before the sprites.
    for (ObjectList* l : {&SpriteQueue, &SpriteList, &EffectList, &TextureList, &FontList, &LightList, &CameraList,
                          &MeshList})
        FreeList(*l);
}
