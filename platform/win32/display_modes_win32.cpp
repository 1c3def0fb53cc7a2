// Windows backend: the display's modes as the device lists them, and the
// full-screen switch to one of them.
#include "platform/backend/backend.h"
#include "platform/d3d9.h"
#include "platform/win32/win32.h"

namespace {

// The device's format of a mode's colour depth; D3DFMT_UNKNOWN for palette modes.
D3DFORMAT FormatOfBits(uint32_t bits)
{
    switch (bits) {
    case 16: return D3DFMT_R5G6B5;
    case 24: return D3DFMT_R8G8B8;
    case 32: return D3DFMT_X8R8G8B8;
    default: return D3DFMT_UNKNOWN;
    }
}

uint32_t BitsOfFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R5G6B5: return 16;
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: return 32;
    default: return 0;
    }
}

D3DDISPLAYMODE ModeOfWin32(const Win32DisplayMode& m)
{
    return D3DDISPLAYMODE{m.width, m.height, m.refreshRate, FormatOfBits(m.bitsPerPixel)};
}

} // namespace

int CountBackendDisplayModes()
{
    Win32DisplayMode m;
    int n = 0;
    while (ListWin32DisplayMode(n, &m)) ++n;
    return n;
}

int GetBackendDisplayMode(int index, D3DDISPLAYMODE* mode)
{
    Win32DisplayMode m;
    if (!mode || index < 0 || !ListWin32DisplayMode(index, &m)) return 0;
    *mode = ModeOfWin32(m);
    return 1;
}

int GetBackendDesktopMode(D3DDISPLAYMODE* mode)
{
    Win32DisplayMode m;
    if (!mode || !CurrentWin32DisplayMode(&m)) return 0;
    *mode = ModeOfWin32(m);
    return 1;
}

int SetBackendFullscreenMode(int number, const D3DDISPLAYMODE* mode)
{
    if (!mode || !Win32Window(number)) return 0;
    uint32_t bits = BitsOfFormat(mode->Format);
    if (bits == 0) return 0;
    return SwitchWin32DisplayMode(number, Win32DisplayMode{mode->Width, mode->Height, mode->RefreshRate, bits});
}
