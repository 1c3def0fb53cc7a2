// Stage marks: where the engine's drawing commands begin and end their work, for
// the frame benchmark. Nothing listens unless a listener is added; the show
// itself adds none.
#pragma once
#include <cstdint>

#include "platform/listeners.h"

enum StageId : int32_t {
    STAGE_CLEAR = 0,          // RenderWorld's clear
    STAGE_MESHES,             // RenderWorld's mesh pass
    STAGE_WORLD_SPRITES,      // RenderWorld's sprite pass
    STAGE_COPY_TO_TEXTURE,    // CopyScreenToTexture
    STAGE_EFFECT,             // RenderEffectToTexture
    STAGE_TEXTURE_SPRITES,    // RenderToTexture's sprite pass
    STAGE_COPY_TO_SCREEN,     // CopyTextureToScreen
    STAGE_PRESENT,            // FlipFrame's present
    STAGE_OPEN_DISPLAY,       // opening the display
    STAGE_COUNT
};

// Stage mark listeners: called with begin = 1 when a stage starts and 0 when it
// ends. Add and remove return 1 or 0 (see platform/listeners.h).
typedef void (*StageMarkListenerFn)(void* user, int32_t stage, int32_t begin);
int AddStageMarkListener(StageMarkListenerFn fn, void* user);
int RemoveStageMarkListener(StageMarkListenerFn fn, void* user);

extern ListenerList<int32_t, int32_t> StageMarkListeners;

inline void MarkStage(int32_t stage, int32_t begin)
{
    if (!StageMarkListeners.entries.empty()) CallListeners(StageMarkListeners, stage, begin);
}

// Marks a command's whole body, whichever way it returns.
struct StageScope {
    int32_t stage;
    explicit StageScope(int32_t s) : stage(s) { MarkStage(stage, 1); }
    ~StageScope() { MarkStage(stage, 0); }
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;
};
