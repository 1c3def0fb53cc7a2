// GL helpers of the device: programs, state translation, vertex layouts, uploads.
#include "platform/gl/d3d9_gl.h"

#include <utility>
#include <vector>

using namespace gl_layer;

// GLSL 3.30 core natively, GLSL ES 3.00 in the browser: the bodies keep to what
// the two share, so only the version line (and the default precisions) differ.
#ifdef __EMSCRIPTEN__
#define VELUNAR_GLSL_VERSION "#version 300 es\nprecision highp float;\nprecision highp int;\n"
#else
#define VELUNAR_GLSL_VERSION "#version 330 core\n"
#endif

const char* const gl_layer::VertexShaderPrelude = VELUNAR_GLSL_VERSION R"(
// Direct3D clip space (z in 0..w) to ours: y flipped so row 0 is the top row
// of every target, z mapped to GL's -w..w.
vec4 DeviceFlipY(vec4 p) { return vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w); }
#line 1
)";

const char* const gl_layer::FragmentShaderPrelude = VELUNAR_GLSL_VERSION R"(precision highp float;
#line 1
)";

// The info log of a shader or program (glGetShaderiv/InfoLog or glGetProgramiv/InfoLog).
static std::string InfoLog(GLuint object, PFNGLGETSHADERIVPROC getiv, PFNGLGETSHADERINFOLOGPROC getLog)
{
    GLint len = 0;
    getiv(object, GL_INFO_LOG_LENGTH, &len);
    std::string text(size_t(len > 0 ? len : 1), '\0');
    getLog(object, len, nullptr, text.data());
    return std::string(text.c_str());
}

static GLuint CompileStage(GLenum kind, const std::string& body, const char* prelude, std::string* log)
{
    GLuint s = glCreateShader(kind);
    const char* parts[2] = {prelude, body.c_str()};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (log)
            *log += (kind == GL_VERTEX_SHADER ? "vertex stage:\n" : "fragment stage:\n") +
                    InfoLog(s, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint gl_layer::CompileProgram(const std::string& vertexBody, const std::string& fragmentBody, std::string* log)
{
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexBody, VertexShaderPrelude, log);
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentBody, FragmentShaderPrelude, log);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glBindAttribLocation(p, ATTRIB_POSITION, "inPosition");
    glBindAttribLocation(p, ATTRIB_NORMAL, "inNormal");
    glBindAttribLocation(p, ATTRIB_DIFFUSE, "inDiffuse");
    glBindAttribLocation(p, ATTRIB_SPECULAR, "inSpecular");
    glBindAttribLocation(p, ATTRIB_TEXCOORD0, "inTexCoord");
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (log) *log += "link:\n" + InfoLog(p, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

void gl_layer::DeviceBindTarget(Direct3DDevice9* d)
{
    DeviceState& dev = State(d);
    glBindFramebuffer(GL_FRAMEBUFFER, SurfaceFramebuffer(dev.renderTarget));
    const D3DVIEWPORT9& v = dev.viewport;
    // With row 0 on top in every target, GL's y equals Direct3D's row.
    glViewport(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
    glDepthRangef(v.MinZ, v.MaxZ);
}

static GLenum CompareFunc(uint32_t f)
{
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// `oneDestAlpha`: the target keeps no alpha, so destination alpha reads 1.
static GLenum BlendFactor(uint32_t b, bool oneDestAlpha)
{
    if (oneDestAlpha) {
        if (b == D3DBLEND_DESTALPHA) return GL_ONE;
        if (b == D3DBLEND_INVDESTALPHA || b == D3DBLEND_SRCALPHASAT) return GL_ZERO; // min(As, 1 - 1)
    }
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// The GL factors of a source/destination pair. The two "both" values stand for a
// whole pair when given as the source factor: both-source-alpha is (As, 1 - As),
// both-inverse-source-alpha (1 - As, As), and the destination factor is overridden.
// They are no destination factors of their own; there they count as ONE.
static void BlendFactors(uint32_t source, uint32_t destination, bool oneDestAlpha, GLenum* glSource,
                         GLenum* glDestination)
{
    if (source == D3DBLEND_BOTHSRCALPHA) {
        *glSource = GL_SRC_ALPHA;
        *glDestination = GL_ONE_MINUS_SRC_ALPHA;
    } else if (source == D3DBLEND_BOTHINVSRCALPHA) {
        *glSource = GL_ONE_MINUS_SRC_ALPHA;
        *glDestination = GL_SRC_ALPHA;
    } else {
        *glSource = BlendFactor(source, oneDestAlpha);
        *glDestination = BlendFactor(destination, oneDestAlpha);
    }
}

static GLenum BlendOp(uint32_t op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

void gl_layer::DeviceApplyRasterStates(Direct3DDevice9* d)
{
    DeviceState& dev = State(d);
    const uint32_t* rs = dev.renderStates;
    if (rs[D3DRS_ZENABLE]) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
        if (rs[D3DRS_ZWRITEENABLE]) GL(d).depthSettled = false;
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);

    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        GLenum source, destination;
        bool oneDestAlpha = dev.renderTarget && GlStorageOf(dev.renderTarget->desc.Format).impliedAlpha;
        BlendFactors(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], oneDestAlpha, &source, &destination);
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            GLenum sourceAlpha, destinationAlpha;
            BlendFactors(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], oneDestAlpha, &sourceAlpha,
                         &destinationAlpha);
            glBlendFuncSeparate(source, destination, sourceAlpha, destinationAlpha);
            glBlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(rs[D3DRS_BLENDOPALPHA]));
        } else {
            glBlendFunc(source, destination);
            glBlendEquation(BlendOp(rs[D3DRS_BLENDOP]));
        }
    } else {
        glDisable(GL_BLEND);
    }

    // Direct3D culls by the winding seen on screen (y down). Our window y equals
    // the screen row, so a clockwise triangle on screen has positive area: GL's CCW.
    glFrontFace(GL_CCW);
    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    case D3DCULL_CCW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    default: glDisable(GL_CULL_FACE); break;
    }

    uint32_t cw = rs[D3DRS_COLORWRITEENABLE];
    glColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE,
                cw & 8 ? GL_TRUE : GL_FALSE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
}

