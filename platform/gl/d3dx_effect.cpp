// Effect compilation (container -> GL programs), parameters and passes.
#include "platform/d3dx_effect.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/gl/d3d9_gl.h"
#include "platform/gl/gl_objects.h"

using namespace gl_layer;

namespace {

// A stage body: the common part, then the stage text, each placed at its source
// line so compiler messages name lines of the effect source.
std::string StageBody(const EffectSource& src, const EffectStageText& stage, bool vertex)
{
    std::string s;
    if (!src.common.text.empty())
        s += "#line " + std::to_string(src.common.firstLine) + "\n" + src.common.text;
    // The author's main() runs first; the wrapper then turns its Direct3D clip
    // position into ours, so no effect has to remember the flip.
    if (vertex) s += "#define main EffectVertexMain\n";
    s += "#line " + std::to_string(stage.firstLine) + "\n" + stage.text;
    if (vertex)
        s += "\n#undef main\nvoid main() { EffectVertexMain(); gl_Position = DeviceFlipY(gl_Position); }\n";
    return s;
}

// One linear blit on the device's two kept framebuffers: level `fromLevel` of
// texture `from` (fw x fh) onto level `toLevel` of `to` (w x h), both let go of
// afterwards, so that no framebuffer holds a texture when it is deleted or drawn into.
void BlitLevel(Direct3DDevice9* d, GLuint from, uint32_t fromLevel, uint32_t fw, uint32_t fh, GLuint to,
               uint32_t toLevel, uint32_t w, uint32_t h)
{
    GLuint* fbo = GL(d).levelFramebuffers;
    if (!fbo[0]) glGenFramebuffers(2, fbo);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from, GLint(fromLevel));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to, GLint(toLevel));
    glBlitFramebuffer(0, 0, GLint(fw), GLint(fh), 0, 0, GLint(w), GLint(h), GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0); // a draw binds its target again
}

uint32_t LevelSide(uint32_t side, uint32_t level) { return std::max(1u, side >> level); }

// Makes the smaller levels of a one-level picture from its top level, down to a
// sixteenth (or to `highest`): each the 2:1 box filter of the one above (a linear
// blit halving both sides). When nothing reads the two largest of them (`lowest`
// >= 2), the first step goes 4:1 instead, a linear blit that averages the middle
// 2x2 of every 4x4: the full-size picture is read once, at a quarter of the pixels
// written.
void MakeSmallerLevels(Direct3DTexture9* t, uint32_t lowest, uint32_t highest = 4)
{
    uint32_t top = 0;
    while (top < std::min(highest, 4u) && ((t->width >> (top + 1)) || (t->height >> (top + 1)))) ++top;
    glBindTexture(GL_TEXTURE_2D, GL(t).texture);
    for (uint32_t l = GL(t).madeLevels + 1; l <= top; ++l)
        AllocateTextureLevel(l, t->format, LevelSide(t->width, l), LevelSide(t->height, l));
    GL(t).madeLevels = std::max(GL(t).madeLevels, top);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(top));
    for (uint32_t from = 0, l = (lowest >= 2 && top >= 2) ? 2 : 1; l <= top; from = l++)
        BlitLevel(t->device, GL(t).texture, from, LevelSide(t->width, from), LevelSide(t->height, from),
                  GL(t).texture, l, LevelSide(t->width, l), LevelSide(t->height, l));
}

bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Where `word` stands in `text` as a whole word, from `from` on; npos when nowhere.
size_t FindWord(const std::string& text, const std::string& word, size_t from = 0)
{
    for (size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1))
        if ((at == 0 || !NameChar(text[at - 1])) &&
            (at + word.size() >= text.size() || !NameChar(text[at + word.size()])))
            return at;
    return std::string::npos;
}

// Whether `text` calls textureLod on the sampler `name` (as its first argument), and
// the lowest level it reads: the least of the level arguments when all are plain
// numbers, else 0.
struct LevelReads {
    bool any = false;
    uint32_t lowest = 0;
};

