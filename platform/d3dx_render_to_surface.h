// Render-to-surface helper in the shape of ID3DXRenderToSurface: BeginScene makes
// a surface the render target (through an own render target and depth buffer of
// the helper's size when the surface cannot be drawn into directly), EndScene
// copies the picture into the surface and restores the previous target and viewport.
#pragma once
#include "platform/d3d9.h"

struct GLRenderToSurface;

struct D3DXRTS_DESC {
    uint32_t Width, Height;
    D3DFORMAT Format;
    int DepthStencil;
    D3DFORMAT DepthStencilFormat;
};

struct D3DXRenderToSurface : PlatformObject {
    HRESULT GetDesc(D3DXRTS_DESC* desc) const;
    HRESULT BeginScene(Direct3DSurface9* surface, const D3DVIEWPORT9* viewport);
    HRESULT EndScene(uint32_t mipFilter);
    HRESULT OnLostDevice();
    HRESULT OnResetDevice();
    ~D3DXRenderToSurface() override;

    Direct3DDevice9* device = nullptr;
    D3DXRTS_DESC desc{};
    bool inScene = false;
    Direct3DTexture9* target = nullptr; // own render target (default pool), made on demand
    GLRenderToSurface* gl = nullptr;         // the drawing code's names (platform/gl/)
    Direct3DSurface9* surface = nullptr;    // where the picture goes (held during a scene)
    Direct3DSurface9* savedTarget = nullptr; // held during a scene
    D3DVIEWPORT9 savedViewport{};
    void ReleaseTarget();
};

HRESULT D3DXCreateRenderToSurface(Direct3DDevice9* device, uint32_t width, uint32_t height, D3DFORMAT format,
                                  int depthStencil, D3DFORMAT depthStencilFormat, D3DXRenderToSurface** out);
