// The engine's object lists, one per kind, and the handle-checking switch.
#pragma once
#include "engine/core/object_list.h"

// Kind tags at the start of mesh, camera, light and sprite records.
enum : int32_t { KIND_MESH = 1, KIND_CAMERA = 4, KIND_LIGHT = 5, KIND_SPRITE = 7 };

extern ObjectList MeshList;
extern ObjectList CameraList;
extern ObjectList LightList;
extern ObjectList TextureList;
extern ObjectList SpriteList;
extern ObjectList SpriteQueue;
extern ObjectList EffectList;
extern ObjectList FontList;

// 1: PositionEntity/RotateEntity find their record by walking the lists;
// 0: they take the handle as the record's address and read its kind tag.
extern int32_t HandleChecking;

// HandleChecking := 1 for 1, 0 for 0; other values change nothing. Returns 0.
int32_t SetHandleChecking(int32_t value);

// Empties every list (the display opening starts from fresh lists).
void FreeEngineLists();
