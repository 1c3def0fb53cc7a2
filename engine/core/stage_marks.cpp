/*
 * Holds the listener list that MarkStage calls; add and remove go straight to the platform
 * helpers.
 */
#include "engine/core/stage_marks.h"

ListenerList<int32_t, int32_t> StageMarkListeners;

int AddStageMarkListener(StageMarkListenerFn fn, void* user) { return AddListener(StageMarkListeners, fn, user); }
int RemoveStageMarkListener(StageMarkListenerFn fn, void* user)
{
    return RemoveListener(StageMarkListeners, fn, user);
}
