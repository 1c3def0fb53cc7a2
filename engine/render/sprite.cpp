/*
 * Keeps sprites as records in SpriteList, each pairing a D3DX sprite object with a texture handle
 * and its settings (centre, scale, rotation, depth, blend factors). The display calls copy the
 * sprite's settings at that moment into a request in SpriteQueue, so changing a sprite afterwards
 * leaves queued requests as they were. RenderSprites draws sprite by sprite, and DrawSpriteQueue
 * one sprite; each drawn request leaves the queue and is counted in SpriteRequestsDrawn.
 * CreateSprite keys opaque black out of the texture and joins the device reset with the walkers
 * that lose, restore and release the sprite objects.
 */
#include "engine/render/sprite.h"

#include <cmath>

#include "engine/core/angles.h"
#include "engine/core/display.h"
#include "engine/core/registry.h"
#include "engine/render/texture.h"
#include "platform/d3dx_texture.h"

// Grows by one per request handed over in DrawQueueOf, including requests whose texture is missing
// and so draw nothing.
int32_t SpriteRequestsDrawn = 0;

namespace {

void LoseSprites()
{
    ListReset(SpriteList);
    while (SpriteRecord* s = ListNext<SpriteRecord>(SpriteList))
        if (s->sprite) s->sprite->OnLostDevice();
}

void RestoreSprites()
{
    ListReset(SpriteList);
    while (SpriteRecord* s = ListNext<SpriteRecord>(SpriteList))
        if (s->sprite) s->sprite->OnResetDevice();
}

void ReleaseSprites()
{
    ListReset(SpriteList);
    while (SpriteRecord* s = ListNext<SpriteRecord>(SpriteList)) {
        if (s->sprite) s->sprite->Release();
        // Nulled so DrawQueueOf returns at once for this sprite and leaves its requests queued.
        s->sprite = nullptr;
    }
}

SpriteRecord* FindSprite(Handle sprite) { return FindRecord<SpriteRecord>(SpriteList, sprite); }

// Re-encodes the texture as PNG and loads it back with opaque black keyed out; the
// record keeps its old object unless the new one could be made.
void KeyTextureBlack(TextureRecord* t)
{
    if (!t->texture) return;
    Direct3DSurface9* surface = nullptr;
    if (Failed(t->texture->GetSurfaceLevel(0, &surface))) return;
    D3DXBuffer* png = nullptr;
    // The PNG round trip lets D3DX apply a colour key while loading the picture back.
    HRESULT hr = D3DXSaveSurfaceToFileInMemory(&png, D3DXIFF_PNG, surface, nullptr, nullptr);
    surface->Release();
    if (Failed(hr)) return;
    Direct3DTexture9* keyed = nullptr;
    // D3DX_DEFAULT_NONPOW2 keeps the size as it is, and A8R8G8B8 gives keyed pixels an alpha of 0.
    hr = D3DXCreateTextureFromFileInMemoryEx(Device, png->GetBufferPointer(), png->GetBufferSize(),
                                             D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8,
                                             D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_NONE, 0xFF000000,
                                             nullptr, nullptr, &keyed);
    png->Release();
    if (Failed(hr)) return;
    // The old object is released only after the keyed one exists.
    t->texture->Release();
    t->texture = keyed;
}

Handle AddRequest(Handle sprite, int32_t x, int32_t y, int32_t alpha, const RECT* clip)
{
    SpriteRecord* s = FindSprite(sprite);
    if (!s) return 0;
    SpriteRequest* r = ListAdd<SpriteRequest>(SpriteQueue);
    if (!r) return 0;
    r->sprite = sprite;
    r->x = float(x);
    r->y = float(y);
    r->rotation = s->rotation;
    r->scaleX = s->scaleX;
    r->scaleY = s->scaleY;
    r->depth = s->depth;
    // Only the low byte counts: an alpha of 300 becomes 44.
    r->alpha = alpha & 0xFF;
    r->sourceBlend = s->sourceBlend;
    r->destBlend = s->destBlend;
    if (clip) {
        r->clip = 1;
        r->clipLeft = clip->left;
        r->clipTop = clip->top;
        r->clipRight = clip->right;
        r->clipBottom = clip->bottom;
    }
    return 1;
}

void DrawQueueOf(SpriteRecord* s)
{
    if (!s->sprite) return;
    TextureRecord* t = FindTexture(s->texture);
    Direct3DTexture9* texture = t ? t->texture : nullptr;
    // When Begin fails, this sprite's requests stay queued.
    if (Failed(s->sprite->Begin(s->beginFlags))) return;
    Handle handle = HandleOf(s);
    // Requests go to the batcher one by one; the batch is drawn whenever the
    // blend factors change (and at End), so every request is drawn with its own
    // factors, in queue order.
    int32_t batchSource = 0, batchDest = 0;
    bool batchOpen = false;
    ListReset(SpriteQueue);
    while (SpriteRequest* r = ListNext<SpriteRequest>(SpriteQueue)) {
        // Requests of other sprites are skipped and stay queued.
        if (r->sprite != handle) continue;
        // Flush runs only when the factors differ from those of the previous request drawn.
        if (batchOpen && (r->sourceBlend != batchSource || r->destBlend != batchDest)) s->sprite->Flush();
        Device->SetRenderState(D3DRS_SRCBLEND, uint32_t(r->sourceBlend));
        Device->SetRenderState(D3DRS_DESTBLEND, uint32_t(r->destBlend));
        batchSource = r->sourceBlend;
        batchDest = r->destBlend;
        batchOpen = true;
        // Draw takes the centre off before the transform, so an unrotated sprite's top-left lands
        // on (x, y): with centreX 32, scale 2 and x 100, drawX is 164 and the left edge is (0 −
        // 32) × 2 + 164 = 100.
        s->drawX = r->x + s->centreX * r->scaleX;
        s->drawY = r->y + s->centreY * r->scaleY;
        // Scaled about the scaling rotation, then rotated, then moved; no centres.
        const D3DXVECTOR2 scaling{r->scaleX, r->scaleY}, move{s->drawX, s->drawY};
        D3DXMATRIX m;
        // The vertices are relative to the centre, so the turn happens about the sprite's centre.
        D3DXMatrixTransformation2D(&m, nullptr, r->rotation, &scaling, nullptr, r->rotation, &move);
        // The z translation carries the depth from SpriteDepth.
        m._43 = r->depth;
        s->sprite->SetTransform(&m);
        // White, with the request's alpha in the top byte: alpha 128 gives 0x80FFFFFF.
        D3DCOLOR colour = uint32_t(r->alpha) << 24 | 0x00FFFFFFu;
        RECT clip{r->clipLeft, r->clipTop, r->clipRight, r->clipBottom};
        D3DXVECTOR3 centre{s->centreX, s->centreY, s->centreZ};
        if (texture) s->sprite->Draw(texture, r->clip == 1 ? &clip : nullptr, &centre, nullptr, colour);
        ++SpriteRequestsDrawn;
        // Deleting the current request keeps the walk going, so each request is drawn only once.
        ListDeleteCurrent(SpriteQueue);
    }
    s->sprite->End();
}

} // namespace

