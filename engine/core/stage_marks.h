// Stage marks: where the engine's drawing commands begin and end their work, for
// the frame benchmark. Nothing listens unless StageMarkHook is set; the show
// itself never sets it.
#pragma once
#include <cstdint>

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

// Called with begin = 1 when a stage starts and 0 when it ends.
extern void (*StageMarkHook)(int32_t stage, int32_t begin);

inline void MarkStage(int32_t stage, int32_t begin)
{
    if (StageMarkHook) StageMarkHook(stage, begin);
}

// Marks a command's whole body, whichever way it returns.
struct StageScope {
    int32_t stage;
    explicit StageScope(int32_t s) : stage(s) { MarkStage(stage, 1); }
    ~StageScope() { MarkStage(stage, 0); }
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;
};
