#include "engine/core/stage_marks.h"

void (*StageMarkHook)(int32_t stage, int32_t begin) = nullptr;
