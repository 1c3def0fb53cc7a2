// The device: creation on a runtime window, back buffer, state, targets, Present/Reset.
#include <algorithm>
#include <cstring>

#include "platform/d3d9.h"
#include "platform/gl/d3d9_gl.h"
#include "platform/gl/fixed_function.h"
#include "platform/backend/backend.h"
#include "platform/listeners.h"
#include "platform/window.h"

namespace {

std::vector<D3DDISPLAYMODE> TestModes;
bool TestModesOn = false;
D3DDISPLAYMODE TestDesktop{};
D3DDISPLAYMODE TestCurrent{}; // the desktop, or the mode a full-screen device switched to

std::vector<D3DDISPLAYMODE> AdapterModes(D3DFORMAT format)
{
    std::vector<D3DDISPLAYMODE> out;
    if (TestModesOn) {
        for (const D3DDISPLAYMODE& m : TestModes)
            if (m.Format == format) out.push_back(m);
        return out;
    }
    int n = CountBackendDisplayModes();
    for (int i = 0; i < n; ++i) {
        D3DDISPLAYMODE d{};
        if (GetBackendDisplayMode(i, &d) && d.Format == format) out.push_back(d);
    }
    return out;
}

bool BackBufferFormatSupported(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5; }

void SetDefaultStates(Direct3DDevice9* d)
{
    DeviceState& dev = State(d);
    std::memset(dev.renderStates, 0, sizeof dev.renderStates);
    uint32_t* rs = dev.renderStates;
    auto fbits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    rs[D3DRS_ZENABLE] = dev.params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_ALPHATESTENABLE] = 0;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAREF] = 0;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGSTART] = fbits(0.0f);
    rs[D3DRS_FOGEND] = fbits(1.0f);
    rs[D3DRS_FOGDENSITY] = fbits(1.0f);
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

    for (uint32_t s = 0; s < TextureStageCount; ++s) {
        uint32_t* ss = dev.samplerStates[s];
        std::memset(ss, 0, sizeof dev.samplerStates[s]);
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
        uint32_t* ts = dev.stageStates[s];
        std::memset(ts, 0, sizeof dev.stageStates[s]);
        ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_TEXCOORDINDEX] = uint32_t(s);
    }
    dev.world = dev.view = dev.projection = IdentityMatrix();
    dev.material = D3DMATERIAL9{};
    dev.lights.clear();
    for (auto& t : dev.textures)
        if (t) {
            t->Release();
            t = nullptr;
        }
    if (dev.stream0) dev.stream0->Release();
    dev.stream0 = nullptr;
    if (dev.indices) dev.indices->Release();
    dev.indices = nullptr;
    dev.fvf = 0;
    GL(d).program = 0;
}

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

// A texture's storage in the current context: every level allocated, the written
// levels of a managed texture given back from their kept bytes.
void MakeTextureStorage(Direct3DTexture9* t)
{
    glGenTextures(1, &GL(t).texture);
    glBindTexture(GL_TEXTURE_2D, GL(t).texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t->levels - 1));
    for (uint32_t l = 0; l < t->levels; ++l) {
        const D3DSURFACE_DESC& d = t->surfaces[l]->desc;
        AllocateTextureLevel(l, t->format, d.Width, d.Height);
        if (l < GL(t).keptLevels.size() && !GL(t).keptLevels[l].empty()) {
            std::vector<uint8_t> bytes = GL(t).keptLevels[l]; // the upload takes its bytes
            UploadTextureLevel(GL(t).texture, l, t->format, d.Width, d.Height, &bytes);
        }
        GL(t->surfaces[l]).texture = GL(t).texture;
    }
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

// ---------------------------------------------------------------------------

D3DMATRIX IdentityMatrix()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

uint32_t FvfStride(uint32_t fvf)
{
    uint32_t n = 0;
    if (fvf & D3DFVF_XYZRHW) n += 16;
    else if (fvf & D3DFVF_XYZ) n += 12;
    if (fvf & D3DFVF_NORMAL) n += 12;
    if (fvf & D3DFVF_DIFFUSE) n += 4;
    if (fvf & D3DFVF_SPECULAR) n += 4;
    n += 8 * ((fvf >> 8) & 0xF);
    return n;
}

void SetAdapterModesForTest(const std::vector<D3DDISPLAYMODE>& modes, const D3DDISPLAYMODE* desktop)
{
    TestModes = modes;
    TestModesOn = !modes.empty() || desktop;
    TestDesktop = desktop ? *desktop : D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    TestCurrent = TestDesktop;
}

