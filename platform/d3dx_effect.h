// Shader effects in the shape of ID3DXEffect, compiled from our effect container
// (GLSL techniques and passes, see platform/EFFECTS.md). Techniques and parameters
// are addressed by name; float (up to vec4) and 2D texture parameters are offered.
//
// Begin saves the device state an effect touches (render states, the bound
// program) and End restores it; between BeginPass and EndPass the pass's program
// is the device's bound program, so DrawPrimitive draws with it.
#pragma once
#include <string>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3dx_buffer.h"
#include "platform/effect_source.h"

enum : uint32_t { D3DXFX_DONOTSAVESTATE = 0x1 };

struct GLEffect;

struct D3DXEffect : PlatformObject {
    HRESULT SetTechnique(const char* name);
    const char* GetCurrentTechnique() const;
    // Keeps its own reference to the texture (null unbinds).
    HRESULT SetTexture(const char* name, Direct3DTexture9* texture);
    HRESULT GetTexture(const char* name, Direct3DTexture9** texture);
    // Copies `bytes` (4..16, whole floats) into a float parameter.
    HRESULT SetValue(const char* name, const void* data, uint32_t bytes);
    HRESULT SetFloat(const char* name, float value) { return SetValue(name, &value, 4); }
    HRESULT GetFloat(const char* name, float* value);
    HRESULT Begin(uint32_t* passes, uint32_t flags);
    HRESULT BeginPass(uint32_t pass);
    // Sends parameter changes made inside a pass.
    HRESULT CommitChanges();
    HRESULT EndPass();
    HRESULT End();
    // True when the current technique's first pass writes every pixel of the target
    // opaquely (it never discards, and the blending and colour mask it will draw with,
    // its own states else the device's, keep nothing of what was there): clearing
    // the target's colour before it is then wasted work.
    bool CoversTarget() const;
    // Drops texture parameters that live in the default pool (they die in a reset).
    HRESULT OnLostDevice();
    HRESULT OnResetDevice();
    ~D3DXEffect() override;

    struct Parameter {
        std::string name;
        bool isTexture = false;
        uint32_t floats = 0; // 1..4 for float parameters
        float value[4] = {};
        Direct3DTexture9* texture = nullptr; // holds a reference
    };
    Direct3DDevice9* device = nullptr;
    std::vector<Parameter> parameters;
    size_t technique = 0;
    bool begun = false, saveState = true;
    int32_t activePass = -1;
    uint32_t savedRender[D3DRS_COUNT] = {};
    GLEffect* gl = nullptr; // techniques, passes and their GL programs (platform/gl/gl_objects.h)
};

// Compiles an effect container. On failure returns an error and, when `errors`
// is given, a buffer with the zero-terminated messages (container or GLSL compiler).
HRESULT D3DXCreateEffect(Direct3DDevice9* device, const void* source, uint32_t length, const void* defines,
                         const void* include, uint32_t flags, const void* pool, D3DXEffect** effect,
                         D3DXBuffer** errors);