LevelReads ReadsAtLevel(const std::string& text, const std::string& name)
{
    auto skipBlanks = [&](size_t i) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        return i;
    };
    LevelReads reads;
    bool allNumbers = true;
    double lowest = 1e9;
    for (size_t at = FindWord(text, "textureLod"); at != std::string::npos; at = FindWord(text, "textureLod", at + 1)) {
        size_t i = skipBlanks(at + 10);
        if (i >= text.size() || text[i] != '(') continue;
        i = skipBlanks(i + 1);
        if (text.compare(i, name.size(), name) != 0) continue;
        i = skipBlanks(i + name.size());
        if (i >= text.size() || text[i] != ',') continue;
        reads.any = true;
        // The last argument: what stands between the call's last top-level comma and its ')'.
        size_t lastComma = i, depth = 0, end = i + 1;
        for (; end < text.size(); ++end) {
            char c = text[end];
            if (c == '(') ++depth;
            else if (c == ')' && depth-- == 0) break;
            else if (c == ',' && depth == 0) lastComma = end;
        }
        std::string level = text.substr(lastComma + 1, end - lastComma - 1);
        size_t first = level.find_first_not_of(" \t\r\n"), last = level.find_last_not_of(" \t\r\n");
        level = first == std::string::npos ? "" : level.substr(first, last - first + 1);
        char* stop = nullptr;
        double value = level.empty() ? 0.0 : std::strtod(level.c_str(), &stop);
        if (level.empty() || *stop != '\0' || !(value >= 0.0)) allNumbers = false;
        else lowest = std::min(lowest, value);
    }
    if (reads.any && allNumbers) reads.lowest = uint32_t(std::min(lowest, 16.0));
    return reads;
}

// N when `name` ends in "_levelN" (N = 1..4) after a name of its own, else 0.
uint32_t LevelSuffix(const std::string& name)
{
    if (name.size() < 8 || name.compare(name.size() - 7, 6, "_level") != 0) return 0;
    char n = name.back();
    return n >= '1' && n <= '4' ? uint32_t(n - '0') : 0;
}

