// Our Direct3D 9 shaped device over OpenGL 3.3 core (GLES 3.0 subset).
//
// The engine is written against Direct3D 9 behaviour; this layer reproduces the
// parts it relies on: a device with one back buffer and a depth buffer, device
// state with Direct3D's defaults (render, sampler and texture-stage states,
// transforms, viewport, material, lights), render targets, textures, vertex
// buffers, and a lost-device cycle that tests can provoke.
//
// Picture convention: row 0 is the top row in every target and texture. Targets
// store row 0 at GL row 0; every vertex shader flips clip-space y (see
// DeviceFlipY in platform/gl/d3d9_gl.h) and Present flips once when it blits to the window.
//
// Objects are reference counted like their Direct3D counterparts: Create*/Get*
// hand out a reference that the caller releases.
#pragma once
#include <cstdint>
#include <vector>

// Records of the GL drawing code (platform/gl/gl_objects.h).
struct GLSurface;
struct GLTexture;
struct DeviceState;

typedef int32_t HRESULT;
typedef uint32_t D3DCOLOR;

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_DEVICELOST = HRESULT(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = HRESULT(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = HRESULT(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = HRESULT(0x8876086Cu);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = HRESULT(0x8876017Cu);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
inline bool Failed(HRESULT hr) { return hr < 0; }

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
};

enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum : uint32_t { D3DUSAGE_RENDERTARGET = 0x1, D3DUSAGE_DEPTHSTENCIL = 0x2, D3DUSAGE_WRITEONLY = 0x8 };
enum : uint32_t { D3DLOCK_READONLY = 0x10, D3DLOCK_DISCARD = 0x2000 };
enum D3DRESOURCETYPE : uint32_t { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3 };
enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1 };
enum : uint32_t { D3DADAPTER_DEFAULT = 0 };
enum : uint32_t { D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20, D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40 };
enum : uint32_t { D3DSDK_VERSION = 32, D3DSDK_DEBUG_BIT = 0x80000000 };

enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1 };
enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0 };
enum : uint32_t { D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 1 };
enum : uint32_t { D3DPRESENT_INTERVAL_DEFAULT = 0, D3DPRESENT_INTERVAL_ONE = 1, D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000 };
enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };

enum : uint32_t { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };

enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
    D3DRS_COUNT = 256,
};

enum : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : uint32_t {
    D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8,
};
enum : uint32_t {
    D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7, D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9, D3DBLEND_INVDESTCOLOR = 10, D3DBLEND_SRCALPHASAT = 11,
    D3DBLEND_BOTHSRCALPHA = 12, D3DBLEND_BOTHINVSRCALPHA = 13,
};
enum : uint32_t { D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3, D3DBLENDOP_MIN = 4, D3DBLENDOP_MAX = 5 };
enum : uint32_t { D3DFOG_NONE = 0 };
enum : uint32_t { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };

enum D3DSAMPLERSTATETYPE : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_COUNT = 14,
};
enum : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4 };
enum : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COUNT = 33,
};
enum : uint32_t { D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4 };
enum : uint32_t { D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2 };

enum D3DTRANSFORMSTATETYPE : uint32_t {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_WORLD = 256,
};

// Flexible vertex format bits.
enum : uint32_t {
    D3DFVF_XYZ = 0x002,
    D3DFVF_XYZRHW = 0x004,
    D3DFVF_NORMAL = 0x010,
    D3DFVF_DIFFUSE = 0x040,
    D3DFVF_SPECULAR = 0x080,
    D3DFVF_TEX1 = 0x100,
};
// Bytes of one vertex of the given format (position, normal, colours, texture pairs).
uint32_t FvfStride(uint32_t fvf);

enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_POINTLIST = 1, D3DPT_LINELIST = 2, D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6,
};

enum D3DLIGHTTYPE : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

struct D3DVECTOR {
    float x, y, z;
};
struct D3DCOLORVALUE {
    float r, g, b, a;
};

// Row-major 4x4, row vectors: p' = p * M, translation in _41.._43.
struct D3DMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};
D3DMATRIX IdentityMatrix();

struct D3DVIEWPORT9 {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

struct D3DLIGHT9 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};

struct D3DRECT {
    int32_t x1, y1, x2, y2;
};
struct RECT {
    int32_t left, top, right, bottom;
};

struct D3DDISPLAYMODE {
    uint32_t Width, Height, RefreshRate;
    D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth, BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    uint32_t BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    int hDeviceWindow; // the runtime's window number
    int Windowed;
    int EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t PresentationInterval;
};

// The largest texture (and picture) side the device takes.
constexpr uint32_t MaxTextureSide = 8192;
// Texture stages (and samplers) of the device.
constexpr uint32_t TextureStageCount = 8;
// The largest vertex or index buffer, in bytes.
constexpr uint32_t MaxBufferBytes = 64u << 20;

struct D3DCAPS9 {
    uint32_t VertexProcessingCaps;
    uint32_t MaxActiveLights;
    uint32_t MaxTextureWidth, MaxTextureHeight;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    uint32_t Width, Height;
};