static GLint AddressMode(uint32_t a)
{
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

void gl_layer::DeviceBindTexture(Direct3DDevice9* d, uint32_t stage)
{
    DeviceState& dev = State(d);
    glActiveTexture(GL_TEXTURE0 + stage);
    Direct3DTexture9* t = stage < TextureStageCount ? dev.textures[stage] : nullptr;
    if (!t) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        return;
    }
    const uint32_t* ss = dev.samplerStates[stage];
    glBindTexture(GL_TEXTURE_2D, GL(t).texture);
    bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (t->levels > 1 && ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (t->levels > 1 && ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, AddressMode(ss[D3DSAMP_ADDRESSU]));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, AddressMode(ss[D3DSAMP_ADDRESSV]));
    glActiveTexture(GL_TEXTURE0);
}

void gl_layer::DeviceSetVertexLayout(uint32_t fvf, uint32_t stride, uintptr_t offset)
{
    for (GLuint a = 0; a <= ATTRIB_TEXCOORD0; ++a) glDisableVertexAttribArray(a);
    auto at = [&](uintptr_t o) { return reinterpret_cast<const void*>(offset + o); };
    uintptr_t o = 0;
    if (fvf & D3DFVF_XYZRHW) {
        glEnableVertexAttribArray(ATTRIB_POSITION);
        glVertexAttribPointer(ATTRIB_POSITION, 4, GL_FLOAT, GL_FALSE, GLsizei(stride), at(o));
        o += 16;
    } else if (fvf & D3DFVF_XYZ) {
        glEnableVertexAttribArray(ATTRIB_POSITION);
        glVertexAttribPointer(ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(o));
        o += 12;
    }
    if (fvf & D3DFVF_NORMAL) {
        glEnableVertexAttribArray(ATTRIB_NORMAL);
        glVertexAttribPointer(ATTRIB_NORMAL, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(o));
        o += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        glEnableVertexAttribArray(ATTRIB_DIFFUSE);
        glVertexAttribPointer(ATTRIB_DIFFUSE, 4, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at(o));
        o += 4;
    } else {
        glVertexAttrib4f(ATTRIB_DIFFUSE, 1, 1, 1, 1); // white when the vertex has no colour
    }
    if (fvf & D3DFVF_SPECULAR) {
        glEnableVertexAttribArray(ATTRIB_SPECULAR);
        glVertexAttribPointer(ATTRIB_SPECULAR, 4, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at(o));
        o += 4;
    } else {
        glVertexAttrib4f(ATTRIB_SPECULAR, 0, 0, 0, 0);
    }
    if ((fvf >> 8) & 0xF) {
        glEnableVertexAttribArray(ATTRIB_TEXCOORD0);
        glVertexAttribPointer(ATTRIB_TEXCOORD0, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), at(o));
    } else {
        glVertexAttrib4f(ATTRIB_TEXCOORD0, 0, 0, 0, 1);
    }
}

GLenum gl_layer::PrimitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

uint32_t gl_layer::PrimitiveVertexCount(D3DPRIMITIVETYPE type, uint32_t n)
{
    switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n * 2;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return n * 3;
    }
}

#ifdef __EMSCRIPTEN__
constexpr bool BgraClientBytes = false; // WebGL 2 takes no BGRA
constexpr GLenum ClientBgra = GL_NONE;
#else
constexpr bool BgraClientBytes = true;
constexpr GLenum ClientBgra = GL_BGRA;
#endif

