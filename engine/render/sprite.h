// Sprites: textures drawn as screen rectangles with their own scale, rotation,
// depth and blend factors, queued per frame and drawn by the sprite pass.
#pragma once
#include <cstdint>

#include "engine/core/object_list.h"
#include "platform/d3dx_sprite.h"

// One record of SpriteList.
struct SpriteRecord {
    int32_t kind;            // KIND_SPRITE
    D3DXSprite* sprite;      // draws this sprite's requests
    Handle texture;          // the picture (a TextureList record)
    float drawX, drawY;      // translation of the request being drawn
    float centreX, centreY, centreZ; // pivot in texels: half the picture
    float scaleX, scaleY;
    uint32_t beginFlags;     // D3DXSPRITE_ALPHABLEND
    int32_t height, width;   // picture size in texels
    float rotation;          // radians
    float depth;             // z of the transform, 0 = nearest
    int32_t sourceBlend, destBlend; // D3DBLEND values
};

// One record of SpriteQueue: the sprite's settings when the request was queued.
struct SpriteRequest {
    Handle sprite;
    float x, y;
    float rotation;
    float scaleX, scaleY;
    float depth;
    int32_t alpha;
    int32_t sourceBlend, destBlend;
    int32_t clip;
    int32_t clipLeft, clipTop, clipRight, clipBottom;
};


Handle CreateSprite(Handle texture);
Handle CreateSpriteFromMemory(const void* data, int32_t size);
int32_t ScaleSprite(Handle sprite, float scaleXPercent, float scaleYPercent);
int32_t RotateSprite(Handle sprite, float degrees);
int32_t SpriteBlendMode(Handle sprite, int32_t source, int32_t destination);
int32_t SpriteDepth(Handle sprite, float z);

int32_t DisplaySprite(Handle sprite, int32_t x, int32_t y);
int32_t DisplayTransparentSprite(Handle sprite, int32_t x, int32_t y, int32_t alpha);
int32_t QueueSprite(Handle sprite, int32_t x, int32_t y, int32_t alpha);
int32_t DisplaySpriteClip(Handle sprite, int32_t x, int32_t y, int32_t clipX, int32_t clipY, int32_t clipWidth,
                          int32_t clipHeight, int32_t alpha);

// The sprite pass: every sprite in list order draws and removes its requests.
void RenderSprites();
// Draws and removes every request of one sprite, in queue order. 1, or 0 for an unknown sprite.
int32_t DrawSpriteQueue(Handle sprite);
// Requests the sprite passes have drawn since the counter was last cleared (benchmarks).
extern int32_t SpriteRequestsDrawn;
