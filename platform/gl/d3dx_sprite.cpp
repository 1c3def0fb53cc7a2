// Sprite batcher: quads in viewport pixels, drawn with one program per alpha test, grouped by texture.
#include "platform/d3dx_sprite.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/gl/d3d9_gl.h"

using namespace gl_layer;

namespace {

// Positions arrive in viewport pixels with y pointing down. For an 800-pixel-wide viewport, x =
// 400 gives 0 and x = 800 gives 1. A D3DCOLOR is stored as bytes B,G,R,A on little-endian machines
// and read as normalized bytes, so .bgra puts red back in the first channel.
const char* const SpriteVertex = R"(
in vec4 inPosition;
in vec4 inDiffuse;
in vec2 inTexCoord;
uniform vec2 uViewportSize;
out vec4 vColor;
out vec2 vTexCoord;
void main() {
    // Pixels of the viewport (y down) to clip space; z is the sprite's depth.
    vec2 ndc = vec2(inPosition.x / uViewportSize.x * 2.0 - 1.0, 1.0 - inPosition.y / uViewportSize.y * 2.0);
    gl_Position = DeviceFlipY(vec4(ndc, inPosition.z, 1.0));
    vColor = inDiffuse.bgra;
    vTexCoord = inTexCoord;
}
)";

// The fragment stage, with the alpha test in force compiled in: a software
// rasterizer pays for every comparison a uniform would choose among.
std::string SpriteFragment(uint32_t alphaFunc)
{
    // An empty test means no discard line is compiled. That is the case for ALWAYS and for any
    // unknown value.
    const char* passes = "";
    switch (alphaFunc) {
    // With NEVER, every fragment is discarded.
    case D3DCMP_NEVER: passes = "false"; break;
    case D3DCMP_LESS: passes = "a < uAlphaRef"; break;
    case D3DCMP_EQUAL: passes = "a == uAlphaRef"; break;
    case D3DCMP_LESSEQUAL: passes = "a <= uAlphaRef"; break;
    case D3DCMP_GREATER: passes = "a > uAlphaRef"; break;
    case D3DCMP_NOTEQUAL: passes = "a != uAlphaRef"; break;
    case D3DCMP_GREATEREQUAL: passes = "a >= uAlphaRef"; break;
    default: break; // always
    }
    std::string s = R"(
in vec4 vColor;
in vec2 vTexCoord;
uniform sampler2D uTexture;
uniform float uAlphaRef;
out vec4 outColor;
void main() {
    vec4 c = vColor * texture(uTexture, vTexCoord);
)";
    // Alpha is scaled to 0..255 and rounded so it compares with the byte-valued reference: c.a =
    // 0.5 gives floor(127.5 + 0.5) = 128. A fragment is discarded when the test fails.
    if (*passes) s += std::string("    float a = floor(c.a * 255.0 + 0.5);\n    if (!(") + passes + ")) discard;\n";
    s += "    outColor = c;\n}\n";
    return s;
}

// The device's program for an alpha test (the compare function, else none), made on first use.
const GLSpriteProgram* EnsureProgram(Direct3DDevice9* d, uint32_t alphaFunc)
{
    GLDevice& gl = GL(d);
    // Values outside NEVER..ALWAYS fall back to ALWAYS. This also keeps the index into
    // spritePrograms within that range.
    if (alphaFunc < D3DCMP_NEVER || alphaFunc > D3DCMP_ALWAYS) alphaFunc = D3DCMP_ALWAYS;
    GLSpriteProgram& p = gl.spritePrograms[alphaFunc];
    // Programs are cached by a nonzero id, one per compare function per device. A failed compile
    // leaves the id at 0, so the next call tries again.
    if (p.id) return &p;
    p.id = CompileProgram(SpriteVertex, SpriteFragment(alphaFunc).c_str(), nullptr);
    if (!p.id) return nullptr;
    p.viewport = glGetUniformLocation(p.id, "uViewportSize");
    p.texture = glGetUniformLocation(p.id, "uTexture");
    p.alphaRef = glGetUniformLocation(p.id, "uAlphaRef");
    // The one vertex buffer shared by all sprite programs is created together with the first
    // program.
    if (!gl.spriteBuffer) glGenBuffers(1, &gl.spriteBuffer);
    return &p;
}

} // namespace

