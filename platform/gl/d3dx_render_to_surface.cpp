// Render-to-surface: draws into an own render target with an own depth buffer,
// then copies into the destination surface.
#include "platform/d3dx_render_to_surface.h"

#include "platform/gl/d3d9_gl.h"
#include "platform/d3dx_texture.h"

using namespace gl_layer;

HRESULT D3DXCreateRenderToSurface(Direct3DDevice9* device, uint32_t width, uint32_t height, D3DFORMAT format,
                                  int depthStencil, D3DFORMAT depthStencilFormat, D3DXRenderToSurface** out)
{
    // Zero sides and sides above MaxTextureSide are refused here, before anything is allocated.
    if (!device || !out || width == 0 || height == 0 || width > MaxTextureSide || height > MaxTextureSide) return D3DERR_INVALIDCALL;
    // Only these three 8-bit-per-channel colour formats are accepted.
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8 && format != D3DFMT_R8G8B8) return D3DERR_INVALIDCALL;
    // D16 is the only depth format allowed, which matches the GL_DEPTH_COMPONENT16 renderbuffer
    // that BeginScene makes.
    if (depthStencil && depthStencilFormat != D3DFMT_D16) return D3DERR_INVALIDCALL;
    // No GL object is made here: the target and its depth buffer wait for the first BeginScene,
    // and the device reference taken below is released in the destructor.
    auto* r = new D3DXRenderToSurface;
    r->device = device;
    device->AddRef();
    r->desc = D3DXRTS_DESC{width, height, format, depthStencil, depthStencilFormat};
    *out = r;
    return D3D_OK;
}

HRESULT D3DXRenderToSurface::GetDesc(D3DXRTS_DESC* out) const
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = desc;
    return D3D_OK;
}

// ReleaseTarget sets both the texture and the depth name back to null and 0, so calling it again
// does nothing. It runs after a failed BeginScene, on OnLostDevice and in the destructor.
void D3DXRenderToSurface::ReleaseTarget()
{
    if (target) target->Release();
    target = nullptr;
    if (GL(this).depth) glDeleteRenderbuffers(1, &GL(this).depth);
    GL(this).depth = 0;
}

HRESULT D3DXRenderToSurface::BeginScene(Direct3DSurface9* dest, const D3DVIEWPORT9* viewport)
{
    // The destination must match the target's size exactly, because EndScene copies whole surfaces
    // with no rectangles and no filter. A second BeginScene before EndScene is refused.
    if (inScene || !dest || dest->desc.Width != desc.Width || dest->desc.Height != desc.Height)
        return D3DERR_INVALIDCALL;
    // The target is made on first use and again after ReleaseTarget has dropped it, so a lost
    // device rebuilds it here.
    if (!target) {
        if (Failed(device->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, desc.Format,
                                         D3DPOOL_DEFAULT, &target)))
            return D3DERR_INVALIDCALL;
        // Our own framebuffer for the target, with our own depth buffer when asked.
        Direct3DSurface9* s = target->surfaces[0];
        // The framebuffer name is kept in the target surface's GL data, next to the texture it
        // attaches.
        glGenFramebuffers(1, &GL(s).framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, GL(s).framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GL(s).texture, 0);
        if (desc.DepthStencil) {
            glGenRenderbuffers(1, &GL(this).depth);
            glBindRenderbuffer(GL_RENDERBUFFER, GL(this).depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, GLsizei(desc.Width), GLsizei(desc.Height));
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, GL(this).depth);
        }
        // Completeness is checked only once, when the target is made. Later copies out of this
        // framebuffer rely on it.
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            // A fresh target starts transparent black with the far depth, never undefined.
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDepthMask(GL_TRUE);
            glClearColor(0, 0, 0, 0);
            glClearDepthf(1.0f);
            // The depth bit is added only when a depth renderbuffer was attached above.
            glClear(GL_COLOR_BUFFER_BIT | (GL(this).depth ? GL_DEPTH_BUFFER_BIT : 0));
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // On an incomplete framebuffer the texture and depth buffer are dropped, so the next
        // BeginScene tries again from nothing.
        if (!complete) {
            ReleaseTarget();
            return D3DERR_INVALIDCALL;
        }
    }
    // The reference to the current target is held until EndScene, or the failure branch below,
    // sets it back and releases it.
    if (Failed(device->GetRenderTarget(0, &savedTarget))) return D3DERR_INVALIDCALL;
    // The viewport is saved so that a viewport passed in only applies to this scene.
    device->GetViewport(&savedViewport);
    device->SetRenderTarget(0, target->surfaces[0]);
    if (viewport) device->SetViewport(viewport);
    // If the device's BeginScene fails, the earlier target and viewport are restored. The
    // destination has not been referenced yet, so nothing more needs undoing.
    if (Failed(device->BeginScene())) {
        device->SetRenderTarget(0, savedTarget);
        device->SetViewport(&savedViewport);
        savedTarget->Release();
        savedTarget = nullptr;
        return D3DERR_INVALIDCALL;
    }
    // The destination is referenced until EndScene has copied into it.
    dest->AddRef();
    surface = dest;
    inScene = true;
    return D3D_OK;
}

HRESULT D3DXRenderToSurface::EndScene(uint32_t mipFilter)
{
    if (!inScene) return D3DERR_INVALIDCALL;
    // inScene is cleared first, so the destructor and OnLostDevice can't end the same scene twice,
    // even when the copy fails.
    inScene = false;
    device->EndScene();
    // This is a whole-surface copy with no filter; BeginScene made sure the sizes are equal. Its
    // result is what EndScene returns.
    HRESULT hr = D3DXLoadSurfaceFromSurface(surface, nullptr, nullptr, target->surfaces[0], nullptr, nullptr,
                                            D3DX_FILTER_NONE, 0);
    // The saved target and viewport are restored whatever the copy returned.
    device->SetRenderTarget(0, savedTarget);
    device->SetViewport(&savedViewport);
    savedTarget->Release();
    savedTarget = nullptr;
    surface->Release();
    surface = nullptr;
    return hr;
}

HRESULT D3DXRenderToSurface::OnLostDevice()
{
    // Ending an open scene releases the saved target and the destination before the target itself
    // is dropped.
    if (inScene) EndScene(0);
    ReleaseTarget();
    return D3D_OK;
}

// Nothing needs doing here, because BeginScene recreates the dropped target when it finds none.
HRESULT D3DXRenderToSurface::OnResetDevice() { return D3D_OK; }

D3DXRenderToSurface::~D3DXRenderToSurface()
{
    if (inScene) EndScene(0);
    ReleaseTarget();
    if (device) device->Release();
    delete gl;
}
