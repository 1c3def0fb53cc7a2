// The Direct3D object: the adapter's display modes (or a test's list), format
// checks, capabilities; the full-screen switch of device creation.
#include <vector>

#include "platform/d3d9.h"
#include "platform/gl/d3d9_gl.h"
#include "platform/backend/backend.h"

using namespace gl_layer;

namespace {

// A test's adapter (SetAdapterModesForTest): its modes and desktop, and the mode now current.
struct TestAdapterState {
    // Checked in list order, and only entries whose Format equals the queried format are returned,
    // so one list can hold modes of several formats.
    std::vector<D3DDISPLAYMODE> modes;
    // Set by SetAdapterModesForTest; while true, mode queries, the display mode and the
    // full-screen switch use these fields and never reach the backend.
    bool on = false;
    D3DDISPLAYMODE desktop{};
    D3DDISPLAYMODE current{}; // the desktop, or the mode a full-screen device switched to
};
// One adapter state for the whole process, shared by every Direct3D9 object and device.
TestAdapterState TestAdapter;

// The modes of exactly `format`, in list order; for example, asking for R5G6B5 when only X8R8G8B8
// modes are listed gives an empty vector. A backend mode whose GetBackendDisplayMode fails is
// skipped, so result indices can differ from backend indices.
std::vector<D3DDISPLAYMODE> AdapterModes(D3DFORMAT format)
{
    std::vector<D3DDISPLAYMODE> out;
    if (TestAdapter.on) {
        for (const D3DDISPLAYMODE& m : TestAdapter.modes)
            if (m.Format == format) out.push_back(m);
        return out;
    }
    int n = CountBackendDisplayModes();
    for (int i = 0; i < n; ++i) {
        D3DDISPLAYMODE d{};
        if (GetBackendDisplayMode(i, &d) && d.Format == format) out.push_back(d);
    }
    return out;
}

// Only these two formats can be display or back buffer formats in CheckDeviceType.
bool BackBufferFormatSupported(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5; }

} // namespace

// 16 bits gives R5G6B5, 24 and 32 both give X8R8G8B8, and any other depth leaves D3DFMT_UNKNOWN.
void DescribeDisplayMode(const BackendDisplayMode& figures, D3DDISPLAYMODE* mode)
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (figures.bitsPerPixel == 16) format = D3DFMT_R5G6B5;
    if (figures.bitsPerPixel == 24 || figures.bitsPerPixel == 32) format = D3DFMT_X8R8G8B8;
    *mode = D3DDISPLAYMODE{figures.width, figures.height, figures.refreshRate, format};
}

// The reverse of DescribeDisplayMode, giving 0 for a null mode or any other format; X8R8G8B8
// always reads back as 32 bits, so a 24-bit mode comes back as 32.
int ReadDisplayMode(const D3DDISPLAYMODE* mode, BackendDisplayMode* figures)
{
    if (!mode || (mode->Format != D3DFMT_R5G6B5 && mode->Format != D3DFMT_X8R8G8B8)) return 0;
    *figures = BackendDisplayMode{mode->Width, mode->Height, mode->RefreshRate, mode->Format == D3DFMT_R5G6B5 ? 16u : 32u};
    return 1;
}

D3DCAPS9 gl_layer::AdapterCaps() { return D3DCAPS9{1, 8, MaxTextureSide, MaxTextureSide}; }

HRESULT gl_layer::SetAdapterFullScreenMode(int window, const D3DPRESENT_PARAMETERS& params)
{
    // Exactly the mode asked for, refresh rate included, as the adapter lists it.
    D3DDISPLAYMODE want{params.BackBufferWidth, params.BackBufferHeight, params.FullScreen_RefreshRateInHz,
                        params.BackBufferFormat};
    // Width, height and refresh rate must all match an entry of the requested format; 1280x720 at
    // 60 Hz fails when only 75 Hz is listed at that size.
    bool listed = false;
    for (const D3DDISPLAYMODE& m : AdapterModes(want.Format))
        listed = listed || (m.Width == want.Width && m.Height == want.Height && m.RefreshRate == want.RefreshRate);
    // Rejected before the backend or the test state is touched.
    if (!listed) return D3DERR_INVALIDCALL;
    // A test only records the mode, which GetAdapterDisplayMode then reports until
    // RestoreAdapterDesktopMode.
    if (TestAdapter.on)
        TestAdapter.current = want;
    else if (!SetBackendFullscreenMode(window, &want))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// The window's close gives the real desktop back; a test's list shows it as current again.
void gl_layer::RestoreAdapterDesktopMode() { TestAdapter.current = TestAdapter.desktop; }

// An empty list with a null desktop turns the test adapter off; a desktop alone keeps it on with
// no modes, so every mode query returns nothing.
void SetAdapterModesForTest(const std::vector<D3DDISPLAYMODE>& modes, const D3DDISPLAYMODE* desktop)
{
    TestAdapter.modes = modes;
    TestAdapter.on = !modes.empty() || desktop;
    // With no desktop given, 1920x1080 at 60 Hz in X8R8G8B8 stands in.
    TestAdapter.desktop = desktop ? *desktop : D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    TestAdapter.current = TestAdapter.desktop;
}

Direct3D9* Direct3DCreate9(uint32_t sdkVersion)
{
    // The debug bit is masked off, so the version matches with or without it.
    if ((sdkVersion & ~D3DSDK_DEBUG_BIT) != D3DSDK_VERSION) return nullptr;
    // No object is returned unless backend video starts.
    if (!StartBackendVideo()) return nullptr;
    return new Direct3D9;
}

uint32_t Direct3D9::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format)
{
    // The list is rebuilt on each call, and every adapter except 0 has no modes.
    return adapter == 0 ? uint32_t(AdapterModes(format).size()) : 0;
}

HRESULT Direct3D9::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode)
{
    // Indices refer to this same filtered list, so a valid index is below GetAdapterModeCount for
    // the same format.
    std::vector<D3DDISPLAYMODE> modes = AdapterModes(format);
    if (adapter != 0 || !mode || index >= modes.size()) return D3DERR_INVALIDCALL;
    *mode = modes[index];
    return D3D_OK;
}

HRESULT Direct3D9::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode)
{
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    // In a test this is the desktop or the last full-screen mode switched to.
    if (TestAdapter.on) {
        *mode = TestAdapter.current;
        return D3D_OK;
    }
    return GetBackendDesktopMode(mode) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                   D3DFORMAT backBufferFormat, int windowed)
{
    if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    // The display format must be X8R8G8B8 or R5G6B5 and equal to the back buffer format.
    if (!BackBufferFormatSupported(displayFormat) || displayFormat != backBufferFormat) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                                     D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    // Any depth-stencil usage accepts D16 alone, whatever the resource type.
    if (usage & D3DUSAGE_DEPTHSTENCIL) return checkFormat == D3DFMT_D16 ? D3D_OK : D3DERR_NOTAVAILABLE;
    // Only the three 8-bit-per-channel formats are accepted; R5G6B5 and every other format give
    // D3DERR_NOTAVAILABLE.
    switch (checkFormat) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8: return D3D_OK;
    default: return D3DERR_NOTAVAILABLE;
    }
}

HRESULT Direct3D9::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    *caps = AdapterCaps();
    return D3D_OK;
}
