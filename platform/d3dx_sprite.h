// Sprite batcher in the shape of ID3DXSprite: textured screen rectangles with a
// 2D transform, a depth and a colour, drawn in batches with alpha blending.
//
// Begin(D3DXSPRITE_ALPHABLEND) saves and sets the states sprites need (alpha
// blend SRCALPHA/INVSRCALPHA, alpha test GREATER 0, no culling, no lighting,
// texture x diffuse, clamped linear sampling) and leaves the z states alone:
// sprites are depth-tested with the device's z states, their depth being the
// z of their transform. Draw batches; Flush draws the batch with the device
// state of that moment; End flushes and restores what Begin saved.
#pragma once
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3dx_math.h"

enum : uint32_t {
    D3DXSPRITE_DONOTSAVESTATE = 0x1,
    D3DXSPRITE_DONOTMODIFY_RENDERSTATE = 0x2,
    D3DXSPRITE_ALPHABLEND = 0x10,
};

struct D3DXSprite : PlatformObject {
    HRESULT Begin(uint32_t flags);
    HRESULT SetTransform(const D3DMATRIX* transform);
    HRESULT GetTransform(D3DMATRIX* transform);
    // Queues the `source` rectangle (whole texture when null) of `texture`; `centre`
    // and `position` are in pixels (null = 0), `color` modulates the texels.
    HRESULT Draw(Direct3DTexture9* texture, const RECT* source, const D3DXVECTOR3* centre, const D3DXVECTOR3* position,
                 D3DCOLOR color);
    HRESULT Flush();
    HRESULT End();
    HRESULT OnLostDevice();
    HRESULT OnResetDevice();
    ~D3DXSprite() override;

    struct Vertex {
        float x, y, z, u, v;
        uint32_t color;
    };
    struct Quad {
        Direct3DTexture9* texture; // holds a reference until flushed
        Vertex corners[4];         // top-left, top-right, bottom-left, bottom-right
        // Texels land 1:1 on whole pixels (no scale, no rotation, whole-pixel corners):
        // every pixel centre samples a texel centre, where linear filtering gives the
        // texel itself, so the quad is drawn with the cheaper nearest filter.
        bool pixelAligned;
    };

    Direct3DDevice9* device = nullptr;
    D3DMATRIX transform = IdentityMatrix();
    bool begun = false;
    bool lostDevice = false;
    uint32_t beginFlags = 0;
    std::vector<Quad> batch;
    std::vector<Vertex> scratch;
    // State saved by Begin.
    uint32_t savedRender[D3DRS_COUNT] = {};
    uint32_t savedSampler[D3DSAMP_COUNT] = {};
    uint32_t savedStage[2][D3DTSS_COUNT] = {};
    Direct3DTexture9* savedTexture = nullptr;
    uint32_t savedFvf = 0;
};

HRESULT D3DXCreateSprite(Direct3DDevice9* device, D3DXSprite** sprite);