// Level `level` of `t` drawn as the effect's one-level picture `lp` (made or resized
// on first use). For a one-level `t` the picture is made like the level itself would
// be, the 2:1 box filter of the level above it (those made first); a `t` with levels
// of its own has its level copied.
void DrawLevelPicture(Direct3DTexture9* t, uint32_t level, GLLevelPicture& lp)
{
    bool made = t->levels == 1;
    uint32_t deepest = 0; // the level the picture shows: `level`, or the smallest there is
    while (deepest < level && ((t->width >> (deepest + 1)) || (t->height >> (deepest + 1)))) ++deepest;
    if (!made) deepest = std::min(deepest, t->levels - 1);
    uint32_t from = made && deepest > 0 ? deepest - 1 : deepest;
    if (made && from > 0) MakeSmallerLevels(t, from, from);
    uint32_t w = LevelSide(t->width, deepest), h = LevelSide(t->height, deepest);
    if (!lp.texture || lp.width != w || lp.height != h || lp.format != t->format) {
        if (!lp.texture) glGenTextures(1, &lp.texture);
        glBindTexture(GL_TEXTURE_2D, lp.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Read like every effect sampler: linear, clamped at the edges.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        AllocateTextureLevel(0, t->format, w, h);
        lp.width = w;
        lp.height = h;
        lp.format = t->format;
    }
    BlitLevel(t->device, GL(t).texture, from, LevelSide(t->width, from), LevelSide(t->height, from), lp.texture, 0,
              w, h);
}

void ReleasePrograms(std::vector<GLEffectTechnique>& techniques)
{
    for (auto& t : techniques)
        for (auto& p : t.passes)
            if (p.program) glDeleteProgram(p.program);
    techniques.clear();
}

// Builds the programs of every technique and pass of `src` into the effect's GL
// record, in the device's context. Parameters are found by name; new ones are
// added with the source's initial values, so a second build (a new context) keeps
// the values set since. False with `log` when a pass does not build.
bool BuildEffectPrograms(D3DXEffect* fx, const EffectSource& src, std::string* log)
{
    GLEffect& gl = GL(fx);
    for (const EffectTechniqueSource& ts : src.techniques) {
        GLEffectTechnique tech;
        tech.name = ts.name;
        for (const EffectPassSource& ps : ts.passes) {
            std::string passLog;
            std::string vertexText = StageBody(src, ps.vertex, true), fragmentText = StageBody(src, ps.fragment, false);
            GLuint program = CompileProgram(vertexText, fragmentText, &passLog);
            if (!program) {
                gl.techniques.push_back(std::move(tech));
                *log = "technique " + ts.name + ", pass " + ps.name + ":\n" + passLog;
                return false;
            }
            GLEffectPass pass;
            pass.program = program;
            pass.discards = FindWord(fragmentText, "discard") != std::string::npos;
            pass.states = ps.states;
            // Parameters: every active float or sampler uniform, shared by name across passes.
            GLint count = 0;
            glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
            // WebGL resolves uniform locations against the program in use, so the
            // program is made current while its uniforms are read (and then put back).
            struct ProgramInUse {
                GLint previous = 0;
                explicit ProgramInUse(GLuint p) { glGetIntegerv(GL_CURRENT_PROGRAM, &previous); glUseProgram(p); }
                ~ProgramInUse() { glUseProgram(GLuint(previous)); }
            } inUse(program);
            int32_t unit = 0;
            std::vector<std::string> levelSamplers;
            for (GLint i = 0; i < count; ++i) {
                char name[128] = {};
                GLint size = 0;
                GLenum type = 0;
                glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
                uint32_t floats = type == GL_FLOAT ? 1 : type == GL_FLOAT_VEC2 ? 2 : type == GL_FLOAT_VEC3 ? 3
                                : type == GL_FLOAT_VEC4 ? 4 : 0;
                bool texture = type == GL_SAMPLER_2D;
                if ((!floats && !texture) || size != 1) continue;
                if (texture && LevelSuffix(name)) {
                    levelSamplers.push_back(name);
                    continue;
                }
                size_t index = 0;
                while (index < fx->parameters.size() && fx->parameters[index].name != name) ++index;
                GLint location = glGetUniformLocation(program, name);
                if (index == fx->parameters.size()) {
                    D3DXEffect::Parameter p;
                    p.name = name;
                    p.isTexture = texture;
                    p.floats = floats;
                    if (floats) glGetUniformfv(program, location, p.value); // initialisers of the source
                    fx->parameters.push_back(p);
                } else if (fx->parameters[index].isTexture != texture || fx->parameters[index].floats != floats) {
                    gl.techniques.push_back(std::move(tech));
                    glDeleteProgram(program);
                    *log = std::string("parameter ") + name + " has different types in different passes\n";
                    return false;
                }
                GLEffectBinding b{index, location, texture ? unit++ : -1};
                b.point = texture && std::find(src.pointSamplers.begin(), src.pointSamplers.end(), name) !=
                                         src.pointSamplers.end();
                if (texture) {
                    LevelReads v = ReadsAtLevel(vertexText, name), f = ReadsAtLevel(fragmentText, name);
                    b.lod = v.any || f.any;
                    b.lowestLevel = v.any && f.any ? std::min(v.lowest, f.lowest) : (v.any ? v.lowest : f.lowest);
                }
                pass.bindings.push_back(b);
            }
            // NAME_levelN samplers: level N of parameter NAME's picture, on a unit of their own.
            for (const std::string& name : levelSamplers) {
                uint32_t level = LevelSuffix(name);
                std::string base = name.substr(0, name.size() - 7);
                size_t index = 0;
                while (index < fx->parameters.size() && fx->parameters[index].name != base) ++index;
                if (index == fx->parameters.size()) { // read only through its level: a parameter all the same
                    D3DXEffect::Parameter p;
                    p.name = base;
                    p.isTexture = true;
                    fx->parameters.push_back(p);
                } else if (!fx->parameters[index].isTexture) {
                    gl.techniques.push_back(std::move(tech));
                    glDeleteProgram(program);
                    *log = "sampler " + name + " reads level " + std::to_string(level) + " of " + base +
                           ", which is no texture\n";
                    return false;
                }
                GLEffectBinding b{index, glGetUniformLocation(program, name.c_str()), unit++};
                b.level = level;
                pass.bindings.push_back(b);
            }
            levelSamplers.clear();
            tech.passes.push_back(std::move(pass));
        }
        gl.techniques.push_back(std::move(tech));
    }
    gl.generation = GL(fx->device).generation;
    return true;
}

} // namespace