struct D3DLOCKED_RECT {
    int32_t Pitch;
    void* pBits;
};

// ---------------------------------------------------------------------------
// Objects

struct Direct3DDevice9;
struct Direct3DTexture9;

// Reference-counted base of every object the layer hands out.
struct PlatformObject {
    virtual ~PlatformObject() = default;
    virtual uint32_t AddRef() { return ++refs; }
    virtual uint32_t Release()
    {
        uint32_t left = --refs;
        if (left == 0) delete this;
        return left;
    }
    uint32_t refs = 1;
};

// A picture the device can draw into or copy from: the back buffer, a level of
// a texture, or an off-screen target. A texture level shares its texture's count.
struct Direct3DSurface9 : PlatformObject {
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;

    D3DSURFACE_DESC desc{};
    Direct3DDevice9* device = nullptr;
    Direct3DTexture9* container = nullptr; // texture that owns this level, or none
    uint32_t level = 0;
    GLSurface* gl = nullptr; // the drawing code's names (platform/gl/)
    ~Direct3DSurface9() override;
};

// A 2D texture with a chain of levels. Managed textures keep their contents
// through a device reset (GL storage is never lost); default-pool render targets
// lose theirs. A lock of a managed level hands out a CPU copy (4 bytes a pixel,
// D3DCOLOR order B,G,R,A in memory; the alpha of X8R8G8B8 and R8G8B8 reads as
// 0xFF) that is made from the GL level at the lock and given up at the unlock:
// between locks a managed texture holds no copy of its own.
struct Direct3DTexture9 : PlatformObject {
    uint32_t GetLevelCount() const { return levels; }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const;
    HRESULT GetSurfaceLevel(uint32_t level, Direct3DSurface9** surface);
    // Whole-level or rectangle lock of a managed (or system-memory) texture.
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
    // Sends the level's CPU copy to GL and frees the copy.
    HRESULT UnlockRect(uint32_t level);
    // The level's pixels as a lock would see them (a copy; empty for default-pool
    // textures and bad levels).
    std::vector<uint8_t> LevelPixels(uint32_t level);
    ~Direct3DTexture9() override;

    Direct3DDevice9* device = nullptr;
    uint32_t width = 0, height = 0, levels = 0, usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    GLTexture* gl = nullptr; // the drawing code's names (platform/gl/)
    std::vector<Direct3DSurface9*> surfaces;      // one per level, owned
    std::vector<std::vector<uint8_t>> levelBytes; // managed pool: the CPU copy of each locked level, else empty
    std::vector<uint8_t> levelWritten;            // managed pool: 1 once GL holds the level's contents
};

struct SharedContents;

// Contents of a vertex or index buffer. Written contents are the buffer's own;
// once handed on (at a draw, or at the next Present) buffers of equal contents
// share one copy and one GL buffer, and the next writing lock copies them out
// again. Many meshes are copies of one model.
struct BufferContents {
    std::vector<uint8_t> own;        // written contents; empty while shared
    SharedContents* shared = nullptr; // the contents while not written
    bool dirty = true;               // `own` not handed on since it was written
    bool locked = false, lockedReadOnly = false;

    const uint8_t* Read() const;
    // The buffer's own copy, made from the shared one when needed.
    uint8_t* Write();
    HRESULT Lock(uint32_t length, uint32_t offset, uint32_t size, void** data, uint32_t flags);
    // Returns 1 when the lock was a writing one.
    int Unlock();
    // Shares written contents now (1 when they were written since the last time).
    int Share();
    ~BufferContents();
};

// Vertex data in one of the flexible formats (CPU copy; GL buffer follows it).
struct Direct3DVertexBuffer9 : PlatformObject {
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    ~Direct3DVertexBuffer9() override;

    Direct3DDevice9* device = nullptr;
    uint32_t length = 0, usage = 0, fvf = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    BufferContents contents;
    uint32_t version = 0; // counts writing unlocks (caches derived from the contents)
};

// Vertex indices, 16 or 32 bits each (CPU copy; GL buffer follows it).
struct Direct3DIndexBuffer9 : PlatformObject {
    // Whole-buffer or ranged lock; contents are always kept (also with DISCARD).
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    ~Direct3DIndexBuffer9() override;

    Direct3DDevice9* device = nullptr;
    uint32_t length = 0, usage = 0;
    D3DFORMAT format = D3DFMT_INDEX16;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    BufferContents contents;
};

