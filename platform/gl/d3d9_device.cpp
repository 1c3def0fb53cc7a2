// The device's life: creation on a runtime window, the back buffer and depth
// buffer, capabilities, Present, the lost-device cycle and Reset, scenes.
#include <algorithm>

#include "platform/d3d9.h"
#include "platform/gl/d3d9_gl.h"
#include "platform/gl/fixed_function.h"
#include "platform/backend/backend.h"
#include "platform/listeners.h"
#include "platform/window.h"

using namespace gl_layer;

namespace {

// (Re)makes the back buffer and depth buffer of the present parameters' size.
bool MakeBackBuffer(Direct3DDevice9* d)
{
    DeviceState& dev = State(d);
    int w = int(dev.params.BackBufferWidth), h = int(dev.params.BackBufferHeight);
    if (w <= 0 || h <= 0) {
        // The client area as opened, even where the window is shown scaled down.
        if (!RuntimeWindowClientSize(dev.params.hDeviceWindow, &w, &h))
            GetBackendDrawableSize(dev.params.hDeviceWindow, &w, &h);
        dev.params.BackBufferWidth = uint32_t(w);
        dev.params.BackBufferHeight = uint32_t(h);
    }
    if (w <= 0 || h <= 0) return false;
    if (dev.backBuffer && dev.backBuffer->desc.Width == uint32_t(w) && dev.backBuffer->desc.Height == uint32_t(h))
        return true;
    if (dev.backBuffer) {
        dev.backBuffer->Release();
        dev.backBuffer = nullptr;
    }
    if (GL(d).depthBuffer) glDeleteRenderbuffers(1, &GL(d).depthBuffer);
    glGenRenderbuffers(1, &GL(d).depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, GL(d).depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    GL(d).depthSettled = false;
    dev.depthWidth = uint32_t(w);
    dev.depthHeight = uint32_t(h);

    auto* s = new Direct3DSurface9;
    s->device = d;
    s->desc = D3DSURFACE_DESC{dev.params.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                              uint32_t(w), uint32_t(h)};
    glGenTextures(1, &GL(s).texture);
    glBindTexture(GL_TEXTURE_2D, GL(s).texture);
    AllocateTextureLevel(0, s->desc.Format, uint32_t(w), uint32_t(h));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    dev.backBuffer = s;
    if (!SurfaceFramebuffer(s)) return false;
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void SetSwapInterval(const D3DPRESENT_PARAMETERS& p)
{
    // Vsync where the system offers it; offscreen and Xvfb have no pacing at all.
    SetBackendSwapInterval(p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
}

// The context's own objects and facts: the vertex array every draw uses, the buffer of
// client-memory vertices, whether the window keeps an alpha of its own, and byte-packed pixel rows.
void MakeContextObjects(Direct3DDevice9* d)
{
    glGenVertexArrays(1, &GL(d).vertexArray);
    glBindVertexArray(GL(d).vertexArray);
    glGenBuffers(1, &GL(d).streamBuffer);
    GLint alphaBits = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GlWindowColourBuffer(), GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alphaBits);
    GL(d).windowAlpha = alphaBits > 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

// The reset after a lost context: every name held is of the old context and is
// dropped, not deleted; the device's objects, back buffer and textures are made
// anew in the new one (render targets were released before, as for any reset).
void RestoreContext(Direct3DDevice9* d)
{
    DeviceState& dev = State(d);
    GLDevice& old = GL(d);
    GLDevice fresh;
    fresh.context = old.context;
    fresh.generation = old.generation + 1;
    fresh.textures = std::move(old.textures);
    old = std::move(fresh);
    TakeGlError(); // what the calls made meanwhile recorded
    MakeContextObjects(d);
    if (dev.backBuffer) {
        *dev.backBuffer->gl = GLSurface{};
        dev.backBuffer->Release();
        dev.backBuffer = nullptr;
    }
    for (Direct3DTexture9* t : GL(d).textures) {
        for (Direct3DSurface9* s : t->surfaces) *s->gl = GLSurface{};
        GL(t).madeLevels = 0;
        MakeTextureStorage(t);
    }
}

// After creation and Reset: back buffer as target, full viewport, default state.
void ResetDeviceState(Direct3DDevice9* d)
{
    DeviceState& dev = State(d);
    SetDefaultStates(d);
    if (dev.renderTarget) dev.renderTarget->Release();
    dev.renderTarget = dev.backBuffer;
    dev.renderTarget->AddRef();
    dev.viewport = D3DVIEWPORT9{0, 0, dev.backBuffer->desc.Width, dev.backBuffer->desc.Height, 0.0f, 1.0f};
}

} // namespace

HRESULT Direct3D9::CreateDevice(uint32_t adapter, D3DDEVTYPE type, int window, uint32_t behaviourFlags,
                                D3DPRESENT_PARAMETERS* params, Direct3DDevice9** device)
{
    if (!device || !params || adapter != 0) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!RuntimeWindowExists(window)) return D3DERR_INVALIDCALL;
    if (!params->Windowed) {
        HRESULT hr = SetAdapterFullScreenMode(window, *params);
        if (Failed(hr)) return hr;
    }
    void* ctx = CreateBackendGLContext(window);
    if (!ctx) return D3DERR_NOTAVAILABLE;

    auto* d = new Direct3DDevice9;
    DeviceState& dev = State(d);
    dev.gl.context = ctx;
    dev.params = *params;
    dev.params.hDeviceWindow = window;
    SetSwapInterval(dev.params);
    MakeContextObjects(d);
    if (!MakeBackBuffer(d)) {
        d->Release();
        return D3DERR_NOTAVAILABLE;
    }
    *params = dev.params;
    ResetDeviceState(d);
    *device = d;
    return D3D_OK;
}

Direct3DDevice9::~Direct3DDevice9()
{
    DeviceState& dev = State(this);
    GLDevice& gl = dev.gl;
    SetDefaultStates(this); // drops texture and stream references
    if (dev.renderTarget) dev.renderTarget->Release();
    if (dev.backBuffer) dev.backBuffer->Release();
    ReleaseFixedFunction(gl);
    ReleaseSpritePrograms(gl);
    ReleaseSharedGlBuffers(gl);
    ForgetSurfaceReads(this);
    if (gl.depthBuffer) glDeleteRenderbuffers(1, &gl.depthBuffer);
    if (gl.streamBuffer) glDeleteBuffers(1, &gl.streamBuffer);
    if (gl.vertexArray) glDeleteVertexArrays(1, &gl.vertexArray);
    if (gl.levelFramebuffers[0]) glDeleteFramebuffers(2, gl.levelFramebuffers);
    DeleteBackendGLContext(gl.context);
    if (!dev.params.Windowed) RestoreAdapterDesktopMode();
    delete state;
}

HRESULT Direct3DDevice9::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = AdapterCaps();
    return D3D_OK;
}

// --- lost device cycle -------------------------------------------------------

void Direct3DDevice9::FailNextPresents(int presents, int resets)
{
    DeviceState& dev = State(this);
    dev.failPresents = std::max(0, presents);
    dev.failResets = std::max(0, resets);
}

void SetDeviceLostForTest(Direct3DDevice9* device, int lost)
{
    if (device) State(device).lost = lost != 0;
}

int CountDeviceResetsForTest(Direct3DDevice9* device) { return device ? State(device).resetCount : 0; }

int CountDefaultPoolResourcesForTest(Direct3DDevice9* device)
{
    return device ? State(device).liveDefaultPoolResources : 0;
}

// A full screen the system took back while the user works in another program:
// 1 while the user is away, 2 once the window is in front again (see backend.h).
static int FullscreenYielded(Direct3DDevice9* d)
{
    const D3DPRESENT_PARAMETERS& p = State(d).params;
    return p.Windowed ? 0 : BackendFullscreenYielded(p.hDeviceWindow);
}

HRESULT Direct3DDevice9::TestCooperativeLevel()
{
    if (GL(this).contextLost && BackendGLContextLost(GL(this).context)) return D3DERR_DEVICELOST;
    int yielded = FullscreenYielded(this);
    if (yielded == 1) return D3DERR_DEVICELOST;
    return State(this).lost || yielded ? D3DERR_DEVICENOTRESET : D3D_OK;
}

namespace {
ListenerList<Direct3DDevice9*, HRESULT> PresentListeners;
}

int AddPresentListener(PresentListenerFn fn, void* user) { return AddListener(PresentListeners, fn, user); }
int RemovePresentListener(PresentListenerFn fn, void* user) { return RemoveListener(PresentListeners, fn, user); }

void FinishGpuWork() { glFinish(); }
uint32_t NextGpuError() { return glGetError(); }

HRESULT Direct3DDevice9::Present(const RECT* source, const RECT* dest, int windowOverride, const void* dirtyRegion)
{
    HRESULT hr = PresentFrame();
    CallListeners(PresentListeners, this, hr);
    return hr;
}

HRESULT Direct3DDevice9::PresentFrame()
{
    DeviceState& dev = State(this);
    ShareWrittenBuffers(); // a frame's worth of mesh building settles here
    if (BackendGLContextLost(GL(this).context)) GL(this).contextLost = dev.lost = true;
    if (FullscreenYielded(this)) dev.lost = true;
    if (dev.lost) return D3DERR_DEVICELOST;
    if (dev.failPresents > 0) {
        --dev.failPresents;
        dev.lost = true;
        return D3DERR_DEVICELOST;
    }
    int ww = 0, wh = 0;
    if (!GetBackendDrawableSize(dev.params.hDeviceWindow, &ww, &wh)) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GL(dev.backBuffer).framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    int bw = int(dev.backBuffer->desc.Width), bh = int(dev.backBuffer->desc.Height);
    // The whole frame, aspect kept, centred; black bars where the window's shape differs.
    int dw = ww, dh = wh;
    FitSizeKeepingAspect(bw, bh, ww, wh, &dw, &dh);
    int dx = (ww - dw) / 2, dy = (wh - dh) / 2;
    if (dw != ww || dh != wh) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Row 0 is on top in the back buffer; the window's row 0 is at the bottom.
    glBlitFramebuffer(0, 0, bw, bh, dx, dy + dh, dx + dw, dy, GL_COLOR_BUFFER_BIT,
                      (bw == dw && bh == dh) ? GL_NEAREST : GL_LINEAR);
    if (GL(this).windowAlpha) {
        // The blit copied the stored alpha; the frame shows opaque, as X8R8G8B8 is.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    SwapBackendWindow(dev.params.hDeviceWindow);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return D3D_OK;
}

HRESULT Direct3DDevice9::Reset(D3DPRESENT_PARAMETERS* p)
{
    DeviceState& dev = State(this);
    if (!p) return D3DERR_INVALIDCALL;
    if (dev.failResets > 0) {
        --dev.failResets;
        dev.lost = true;
        return D3DERR_DEVICELOST;
    }
    // Like Direct3D: every default-pool resource must be released before a reset.
    if (dev.liveDefaultPoolResources > 0) return D3DERR_INVALIDCALL;
    if (GL(this).contextLost) {
        if (BackendGLContextLost(GL(this).context)) return D3DERR_DEVICELOST; // not back yet
        RestoreContext(this);
    }
    D3DPRESENT_PARAMETERS next = *p;
    next.hDeviceWindow = dev.params.hDeviceWindow;
    // The full screen given up: not while the user is away; once back, the mode is taken again.
    if (int yielded = FullscreenYielded(this)) {
        dev.lost = true;
        if (yielded == 1 || next.Windowed || Failed(SetAdapterFullScreenMode(next.hDeviceWindow, next)))
            return D3DERR_DEVICELOST;
    }
    dev.params = next;
    if (!MakeBackBuffer(this)) return D3DERR_NOTAVAILABLE;
    *p = dev.params;
    SetSwapInterval(dev.params);
    ResetDeviceState(this);
    dev.lost = false;
    dev.inScene = false;
    ++dev.resetCount;
    return D3D_OK;
}

HRESULT Direct3DDevice9::BeginScene()
{
    DeviceState& dev = State(this);
    if (dev.inScene) return D3DERR_INVALIDCALL;
    dev.inScene = true;
    return D3D_OK;
}

HRESULT Direct3DDevice9::EndScene()
{
    DeviceState& dev = State(this);
    if (!dev.inScene) return D3DERR_INVALIDCALL;
    dev.inScene = false;
    return D3D_OK;
}