HRESULT D3DXCreateSprite(Direct3DDevice9* device, D3DXSprite** sprite)
{
    if (!device || !sprite) return D3DERR_INVALIDCALL;
    // The sprite holds a device reference until it is destroyed.
    auto* s = new D3DXSprite;
    s->device = device;
    device->AddRef();
    *sprite = s;
    return D3D_OK;
}

D3DXSprite::~D3DXSprite()
{
    // Quads drawn but never flushed still hold their texture references; these are released here.
    for (Quad& q : batch)
        if (q.texture) q.texture->Release();
    if (device) device->Release();
}

HRESULT D3DXSprite::Begin(uint32_t flags)
{
    // Begin is refused while a batch is open, and after OnLostDevice until OnResetDevice.
    if (begun || lostDevice) return D3DERR_INVALIDCALL;
    begun = true;
    beginFlags = flags;
    Direct3DDevice9* d = device;
    DeviceState& dev = State(d);
    // This snapshot of render states, sampler 0, the stage states, texture 0 and the FVF is what
    // End writes back. The texture gets a reference that End releases.
    if (!(flags & D3DXSPRITE_DONOTSAVESTATE)) {
        std::memcpy(savedRender, dev.renderStates, sizeof savedRender);
        std::memcpy(savedSampler, dev.samplerStates[0], sizeof savedSampler);
        std::memcpy(savedStage, dev.stageStates, sizeof savedStage);
        savedTexture = dev.textures[0];
        if (savedTexture) savedTexture->AddRef();
        savedFvf = dev.fvf;
    }
    // DONOTMODIFY_RENDERSTATE leaves the device states as they are, although the snapshot above
    // has still been taken unless DONOTSAVESTATE was also given.
    if (flags & D3DXSPRITE_DONOTMODIFY_RENDERSTATE) return D3D_OK;
    uint32_t* rs = dev.renderStates;
    // Blending also turns on an alpha test of GREATER 0, so fully transparent texels are
    // discarded. Flush chooses its program from these two states.
    if (flags & D3DXSPRITE_ALPHABLEND) {
        rs[D3DRS_ALPHABLENDENABLE] = 1;
        rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
        rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
        rs[D3DRS_ALPHATESTENABLE] = 1;
        rs[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
        rs[D3DRS_ALPHAREF] = 0;
    } else {
        rs[D3DRS_ALPHABLENDENABLE] = 0;
        rs[D3DRS_ALPHATESTENABLE] = 0;
    }
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_CULLMODE] = D3DCULL_NONE;
    rs[D3DRS_LIGHTING] = 0;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_FOGENABLE] = 0;
    rs[D3DRS_SPECULARENABLE] = 0;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_SEPARATEALPHABLENDENABLE] = 0;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    // Sampler 0 clamps and filters linearly. Flush switches to nearest filtering for pixel-aligned
    // quads.
    uint32_t* ss = dev.samplerStates[0];
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
    ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = ss[D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
    uint32_t* ts = dev.stageStates[0];
    // Texture times diffuse for both colour and alpha, the same product the fragment shader
    // computes.
    ts[D3DTSS_COLOROP] = ts[D3DTSS_ALPHAOP] = D3DTOP_MODULATE;
    ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
    // Stage 1 is disabled, so stage 0 is the only stage applied.
    dev.stageStates[1][D3DTSS_COLOROP] = dev.stageStates[1][D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
    return D3D_OK;
}

HRESULT D3DXSprite::SetTransform(const D3DMATRIX* m)
{
    if (!m) return D3DERR_INVALIDCALL;
    // The transform is applied inside Draw, so changing it affects only later Draws, not quads
    // already in the batch.
    transform = *m;
    return D3D_OK;
}

HRESULT D3DXSprite::GetTransform(D3DMATRIX* m)
{
    if (!m) return D3DERR_INVALIDCALL;
    *m = transform;
    return D3D_OK;
}

HRESULT D3DXSprite::Draw(Direct3DTexture9* texture, const RECT* source, const D3DXVECTOR3* centre,
                         const D3DXVECTOR3* position, D3DCOLOR color)
{
    // Draw only adds a quad to the batch; the GL sees nothing until Flush or End.
    if (!begun || !texture) return D3DERR_INVALIDCALL;
    float tw = float(texture->width), th = float(texture->height);
    // A null source rectangle means the whole texture, measured in texels.
    RECT r = source ? *source : RECT{0, 0, int32_t(texture->width), int32_t(texture->height)};
    D3DXVECTOR3 c = centre ? *centre : D3DXVECTOR3{0, 0, 0};
    D3DXVECTOR3 p = position ? *position : D3DXVECTOR3{0, 0, 0};
    Quad q{};
    q.texture = texture;
    // This reference is held until Flush, or the destructor, releases it.
    texture->AddRef();
    // Bit 0 of the corner index picks the x edge and bit 1 picks the y edge, so the corners run 0
    // TL, 1 TR, 2 BL, 3 BR.
    const float xs[2] = {0.0f, float(r.right - r.left)}, ys[2] = {0.0f, float(r.bottom - r.top)};
    const D3DMATRIX& m = transform;
    for (int i = 0; i < 4; ++i) {
        // The centre is subtracted and the position added. With a 32x16 rectangle, centre (16, 8)
        // and position (100, 50), corner 0 lands at (84, 42) and corner 3 at (116, 58) under an
        // identity transform.
        float px = xs[i & 1] - c.x + p.x, py = ys[i >> 1] - c.y + p.y, pz = p.z - c.z;
        Vertex& v = q.corners[i];
        // Row vector times the sprite transform.
        v.x = px * m._11 + py * m._21 + pz * m._31 + m._41;
        v.y = px * m._12 + py * m._22 + pz * m._32 + m._42;
        v.z = px * m._13 + py * m._23 + pz * m._33 + m._43;
        // Texture coordinates are texel edges divided by the texture size. A source with left 32
        // and width 32 on a 128-wide texture spans u = 0.25 to 0.5.
        v.u = (float(r.left) + xs[i & 1]) / tw;
        v.v = (float(r.top) + ys[i >> 1]) / th;
        v.color = color;
    }
    const Vertex* v = q.corners;
    float w = xs[1], h = ys[1];
    // A quad is pixel-aligned when it starts on a whole pixel, keeps its source size exactly,
    // stays axis-aligned and has one depth at all four corners. For example, position (10, 20)
    // under an identity transform qualifies, but (10.5, 20) does not. Such quads are drawn with
    // nearest filtering.
    q.pixelAligned = v[0].x == std::floor(v[0].x) && v[0].y == std::floor(v[0].y) && v[1].x == v[0].x + w &&
                     v[1].y == v[0].y && v[2].x == v[0].x && v[2].y == v[0].y + h && v[3].x == v[1].x &&
                     v[3].y == v[2].y && v[0].z == v[1].z && v[0].z == v[2].z && v[0].z == v[3].z;
    batch.push_back(q);
    return D3D_OK;
}

HRESULT D3DXSprite::Flush()
{
    if (!begun) return D3DERR_INVALIDCALL;
    // An empty batch returns without touching the GL.
    if (batch.empty()) return D3D_OK;
    Direct3DDevice9* d = device;
    DeviceState& dev = State(d);
    // The alpha test comes from the device's render states at flush time, not at the time of each
    // Draw.
    bool alphaTest = dev.renderStates[D3DRS_ALPHATESTENABLE] != 0;
    const GLSpriteProgram* program =
        dev.lost ? nullptr : EnsureProgram(d, alphaTest ? dev.renderStates[D3DRS_ALPHAFUNC] : D3DCMP_ALWAYS);
    if (program) {
        DeviceBindTarget(d);
        DeviceApplyRasterStates(d);
        glUseProgram(program->id);
        glUniform2f(program->viewport, float(dev.viewport.Width), float(dev.viewport.Height));
        glUniform1i(program->texture, 0);
        // Only the low byte of ALPHAREF counts, which matches the 0..255 alpha the shader
        // compares.
        glUniform1f(program->alphaRef, float(dev.renderStates[D3DRS_ALPHAREF] & 0xFF));
        glBindVertexArray(GL(d).vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, GL(d).spriteBuffer);
        // scratch is kept between flushes so its storage can be reused.
        scratch.clear();
        for (const Quad& q : batch) {
            const Vertex* c = q.corners;
            // Two triangles: TL, TR, BL and BL, TR, BR.
            for (int i : {0, 1, 2, 2, 1, 3}) scratch.push_back(c[i]);
        }
        // The whole batch is uploaded in one call and rewritten on every flush.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(scratch.size() * sizeof(Vertex)), scratch.data(), GL_STREAM_DRAW);
        // Every attribute up to TEXCOORD0 is disabled first, so only the three enabled below feed
        // the program.
        for (GLuint a = 0; a <= ATTRIB_TEXCOORD0; ++a) glDisableVertexAttribArray(a);
        glEnableVertexAttribArray(ATTRIB_POSITION);
        glVertexAttribPointer(ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, x));
        glEnableVertexAttribArray(ATTRIB_TEXCOORD0);
        glVertexAttribPointer(ATTRIB_TEXCOORD0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, u));
        glEnableVertexAttribArray(ATTRIB_DIFFUSE);
        // Colour is read as four normalized unsigned bytes and swizzled in the vertex shader.
        glVertexAttribPointer(ATTRIB_DIFFUSE, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (void*)offsetof(Vertex, color));
        // Consecutive quads of one texture (and one filter) go in one draw.
        size_t start = 0;
        // Runs of neighbouring quads become draws. Textures A, A, B, A give three draws covering
        // quads 0-1, 2 and 3; equal textures that are not neighbours are not merged.
        while (start < batch.size()) {
            size_t end = start + 1;
            while (end < batch.size() && batch[end].texture == batch[start].texture &&
                   batch[end].pixelAligned == batch[start].pixelAligned)
                ++end;
            // DeviceBindTexture reads slot 0 from the device state. The slot is swapped for the
            // run's texture and then put back, so the device's own texture 0 stays as it was.
            Direct3DTexture9* keep = dev.textures[0];
            dev.textures[0] = batch[start].texture;
            DeviceBindTexture(d, 0);
            dev.textures[0] = keep;
            if (batch[start].pixelAligned) {
                // Pixel-aligned runs sample nearest, so each texel lands on exactly one pixel.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            }
            glDrawArrays(GL_TRIANGLES, GLint(start * 6), GLsizei((end - start) * 6));
            start = end;
        }
    }
    // Each reference taken in Draw is released here, whether or not the quad was drawn.
    for (Quad& q : batch) q.texture->Release();
    batch.clear();
    return D3D_OK;
}