// The rendering device. Get* return what Set* stored; GL calls are derived from
// this state when something is drawn.
struct Direct3DDevice9 : PlatformObject {
    HRESULT TestCooperativeLevel();
    HRESULT Present(const RECT* source, const RECT* dest, int windowOverride, const void* dirtyRegion);
    HRESULT PresentFrame(); // Present without calling the present listeners
    HRESULT Reset(D3DPRESENT_PARAMETERS* params);
    HRESULT GetDeviceCaps(D3DCAPS9* caps);

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value);
    HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value);
    HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value);
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value);
    HRESULT GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* value);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetMaterial(D3DMATERIAL9* material);
    HRESULT SetLight(uint32_t index, const D3DLIGHT9* light);
    HRESULT GetLight(uint32_t index, D3DLIGHT9* light);
    HRESULT LightEnable(uint32_t index, int enable);
    HRESULT GetLightEnable(uint32_t index, int* enable);
    HRESULT SetTexture(uint32_t stage, Direct3DTexture9* texture);
    HRESULT GetTexture(uint32_t stage, Direct3DTexture9** texture);

    HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z, uint32_t stencil);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type, Direct3DSurface9** surface);
    HRESULT SetRenderTarget(uint32_t index, Direct3DSurface9* surface);
    HRESULT GetRenderTarget(uint32_t index, Direct3DSurface9** surface);

    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, Direct3DTexture9** texture);
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               Direct3DVertexBuffer9** buffer);
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              Direct3DIndexBuffer9** buffer);
    HRESULT SetIndices(Direct3DIndexBuffer9* buffer);
    HRESULT GetIndices(Direct3DIndexBuffer9** buffer);
    HRESULT SetStreamSource(uint32_t stream, Direct3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride);
    HRESULT SetFVF(uint32_t fvf);
    HRESULT GetFVF(uint32_t* fvf);
    // Draws from stream 0 with the bound program (an effect pass) or, with none,
    // the fixed-function emulation of platform/gl/fixed_function.h.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
    // Indexed draw from stream 0 and the bound indices: vertex = baseVertex + index.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                 uint32_t startIndex, uint32_t primitiveCount);

    // Test switch: the next `presents` Presents fail with D3DERR_DEVICELOST (the
    // device then counts as lost), and the next `resets` Resets fail too.
    void FailNextPresents(int presents, int resets = 0);

    ~Direct3DDevice9() override;

    DeviceState* state = nullptr; // everything the device holds (platform/gl/gl_objects.h)
};

// The Direct3D object: adapter queries and device creation.
struct Direct3D9 : PlatformObject {
    uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format);
    HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode);
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode);
    HRESULT CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            int windowed);
    HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat);
    HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    // Makes the GL context on the runtime window `params->hDeviceWindow`.
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, int window, uint32_t behaviourFlags,
                         D3DPRESENT_PARAMETERS* params, Direct3DDevice9** device);
};

// Present listeners: called after every Present, presented or failed, in the
// order added (offline runs advance their clock and sound here). Add and remove
// return 1, or 0 for a null function, a pair listed already or one not listed.
typedef void (*PresentListenerFn)(void* user, Direct3DDevice9* device, HRESULT result);
int AddPresentListener(PresentListenerFn fn, void* user);
int RemovePresentListener(PresentListenerFn fn, void* user);

// Waits until the GPU has done all the drawing issued so far (benchmarks charge
// each stage with its own work this way).
void FinishGpuWork();
// The next error the GPU driver has recorded, 0 when there is none (each call
// takes one).
uint32_t NextGpuError();

// Creates the Direct3D object (null when the video system cannot start).
Direct3D9* Direct3DCreate9(uint32_t sdkVersion);

// Test switch: marks the device lost (drawing is then skipped) or usable again,
// without a failed Present.
void SetDeviceLostForTest(Direct3DDevice9* device, int lost);
// Test reading: the Resets that succeeded since the device was made.
int CountDeviceResetsForTest(Direct3DDevice9* device);
// Test reading: default-pool textures and buffers of the device alive now (a Reset
// fails while there is one).
int CountDefaultPoolResourcesForTest(Direct3DDevice9* device);

// Test switch: the display modes the adapter reports instead of the real ones
// (empty list = the real ones again), and the desktop mode.
void SetAdapterModesForTest(const std::vector<D3DDISPLAYMODE>& modes, const D3DDISPLAYMODE* desktop);

// Reads back `rect` (or the whole surface) of a surface, top row first, as
// 4 bytes a pixel in D3DCOLOR memory order (B, G, R, A). Empty on failure.
std::vector<uint8_t> ReadSurfacePixels(Direct3DSurface9* surface, const RECT* rect = nullptr);

// Read-back without waiting for the drawing: StartSurfaceRead copies the whole
// surface, as it is now, into a buffer of its device and returns a ticket (0 on
// failure); TakeSurfaceRead, a frame or two later, gives those pixels top row
// first, 4 bytes a pixel in D3DCOLOR order (B, G, R, A) or, with `rgba`, in
// R, G, B, A order, and ends the ticket. It waits only when the copy is not done
// yet. 0 for an unknown or ended ticket (out left empty). Tickets not taken end
// with their device.
int StartSurfaceRead(Direct3DSurface9* surface);
int TakeSurfaceRead(int ticket, std::vector<uint8_t>* out, int rgba = 0);
// Tickets started and not yet taken.
int CountSurfaceReads();
