// Text font object in the shape of ID3DXFont. The engine keeps one default font
// that takes part in device resets; nothing is drawn with it.
#pragma once
#include "platform/d3d9.h"

struct D3DXFONT_DESCA {
    int32_t Height;
    uint32_t Width, Weight, MipLevels;
    int32_t Italic;
    uint8_t CharSet, OutputPrecision, Quality, PitchAndFamily;
    char FaceName[32];
};

struct D3DXFont : PlatformObject {
    HRESULT GetDesc(D3DXFONT_DESCA* desc) const;
    HRESULT OnLostDevice();
    HRESULT OnResetDevice();
    ~D3DXFont() override;

    Direct3DDevice9* device = nullptr;
    D3DXFONT_DESCA desc{};
    bool lostDevice = false;
};

HRESULT D3DXCreateFontIndirectA(Direct3DDevice9* device, const D3DXFONT_DESCA* desc, D3DXFont** font);
