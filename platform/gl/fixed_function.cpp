// Fixed-function emulation: transform, Direct3D's per-vertex lighting (Gouraud, in
// camera space), vertex colour x texture stage 0, specular, alpha test.
//
// Lighting follows Direct3D 9's equations:
//   colour   = emissive + ambient_m * (RS_AMBIENT + sum(atten * spot * La)) + sum(atten * spot * diffuse_m * Ld * max(N.L, 0))
//   specular = sum(atten * spot * specular_m * Ls * max(N.H, 0)^power)        (only with SPECULARENABLE)
// each clamped to 0..1; alpha from the diffuse source. N is the normal times the
// inverse transpose of world x view, not renormalised (NORMALIZENORMALS is not
// emulated); H uses the local viewer. Point and spot lights fade by
// 1 / (a0 + a1 d + a2 d^2) and give nothing beyond Range; directional lights shine
// along -Direction. The material sources pick the vertex colours when COLORVERTEX
// is on and the vertex has them, else the material.
//
// One program per state key (vertex format, lighting, sources, enabled light types),
// made on first use and kept in the device's GL record. Light and material uniforms are sent only when they
// change; the matrices with every draw.
#include "platform/gl/fixed_function.h"

#include <cmath>
#include <cstring>
#include <glm/mat3x3.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <map>
#include <string>

#include "platform/d3d9.h"
#include "platform/gl/d3d9_gl.h"

using namespace gl_layer;

namespace {

constexpr int MaxLights = FixedFunctionMaxLights;
using LightingUniforms = FixedFunctionLighting;
using Program = FixedFunctionProgram;

// Colour sources after COLORVERTEX and the vertex format are taken into account.
enum Source : uint32_t { FROM_MATERIAL = 0, FROM_DIFFUSE = 1, FROM_SPECULAR = 2 };

struct Key {
    bool pretransformed = false; // XYZRHW: screen pixels, never lit
    bool lit = false;
    bool normal = false;
    bool diffuse = false;  // vertex has a diffuse colour
    bool specular = false; // vertex has a specular colour
    bool specularOn = false;
    bool textured = false;
    bool alphaTest = false; // without it the program has no discard and keeps early depth tests
    Source diffuseSrc = FROM_MATERIAL, ambientSrc = FROM_MATERIAL, specularSrc = FROM_MATERIAL,
           emissiveSrc = FROM_MATERIAL;
    int lightCount = 0;
    D3DLIGHTTYPE lightTypes[MaxLights] = {};

