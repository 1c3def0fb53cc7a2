// Moving pictures between the back buffer and textures: copies both ways, an
// effect run over the whole target into a texture, and the sprite pass into a texture.
#pragma once
#include <cstdint>

#include "engine/core/object_list.h"
#include "platform/d3d9.h"

// Return codes of RenderEffectToTexture besides 1 (done) and 0 (no such texture).
enum : int32_t { RENDER_NO_TARGET = 2, RENDER_NO_LOCK = 4, RENDER_NO_QUAD = 5 };

// Copies the back buffer into the texture (scaled when the sizes differ). 0 when
// the texture or the back buffer cannot be had, or when the widths differ while
// the heights agree.
int32_t CopyScreenToTexture(Handle texture);
// Re-creates the texture as an X8R8G8B8 render target of its size and draws the
// effect's passes over it as one full-target quad.
int32_t RenderEffectToTexture(Handle texture, Handle effect);
// Lets go of the spare effect targets and the quad RenderEffectToTexture keeps
// between calls (before a device reset and when the display closes).
void ReleaseEffectTargets();
int32_t RenderToTexture(Handle texture);
// Draws the queued sprites into the texture; `clear` nonzero clears it to
// `clearColour` first, else the sprites go over its picture.
int32_t RenderToTextureEx(Handle texture, D3DCOLOR clearColour, int32_t clear);
int32_t CopyTextureToScreen(Handle texture);
