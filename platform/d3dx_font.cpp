/*
 * Creates a font that only keeps its description and a lost-device flag. Creation takes a device
 * reference, and the destructor gives it back.
 */
#include "platform/d3dx_font.h"

HRESULT D3DXCreateFontIndirectA(Direct3DDevice9* device, const D3DXFONT_DESCA* desc, D3DXFont** font)
{
    if (!device || !desc || !font) return D3DERR_INVALIDCALL;
    auto* f = new D3DXFont;
    f->device = device;
    f->desc = *desc;
    device->AddRef();
    *font = f;
    return D3D_OK;
}

D3DXFont::~D3DXFont()
{
    if (device) device->Release();
}

HRESULT D3DXFont::GetDesc(D3DXFONT_DESCA* out) const
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = desc;
    return D3D_OK;
}

HRESULT D3DXFont::OnLostDevice()
{
    lostDevice = true;
    return D3D_OK;
}

HRESULT D3DXFont::OnResetDevice()
{
    lostDevice = false;
    return D3D_OK;
}