    // Each program's shader text depends only on these fields, and two draws with equal Pack()
    // values share one program. A field added here needs its own bits in Pack, or draws that need
    // different shaders would get the same program.
    uint64_t Pack() const
    {
        // Bit layout: flags in bits 0 to 6, the four two-bit sources from bit 7, lightCount (0 to
        // 8) in bits 15 to 18, two bits per light type from bit 19. Eight lights end at bit 34, so
        // alphaTest sits at bit 35.
        uint64_t k = uint64_t(pretransformed) | uint64_t(lit) << 1 | uint64_t(normal) << 2 | uint64_t(diffuse) << 3 |
                     uint64_t(specular) << 4 | uint64_t(specularOn) << 5 | uint64_t(textured) << 6 | uint64_t(alphaTest) << 35 |
                     uint64_t(diffuseSrc) << 7 | uint64_t(ambientSrc) << 9 | uint64_t(specularSrc) << 11 |
                     uint64_t(emissiveSrc) << 13 | uint64_t(lightCount) << 15;
        // Only the first lightCount types are packed. Direct3D's light types are 1 to 3, so each
        // fits in its two bits.
        for (int i = 0; i < lightCount; ++i) k |= uint64_t(lightTypes[i]) << (19 + 2 * i);
        return k;
    }
};


// Returns the GLSL expression for one material colour: a vertex colour attribute, reordered to
// r,g,b,a by the .bgra swizzle, or the named material uniform.
const char* SourceExpression(Source s, const char* material)
{
    switch (s) {
    case FROM_DIFFUSE: return "inDiffuse.bgra";
    case FROM_SPECULAR: return "inSpecular.bgra";
    default: return material;
    }
}

std::string VertexShader(const Key& k)
{
    // The uniform arrays are sized 8 to match FixedFunctionMaxLights. Every program declares every
    // uniform, and the ones a variant never reads get location -1, which glUniform calls ignore.
    std::string s = R"(
in vec4 inPosition;
in vec3 inNormal;
in vec4 inDiffuse;
in vec4 inSpecular;
in vec2 inTexCoord;
uniform mat4 uWorldViewProj;
uniform mat4 uWorldView;
uniform mat3 uNormalMatrix;
uniform vec4 uViewport; // x, y, width, height of the viewport in pixels
uniform vec4 uAmbient;
uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;
uniform float uMatPower;
uniform vec4 uLightDiffuse[8], uLightAmbient[8], uLightSpecular[8];
uniform vec3 uLightPosition[8], uLightDirection[8];
uniform vec4 uLightAttenuation[8];
uniform vec3 uLightSpot[8];
out vec4 vColor;
out vec4 vSpecular;
out vec2 vTexCoord;
void main() {
)";
    // Example: viewport (0, 0, 640, 480) and x = 319.5 gives (319.5 + 0.5) / 640 * 2 - 1 = 0, the
    // centre. Multiplying by w lets the perspective divide give back ndc and z, and an rhw of 0 is
    // taken as w = 1.
    if (k.pretransformed) {
        // Screen pixels, pixel centres on whole numbers as in Direct3D; rhw gives w back.
        s += R"(
    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;
    vec2 ndc = vec2((inPosition.x + 0.5 - uViewport.x) / uViewport.z * 2.0 - 1.0,
                    1.0 - (inPosition.y + 0.5 - uViewport.y) / uViewport.w * 2.0);
    gl_Position = DeviceFlipY(vec4(ndc * w, inPosition.z * w, w));
)";
    } else {
        s += "    gl_Position = DeviceFlipY(uWorldViewProj * vec4(inPosition.xyz, 1.0));\n";
    }
    s += "    vTexCoord = inTexCoord;\n";
    // Unlit programs pass the vertex colours through. A vertex without diffuse is white, and one
    // without specular adds nothing.
    if (!k.lit) {
        s += k.diffuse ? "    vColor = inDiffuse.bgra;\n" : "    vColor = vec4(1.0);\n";
        s += k.specular ? "    vSpecular = inSpecular.bgra;\n" : "    vSpecular = vec4(0.0);\n";
        s += "}\n";
        return s;
    }
    // Sources come from PickSource, so FROM_DIFFUSE or FROM_SPECULAR only appears when the vertex
    // really has that attribute.
    s += std::string("    vec4 cDiffuse = ") + SourceExpression(k.diffuseSrc, "uMatDiffuse") + ";\n";
    s += std::string("    vec4 cAmbient = ") + SourceExpression(k.ambientSrc, "uMatAmbient") + ";\n";
    s += std::string("    vec4 cSpecular = ") + SourceExpression(k.specularSrc, "uMatSpecular") + ";\n";
    s += std::string("    vec4 cEmissive = ") + SourceExpression(k.emissiveSrc, "uMatEmissive") + ";\n";
    // V is the vertex in camera space, where the eye is at the origin, so -normalize(V) points
    // from the vertex towards the eye.
    s += "    vec3 V = (uWorldView * vec4(inPosition.xyz, 1.0)).xyz;\n";
    // Without a normal, N is zero, so diffuse and specular add nothing and only emissive and
    // ambient light the vertex.
    s += k.normal ? "    vec3 N = uNormalMatrix * inNormal;\n" : "    vec3 N = vec3(0.0);\n";
    s += "    vec3 ambientSum = uAmbient.rgb;\n    vec3 diffuseSum = vec3(0.0);\n    vec3 specularSum = vec3(0.0);\n";
    s += "    vec3 toEye = -normalize(V);\n";
    // The loop is unrolled into the shader with a constant index per light. Each light's code is
    // fixed by its type in the key, so changing a light's type needs a new program.
    for (int i = 0; i < k.lightCount; ++i) {
        std::string n = std::to_string(i);
        s += "    {\n";
        if (k.lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
            // Directional lights have no range or attenuation. Their direction already points
            // towards the light (see CollectLights).
            s += "        vec3 L = uLightDirection[" + n + "];\n        float f = 1.0;\n";
        } else {
            s += "        vec3 toLight = uLightPosition[" + n + "] - V;\n";
            s += "        float d = length(toLight);\n";
            // The 1e-30 floor keeps a vertex sitting exactly on the light from dividing by zero.
            s += "        vec3 L = toLight / max(d, 1e-30);\n";
            s += "        vec4 a = uLightAttenuation[" + n + "];\n";
            // Example: attenuation (0, 1, 0) with range 10 gives f = 1 / 2 = 0.5 at d = 2, and 0
            // at any d beyond 10.
            s += "        float f = d > a.w ? 0.0 : 1.0 / (a.x + a.y * d + a.z * d * d);\n";
            if (k.lightTypes[i] == D3DLIGHT_SPOT) {
                s += "        vec3 sp = uLightSpot[" + n + "];\n";
                s += "        float rho = dot(-uLightDirection[" + n + "], L);\n";
                // sp.x and sp.y are the cosines of the inner and outer half-angles. Example: theta
                // 60 and phi 90 degrees give 0.866 and 0.707, and rho = 0.8 gives ((0.8 - 0.707) /
                // 0.159)^falloff = 0.585^falloff.
                s += "        f *= rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 : pow((rho - sp.y) / (sp.x - sp.y), sp.z));\n";
            }
        }
        s += "        ambientSum += f * uLightAmbient[" + n + "].rgb;\n";
        s += "        diffuseSum += f * uLightDiffuse[" + n + "].rgb * max(dot(N, L), 0.0);\n";
        if (k.specularOn) {
            // Half vector between the eye and light directions, with the local viewer taken from
            // toEye.
            s += "        float nh = max(dot(N, normalize(toEye + L)), 0.0);\n";
            // GLSL leaves pow(0, y) undefined for y <= 0, so a zero nh contributes 0 without
            // calling pow.
            s += "        specularSum += f * uLightSpecular[" + n + "].rgb * (nh > 0.0 ? pow(nh, uMatPower) : 0.0);\n";
        }
        s += "    }\n";
    }
    // The alpha comes only from the diffuse source. Specular alpha is 0, and the fragment stage
    // reads only its rgb.
    s += R"(
    vColor = vec4(clamp(cEmissive.rgb + cAmbient.rgb * ambientSum + cDiffuse.rgb * diffuseSum, 0.0, 1.0), cDiffuse.a);
    vSpecular = vec4(clamp(cSpecular.rgb * specularSum, 0.0, 1.0), 0.0);
}
)";
    return s;
}