Handle CreateSprite(Handle texture)
{
    TextureRecord* t = FindTexture(texture);
    if (!t || !Device) return 0;
    // Keying happens before the sprite exists and even when creation fails later, and it changes
    // the texture record for every user of that texture.
    KeyTextureBlack(t);
    SpriteRecord* s = ListAdd<SpriteRecord>(SpriteList);
    if (!s) return 0;
    if (Failed(D3DXCreateSprite(Device, &s->sprite))) {
        ListDeleteCurrent(SpriteList);
        return 0;
    }
    // Called again for every sprite that is created.
    JoinDeviceReset(RESET_SPRITES, ResetParticipant{LoseSprites, RestoreSprites, ReleaseSprites});
    s->kind = KIND_SPRITE;
    s->texture = texture;
    s->width = TextureWidth(texture);
    s->height = TextureHeight(texture);
    // The centre sits in the middle of the texture: 64 × 48 gives (32, 24).
    s->centreX = float(s->width) / 2.0f;
    s->centreY = float(s->height) / 2.0f;
    s->centreZ = 0.0f;
    s->scaleX = s->scaleY = 1.0f;
    s->beginFlags = D3DXSPRITE_ALPHABLEND;
    s->rotation = 0.0f;
    s->depth = 0.0f;
    s->sourceBlend = D3DBLEND_SRCALPHA;
    s->destBlend = D3DBLEND_INVSRCALPHA;
    // TextureWidth walked TextureList only; the new sprite stays current in SpriteList.
    return HandleOf(s);
}