Direct3D9* Direct3DCreate9(uint32_t sdkVersion)
{
    if ((sdkVersion & ~D3DSDK_DEBUG_BIT) != D3DSDK_VERSION) return nullptr;
    if (!StartBackendVideo()) return nullptr;
    return new Direct3D9;
}

uint32_t Direct3D9::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format)
{
    return adapter == 0 ? uint32_t(AdapterModes(format).size()) : 0;
}

HRESULT Direct3D9::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode)
{
    std::vector<D3DDISPLAYMODE> modes = AdapterModes(format);
    if (adapter != 0 || !mode || index >= modes.size()) return D3DERR_INVALIDCALL;
    *mode = modes[index];
    return D3D_OK;
}

HRESULT Direct3D9::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode)
{
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    if (TestModesOn) {
        *mode = TestCurrent;
        return D3D_OK;
    }
    return GetBackendDesktopMode(mode) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                   D3DFORMAT backBufferFormat, int windowed)
{
    if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (!BackBufferFormatSupported(displayFormat) || displayFormat != backBufferFormat) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                                     D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_DEPTHSTENCIL) return checkFormat == D3DFMT_D16 ? D3D_OK : D3DERR_NOTAVAILABLE;
    switch (checkFormat) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8: return D3D_OK;
    default: return D3DERR_NOTAVAILABLE;
    }
}

HRESULT Direct3D9::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{1, 8, MaxTextureSide, MaxTextureSide};
    return D3D_OK;
}

HRESULT Direct3D9::CreateDevice(uint32_t adapter, D3DDEVTYPE type, int window, uint32_t behaviourFlags,
                                D3DPRESENT_PARAMETERS* params, Direct3DDevice9** device)
{
    if (!device || !params || adapter != 0) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!RuntimeWindowExists(window)) return D3DERR_INVALIDCALL;
    if (!params->Windowed) {
        // Full screen: exactly the mode asked for, refresh rate included, as the adapter lists it.
        D3DDISPLAYMODE want{params->BackBufferWidth, params->BackBufferHeight, params->FullScreen_RefreshRateInHz,
                            params->BackBufferFormat};
        bool listed = false;
        for (const D3DDISPLAYMODE& m : AdapterModes(want.Format))
            listed = listed || (m.Width == want.Width && m.Height == want.Height && m.RefreshRate == want.RefreshRate);
        if (!listed) return D3DERR_INVALIDCALL;
        if (TestModesOn)
            TestCurrent = want;
        else if (!SetBackendFullscreenMode(window, &want))
            return D3DERR_NOTAVAILABLE;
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
    if (!dev.params.Windowed) TestCurrent = TestDesktop; // the window's close gives the real desktop back
    delete state;
}

HRESULT Direct3DDevice9::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{1, 8, MaxTextureSide, MaxTextureSide};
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