std::string FragmentShader(const Key& k)
{
    // uAlphaFunc holds the D3DCMP value (NEVER = 1 up to GREATEREQUAL = 7). ALWAYS and any other
    // value pass.
    std::string s = R"(
in vec4 vColor;
in vec4 vSpecular;
in vec2 vTexCoord;
uniform sampler2D uTexture;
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
)";
    // Texture stage 0 modulates both colour and alpha, so the alpha test below sees the textured
    // alpha.
    if (k.textured) s += "    c *= texture(uTexture, vTexCoord);\n";
    // Alpha test compares in 8-bit steps, as the reference value does.
    if (k.alphaTest) s += "    if (!AlphaPasses(floor(c.a * 255.0 + 0.5))) discard;\n";
    // Specular is added after the alpha test, so it never affects which pixels are discarded. Each
    // channel is capped at 1.
    if (k.specularOn) s += "    c.rgb = min(c.rgb + vSpecular.rgb, vec3(1.0));\n";
    s += "    outColor = c;\n}\n";
    return s;
}

Program* GetProgram(GLDevice& gl, const Key& k)
{
    // operator[] inserts an empty entry (id 0) for a new key. std::map keeps the entry's address
    // fixed, so the returned pointer stays valid as other keys are added.
    Program& p = gl.fixedPrograms[k.Pack()];
    if (p.id) return &p;
    p.id = CompileProgram(VertexShader(k), FragmentShader(k), nullptr);
    // The failed entry is removed, so the next draw with this key tries to compile again.
    if (!p.id) {
        gl.fixedPrograms.erase(k.Pack());
        return nullptr;
    }
    auto at = [&](const char* name) { return glGetUniformLocation(p.id, name); };
    p.worldViewProj = at("uWorldViewProj");
    p.worldView = at("uWorldView");
    p.normalMatrix = at("uNormalMatrix");
    p.viewport = at("uViewport");
    p.texture = at("uTexture");
    p.alphaFunc = at("uAlphaFunc");
    p.alphaRef = at("uAlphaRef");
    p.ambient = at("uAmbient");
    p.matDiffuse = at("uMatDiffuse");
    p.matAmbient = at("uMatAmbient");
    p.matSpecular = at("uMatSpecular");
    p.matEmissive = at("uMatEmissive");
    p.matPower = at("uMatPower");
    p.lightDiffuse = at("uLightDiffuse");
    p.lightAmbient = at("uLightAmbient");
    p.lightSpecular = at("uLightSpecular");
    p.lightPosition = at("uLightPosition");
    p.lightDirection = at("uLightDirection");
    p.lightAttenuation = at("uLightAttenuation");
    p.lightSpot = at("uLightSpot");
    // The program must be current for glUniform1i. The sampler always reads unit 0, so it is set
    // once here.
    glUseProgram(p.id);
    glUniform1i(p.texture, 0);
    return &p;
}

