// GL side of the device, shared by the platform's drawing code (device, textures,
// sprites, effects, meshes). Not for the engine: the engine sees only platform/d3d9.h.
#pragma once
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
// The window's colour buffer as framebuffer queries name it (desktop GL: BACK_LEFT, GLES: BACK).
inline GLenum GlWindowColourBuffer() { return GL_BACK; }
#elif defined(_WIN32) || defined(VELUNAR_GL_TABLE)
#include "platform/gl/gl_api.h" // desktop GL only: GlWindowColourBuffer() there
#else
#include <epoxy/gl.h>
inline GLenum GlWindowColourBuffer() { return epoxy_is_desktop_gl() ? GL_BACK_LEFT : GL_BACK; }
#endif

// WebGL: the browser may take the context away with every object made in it, and the
// device must then give its textures back; desktop GL keeps them while the context lives.
#ifdef __EMSCRIPTEN__
constexpr bool GlContextCanBeLost = true;
#else
constexpr bool GlContextCanBeLost = false;
#endif

#include <string>
#include <vector>

#include "platform/d3d9.h"
#include "platform/gl/gl_objects.h"

// The layer's own helpers, apart from the public calls they serve.
namespace gl_layer {

// Vertex attribute locations every program of the layer uses.
enum : GLuint {
    ATTRIB_POSITION = 0, // vec3 (XYZ) or vec4 (XYZRHW)
    ATTRIB_NORMAL = 1,
    ATTRIB_DIFFUSE = 2,  // D3DCOLOR bytes B,G,R,A read as normalized vec4: use .bgra
    ATTRIB_SPECULAR = 3,
    ATTRIB_TEXCOORD0 = 4,
};

// Text put before every vertex shader of the layer: the GLSL version line and
// DeviceFlipY(), which turns a Direct3D clip-space position into ours (row 0 on top).
extern const char* const VertexShaderPrelude;
// Text put before every fragment shader of the layer (version and precision).
extern const char* const FragmentShaderPrelude;

// Compiles and links a program from stage bodies (the preludes are added).
// Returns 0 and fills `log` on failure.
GLuint CompileProgram(const std::string& vertexBody, const std::string& fragmentBody, std::string* log);

// Binds the current render target's framebuffer and the viewport for drawing.
void DeviceBindTarget(Direct3DDevice9* device);
// Sets GL depth, blend, cull and colour-mask state from the device's render states.
void DeviceApplyRasterStates(Direct3DDevice9* device);
// Binds texture `stage` of the device with the sampler states of that stage (unit = stage).
void DeviceBindTexture(Direct3DDevice9* device, uint32_t stage);
// Sets up attribute pointers for `fvf` vertices in the bound GL_ARRAY_BUFFER at `offset`.
void DeviceSetVertexLayout(uint32_t fvf, uint32_t stride, uintptr_t offset);
// The GL primitive of a Direct3D primitive type, and the vertices `primitives` of it take.
GLenum PrimitiveMode(D3DPRIMITIVETYPE type);
uint32_t PrimitiveVertexCount(D3DPRIMITIVETYPE type, uint32_t primitives);

// How pictures of a Direct3D format are kept. Where the GL takes BGRA client bytes
// (desktop GL) every format is kept as B,G,R,A bytes: uploads and read-backs are
// plain copies of D3DCOLOR order, and a software rasterizer draws simple passes and
// presents such pictures on its fast path. A format without alpha (X8R8G8B8) then
// keeps no alpha of its own, and every read sees 1: its textures swizzle alpha to
// one, blending reads destination alpha as one, read-backs give 0xFF.
// Elsewhere (GLES, WebGL) X8R8G8B8 is kept as RGB8 and A8R8G8B8 as RGBA8.
struct GlStorage {
    GLenum internal;   // internal format for glTexImage2D
    GLenum client;     // client format of uploads and read-backs (GL_UNSIGNED_BYTE)
    bool bgra;         // client bytes are D3DCOLOR order (else R,G,B[,A])
    bool impliedAlpha; // the stored alpha byte means nothing: reads see 1
};
GlStorage GlStorageOf(D3DFORMAT format);
// Allocates level `level` of the bound 2D texture for `format` (no contents).
void AllocateTextureLevel(uint32_t level, D3DFORMAT format, uint32_t width, uint32_t height);
// Reads a rectangle of the bound read framebuffer, kept as `format`, as D3DCOLOR-order
// bytes (B,G,R,A), alpha 0xFF where the format keeps none; into `out`, or into the
// bound pixel-pack buffer at offset 0 when `out` is null (then the caller settles
// the order and alpha with SettleReadPixels once the bytes are there).
void ReadFramebufferPixels(D3DFORMAT format, int x, int y, int width, int height, uint8_t* out, bool rgba = false);
// The order and alpha fix-up of ReadFramebufferPixels for bytes read into a buffer:
// to D3DCOLOR order (or R,G,B,A with `rgba`), alpha 0xFF where the format keeps none.
void SettleReadPixels(D3DFORMAT format, uint8_t* pixels, size_t count, bool rgba);
// Uploads a rectangle of one level from D3DCOLOR-order bytes (B,G,R,A), converting
// to the texture's client order where it is not the same.
void UploadTextureRect(GLuint texture, uint32_t level, D3DFORMAT format, int32_t x, int32_t y, uint32_t width,
                       uint32_t height, const uint8_t* bgra);
// Uploads one level from D3DCOLOR-order bytes (B,G,R,A), converting them to the
// texture's client order where they lie when it differs (the caller gives the bytes up).
void UploadTextureLevel(GLuint texture, uint32_t level, D3DFORMAT format, uint32_t width, uint32_t height,
                        std::vector<uint8_t>* bgra);
// Framebuffer of a surface (made on first use; a texture level gets the device's depth
// buffer, or one of its own size where the GL wants attachments of one size).
GLuint SurfaceFramebuffer(Direct3DSurface9* surface);
// GL buffer, in the device's record, of a vertex or index buffer's contents (shared,
// made on first use); `elements`: the name to bind as indices, which WebGL keeps
// apart from the others.
uint32_t ContentsGLBuffer(Direct3DDevice9* device, BufferContents* contents, bool elements = false);
// Present: buffers written since they were last handed on share their contents now.
void ShareWrittenBuffers();
// Device destruction: what the device's context made goes with it (the GL names of
// shared contents, the sprite programs, read-backs in flight and their buffers).
void ReleaseSharedGlBuffers(GLDevice& gl);
void ReleaseSpritePrograms(GLDevice& gl);
void ForgetSurfaceReads(Direct3DDevice9* device);
// Between the device's files (d3d9_*.cpp). The adapter's capabilities, which the device reports too.
D3DCAPS9 AdapterCaps();
// Full-screen device creation: exactly the mode of `params`, as the adapter lists it (D3D_OK or the error).
HRESULT SetAdapterFullScreenMode(int window, const D3DPRESENT_PARAMETERS& params);
// A full-screen device is gone: the adapter's current mode is the desktop's again.
void RestoreAdapterDesktopMode();
// Direct3D's default states: render, sampler and stage states, identity transforms,
// no material, lights, textures, streams or indices.
void SetDefaultStates(Direct3DDevice9* device);
// A texture's storage in the current context: every level, a managed texture's kept levels given back.
void MakeTextureStorage(Direct3DTexture9* texture);
// Reads GL errors, returns the first one (0 = none).
GLenum TakeGlError();

} // namespace gl_layer
