#include "engine/render/render_target.h"

#include <cstring>
#include <vector>

#include "engine/core/display.h"
#include "engine/core/stage_marks.h"
#include "engine/render/effect.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "platform/d3dx_render_to_surface.h"
#include "platform/d3dx_sprite.h"
#include "platform/d3dx_texture.h"

namespace {

// The full-target quad: x, y, z, u, v, drawn as a strip of two triangles.
const float FullQuad[4][5] = {
    {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f},
    {1.0f, -1.0f, 0.0f, 1.0f, 1.0f},
};
constexpr uint32_t QuadFvf = D3DFVF_XYZ | D3DFVF_TEX1;

void RestoreBackBuffer()
{
    Direct3DSurface9* bb = nullptr;
    if (Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return;
    Device->SetRenderTarget(0, bb);
    bb->Release();
}

// Effect targets given up by their texture records. An effect bound to one keeps
// seeing its picture; once nobody but this list holds one, it serves as the next
// "new" target of its size instead of a fresh allocation. Three cover the show's
// two passes a frame (the frame's input, pass 1's output and pass 2's output).
constexpr size_t SpareLimit = 3;
std::vector<Direct3DTexture9*> SpareTargets;
// The full-target quad, made once; managed, so it outlives a device reset.
Direct3DVertexBuffer9* QuadBuffer = nullptr;

uint32_t Holders(Direct3DTexture9* t)
{
    t->AddRef();
    return t->Release();
}

// An X8R8G8B8 render target of the size that nobody else holds, or null.
Direct3DTexture9* TakeSpareTarget(uint32_t width, uint32_t height)
{
    for (size_t i = 0; i < SpareTargets.size(); ++i) {
        Direct3DTexture9* t = SpareTargets[i];
        D3DSURFACE_DESC d{};
        if (Failed(t->GetLevelDesc(0, &d)) || Holders(t) != 1 || d.Width != width || d.Height != height ||
            d.Format != D3DFMT_X8R8G8B8)
            continue;
        SpareTargets.erase(SpareTargets.begin() + ptrdiff_t(i));
        return t;
    }
    return nullptr;
}

void KeepSpareTarget(Direct3DTexture9* t)
{
    SpareTargets.push_back(t);
    if (SpareTargets.size() > SpareLimit) {
        SpareTargets.front()->Release();
        SpareTargets.erase(SpareTargets.begin());
    }
}

Direct3DVertexBuffer9* GetQuadBuffer(int32_t* error)
{
    if (QuadBuffer && QuadBuffer->device == Device) return QuadBuffer;
    if (QuadBuffer) QuadBuffer->Release();
    QuadBuffer = nullptr;
    Direct3DVertexBuffer9* quad = nullptr;
    if (Failed(Device->CreateVertexBuffer(sizeof FullQuad, D3DUSAGE_WRITEONLY, QuadFvf, D3DPOOL_MANAGED, &quad))) {
        *error = RENDER_NO_QUAD;
        return nullptr;
    }
    void* bytes = nullptr;
    if (Failed(quad->Lock(0, 0, &bytes, 0))) {
        quad->Release();
        *error = RENDER_NO_LOCK;
        return nullptr;
    }
    std::memcpy(bytes, FullQuad, sizeof FullQuad);
    quad->Unlock();
    QuadBuffer = quad;
    return QuadBuffer;
}

} // namespace

void ReleaseEffectTargets()
{
    for (Direct3DTexture9* t : SpareTargets) t->Release();
    SpareTargets.clear();
    if (QuadBuffer) QuadBuffer->Release();
    QuadBuffer = nullptr;
}

int32_t CopyScreenToTexture(Handle texture)
{
    StageScope mark(STAGE_COPY_TO_TEXTURE);
    TextureRecord* t = FindTexture(texture);
    Direct3DSurface9* bb = nullptr;
    if (!t || !t->texture || !Device || Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return 0;
    D3DSURFACE_DESC bd{}, td{};
    bb->GetDesc(&bd);
    t->texture->GetLevelDesc(0, &td);
    if (bd.Width != td.Width && bd.Height == td.Height) {
        bb->Release();
        return 0;
    }
    Direct3DSurface9* surface = nullptr;
    if (!Failed(t->texture->GetSurfaceLevel(0, &surface))) {
        D3DXLoadSurfaceFromSurface(surface, nullptr, nullptr, bb, nullptr, nullptr, D3DX_DEFAULT, 0);
        surface->Release();
    }
    bb->Release();
    return 1;
}

int32_t CopyTextureToScreen(Handle texture)
{
    StageScope mark(STAGE_COPY_TO_SCREEN);
    TextureRecord* t = FindTexture(texture);
    Direct3DSurface9* bb = nullptr;
    if (!t || !t->texture || !Device || Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return 0;
    Direct3DSurface9* surface = nullptr;
    if (!Failed(t->texture->GetSurfaceLevel(0, &surface))) {
        D3DXLoadSurfaceFromSurface(bb, nullptr, nullptr, surface, nullptr, nullptr, D3DX_DEFAULT, 0);
        surface->Release();
    }
    bb->Release();
    return 1;
}

int32_t RenderEffectToTexture(Handle texture, Handle effect)
{
    StageScope mark(STAGE_EFFECT);
    TextureRecord* t = FindTexture(texture);
    if (!t || !Device) return 0;
    uint32_t width = uint32_t(t->width), height = uint32_t(t->height);
    EffectRecord* e = FindEffect(effect);
    bool drawn = e && e->effect;
    // The texture gets a new object every time; one the effect will cover whole may
    // be a spare nobody holds any more (taken before the current one is given up,
    // so a pass never writes over its own input).
    Direct3DTexture9* next = nullptr;
    if (t->texture) {
        D3DSURFACE_DESC d{};
        t->texture->GetLevelDesc(0, &d);
        width = d.Width;
        height = d.Height;
        if (drawn) next = TakeSpareTarget(width, height);
        if (d.Format == D3DFMT_X8R8G8B8 && (d.Usage & D3DUSAGE_RENDERTARGET))
            KeepSpareTarget(t->texture); // an effect bound to the old object keeps seeing it
        else
            t->texture->Release();
        t->texture = nullptr;
    }
    t->format = D3DFMT_X8R8G8B8;
    if (!next && Failed(D3DXCreateTexture(Device, width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                          D3DPOOL_DEFAULT, &next)))
        return RENDER_NO_TARGET;
    t->texture = next;
    t->renderTarget = 1;
    int32_t error = 0;
    Direct3DVertexBuffer9* quad = GetQuadBuffer(&error);
    if (!quad) return error;
    Direct3DSurface9* surface = nullptr;
    t->texture->GetSurfaceLevel(0, &surface);

    D3DMATRIX projection{}, world{}, view{};
    Device->GetTransform(D3DTS_PROJECTION, &projection);
    Device->GetTransform(D3DTS_WORLD, &world);
    Device->GetTransform(D3DTS_VIEW, &view);
    if (drawn) {
        D3DMATRIX identity = IdentityMatrix();
        Device->SetTransform(D3DTS_PROJECTION, &identity);
        Device->SetTransform(D3DTS_WORLD, &identity);
        Device->SetTransform(D3DTS_VIEW, &identity);
        Device->GetViewport(&CurrentViewport);
        Device->SetRenderTarget(0, surface);
        D3DVIEWPORT9 full{0, 0, uint32_t(DisplayWidth), uint32_t(DisplayHeight), 0.0f, 1.0f};
        Device->SetViewport(&full);
        Device->SetTexture(0, nullptr);
        // An effect whose first pass covers the target opaquely makes the colour clear dead work.
        uint32_t clear = e->effect->CoversTarget() ? D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
        Device->Clear(0, nullptr, clear, 0x00000000, 1.0f, 0);
        Device->BeginScene();
        uint32_t passes = 0;
        if (!Failed(e->effect->Begin(&passes, 0))) {
            for (uint32_t i = 0; i < passes; ++i) {
                e->effect->BeginPass(i);
                Device->SetStreamSource(0, quad, 0, 20);
                Device->SetFVF(QuadFvf);
                Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
                e->effect->EndPass();
            }
            e->effect->End();
        }
        Device->EndScene();
    }
    surface->Release();
    Device->SetStreamSource(0, nullptr, 0, 0); // the device's stream holds the quad otherwise
    Device->SetTransform(D3DTS_PROJECTION, &projection);
    Device->SetTransform(D3DTS_WORLD, &world);
    Device->SetTransform(D3DTS_VIEW, &view);
    RestoreBackBuffer();
    Device->SetViewport(&CurrentViewport);
    return 1;
}

int32_t RenderToTexture(Handle texture) { return RenderToTextureEx(texture, 0, 0); }

int32_t RenderToTextureEx(Handle texture, D3DCOLOR clearColour, int32_t clear)
{
    StageScope mark(STAGE_TEXTURE_SPRITES);
    TextureRecord* t = FindTexture(texture);
    if (!t || !t->texture || !Device) return 0;
    D3DSURFACE_DESC d{};
    t->texture->GetLevelDesc(0, &d);
    Direct3DSurface9* surface = nullptr;
    if (Failed(t->texture->GetSurfaceLevel(0, &surface))) return 0;

    if (t->renderTarget == 1) {
        Device->SetRenderTarget(0, surface);
        Device->BeginScene();
        if (clear) Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour, 1.0f, 0);
        RenderSprites();
        Device->EndScene();
        RestoreBackBuffer();
        surface->Release();
        return 1;
    }

    // A managed texture: draw into a temporary picture through a render-to-surface
    // helper, then copy the result in.
    Direct3DTexture9* scratch = nullptr;
    Direct3DSurface9* scratchSurface = nullptr;
    if (Failed(Device->CreateTexture(d.Width, d.Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &scratch))) {
        surface->Release();
        return 0;
    }
    scratch->GetSurfaceLevel(0, &scratchSurface);
    D3DXRenderToSurface* rts = nullptr;
    if (Failed(D3DXCreateRenderToSurface(Device, d.Width, d.Height, D3DFMT_A8R8G8B8, 1, D3DFMT_D16, &rts))) {
        scratchSurface->Release();
        scratch->Release();
        surface->Release();
        return 0;
    }
    D3DVIEWPORT9 viewport{0, 0, d.Width, d.Height, 0.0f, 1.0f};
    HRESULT copied = E_FAIL;
    if (!Failed(rts->BeginScene(scratchSurface, &viewport))) {
        if (clear == 0) {
            D3DXSprite* background = nullptr;
            if (!Failed(D3DXCreateSprite(Device, &background))) {
                background->Begin(D3DXSPRITE_ALPHABLEND);
                background->Draw(t->texture, nullptr, nullptr, nullptr, 0xFFFFFFFF);
                background->End();
                background->Release();
            }
        } else {
            Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour, 1.0f, 0);
        }
        RenderSprites();
        rts->EndScene(0);
        copied = D3DXLoadSurfaceFromSurface(surface, nullptr, nullptr, scratchSurface, nullptr, nullptr, D3DX_DEFAULT,
                                            0);
    }
    scratchSurface->Release();
    scratch->Release();
    rts->Release();
    surface->Release();
    return Failed(copied) ? 0 : 1;
}