// The row-vector layout read as column-major gives the same transform for column vectors, so the
// products in BindFixedFunction are written in reverse order.
glm::mat4 ToGlm(const D3DMATRIX& m)
{
    return glm::make_mat4(&m.m[0][0]); // same memory as the row-vector matrix
}

void CopyColour(float out[4], const D3DCOLORVALUE& c)
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Example: COLORVERTEX on and DIFFUSEMATERIALSOURCE = D3DMCS_COLOR1 reads the vertex diffuse if
// the format has one. Otherwise, as when COLORVERTEX is off or the source is D3DMCS_MATERIAL, the
// material is used.
Source PickSource(uint32_t state, bool colorVertex, bool hasDiffuse, bool hasSpecular)
{
    if (!colorVertex) return FROM_MATERIAL;
    if (state == D3DMCS_COLOR1 && hasDiffuse) return FROM_DIFFUSE;
    if (state == D3DMCS_COLOR2 && hasSpecular) return FROM_SPECULAR;
    return FROM_MATERIAL;
}

// The enabled lights (at most eight, lowest indices first) in camera space.
void CollectLights(Direct3DDevice9* d, Key& k, LightingUniforms& u, const glm::mat4& view)
{
    DeviceState& dev = State(d);
    // Lights are taken in index order, skipping unset or disabled slots, until eight are found.
    // Later enabled lights are dropped.
    for (size_t i = 0; i < dev.lights.size() && k.lightCount < MaxLights; ++i) {
        const LightSlot& slot = dev.lights[i];
        if (!slot.set || !slot.enabled) continue;
        const D3DLIGHT9& l = slot.light;
        int n = k.lightCount++;
        k.lightTypes[n] = l.Type;
        CopyColour(u.lightDiffuse[n], l.Diffuse);
        CopyColour(u.lightAmbient[n], l.Ambient);
        CopyColour(u.lightSpecular[n], l.Specular);
        // The position is transformed as a point (w = 1) and the direction as a vector (w = 0), so
        // the view's translation moves only the position.
        glm::vec4 p = view * glm::vec4(l.Position.x, l.Position.y, l.Position.z, 1.0f);
        glm::vec3 dir = glm::vec3(view * glm::vec4(l.Direction.x, l.Direction.y, l.Direction.z, 0.0f));
        float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        // A zero-length direction is left as it is.
        if (len > 0) dir /= len;
        // Directional lights shine along Direction: the vector towards the light is its negative.
        if (l.Type == D3DLIGHT_DIRECTIONAL) dir = -dir;
        std::memcpy(u.lightPosition[n], &p, sizeof u.lightPosition[n]);
        std::memcpy(u.lightDirection[n], &dir, sizeof u.lightDirection[n]);
        u.lightAttenuation[n][0] = l.Attenuation0;
        u.lightAttenuation[n][1] = l.Attenuation1;
        u.lightAttenuation[n][2] = l.Attenuation2;
        u.lightAttenuation[n][3] = l.Range;
        // Direct3D's Theta and Phi are full cone angles, and the shader compares rho against the
        // cosines of the half angles.
        u.lightSpot[n][0] = std::cos(l.Theta / 2);
        u.lightSpot[n][1] = std::cos(l.Phi / 2);
        u.lightSpot[n][2] = l.Falloff;
    }
}

} // namespace