GlStorage gl_layer::GlStorageOf(D3DFORMAT format)
{
    bool alpha = format == D3DFMT_A8R8G8B8;
    // An unsized RGBA with BGRA bytes is what makes the GL keep B,G,R,A itself.
    if (BgraClientBytes) return GlStorage{GL_RGBA, ClientBgra, true, !alpha};
    return alpha ? GlStorage{GL_RGBA8, GL_RGBA, false, false} : GlStorage{GL_RGB8, GL_RGB, false, false};
}

void gl_layer::AllocateTextureLevel(uint32_t level, D3DFORMAT format, uint32_t width, uint32_t height)
{
    GlStorage st = GlStorageOf(format);
    glTexImage2D(GL_TEXTURE_2D, GLint(level), GLint(st.internal), GLsizei(width), GLsizei(height), 0, st.client,
                 GL_UNSIGNED_BYTE, nullptr);
    // Where alpha can be implied, a texture name given storage of another format
    // again must read its own alpha (the GL keeps the swizzle with the name).
    if (level == 0 && BgraClientBytes)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, st.impliedAlpha ? GL_ONE : GL_ALPHA);
}

void gl_layer::SettleReadPixels(D3DFORMAT format, uint8_t* pixels, size_t count, bool rgba)
{
    GlStorage st = GlStorageOf(format);
    bool swap = st.bgra == rgba; // read as BGRA but R,G,B,A wanted, or the other way round
    if (swap && st.impliedAlpha) {
        for (size_t i = 0; i < count * 4; i += 4) {
            std::swap(pixels[i], pixels[i + 2]);
            pixels[i + 3] = 0xFF;
        }
    } else if (swap) {
        for (size_t i = 0; i < count * 4; i += 4) std::swap(pixels[i], pixels[i + 2]);
    } else if (st.impliedAlpha) {
        for (size_t i = 3; i < count * 4; i += 4) pixels[i] = 0xFF;
    }
}

void gl_layer::ReadFramebufferPixels(D3DFORMAT format, int x, int y, int width, int height, uint8_t* out, bool rgba)
{
    // GL_RGBA reads of a B,G,R,A picture convert in the driver; the buffer case
    // reads in the kept order and leaves the fix-up to SettleReadPixels.
    GlStorage st = GlStorageOf(format);
    GLenum order = st.bgra ? ClientBgra : GL_RGBA;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, order, GL_UNSIGNED_BYTE, out);
    if (out) SettleReadPixels(format, out, size_t(width) * size_t(height), rgba);
}

namespace {

// D3DCOLOR-order pixels (B,G,R,A) into the client order of a texture of `format`
// (R,G,B,A, or R,G,B: GLES wants the client format to match the internal one).
// `to` may be `from`: the writes never overtake the reads.
void ToGlPixelOrder(uint8_t* to, const uint8_t* from, size_t pixels, const GlStorage& st)
{
    bool alpha = st.client == GL_RGBA;
    for (size_t i = 0, o = 0; i < pixels * 4; i += 4) {
        uint8_t b = from[i], g = from[i + 1], r = from[i + 2], a = from[i + 3];
        to[o++] = r;
        to[o++] = g;
        to[o++] = b;
        if (alpha) to[o++] = a;
    }
}

void UploadPixels(GLuint texture, uint32_t level, int32_t x, int32_t y, uint32_t width, uint32_t height,
                  GLenum clientFormat, const uint8_t* pixels)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), x, y, GLsizei(width), GLsizei(height), clientFormat,
                    GL_UNSIGNED_BYTE, pixels);
}

} // namespace

void gl_layer::UploadTextureRect(GLuint texture, uint32_t level, D3DFORMAT format, int32_t x, int32_t y, uint32_t width,
                       uint32_t height, const uint8_t* bgra)
{
    GlStorage st = GlStorageOf(format);
    if (st.bgra) {
        UploadPixels(texture, level, x, y, width, height, st.client, bgra);
        return;
    }
    size_t n = size_t(width) * height;
    std::vector<uint8_t> pixels(n * 4);
    ToGlPixelOrder(pixels.data(), bgra, n, st);
    UploadPixels(texture, level, x, y, width, height, st.client, pixels.data());
}

void gl_layer::UploadTextureLevel(GLuint texture, uint32_t level, D3DFORMAT format, uint32_t width, uint32_t height,
                        std::vector<uint8_t>* bgra)
{
    size_t n = size_t(width) * height;
    if (bgra->size() < n * 4) return;
    GlStorage st = GlStorageOf(format);
    // In place: the bytes are the caller's to give up, and a fresh buffer of a
    // screen-sized level costs more in page faults than the conversion itself.
    if (!st.bgra) ToGlPixelOrder(bgra->data(), bgra->data(), n, st);
    UploadPixels(texture, level, 0, 0, width, height, st.client, bgra->data());
}

GLenum gl_layer::TakeGlError()
{
    GLenum first = glGetError();
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return first;
}
