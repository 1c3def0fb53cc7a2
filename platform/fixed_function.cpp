// Fixed-function emulation: vertex colour, texture stage 0 and alpha test.
#include "platform/fixed_function.h"

#include <map>

#include "platform/d3d9.h"
#include "platform/d3d9_gl.h"

namespace {

// Holds a linked program and its uniform locations. A location of -1 means the uniform was not
// found.
struct Program {
    GLuint id = 0;
    GLint worldViewProj = -1, texture = -1, useTexture = -1, alphaFunc = -1, alphaRef = -1;
};

// GetProgram only ever uses key 0.
std::map<uint32_t, Program> Programs; // by program key

const char* const VertexBody = R"(
in vec4 inPosition;
in vec4 inDiffuse;
in vec2 inTexCoord;
uniform mat4 uWorldViewProj;
out vec4 vColor;
out vec2 vTexCoord;
void main() {
    gl_Position = DeviceFlipY(uWorldViewProj * vec4(inPosition.xyz, 1.0));
    vColor = inDiffuse.bgra;
    vTexCoord = inTexCoord;
}
)";

// uAlphaFunc takes the D3DCMP numbering from NEVER = 1 to GREATEREQUAL = 7. ALWAYS (8) and any
// other value pass.
const char* const FragmentBody = R"(
in vec4 vColor;
in vec2 vTexCoord;
uniform sampler2D uTexture;
uniform int uUseTexture;
uniform int uAlphaFunc;
uniform float uAlphaRef;
out vec4 outColor;
bool AlphaPasses(float a) {
    if (uAlphaFunc == 1) return false;
    if (uAlphaFunc == 2) return a < uAlphaRef;
    if (uAlphaFunc == 3) return a == uAlphaRef;
    if (uAlphaFunc == 4) return a <= uAlphaRef;
    if (uAlphaFunc == 5) return a > uAlphaRef;
    if (uAlphaFunc == 6) return a != uAlphaRef;
    if (uAlphaFunc == 7) return a >= uAlphaRef;
    return true;
}
void main() {
    vec4 c = vColor;
    if (uUseTexture == 1) c *= texture(uTexture, vTexCoord);
    // Alpha test compares in 8-bit steps, as the reference value does.
    if (!AlphaPasses(floor(c.a * 255.0 + 0.5))) discard;
    outColor = c;
}
)";

// The program is compiled on first use. If compiling fails, id stays 0, so the next call tries
// again.
Program& GetProgram()
{
    Program& p = Programs[0];
    if (p.id) return p;
    p.id = CompileProgram(VertexBody, FragmentBody, nullptr);
    if (!p.id) return p;
    p.worldViewProj = glGetUniformLocation(p.id, "uWorldViewProj");
    p.texture = glGetUniformLocation(p.id, "uTexture");
    p.useTexture = glGetUniformLocation(p.id, "uUseTexture");
    p.alphaFunc = glGetUniformLocation(p.id, "uAlphaFunc");
    p.alphaRef = glGetUniformLocation(p.id, "uAlphaRef");
    return p;
}

// a * b for row-vector matrices (a applied first).
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

} // namespace

uint32_t BindFixedFunction(Direct3DDevice9* d, uint32_t fvf)
{
    Program& p = GetProgram();
    if (!p.id) return 0;
    glUseProgram(p.id);
    // With row vectors, world is applied first, then view, then projection.
    D3DMATRIX wvp = Multiply(Multiply(d->world, d->view), d->projection);
    // Row-major rows of a row-vector matrix are GL's columns: no transpose needed.
    glUniformMatrix4fv(p.worldViewProj, 1, GL_FALSE, &wvp.m[0][0]);
    // Texturing needs a stage-0 texture, a nonzero texture-coordinate count in FVF bits 8 to 11,
    // and a COLOROP other than DISABLE. Every other COLOROP modulates the colour.
    bool textured = d->textures[0] && ((fvf >> 8) & 0xF) && d->stageStates[0][D3DTSS_COLOROP] != D3DTOP_DISABLE;
    glUniform1i(p.useTexture, textured ? 1 : 0);
    glUniform1i(p.texture, 0);
    if (textured) DeviceBindTexture(d, 0);
    bool alphaTest = d->renderStates[D3DRS_ALPHATESTENABLE] != 0;
    // When the alpha test is off, ALWAYS is sent so every fragment passes.
    glUniform1i(p.alphaFunc, alphaTest ? GLint(d->renderStates[D3DRS_ALPHAFUNC]) : GLint(D3DCMP_ALWAYS));
    // Only the low byte of ALPHAREF is used, which matches the 0 to 255 alpha the shader compares.
    // For example, alpha 0.5 rounds to 128.
    glUniform1f(p.alphaRef, float(d->renderStates[D3DRS_ALPHAREF] & 0xFF));
    // Returns 0 without binding anything when the program could not be built.
    return p.id;
}

void ReleaseFixedFunction()
{
    // Deleting every program and clearing the map makes the next bind compile afresh.
    for (auto& [key, p] : Programs)
        if (p.id) glDeleteProgram(p.id);
    Programs.clear();
}