uint32_t gl_layer::BindFixedFunction(Direct3DDevice9* d, uint32_t fvf)
{
    DeviceState& dev = State(d);
    const uint32_t* rs = dev.renderStates;
    Key k;
    k.pretransformed = (fvf & D3DFVF_XYZRHW) != 0;
    k.normal = (fvf & D3DFVF_NORMAL) != 0;
    k.diffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    k.specular = (fvf & D3DFVF_SPECULAR) != 0;
    // Pretransformed vertices are already in screen space, so they are never lit, whatever
    // D3DRS_LIGHTING says.
    k.lit = rs[D3DRS_LIGHTING] && !k.pretransformed;
    k.specularOn = rs[D3DRS_SPECULARENABLE] != 0;
    // ALWAYS counts as no test, so those programs have no discard.
    k.alphaTest = rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS;
    // The texture-coordinate count lives in bits 8 to 11 of the FVF. Stage 0 is sampled only with
    // a bound texture, at least one coordinate set, and a colour op other than DISABLE.
    k.textured = dev.textures[0] && ((fvf >> 8) & 0xF) && dev.stageStates[0][D3DTSS_COLOROP] != D3DTOP_DISABLE;

    // Zero-initialised, so unused light slots and unlit draws compare equal in the memcmp below.
    LightingUniforms u{};
    glm::mat4 view = ToGlm(dev.view);
    if (k.lit) {
        bool cv = rs[D3DRS_COLORVERTEX] != 0;
        k.diffuseSrc = PickSource(rs[D3DRS_DIFFUSEMATERIALSOURCE], cv, k.diffuse, k.specular);
        k.ambientSrc = PickSource(rs[D3DRS_AMBIENTMATERIALSOURCE], cv, k.diffuse, k.specular);
        k.specularSrc = PickSource(rs[D3DRS_SPECULARMATERIALSOURCE], cv, k.diffuse, k.specular);
        k.emissiveSrc = PickSource(rs[D3DRS_EMISSIVEMATERIALSOURCE], cv, k.diffuse, k.specular);
        // D3DCOLOR is ARGB. Example: 0xFF404040 gives red, green and blue 64 / 255 = 0.251 and
        // alpha 1.
        uint32_t a = rs[D3DRS_AMBIENT];
        u.ambient[0] = float((a >> 16) & 0xFF) / 255.0f;
        u.ambient[1] = float((a >> 8) & 0xFF) / 255.0f;
        u.ambient[2] = float(a & 0xFF) / 255.0f;
        u.ambient[3] = float(a >> 24) / 255.0f;
        CopyColour(u.matDiffuse, dev.material.Diffuse);
        CopyColour(u.matAmbient, dev.material.Ambient);
        CopyColour(u.matSpecular, dev.material.Specular);
        CopyColour(u.matEmissive, dev.material.Emissive);
        u.matPower = dev.material.Power;
        CollectLights(d, k, u, view);
    }

    // This can compile a new program on first use of this key. A return of 0 tells the caller no
    // program could be made.
    Program* p = GetProgram(GL(d), k);
    if (!p) return 0;
    glUseProgram(p->id);
    // Pretransformed programs need only the viewport, to map pixels. The others get the matrices
    // on every draw.
    if (k.pretransformed) {
        const D3DVIEWPORT9& v = dev.viewport;
        glUniform4f(p->viewport, float(v.X), float(v.Y), float(v.Width), float(v.Height));
    } else {
        glm::mat4 world = ToGlm(dev.world);
        glm::mat4 worldView = view * world; // row vectors: world x view
        glm::mat4 wvp = ToGlm(dev.projection) * worldView;
        glUniformMatrix4fv(p->worldViewProj, 1, GL_FALSE, &wvp[0][0]);
        if (k.lit) {
            glUniformMatrix4fv(p->worldView, 1, GL_FALSE, &worldView[0][0]);
            // The inverse transpose of the upper 3x3 keeps normals perpendicular to surfaces under
            // non-uniform scale.
            glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(worldView)));
            glUniformMatrix3fv(p->normalMatrix, 1, GL_FALSE, &normalMatrix[0][0]);
        }
    }
    // The lighting values are cached per program and compared byte for byte with the last ones
    // sent, so an unchanged frame sends none.
    if (k.lit && (!p->sent || std::memcmp(&p->last, &u, sizeof u) != 0)) {
        glUniform4fv(p->ambient, 1, u.ambient);
        glUniform4fv(p->matDiffuse, 1, u.matDiffuse);
        glUniform4fv(p->matAmbient, 1, u.matAmbient);
        glUniform4fv(p->matSpecular, 1, u.matSpecular);
        glUniform4fv(p->matEmissive, 1, u.matEmissive);
        glUniform1f(p->matPower, u.matPower);
        // Only the collected lights are uploaded. The shader never reads slots beyond lightCount.
        if (k.lightCount > 0) {
            glUniform4fv(p->lightDiffuse, k.lightCount, &u.lightDiffuse[0][0]);
            glUniform4fv(p->lightAmbient, k.lightCount, &u.lightAmbient[0][0]);
            glUniform4fv(p->lightSpecular, k.lightCount, &u.lightSpecular[0][0]);
            glUniform3fv(p->lightPosition, k.lightCount, &u.lightPosition[0][0]);
            glUniform3fv(p->lightDirection, k.lightCount, &u.lightDirection[0][0]);
            glUniform4fv(p->lightAttenuation, k.lightCount, &u.lightAttenuation[0][0]);
            glUniform3fv(p->lightSpot, k.lightCount, &u.lightSpot[0][0]);
        }
        p->last = u;
        p->sent = true;
    }
    if (k.textured) DeviceBindTexture(d, 0);
    // These are sent even without an alpha test. ALWAYS makes AlphaPasses return true, and the -1
    // starting values force the first send.
    GLint func = k.alphaTest ? GLint(rs[D3DRS_ALPHAFUNC]) : GLint(D3DCMP_ALWAYS);
    float ref = float(rs[D3DRS_ALPHAREF] & 0xFF);
    if (func != p->lastAlphaFunc || ref != p->lastAlphaRef) {
        glUniform1i(p->alphaFunc, func);
        glUniform1f(p->alphaRef, ref);
        p->lastAlphaFunc = func;
        p->lastAlphaRef = ref;
    }
    return p->id;
}

void gl_layer::ReleaseFixedFunction(GLDevice& gl)
{
    // Entries with id 0 have no GL program to delete. Clearing the map makes the next
    // BindFixedFunction build programs afresh.
    for (auto& [key, p] : gl.fixedPrograms)
        if (p.id) glDeleteProgram(p.id);
    gl.fixedPrograms.clear();
}
