// The device's state and the GL names behind the device's objects. Only the GL
// drawing code (platform/gl/) reads them; the public records hold a pointer each,
// made on first use by State() or GL() and freed by the object's destructor.
//
// Everything that belongs to one GL context lives in its device's GLDevice: made
// in that context on first use and deleted with it, so a new context (even one at
// the old one's address) starts from nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3dx_effect.h"
#include "platform/d3dx_render_to_surface.h"
#include "platform/effect_source.h"
#include "platform/gl/fixed_function.h"

struct GLSurface {
    uint32_t texture = 0;     // colour storage (the container's texture for levels)
    uint32_t framebuffer = 0; // made on first use as a render target
    uint32_t depthBuffer = 0; // own depth buffer, where the device's may not be shared (see SurfaceFramebuffer)
};

struct GLTexture {
    uint32_t texture = 0;
    uint32_t madeLevels = 0; // a one-level texture: smaller levels GL holds, made from the top one
    // Where a context can be lost (GlContextCanBeLost): every level written, as
    // written (B,G,R,A), to give a managed texture back to the next context.
    std::vector<std::vector<uint8_t>> keptLevels;
};

// The sprite program of one alpha test (platform/gl/d3dx_sprite.cpp).
struct GLSpriteProgram {
    uint32_t id = 0;
    int32_t viewport = -1, texture = -1, alphaRef = -1;
};

// GL buffers of one shared buffer contents (platform/gl/d3d9_buffers.cpp).
struct SharedContents;
struct GLSharedBuffer {
    uint32_t name = 0;        // made on first draw
    uint32_t elementName = 0; // the same bytes as indices: WebGL keeps index buffers apart from all others
};

// A read-back in flight (platform/gl/surface_read.cpp), and a buffer kept for the next one.
struct GLSurfaceRead {
    int ticket = 0;
    uint32_t buffer = 0;
    struct __GLsync* fence = nullptr;
    uint32_t width = 0, height = 0;
    D3DFORMAT format = D3DFMT_X8R8G8B8;
};
struct GLSpareBuffer {
    uint32_t buffer = 0;
    size_t size = 0;
};

struct GLDevice {
    void* context = nullptr; // the backend's context
    uint32_t depthBuffer = 0;
    // The shared depth buffer holds `depthValue` everywhere: cleared whole and not
    // written since, so clearing it to that value again is dead work.
    bool depthSettled = false;
    float depthValue = 0.0f;
    uint32_t vertexArray = 0, streamBuffer = 0;
    uint32_t program = 0; // program of the active effect pass, 0 = fixed function
    uint32_t levelFramebuffers[2] = {}; // read and draw sides of the blits that make smaller levels
    bool windowAlpha = false; // the window's surface keeps alpha: Present makes it opaque
    // Made on first use in this context:
    std::map<uint64_t, FixedFunctionProgram> fixedPrograms; // by state key
    GLSpriteProgram spritePrograms[D3DCMP_ALWAYS + 1];      // by alpha test (0 = none)
    uint32_t spriteBuffer = 0;
    std::unordered_map<SharedContents*, GLSharedBuffer> sharedBuffers;
    std::vector<GLSurfaceRead> reads;
    std::vector<GLSpareBuffer> spareReadBuffers; // a capture reads the same size every frame
    // The context was taken away (BackendGLContextLost): the next reset starts this
    // record afresh, makes every texture anew and counts a new generation, by which
    // effects know to build their programs again.
    bool contextLost = false;
    uint32_t generation = 0;
    std::vector<Direct3DTexture9*> textures; // every live texture of the device
};

// A light index of the device: what SetLight stored (or, enabled unset, the default light).
struct LightSlot {
    D3DLIGHT9 light{};
    bool set = false;
    bool enabled = false;
};

// The device's record behind its one pointer: the Direct3D state Set* stored and Get*
// returns, the targets, the lost-device book-keeping, and `gl`, the names its context made
// (as sokol keeps `_sg.gl`). Two records for two lifetimes: a lost context starts `gl`
// afresh (RestoreContext) while the device's state lives on through the Reset.
struct DeviceState {
    D3DPRESENT_PARAMETERS params{};
    Direct3DSurface9* backBuffer = nullptr;
    uint32_t depthWidth = 0, depthHeight = 0;
    Direct3DSurface9* renderTarget = nullptr; // holds a reference
    uint32_t renderStates[D3DRS_COUNT] = {};
    uint32_t samplerStates[TextureStageCount][D3DSAMP_COUNT] = {};
    uint32_t stageStates[TextureStageCount][D3DTSS_COUNT] = {};
    D3DMATRIX world{}, view{}, projection{};
    D3DVIEWPORT9 viewport{};
    D3DMATERIAL9 material{};
    std::vector<LightSlot> lights;
    Direct3DTexture9* textures[TextureStageCount] = {}; // hold references
    Direct3DVertexBuffer9* stream0 = nullptr;  // holds a reference
    Direct3DIndexBuffer9* indices = nullptr;   // holds a reference
    uint32_t stream0Offset = 0, stream0Stride = 0;
    uint32_t fvf = 0;
    bool inScene = false;
    bool lost = false;
    int failPresents = 0, failResets = 0; // FailNextPresents
    int resetCount = 0;                   // successful Resets since creation
    int liveDefaultPoolResources = 0;     // default-pool textures/buffers alive (Reset needs 0)
    GLDevice gl;
};

struct GLRenderToSurface {
    uint32_t depth = 0; // own depth buffer
};

// An effect's programs, where their uniforms are, and the one-level pictures its
// NAME_levelN samplers read.
struct GLEffectBinding {
    size_t parameter;
    int32_t location;
    int32_t unit; // texture unit, -1 for floats
    bool lod = false;         // a sampler the pass reads at a chosen level (textureLod)
    uint32_t lowestLevel = 0; // the lowest level it reads there, when every level is a number
    uint32_t level = 0;       // a NAME_levelN sampler: level N of the parameter's picture, alone
    bool point = false;       // read at the nearest texel (@point), else filtered linearly
};
struct GLEffectPass {
    uint32_t program = 0;
    std::vector<EffectPassState> states;
    std::vector<GLEffectBinding> bindings;
    bool discards = false; // its fragment stage may discard pixels
};
struct GLEffectTechnique {
    std::string name;
    std::vector<GLEffectPass> passes;
};
// Level N of a parameter's picture, drawn at each pass.
struct GLLevelPicture {
    size_t parameter = 0;
    uint32_t level = 0;
    uint32_t texture = 0, width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};
struct GLEffect {
    std::string source;      // the effect's text: its programs are built again in a new context
    uint32_t generation = 0; // the device's context generation the programs were built in
    std::vector<GLEffectTechnique> techniques;
    std::vector<GLLevelPicture> levelPictures;
    uint32_t savedProgram = 0; // the device's program at Begin
};

inline GLSurface& GL(Direct3DSurface9* s) { return s->gl ? *s->gl : *(s->gl = new GLSurface); }
inline GLTexture& GL(Direct3DTexture9* t) { return t->gl ? *t->gl : *(t->gl = new GLTexture); }
inline DeviceState& State(Direct3DDevice9* d) { return d->state ? *d->state : *(d->state = new DeviceState); }
inline GLDevice& GL(Direct3DDevice9* d) { return State(d).gl; }
inline GLRenderToSurface& GL(D3DXRenderToSurface* r) { return r->gl ? *r->gl : *(r->gl = new GLRenderToSurface); }
inline GLEffect& GL(D3DXEffect* e) { return e->gl ? *e->gl : *(e->gl = new GLEffect); }