HRESULT D3DXSprite::End()
{
    if (!begun) return D3DERR_INVALIDCALL;
    // The batch is flushed first, so it is drawn with the sprite's states before the saved ones
    // return.
    Flush();
    begun = false;
    Direct3DDevice9* d = device;
    DeviceState& dev = State(d);
    if (!(beginFlags & D3DXSPRITE_DONOTSAVESTATE)) {
        std::memcpy(dev.renderStates, savedRender, sizeof savedRender);
        std::memcpy(dev.samplerStates[0], savedSampler, sizeof savedSampler);
        std::memcpy(dev.stageStates, savedStage, sizeof savedStage);
        // Texture 0 is set back through SetTexture, and only then is the reference taken in Begin
        // dropped.
        d->SetTexture(0, savedTexture);
        if (savedTexture) savedTexture->Release();
        savedTexture = nullptr;
        dev.fvf = savedFvf;
    }
    return D3D_OK;
}

HRESULT D3DXSprite::OnLostDevice()
{
    // End restores the saved states and releases the held references. lostDevice then blocks Begin
    // until OnResetDevice.
    if (begun) End();
    lostDevice = true;
    return D3D_OK;
}

HRESULT D3DXSprite::OnResetDevice()
{
    lostDevice = false;
    return D3D_OK;
}

// Each cached program and the shared buffer are deleted and zeroed, so EnsureProgram builds them
// again on next use.
void gl_layer::ReleaseSpritePrograms(GLDevice& gl)
{
    for (GLSpriteProgram& p : gl.spritePrograms)
        if (p.id) glDeleteProgram(p.id);
    if (gl.spriteBuffer) glDeleteBuffers(1, &gl.spriteBuffer);
    for (GLSpriteProgram& p : gl.spritePrograms) p = GLSpriteProgram{};
    gl.spriteBuffer = 0;
}