Handle CreateSpriteFromMemory(const void* data, int32_t size)
{
    return CreateSprite(LoadTextureFromMemory(data, size, 1));
}

int32_t ScaleSprite(Handle sprite, float scaleXPercent, float scaleYPercent)
{
    SpriteRecord* s = FindSprite(sprite);
    if (!s) return 0;
    // A percentage of 150 becomes a scale of 1.5; only requests queued from now on pick it up.
    s->scaleX = scaleXPercent / 100.0f;
    s->scaleY = scaleYPercent / 100.0f;
    return 1;
}

int32_t RotateSprite(Handle sprite, float degrees)
{
    SpriteRecord* s = FindSprite(sprite);
    if (!s) return 0;
    // D3DXMatrixTransformation2D takes this value as its angle in radians.
    s->rotation = degrees * DegreeFactor;
    return 1;
}

int32_t SpriteBlendMode(Handle sprite, int32_t source, int32_t destination)
{
    SpriteRecord* s = FindSprite(sprite);
    if (!s) return 0;
    // Values outside 1..13 leave that factor unchanged, and the call still returns 1.
    if (source >= 1 && source <= 13) s->sourceBlend = source;
    if (destination >= 1 && destination <= 13) s->destBlend = destination;
    return 1;
}

int32_t SpriteDepth(Handle sprite, float z)
{
    SpriteRecord* s = FindSprite(sprite);
    if (!s) return 0;
    if (z == 0.0f || !Device) {
        s->depth = 0.0f;
        return 1;
    }
    // (0, 0, z) through the projection in force, divided by w.
    D3DMATRIX p{};
    Device->GetTransform(D3DTS_PROJECTION, &p);
    // Depth is the projected z over w of the point (0, 0, z): with an identity projection w is 1
    // and the depth is z itself.
    float w = z * p._34 + p._44;
    s->depth = (z * p._33 + p._43) / w;
    return 1;
}

int32_t QueueSprite(Handle sprite, int32_t x, int32_t y, int32_t alpha)
{
    return AddRequest(sprite, x, y, alpha, nullptr) ? 1 : 0;
}

int32_t DisplaySprite(Handle sprite, int32_t x, int32_t y) { return QueueSprite(sprite, x, y, 255); }

int32_t DisplayTransparentSprite(Handle sprite, int32_t x, int32_t y, int32_t alpha)
{
    return QueueSprite(sprite, x, y, alpha);
}

int32_t DisplaySpriteClip(Handle sprite, int32_t x, int32_t y, int32_t clipX, int32_t clipY, int32_t clipWidth,
                          int32_t clipHeight, int32_t alpha)
{
    // Width and height become right and bottom edges: clipX 10 with width 32 gives right 42.
    RECT clip{clipX, clipY, clipX + clipWidth, clipY + clipHeight};
    return AddRequest(sprite, x, y, alpha, &clip) ? 1 : 0;
}

// Requests are drawn grouped by sprite in SpriteList order, not in their overall queue order.
void RenderSprites()
{
    if (!Device) return;
    ListReset(SpriteList);
    while (SpriteRecord* s = ListNext<SpriteRecord>(SpriteList)) DrawQueueOf(s);
}

int32_t DrawSpriteQueue(Handle sprite)
{
    SpriteRecord* s = FindSprite(sprite);
    // Returns 1 even when the sprite has no sprite object and nothing is drawn.
    if (!s || !Device) return 0;
    DrawQueueOf(s);
    return 1;
}
