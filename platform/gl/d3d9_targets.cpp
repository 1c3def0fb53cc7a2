// Render targets: Clear, the back buffer, the target and its viewport; surfaces,
// their framebuffers and reading them back.
#include <algorithm>

#include "platform/d3d9.h"
#include "platform/gl/d3d9_gl.h"

using namespace gl_layer;

// Clear fills the current target's framebuffer with a GL clear. It is limited to the viewport, or
// to each given rectangle's part inside the viewport.
HRESULT Direct3DDevice9::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
                               uint32_t stencil)
{
    DeviceState& dev = State(this);
    // Any flag bit above the three low clear bits is refused, as are rectangles that are counted
    // but not given.
    if (!dev.renderTarget || (count > 0 && !rects) || (flags & ~7u)) return D3DERR_INVALIDCALL;
    // While the device is lost, a clear reports success and does nothing.
    if (dev.lost) return D3D_OK;
    GLuint fbo = SurfaceFramebuffer(dev.renderTarget);
    if (!fbo) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // D3DCOLOR packs ARGB. For example, 0x80FF0000 gives red 1.0, green 0.0, blue 0.0 and
        // alpha 128/255, about 0.502.
        glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        float depth = std::clamp(z, 0.0f, 1.0f);
        GLDevice& g = GL(this);
        // A whole clear of the shared depth buffer (the target and dev.viewport cover it all).
        bool whole = count == 0 && !GL(dev.renderTarget).depthBuffer && dev.renderTarget->desc.Width == dev.depthWidth &&
                     dev.renderTarget->desc.Height == dev.depthHeight && dev.viewport.X == 0 && dev.viewport.Y == 0 &&
                     dev.viewport.Width >= dev.depthWidth && dev.viewport.Height >= dev.depthHeight;
        // A whole clear of the shared depth buffer to the value it already holds is left out. Two
        // whole clears to 1.0 in a row issue the depth clear only once.
        if (!(whole && g.depthSettled && g.depthValue == depth)) {
            mask |= GL_DEPTH_BUFFER_BIT;
            glDepthMask(GL_TRUE);
            glClearDepthf(depth);
        }
        // A whole clear records the value the shared buffer now holds. A partial clear of the
        // shared buffer forgets it. A target with its own depth buffer leaves the record alone.
        if (whole) {
            g.depthSettled = true;
            g.depthValue = depth;
        } else if (!GL(dev.renderTarget).depthBuffer) {
            g.depthSettled = false;
        }
    }
    // The mask is empty when no colour is wanted and the depth clear was skipped above; then no GL
    // call is needed.
    if (!mask) return D3D_OK;
    // Only the dev.viewport is cleared (and, with rectangles, their parts inside it).
    glEnable(GL_SCISSOR_TEST);
    // Each box is cut to the viewport, and a box with nothing left is skipped. With a 640x480
    // viewport at 0,0, the box (600,400)-(700,500) becomes a scissor of 40x80 at 600,400.
    auto clearBox = [&](int x1, int y1, int x2, int y2) {
        x1 = std::max<int>(x1, int(dev.viewport.X));
        y1 = std::max<int>(y1, int(dev.viewport.Y));
        x2 = std::min<int>(x2, int(dev.viewport.X + dev.viewport.Width));
        y2 = std::min<int>(y2, int(dev.viewport.Y + dev.viewport.Height));
        if (x2 <= x1 || y2 <= y1) return;
        glScissor(x1, y1, x2 - x1, y2 - y1);
        glClear(mask);
    };
    // With no rectangles, an endless box cut to the viewport clears the whole viewport.
    if (count == 0) clearBox(0, 0, INT32_MAX, INT32_MAX);
    for (uint32_t i = 0; i < count; ++i) clearBox(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    // The scissor test is switched off again once the clears are done.
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                                       Direct3DSurface9** surface)
{
    DeviceState& dev = State(this);
    // Only back buffer 0 of swap chain 0 exists. The reference added here is the caller's to
    // release.
    if (!surface || swapChain != 0 || index != 0 || !dev.backBuffer) return D3DERR_INVALIDCALL;
    dev.backBuffer->AddRef();
    *surface = dev.backBuffer;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetRenderTarget(uint32_t index, Direct3DSurface9* surface)
{
    DeviceState& dev = State(this);
    if (index != 0 || !surface || !(surface->desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // The new surface gains its reference before the old one is released. Setting the current
    // target again therefore never drops its count to zero.
    surface->AddRef();
    if (dev.renderTarget) dev.renderTarget->Release();
    dev.renderTarget = surface;
    // The viewport follows the new target: all of it.
    dev.viewport = D3DVIEWPORT9{0, 0, surface->desc.Width, surface->desc.Height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetRenderTarget(uint32_t index, Direct3DSurface9** surface)
{
    DeviceState& dev = State(this);
    if (index != 0 || !surface || !dev.renderTarget) return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and must release it.
    dev.renderTarget->AddRef();
    *surface = dev.renderTarget;
    return D3D_OK;
}

// --- surfaces -----------------------------------------------------------------------

uint32_t Direct3DSurface9::AddRef() { return container ? container->AddRef() : PlatformObject::AddRef(); }
// A texture level forwards its counting to its texture, so the level lives exactly as long as the
// texture.
uint32_t Direct3DSurface9::Release() { return container ? container->Release() : PlatformObject::Release(); }

HRESULT Direct3DSurface9::GetDesc(D3DSURFACE_DESC* out) const
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = desc;
    return D3D_OK;
}

Direct3DSurface9::~Direct3DSurface9()
{
    if (GL(this).framebuffer) glDeleteFramebuffers(1, &GL(this).framebuffer);
    if (GL(this).depthBuffer) glDeleteRenderbuffers(1, &GL(this).depthBuffer);
    // A level's texture name belongs to its texture and is not deleted here; only a standalone
    // surface deletes its own.
    if (!container && GL(this).texture) glDeleteTextures(1, &GL(this).texture);
    delete gl;
}

// The framebuffer is made on first use and cached. On success it is left bound. The result is 0
// when the surface has no texture or the framebuffer is incomplete.
GLuint gl_layer::SurfaceFramebuffer(Direct3DSurface9* s)
{
    if (!s || !GL(s).texture) return 0;
    if (GL(s).framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, GL(s).framebuffer);
        return GL(s).framebuffer;
    }
    glGenFramebuffers(1, &GL(s).framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, GL(s).framebuffer);
    // The surface's own mip level is the colour attachment.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GL(s).texture, GLint(s->level));
    Direct3DDevice9* d = s->device;
    // Like Direct3D's auto depth buffer: used with any target that fits inside it.
    bool sharedDepth = d && GL(d).depthBuffer && s->desc.Width <= State(d).depthWidth &&
                       s->desc.Height <= State(d).depthHeight;
    if (sharedDepth)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, GL(d).depthBuffer);
    // WebGL 2 wants attachments of one size: a smaller target gets a depth buffer of its own.
    if (sharedDepth && glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // The surface's own depth buffer has the surface's size, so both attachments match.
        glGenRenderbuffers(1, &GL(s).depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, GL(s).depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(s->desc.Width), GLsizei(s->desc.Height));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, GL(s).depthBuffer);
    }
    // An incomplete framebuffer is deleted and its cache zeroed, so the next call tries again.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &GL(s).framebuffer);
        GL(s).framebuffer = 0;
        return 0;
    }
    return GL(s).framebuffer;
}

// The rectangle must lie inside the surface and be non-empty; otherwise, or without a framebuffer,
// the result is empty. The result holds 4 bytes per pixel. For example, rect (2,3)-(10,7) gives
// 8x4 pixels, which is 128 bytes.
std::vector<uint8_t> ReadSurfacePixels(Direct3DSurface9* s, const RECT* rect)
{
    std::vector<uint8_t> out;
    if (!s) return out;
    RECT r = rect ? *rect : RECT{0, 0, int32_t(s->desc.Width), int32_t(s->desc.Height)};
    if (r.left < 0 || r.top < 0 || r.right > int32_t(s->desc.Width) || r.bottom > int32_t(s->desc.Height) ||
        r.right <= r.left || r.bottom <= r.top)
        return out;
    GLuint fbo = SurfaceFramebuffer(s);
    if (!fbo) return out;
    int w = r.right - r.left, h = r.bottom - r.top;
    out.resize(size_t(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    ReadFramebufferPixels(s->desc.Format, r.left, r.top, w, h, out.data());
    return out;
}
