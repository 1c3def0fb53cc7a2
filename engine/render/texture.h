// Textures: the engine's pictures on the card, made from off-screen images, from
// picture files in memory, or as empty render targets the size of the back buffer.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/object_list.h"
#include "platform/d3d9.h"

// One record of TextureList.
struct TextureRecord {
    Direct3DTexture9* texture; // owned reference; replaced in place by CreateSprite and RenderEffectToTexture
    int32_t renderTarget;      // 1: default-pool render target, re-created after a device reset
    int32_t format;            // D3DFORMAT of the top level
    int32_t height, width;
};

Handle CreateTextureFromImage(int32_t image);
// flip 0 = upright, else upside down; alpha 1 = A8R8G8B8, else R8G8B8; mipLevels
// 0 = full chain, 1..10 = that many, other values = as the file has (1).
Handle CreateTextureFromImageEx(int32_t image, int32_t flip, int32_t alpha, int32_t mipLevels);
Handle CreateScreenTexture();
// A render target the size of the back buffer; with `mode` nonzero no larger than
// maxWidth x maxHeight; with `mode` 2 in `format`, else in the back buffer's format.
Handle CreateRenderTexture(int32_t maxWidth, int32_t maxHeight, int32_t mode, int32_t format);
Handle BuildImageTexture(int32_t image, int32_t flip, int32_t alpha, int32_t mipLevels);
// A managed A8R8G8B8 texture from a picture file in memory, opaque black keyed to
// transparent black; mipLevels outside 0..10 give a full chain.
Handle LoadTextureFromMemory(const void* data, int32_t size, int32_t mipLevels);
int32_t TextureWidth(Handle texture);
int32_t TextureHeight(Handle texture);
// Size of mip level `level` of a texture; 0 for no texture or no such level.
int32_t GetTextureLevelWidth(Handle texture, int32_t level);
int32_t GetTextureLevelHeight(Handle texture, int32_t level);

// The in-memory 32-bit BMP file of an image that BuildImageTexture loads: headers
// of 54 bytes, then the rows as GetImageBits delivers them (with `flip` nonzero
// top-down under a header that still says bottom-up). False when the image does not exist.
bool BuildImageBitmap(int32_t image, int32_t flip, std::vector<uint8_t>* file);

// The texture record of a handle, or null (walks TextureList).
TextureRecord* FindTexture(Handle texture);
