// Device state as Direct3D keeps it: render, sampler and texture-stage states with
// their defaults, transforms, viewport, material, lights, the textures of the stages.
#include <cstring>

#include "platform/d3d9.h"
#include "platform/gl/d3d9_gl.h"

using namespace gl_layer;

// Resets every render, sampler and texture-stage state to its default value, then drops the
// transforms, material and lights. It releases the device's references to stage textures, the
// stream-0 buffer and the index buffer, and clears the program recorded in the GL record.
void gl_layer::SetDefaultStates(Direct3DDevice9* d)
{
    DeviceState& dev = State(d);
    // Zeroing the whole array first means any render state not set below reads back as 0.
    std::memset(dev.renderStates, 0, sizeof dev.renderStates);
    uint32_t* rs = dev.renderStates;
    // Float-valued states such as fog start and end live in the same uint32_t slots, so they are
    // stored as the float's bit pattern rather than a converted integer.
    auto fbits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    // Depth testing starts on only when the presentation parameters asked for an automatic
    // depth-stencil buffer; otherwise there is nothing to test against.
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

    // Each stage's sampler and stage arrays are zeroed before their defaults are set. Only stage 0
    // is active: it modulates colour and selects alpha from the texture, and every later stage
    // starts disabled.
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
        // Each stage reads its own coordinate set by default, so stage 2 uses texture coordinate
        // set 2.
        ts[D3DTSS_TEXCOORDINDEX] = uint32_t(s);
    }
    dev.world = dev.view = dev.projection = IdentityMatrix();
    dev.material = D3DMATERIAL9{};
    dev.lights.clear();
    // The device holds one reference for each bound texture; releasing it here balances the AddRef
    // in SetTexture.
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

// Value-initialisation zeroes all sixteen elements, so only the diagonal needs setting.
D3DMATRIX IdentityMatrix()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

HRESULT Direct3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    // Casting to unsigned turns a negative state value into a very large one, so this single
    // compare rejects both ends of the range before the array is indexed.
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

// Only world, view and projection have storage. Any other transform type yields null, which makes
// SetTransform and GetTransform return D3DERR_INVALIDCALL.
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
    // A viewport can only be checked against a render target, so it fails without one. The sums
    // below are done in 64 bits so they cannot wrap: X = 4294967290 with Width = 10 totals
    // 4294967300 and fails, where 32-bit addition would give 4 and pass. The negated depth test
    // also rejects NaN, because every comparison with NaN is false.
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

// The index is capped at 0xFFFF, so the light list can grow to at most 65536 slots.
HRESULT Direct3DDevice9::SetLight(uint32_t index, const D3DLIGHT9* light)
{
    DeviceState& dev = State(this);
    if (!light || index > 0xFFFF) return D3DERR_INVALIDCALL;
    // Only types from D3DLIGHT_POINT through D3DLIGHT_DIRECTIONAL, in enum order, are accepted.
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    // Growing to index + 1 leaves any slots in between unset, and GetLight rejects those slots.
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

// Accepts any index up to 0xFFFF and grows the list just as SetLight does, so a light may be
// enabled before it is ever set.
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
    // Any nonzero value counts as enabled, and GetLightEnable reports it back as 1.
    s.enabled = enable != 0;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetLightEnable(uint32_t index, int* enable)
{
    DeviceState& dev = State(this);
    // A slot that exists but was never set or enabled fails the same way as an index past the end.
    if (!enable || index >= dev.lights.size() || !dev.lights[index].set) return D3DERR_INVALIDCALL;
    *enable = dev.lights[index].enabled ? 1 : 0;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetTexture(uint32_t stage, Direct3DTexture9* texture)
{
    DeviceState& dev = State(this);
    if (stage >= 8) return D3DERR_INVALIDCALL;
    // The new texture is AddRef'd before the old one is released. Setting the texture already
    // bound therefore never drops its count to zero in between.
    if (texture) texture->AddRef();
    if (dev.textures[stage]) dev.textures[stage]->Release();
    dev.textures[stage] = texture;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetTexture(uint32_t stage, Direct3DTexture9** texture)
{
    if (stage >= TextureStageCount || !texture) return D3DERR_INVALIDCALL;
    *texture = State(this).textures[stage];
    // The caller receives its own reference and must Release it. An empty stage yields null with
    // D3D_OK.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}