HRESULT Direct3DDevice9::TestCooperativeLevel()
{
    if (GL(this).contextLost && BackendGLContextLost(GL(this).context)) return D3DERR_DEVICELOST;
    return State(this).lost ? D3DERR_DEVICENOTRESET : D3D_OK;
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

// --- state ----------------------------------------------------------------------

HRESULT Direct3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    if (uint32_t(state) >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    State(this).renderStates[state] = value;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value)
{
    if (uint32_t(state) >= D3DRS_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = State(this).renderStates[state];
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value)
{
    if (sampler >= TextureStageCount || uint32_t(type) >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    State(this).samplerStates[sampler][type] = value;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value)
{
    if (sampler >= TextureStageCount || uint32_t(type) >= D3DSAMP_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = State(this).samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value)
{
    if (stage >= TextureStageCount || uint32_t(type) >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    State(this).stageStates[stage][type] = value;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* value)
{
    if (stage >= TextureStageCount || uint32_t(type) >= D3DTSS_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = State(this).stageStates[stage][type];
    return D3D_OK;
}

static D3DMATRIX* TransformSlot(Direct3DDevice9* d, D3DTRANSFORMSTATETYPE state)
{
    DeviceState& dev = State(d);
    switch (state) {
    case D3DTS_WORLD: return &dev.world;
    case D3DTS_VIEW: return &dev.view;
    case D3DTS_PROJECTION: return &dev.projection;
    default: return nullptr;
    }
}

HRESULT Direct3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    D3DMATRIX* slot = TransformSlot(this, state);
    if (!slot || !matrix) return D3DERR_INVALIDCALL;
    *slot = *matrix;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    D3DMATRIX* slot = TransformSlot(this, state);
    if (!slot || !matrix) return D3DERR_INVALIDCALL;
    *matrix = *slot;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetViewport(const D3DVIEWPORT9* v)
{
    DeviceState& dev = State(this);
    if (!v || !dev.renderTarget) return D3DERR_INVALIDCALL;
    // The viewport must lie inside the render target.
    if (uint64_t(v->X) + v->Width > dev.renderTarget->desc.Width || uint64_t(v->Y) + v->Height > dev.renderTarget->desc.Height ||
        v->Width == 0 || v->Height == 0 || !(v->MinZ >= 0.0f && v->MaxZ <= 1.0f && v->MinZ <= v->MaxZ))
        return D3DERR_INVALIDCALL;
    dev.viewport = *v;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetViewport(D3DVIEWPORT9* v)
{
    if (!v) return D3DERR_INVALIDCALL;
    *v = State(this).viewport;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetMaterial(const D3DMATERIAL9* m)
{
    if (!m) return D3DERR_INVALIDCALL;
    State(this).material = *m;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetMaterial(D3DMATERIAL9* m)
{
    if (!m) return D3DERR_INVALIDCALL;
    *m = State(this).material;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetLight(uint32_t index, const D3DLIGHT9* light)
{
    DeviceState& dev = State(this);
    if (!light || index > 0xFFFF) return D3DERR_INVALIDCALL;
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    if (dev.lights.size() <= index) dev.lights.resize(index + 1);
    dev.lights[index].light = *light;
    dev.lights[index].set = true;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetLight(uint32_t index, D3DLIGHT9* light)
{
    DeviceState& dev = State(this);
    if (!light || index >= dev.lights.size() || !dev.lights[index].set) return D3DERR_INVALIDCALL;
    *light = dev.lights[index].light;
    return D3D_OK;
}

HRESULT Direct3DDevice9::LightEnable(uint32_t index, int enable)
{
    DeviceState& dev = State(this);
    if (index > 0xFFFF) return D3DERR_INVALIDCALL;
    if (dev.lights.size() <= index) dev.lights.resize(index + 1);
    LightSlot& s = dev.lights[index];
    if (!s.set) {
        // Enabling a light that was never set gives Direct3D's default light:
        // white directional light along +z.
        s.light = D3DLIGHT9{};
        s.light.Type = D3DLIGHT_DIRECTIONAL;
        s.light.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
        s.light.Direction = D3DVECTOR{0, 0, 1};
        s.set = true;
    }
    s.enabled = enable != 0;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetLightEnable(uint32_t index, int* enable)
{
    DeviceState& dev = State(this);
    if (!enable || index >= dev.lights.size() || !dev.lights[index].set) return D3DERR_INVALIDCALL;
    *enable = dev.lights[index].enabled ? 1 : 0;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetTexture(uint32_t stage, Direct3DTexture9* texture)
{
    DeviceState& dev = State(this);
    if (stage >= 8) return D3DERR_INVALIDCALL;
    if (texture) texture->AddRef();
    if (dev.textures[stage]) dev.textures[stage]->Release();
    dev.textures[stage] = texture;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetTexture(uint32_t stage, Direct3DTexture9** texture)
{
    if (stage >= TextureStageCount || !texture) return D3DERR_INVALIDCALL;
    *texture = State(this).textures[stage];
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

// --- targets --------------------------------------------------------------------

HRESULT Direct3DDevice9::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
                               uint32_t stencil)
{
    DeviceState& dev = State(this);
    if (!dev.renderTarget || (count > 0 && !rects) || (flags & ~7u)) return D3DERR_INVALIDCALL;
    if (dev.lost) return D3D_OK;
    GLuint fbo = SurfaceFramebuffer(dev.renderTarget);
    if (!fbo) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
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
        if (!(whole && g.depthSettled && g.depthValue == depth)) {
            mask |= GL_DEPTH_BUFFER_BIT;
            glDepthMask(GL_TRUE);
            glClearDepthf(depth);
        }
        if (whole) {
            g.depthSettled = true;
            g.depthValue = depth;
        } else if (!GL(dev.renderTarget).depthBuffer) {
            g.depthSettled = false;
        }
    }
    if (!mask) return D3D_OK;
    // Only the dev.viewport is cleared (and, with rectangles, their parts inside it).
    glEnable(GL_SCISSOR_TEST);
    auto clearBox = [&](int x1, int y1, int x2, int y2) {
        x1 = std::max<int>(x1, int(dev.viewport.X));
        y1 = std::max<int>(y1, int(dev.viewport.Y));
        x2 = std::min<int>(x2, int(dev.viewport.X + dev.viewport.Width));
        y2 = std::min<int>(y2, int(dev.viewport.Y + dev.viewport.Height));
        if (x2 <= x1 || y2 <= y1) return;
        glScissor(x1, y1, x2 - x1, y2 - y1);
        glClear(mask);
    };
    if (count == 0) clearBox(0, 0, INT32_MAX, INT32_MAX);
    for (uint32_t i = 0; i < count; ++i) clearBox(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    glDisable(GL_SCISSOR_TEST);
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

HRESULT Direct3DDevice9::GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                                       Direct3DSurface9** surface)
{
    DeviceState& dev = State(this);
    if (!surface || swapChain != 0 || index != 0 || !dev.backBuffer) return D3DERR_INVALIDCALL;
    dev.backBuffer->AddRef();
    *surface = dev.backBuffer;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetRenderTarget(uint32_t index, Direct3DSurface9* surface)
{
    DeviceState& dev = State(this);
    if (index != 0 || !surface || !(surface->desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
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
    dev.renderTarget->AddRef();
    *surface = dev.renderTarget;
    return D3D_OK;
}

// --- surfaces -----------------------------------------------------------------------

uint32_t Direct3DSurface9::AddRef() { return container ? container->AddRef() : PlatformObject::AddRef(); }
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
    if (!container && GL(this).texture) glDeleteTextures(1, &GL(this).texture);
    delete gl;
}

GLuint SurfaceFramebuffer(Direct3DSurface9* s)
{
    if (!s || !GL(s).texture) return 0;
    if (GL(s).framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, GL(s).framebuffer);
        return GL(s).framebuffer;
    }
    glGenFramebuffers(1, &GL(s).framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, GL(s).framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GL(s).texture, GLint(s->level));
    Direct3DDevice9* d = s->device;
    // Like Direct3D's auto depth buffer: used with any target that fits inside it.
    bool sharedDepth = d && GL(d).depthBuffer && s->desc.Width <= State(d).depthWidth &&
                       s->desc.Height <= State(d).depthHeight;
    if (sharedDepth)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, GL(d).depthBuffer);
    // WebGL 2 wants attachments of one size: a smaller target gets a depth buffer of its own.
    if (sharedDepth && glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glGenRenderbuffers(1, &GL(s).depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, GL(s).depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(s->desc.Width), GLsizei(s->desc.Height));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, GL(s).depthBuffer);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &GL(s).framebuffer);
        GL(s).framebuffer = 0;
        return 0;
    }
    return GL(s).framebuffer;
}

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

// --- textures -------------------------------------------------------------------------

// Levels of a full chain down to 1x1 for a top level of this size.
static uint32_t FullMipChainLength(uint32_t width, uint32_t height)
{
    uint32_t n = 1;
    while ((width >> n) || (height >> n)) ++n;
    return n;
}

HRESULT Direct3DDevice9::CreateTexture(uint32_t w, uint32_t h, uint32_t levelCount, uint32_t use, D3DFORMAT format,
                                       D3DPOOL texPool, Direct3DTexture9** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (w == 0 || h == 0 || w > MaxTextureSide || h > MaxTextureSide) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8 && format != D3DFMT_R8G8B8) return D3DERR_INVALIDCALL;
    if ((use & D3DUSAGE_RENDERTARGET) && texPool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    const uint32_t full = FullMipChainLength(w, h);
    if (levelCount == 0 || levelCount > full) levelCount = full;
    if (use & D3DUSAGE_RENDERTARGET) levelCount = 1;

    auto* t = new Direct3DTexture9;
    t->device = this;
    t->width = w;
    t->height = h;
    t->levels = levelCount;
    t->usage = use;
    t->format = format;
    t->pool = texPool;
    for (uint32_t l = 0; l < levelCount; ++l) {
        auto* s = new Direct3DSurface9;
        s->device = this;
        s->container = t;
        s->level = l;
        s->desc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, use, texPool, std::max(1u, w >> l), std::max(1u, h >> l)};
        t->surfaces.push_back(s);
    }
    MakeTextureStorage(t);
    GL(this).textures.push_back(t);
    if (texPool != D3DPOOL_DEFAULT) {
        t->levelBytes.resize(levelCount);
        t->levelWritten.assign(levelCount, 0);
    }
    if (texPool == D3DPOOL_DEFAULT) ++State(this).liveDefaultPoolResources;
    if (GLenum err = TakeGlError()) {
        t->Release();
        return err == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_INVALIDCALL;
    }
    *out = t;
    return D3D_OK;
}

Direct3DTexture9::~Direct3DTexture9()
{
    for (Direct3DSurface9* s : surfaces) {
        s->container = nullptr;
        GL(s).texture = 0; // the texture's own name is deleted below
        s->PlatformObject::Release();
    }
    if (GL(this).texture) glDeleteTextures(1, &GL(this).texture);
    if (pool == D3DPOOL_DEFAULT && device) --State(device).liveDefaultPoolResources;
    if (device) std::erase(GL(device).textures, this);
    delete gl;
}

HRESULT Direct3DTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const
{
    if (!desc || level >= levels) return D3DERR_INVALIDCALL;
    *desc = surfaces[level]->desc;
    return D3D_OK;
}

HRESULT Direct3DTexture9::GetSurfaceLevel(uint32_t level, Direct3DSurface9** surface)
{
    if (!surface || level >= levels) return D3DERR_INVALIDCALL;
    AddRef();
    *surface = surfaces[level];
    return D3D_OK;
}

std::vector<uint8_t> Direct3DTexture9::LevelPixels(uint32_t level)
{
    if (level >= levels || levelBytes.size() <= level) return {};
    if (!levelBytes[level].empty()) return levelBytes[level];
    if (levelWritten[level]) {
        std::vector<uint8_t> read = ReadSurfacePixels(surfaces[level]);
        if (!read.empty()) return read;
    }
    const D3DSURFACE_DESC& d = surfaces[level]->desc;
    // A level never written reads as transparent black (opaque for formats without alpha).
    std::vector<uint8_t> out(size_t(d.Width) * d.Height * 4, 0);
    if (format != D3DFMT_A8R8G8B8)
        for (size_t i = 3; i < out.size(); i += 4) out[i] = 0xFF;
    return out;
}

HRESULT Direct3DTexture9::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags)
{
    if (!locked || level >= levels || levelBytes.size() <= level) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& d = surfaces[level]->desc;
    RECT r = rect ? *rect : RECT{0, 0, int32_t(d.Width), int32_t(d.Height)};
    if (r.left < 0 || r.top < 0 || r.right > int32_t(d.Width) || r.bottom > int32_t(d.Height) || r.left >= r.right ||
        r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    if (levelBytes[level].empty()) levelBytes[level] = LevelPixels(level);
    locked->Pitch = int32_t(d.Width * 4);
    locked->pBits = levelBytes[level].data() + size_t(r.top) * d.Width * 4 + size_t(r.left) * 4;
    return D3D_OK;
}

HRESULT Direct3DTexture9::UnlockRect(uint32_t level)
{
    if (level >= levels || levelBytes.size() <= level || levelBytes[level].empty()) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& d = surfaces[level]->desc;
    if (GlContextCanBeLost) {
        GL(this).keptLevels.resize(levels);
        GL(this).keptLevels[level] = levelBytes[level];
    }
    UploadTextureLevel(GL(this).texture, level, format, d.Width, d.Height, &levelBytes[level]); // gone below
    levelWritten[level] = 1;
    std::vector<uint8_t>().swap(levelBytes[level]);
    return D3D_OK;
}

// --- vertex buffers -----------------------------------------------------------------

HRESULT Direct3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t use, uint32_t format, D3DPOOL bufPool,
                                            Direct3DVertexBuffer9** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > (64u << 20)) return D3DERR_INVALIDCALL;
    auto* b = new Direct3DVertexBuffer9;
    b->device = this;
    b->length = length;
    b->usage = use;
    b->fvf = format;
    b->pool = bufPool;
    b->contents.own.assign(length, 0);
    if (bufPool == D3DPOOL_DEFAULT) ++State(this).liveDefaultPoolResources;
    *out = b;
    return D3D_OK;
}

Direct3DVertexBuffer9::~Direct3DVertexBuffer9()
{
    if (pool == D3DPOOL_DEFAULT && device) --State(device).liveDefaultPoolResources;
}

HRESULT Direct3DVertexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    return contents.Lock(length, offset, size, data, flags);
}

HRESULT Direct3DVertexBuffer9::Unlock()
{
    if (contents.Unlock()) ++version;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetStreamSource(uint32_t stream, Direct3DVertexBuffer9* buffer, uint32_t offset,
                                         uint32_t stride)
{
    DeviceState& dev = State(this);
    if (stream != 0) return D3DERR_INVALIDCALL;
    if (buffer) buffer->AddRef();
    if (dev.stream0) dev.stream0->Release();
    dev.stream0 = buffer;
    dev.stream0Offset = offset;
    dev.stream0Stride = stride;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetFVF(uint32_t format)
{
    State(this).fvf = format;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetFVF(uint32_t* format)
{
    if (!format) return D3DERR_INVALIDCALL;
    *format = State(this).fvf;
    return D3D_OK;
}

// Index data of an indexed draw (GL type and byte offset into the bound element buffer).
struct IndexRange {
    GLenum type;
    uintptr_t offset;
};

static HRESULT DrawBound(Direct3DDevice9* d, D3DPRIMITIVETYPE type, uint32_t first, uint32_t primitives,
                         uint32_t stride, uintptr_t offset, const IndexRange* indexed = nullptr)
{
    DeviceState& dev = State(d);
    if (dev.lost) return D3D_OK;
    if (!(dev.fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW))) return D3DERR_INVALIDCALL;
    DeviceBindTarget(d);
    DeviceApplyRasterStates(d);
    if (GL(d).program) glUseProgram(GL(d).program);
    else if (!BindFixedFunction(d, dev.fvf)) return D3DERR_INVALIDCALL;
    DeviceSetVertexLayout(dev.fvf, stride, offset);
    GLsizei count = GLsizei(PrimitiveVertexCount(type, primitives));
    if (indexed) glDrawElements(PrimitiveMode(type), count, indexed->type, reinterpret_cast<const void*>(indexed->offset));
    else glDrawArrays(PrimitiveMode(type), GLint(first), count);
    return D3D_OK;
}

HRESULT Direct3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount)
{
    DeviceState& dev = State(this);
    if (!dev.stream0 || primitiveCount == 0) return D3DERR_INVALIDCALL;
    uint32_t stride = dev.stream0Stride ? dev.stream0Stride : FvfStride(dev.fvf);
    uint64_t end = dev.stream0Offset + uint64_t(startVertex + PrimitiveVertexCount(type, primitiveCount)) * stride;
    if (stride == 0 || end > dev.stream0->length) return D3DERR_INVALIDCALL;
    glBindVertexArray(GL(this).vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, ContentsGLBuffer(this, &dev.stream0->contents));
    return DrawBound(this, type, startVertex, primitiveCount, stride, dev.stream0Offset);
}

HRESULT Direct3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                              uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount)
{
    DeviceState& dev = State(this);
    if (!dev.stream0 || !dev.indices || primitiveCount == 0 || baseVertex < 0) return D3DERR_INVALIDCALL;
    uint32_t stride = dev.stream0Stride ? dev.stream0Stride : FvfStride(dev.fvf);
    uint32_t indexSize = dev.indices->format == D3DFMT_INDEX32 ? 4 : 2;
    uint64_t indexEnd = (uint64_t(startIndex) + PrimitiveVertexCount(type, primitiveCount)) * indexSize;
    if (stride == 0 || indexEnd > dev.indices->length) return D3DERR_INVALIDCALL;
    glBindVertexArray(GL(this).vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, ContentsGLBuffer(this, &dev.stream0->contents));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ContentsGLBuffer(this, &dev.indices->contents, true));
    // GLES 3.0 has no base-vertex draws: the base vertex moves the attribute pointers instead.
    IndexRange range{indexSize == 4 ? GLenum(GL_UNSIGNED_INT) : GLenum(GL_UNSIGNED_SHORT), uintptr_t(startIndex) * indexSize};
    return DrawBound(this, type, 0, primitiveCount, stride, dev.stream0Offset + uintptr_t(baseVertex) * stride, &range);
}

HRESULT Direct3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                         uint32_t stride)
{
    if (!vertices || primitiveCount == 0 || stride == 0) return D3DERR_INVALIDCALL;
    glBindVertexArray(GL(this).vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, GL(this).streamBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(PrimitiveVertexCount(type, primitiveCount) * stride), vertices,
                 GL_STREAM_DRAW);
    // Direct3D unbinds stream 0 after a user-pointer draw.
    SetStreamSource(0, nullptr, 0, 0);
    return DrawBound(this, type, 0, primitiveCount, stride, 0);
}