HRESULT D3DXCreateEffect(Direct3DDevice9* device, const void* source, uint32_t length, const void* defines,
                         const void* include, uint32_t flags, const void* pool, D3DXEffect** effect,
                         D3DXBuffer** errors)
{
    if (errors) *errors = nullptr;
    if (!device || !source || !effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    auto report = [&](const std::string& log) {
        if (errors) *errors = MakeD3DXBuffer(log.c_str(), log.size() + 1);
        return E_FAIL;
    };
    EffectSource src;
    std::string log;
    if (!ParseEffectSource(static_cast<const char*>(source), length, &src, &log)) return report(log);

    auto* fx = new D3DXEffect;
    fx->device = device;
    GL(fx).source.assign(static_cast<const char*>(source), length);
    std::string buildLog;
    if (!BuildEffectPrograms(fx, src, &buildLog)) {
        ReleasePrograms(GL(fx).techniques);
        delete fx;
        return report(buildLog);
    }
    *effect = fx;
    return D3D_OK;
}

D3DXEffect::~D3DXEffect()
{
    if (begun) End();
    if (gl) {
        ReleasePrograms(gl->techniques);
        for (GLLevelPicture& lp : gl->levelPictures)
            if (lp.texture) glDeleteTextures(1, &lp.texture);
        delete gl;
    }
    for (Parameter& p : parameters)
        if (p.texture) p.texture->Release();
}

HRESULT D3DXEffect::SetTechnique(const char* name)
{
    if (!name) return D3DERR_INVALIDCALL;
    const std::vector<GLEffectTechnique>& techniques = GL(this).techniques;
    for (size_t i = 0; i < techniques.size(); ++i)
        if (techniques[i].name == name) {
            technique = i;
            return D3D_OK;
        }
    return D3DERR_INVALIDCALL;
}

const char* D3DXEffect::GetCurrentTechnique() const
{
    return gl && technique < gl->techniques.size() ? gl->techniques[technique].name.c_str() : nullptr;
}

static D3DXEffect::Parameter* FindParameter(std::vector<D3DXEffect::Parameter>& list, const char* name)
{
    if (!name) return nullptr;
    for (D3DXEffect::Parameter& p : list)
        if (p.name == name) return &p;
    return nullptr;
}

HRESULT D3DXEffect::SetTexture(const char* name, Direct3DTexture9* texture)
{
    Parameter* p = FindParameter(parameters, name);
    if (!p || !p->isTexture) return D3DERR_INVALIDCALL;
    if (texture) texture->AddRef();
    if (p->texture) p->texture->Release();
    p->texture = texture;
    return D3D_OK;
}

HRESULT D3DXEffect::GetTexture(const char* name, Direct3DTexture9** texture)
{
    Parameter* p = FindParameter(parameters, name);
    if (!p || !p->isTexture || !texture) return D3DERR_INVALIDCALL;
    *texture = p->texture;
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT D3DXEffect::SetValue(const char* name, const void* data, uint32_t bytes)
{
    Parameter* p = FindParameter(parameters, name);
    if (!p || p->isTexture || !data || bytes == 0 || bytes % 4 || bytes / 4 > p->floats) return D3DERR_INVALIDCALL;
    std::memcpy(p->value, data, bytes);
    return D3D_OK;
}

HRESULT D3DXEffect::GetFloat(const char* name, float* value)
{
    Parameter* p = FindParameter(parameters, name);
    if (!p || p->isTexture || !value) return D3DERR_INVALIDCALL;
    *value = p->value[0];
    return D3D_OK;
}

HRESULT D3DXEffect::Begin(uint32_t* passes, uint32_t flags)
{
    if (begun || technique >= GL(this).techniques.size()) return D3DERR_INVALIDCALL;
    begun = true;
    saveState = !(flags & D3DXFX_DONOTSAVESTATE);
    if (saveState) {
        std::memcpy(savedRender, State(device).renderStates, sizeof savedRender);
        GL(this).savedProgram = GL(device).program;
    }
    if (passes) *passes = uint32_t(GL(this).techniques[technique].passes.size());
    return D3D_OK;
}

HRESULT D3DXEffect::CommitChanges()
{
    if (activePass < 0) return D3DERR_INVALIDCALL;
    GLEffect& g = GL(this);
    const GLEffectPass& pass = g.techniques[technique].passes[size_t(activePass)];
    glUseProgram(pass.program);
    for (const GLEffectBinding& b : pass.bindings) {
        const Parameter& p = parameters[b.parameter];
        if (!p.isTexture) {
            switch (p.floats) {
            case 1: glUniform1f(b.location, p.value[0]); break;
            case 2: glUniform2fv(b.location, 1, p.value); break;
            case 3: glUniform3fv(b.location, 1, p.value); break;
            default: glUniform4fv(b.location, 1, p.value); break;
            }
            continue;
        }
        // Effect samplers filter linearly (or read the nearest texel: @point) and clamp at the edges.
        glUniform1i(b.location, b.unit);
        if (b.level) {
            // One level of the picture, alone: read like any one-level picture, without
            // the level arithmetic a read of a level within the chain costs every pixel.
            GLuint name = 0;
            glActiveTexture(GL_TEXTURE0 + GLenum(b.unit)); // what the drawing binds lands on our own unit
            if (p.texture) {
                auto lp = std::find_if(g.levelPictures.begin(), g.levelPictures.end(), [&](const GLLevelPicture& l) {
                    return l.parameter == b.parameter && l.level == b.level;
                });
                if (lp == g.levelPictures.end()) {
                    g.levelPictures.push_back(GLLevelPicture{b.parameter, b.level});
                    lp = g.levelPictures.end() - 1;
                }
                DrawLevelPicture(p.texture, b.level, *lp);
                name = lp->texture;
            }
            glBindTexture(GL_TEXTURE_2D, name);
            continue;
        }
        glActiveTexture(GL_TEXTURE0 + GLenum(b.unit));
        glBindTexture(GL_TEXTURE_2D, p.texture ? GL(p.texture).texture : 0);
        if (p.texture && b.lod && p.texture->levels == 1) {
            // A one-level picture read at a chosen level: its smaller levels are made
            // from the top one now, so they show what it holds at this pass.
            MakeSmallerLevels(p.texture, b.lowestLevel);
            glActiveTexture(GL_TEXTURE0 + GLenum(b.unit));
            glBindTexture(GL_TEXTURE_2D, GL(p.texture).texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, b.point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
        } else if (p.texture) {
            bool mips = p.texture->levels > 1;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                            b.point ? (mips ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST)
                                    : (mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR));
        }
        if (p.texture) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, b.point ? GL_NEAREST : GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    return D3D_OK;
}

HRESULT D3DXEffect::BeginPass(uint32_t index)
{
    if (!begun || activePass >= 0 || index >= GL(this).techniques[technique].passes.size()) return D3DERR_INVALIDCALL;
    const GLEffectPass& pass = GL(this).techniques[technique].passes[index];
    for (const EffectPassState& s : pass.states) device->SetRenderState(D3DRENDERSTATETYPE(s.state), s.value);
    activePass = int32_t(index);
    GL(device).program = pass.program;
    return CommitChanges();
}

bool D3DXEffect::CoversTarget() const
{
    if (!gl || technique >= gl->techniques.size() || gl->techniques[technique].passes.empty() || !device) return false;
    const GLEffectPass& pass = gl->techniques[technique].passes[0];
    if (pass.discards) return false;
    const DeviceState& dev = State(device);
    auto state = [&](D3DRENDERSTATETYPE s) {
        for (const EffectPassState& own : pass.states)
            if (own.state == uint32_t(s)) return own.value;
        return dev.renderStates[s];
    };
    if (state(D3DRS_ALPHABLENDENABLE) != 0 || (state(D3DRS_COLORWRITEENABLE) & 0xF) != 0xF) return false;
    // Every texel drawn: no depth test that could fail, the quad (clockwise as the
    // device sees it) not culled, and a viewport over the whole target.
    if (state(D3DRS_ZENABLE) != D3DZB_FALSE && state(D3DRS_ZFUNC) != D3DCMP_ALWAYS) return false;
    if (state(D3DRS_CULLMODE) == D3DCULL_CW) return false;
    const D3DVIEWPORT9& v = dev.viewport;
    const Direct3DSurface9* target = dev.renderTarget;
    return target && v.X == 0 && v.Y == 0 && v.Width >= target->desc.Width && v.Height >= target->desc.Height;
}

HRESULT D3DXEffect::EndPass()
{
    if (activePass < 0) return D3DERR_INVALIDCALL;
    activePass = -1;
    GL(device).program = saveState ? GL(this).savedProgram : 0;
    return D3D_OK;
}

HRESULT D3DXEffect::End()
{
    if (!begun) return D3DERR_INVALIDCALL;
    if (activePass >= 0) EndPass();
    begun = false;
    if (saveState) {
        std::memcpy(State(device).renderStates, savedRender, sizeof savedRender);
        GL(device).program = GL(this).savedProgram;
    }
    return D3D_OK;
}

HRESULT D3DXEffect::OnLostDevice()
{
    if (begun) End();
    for (Parameter& p : parameters)
        if (p.texture && p.texture->pool == D3DPOOL_DEFAULT) {
            p.texture->Release();
            p.texture = nullptr;
        }
    return D3D_OK;
}

// After a lost context the programs and level pictures went with it: built again
// from the effect's text, the parameters' values kept.
HRESULT D3DXEffect::OnResetDevice()
{
    GLEffect& gl = GL(this);
    if (gl.generation == GL(device).generation) return D3D_OK;
    gl.techniques.clear(); // names of the old context: nothing to delete
    gl.levelPictures.clear();
    EffectSource src;
    std::string log;
    if (!ParseEffectSource(gl.source.data(), gl.source.size(), &src, &log) ||
        !BuildEffectPrograms(this, src, &log)) {
        ReleasePrograms(gl.techniques);
        return E_FAIL;
    }
    return D3D_OK;
}
