/*
 * Opens, resets and closes the engine's single Direct3D 9 display. OpenDisplay and
 * OpenWindowedDisplay both go through CreateDisplay, which first clears engine state and makes the
 * Direct3D object and the input service (InitDevices). It then builds a windowed or fullscreen
 * device, applies the default render states, and creates the keyboard and the first font.
 * Subsystems register lost, reset and close callbacks per stage with JoinDeviceReset, and
 * ResetDisplay and CloseDisplay call them in a fixed order around Device->Reset and the device
 * release. CloseDisplay zeroes the shared globals (Device, PresentParameters, display size) again,
 * but keeps the Direct3D object for the next open.
 */
#include "engine/core/display.h"
#include "engine/core/stage_marks.h"

#include "engine/core/frame.h"
#include "engine/core/keyboard.h"
#include "engine/core/registry.h"
#include "platform/clock.h"
#include "platform/window.h"

// Created once by InitDevices and reused by every later open; CloseDisplay does not release it.
Direct3D9* Direct3D = nullptr;
// Null whenever no display is open; both device builders refuse to run while it is set.
Direct3DDevice9* Device = nullptr;
// Kept after creation so ResetDisplay can change the sync interval or flags and pass the same
// block to Device->Reset.
D3DPRESENT_PARAMETERS PresentParameters{};
// Set only after a device was created successfully, to the requested size, and zeroed by
// CloseDisplay.
int32_t DisplayWidth = 0, DisplayHeight = 0;
D3DVIEWPORT9 CurrentViewport{};
// The HRESULT of the last Device->Reset. ResetDisplay always returns 1, so this is where a failed
// reset shows.
HRESULT DeviceStatus = 0;

namespace {

// Window number of the display, used for the exists check, the keyboard and the close; the
// fullscreen path also opens window 0.
constexpr int DisplayWindow = 0;
// One participant per stage; JoinDeviceReset overwrites, so a second join for the same stage
// replaces the first.
ResetParticipant Participants[RESET_STAGE_COUNT] = {};
// Becomes true on the first successful InitKeyboardService and stays true, so the service is
// started only once per process.
bool InputReady = false;

// Releases each font's D3DX objects and nulls the pointers, so the records stay in FontList
// holding nothing and a second call releases nothing twice.
void ReleaseFonts()
{
    ListReset(FontList);
    while (FontRecord* f = ListNext<FontRecord>(FontList)) {
        if (f->font) f->font->Release();
        if (f->sprite) f->sprite->Release();
        f->font = nullptr;
        f->sprite = nullptr;
    }
}

} // namespace

static int32_t CreateDisplay(int32_t x, int32_t y, int32_t width, int32_t height, const char* title, int32_t depth,
                             uint32_t windowFlags, int32_t mode);
static int32_t InitDevices();
static int32_t CreateWindowedDevice(int32_t windowNumber, int32_t x, int32_t y, int32_t width, int32_t height,
                                    const char* title, uint32_t windowFlags);
static int32_t CreateFullscreenDevice(int32_t width, int32_t height, int32_t depth, int32_t refreshRate,
                                      const char* title);
static void ApplyDefaultStates();

// Out-of-range stages are ignored silently.
void JoinDeviceReset(ResetStage stage, ResetParticipant participant)
{
    if (stage >= 0 && stage < RESET_STAGE_COUNT) Participants[stage] = participant;
}

void InitEngine()
{
    // Text handling needs no set-up of its own here; the call keeps the start-up order.
}

// Clamps the mode. Below -1 becomes 0 and above 3 becomes 1, so mode 4 (the positioned window)
// cannot be reached from here: 5 gives a captioned window, and -3, -1 and 0 give fullscreen.
int32_t OpenDisplay(int32_t width, int32_t height, int32_t depth, int32_t mode)
{
    if (mode < -1) mode = 0;
    if (mode > 3) mode = 1;
    return CreateDisplay(0, 0, width, height, "", depth, 0, mode);
}

int32_t OpenWindowedDisplay(int32_t x, int32_t y, int32_t width, int32_t height, const char* title,
                            uint32_t windowFlags)
{
    // Mode 4 is the only path that passes x, y and the caller's window flags through.
    return CreateDisplay(x, y, width, height, title, 0, windowFlags, 4);
}

static int32_t CreateDisplay(int32_t x, int32_t y, int32_t width, int32_t height, const char* title, int32_t depth,
                             uint32_t windowFlags, int32_t mode)
{
    // The stage mark is cleared only on full success; every earlier return leaves it at 1.
    MarkStage(STAGE_OPEN_DISPLAY, 1);
    int32_t r = InitDevices();
    // If a display window already exists or the Direct3D or input set-up failed, no device is
    // attempted.
    if (r != DISPLAY_OPEN) return r;
    switch (mode) {
    // Modes 1 to 3 open window 0 at 0,0 with a fixed style; the caller's position is not used.
    case 1: r = CreateWindowedDevice(0, 0, 0, width, height, title, DISPLAY_WINDOW_CAPTION); break;
    case 2: r = CreateWindowedDevice(0, 0, 0, width, height, title, DISPLAY_WINDOW_MINIMIZABLE); break;
    case 3: r = CreateWindowedDevice(0, 0, 0, width, height, title, DISPLAY_WINDOW_MAXIMIZABLE); break;
    case 4: r = CreateWindowedDevice(0, x, y, width, height, title, windowFlags); break;
    default:
        // Any other depth becomes 0, which CreateFullscreenDevice treats like 32 (X8R8G8B8),
        // always at 60 Hz and with an empty title.
        if (depth != 16 && depth != 24 && depth != 32) depth = 0;
        r = CreateFullscreenDevice(width, height, depth, 60, "");
        break;
    }
    if (r != DISPLAY_OPEN) return r;
    DisplayWidth = width;
    DisplayHeight = height;
    // Runs before the keyboard and font are made; a font failure afterwards still leaves the
    // device open.
    ApplyDefaultStates();
    CreateKeyboard(DisplayWindow, 10);
    // The audio service needs no cooperative level: the music opens its own output.

    FontRecord* f = ListAdd<FontRecord>(FontList);
    if (!f) return DISPLAY_NO_FONT;
    // The first font is 16 high with weight 600 and an empty face name; it goes in the record
    // before the D3DX font is created from it.
    f->desc = D3DXFONT_DESCA{16, 0, 600, 0, 0, 1, 4, 0, 0, {}};
    D3DXCreateSprite(Device, &f->sprite);
    if (Failed(D3DXCreateFontIndirectA(Device, &f->desc, &f->font))) return DISPLAY_NO_FONT;
    MarkStage(STAGE_OPEN_DISPLAY, 0);
    return DISPLAY_OPEN;
}

static int32_t InitDevices()
{
    // A second open while the window exists fails before anything is reset.
    if (RuntimeWindowExists(DisplayWindow)) return DISPLAY_WINDOW_EXISTS;
    // Clears the engine's lists, key state and frame clock, and turns handle checking on and
    // frustum culling off, so each open starts from the same state.
    FreeEngineLists();
    ResetKeyState();
    FrameTime = FirstFrameTime;
    LastFrameClock = ReadInterruptTime();
    HandleChecking = 1;
    FrustumCulling = 0;
    if (!Direct3D) Direct3D = Direct3DCreate9(D3DSDK_VERSION | D3DSDK_DEBUG_BIT);
    if (!Direct3D) return DISPLAY_NO_DEVICE;
    // The input service stands where DirectInput stood.
    if (!InputReady && !(InputReady = InitKeyboardService())) return DISPLAY_NO_INPUT_OR_DEPTH;
    return DISPLAY_OPEN;
}

// The adapter checks both device kinds make: device type, a D16 depth buffer, caps.
static int32_t CheckAdapter(D3DFORMAT format, D3DCAPS9* caps)
{
    // Display and back-buffer format are the same, the adapter's current one in windowed mode or
    // the chosen depth's one in fullscreen.
    if (Failed(Direct3D->CheckDeviceType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, format, format, 1)))
        return DISPLAY_BAD_DEVICE_TYPE;
    // Both device kinds ask for an automatic D16 depth buffer, so the format must support it.
    if (Failed(Direct3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, format, D3DUSAGE_DEPTHSTENCIL,
                                           D3DRTYPE_SURFACE, D3DFMT_D16)))
        return DISPLAY_NO_INPUT_OR_DEPTH;
    if (Failed(Direct3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, caps))) return DISPLAY_NO_CAPS;
    return DISPLAY_OPEN;
}

static uint32_t BehaviourFlags(const D3DCAPS9& caps)
{
    // Any nonzero vertex processing cap selects hardware vertex processing; only a card reporting
    // none gets software.
    return caps.VertexProcessingCaps ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}

static int32_t CreateWindowedDevice(int32_t windowNumber, int32_t x, int32_t y, int32_t width, int32_t height,
                                    const char* title, uint32_t windowFlags)
{
    // Also fails if InitDevices has not run yet.
    if (!Direct3D || Device) return DISPLAY_DEVICE_EXISTS;
    D3DDISPLAYMODE mode{};
    if (Failed(Direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return DISPLAY_NO_MODE_INFO;
    D3DFORMAT format = mode.Format;
    D3DCAPS9 caps{};
    if (int32_t r = CheckAdapter(format, &caps); r != DISPLAY_OPEN) return r;
    // A non-positive size fails before a window is opened, so nothing needs closing.
    if (width <= 0 || height <= 0 ||
        !OpenRuntimeWindow(windowNumber, x, y, width, height, title, windowFlags, 0))
        return DISPLAY_NO_DEVICE;

    PresentParameters = D3DPRESENT_PARAMETERS{};
    // Zero back-buffer sizes make Direct3D take the window's client area, so the buffer follows
    // the window and not the requested numbers.
    PresentParameters.BackBufferWidth = 0;
    PresentParameters.BackBufferHeight = 0;
    PresentParameters.BackBufferFormat = format;
    PresentParameters.BackBufferCount = 1;
    PresentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    PresentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // The window number is both the device window and the focus window given to CreateDevice.
    PresentParameters.hDeviceWindow = windowNumber;
    PresentParameters.Windowed = 1;
    PresentParameters.EnableAutoDepthStencil = 1;
    PresentParameters.AutoDepthStencilFormat = D3DFMT_D16;
    PresentParameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    PresentParameters.FullScreen_RefreshRateInHz = 0;
    PresentParameters.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    // On failure the window just opened is closed again, leaving no window for the next
    // InitDevices to trip over.
    if (Failed(Direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, windowNumber, BehaviourFlags(caps),
                                      &PresentParameters, &Device))) {
        CloseRuntimeWindow(windowNumber);
        return DISPLAY_NO_DEVICE;
    }
    return DISPLAY_OPEN;
}

static int32_t CreateFullscreenDevice(int32_t width, int32_t height, int32_t depth, int32_t refreshRate,
                                      const char* title)
{
    if (!Direct3D || Device) return DISPLAY_DEVICE_EXISTS;
    D3DFORMAT format;
    switch (depth) {
    case 0:
    case 32: format = D3DFMT_X8R8G8B8; break;
    case 16: format = D3DFMT_R5G6B5; break;
    case 24: format = D3DFMT_R8G8B8; break;
    default: return DISPLAY_BAD_DEPTH;
    }
    // Needs an exact match: for 1280x720 at depth 32 a listed 1280x720 X8R8G8B8 mode at 60 Hz; the
    // loop stops at the first match.
    uint32_t n = Direct3D->GetAdapterModeCount(D3DADAPTER_DEFAULT, format);
    bool found = false;
    for (uint32_t i = 0; i < n && !found; ++i) {
        D3DDISPLAYMODE m{};
        // One failed enumeration aborts the whole open rather than skipping that mode.
        if (Failed(Direct3D->EnumAdapterModes(D3DADAPTER_DEFAULT, format, i, &m))) return DISPLAY_NO_MODE_INFO;
        found = int32_t(m.Width) == width && int32_t(m.Height) == height && m.Format == format &&
                int32_t(m.RefreshRate) == refreshRate;
    }
    if (!found) return DISPLAY_NO_MATCHING_MODE;
    D3DCAPS9 caps{};
    if (int32_t r = CheckAdapter(format, &caps); r != DISPLAY_OPEN) return r;
    // The fullscreen window is opened only after the mode and adapter checks pass, so an
    // unsupported mode opens no window.
    if (!OpenRuntimeWindow(0, 0, 0, width, height, title, WS_POPUP, 1)) return DISPLAY_NO_DEVICE;
    RaiseRuntimeWindow(0);

    PresentParameters = D3DPRESENT_PARAMETERS{};
    PresentParameters.BackBufferWidth = uint32_t(width);
    PresentParameters.BackBufferHeight = uint32_t(height);
    PresentParameters.BackBufferFormat = format;
    PresentParameters.BackBufferCount = 1;
    PresentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    PresentParameters.MultiSampleQuality = 0;
    PresentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    PresentParameters.hDeviceWindow = 0;
    PresentParameters.Windowed = 0;
    PresentParameters.EnableAutoDepthStencil = 1;
    PresentParameters.AutoDepthStencilFormat = D3DFMT_D16;
    PresentParameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    PresentParameters.FullScreen_RefreshRateInHz = uint32_t(refreshRate);
    // Fullscreen presents synced to one refresh; the windowed path leaves the interval at the
    // default.
    PresentParameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    if (Failed(Direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, 0, BehaviourFlags(caps),
                                      &PresentParameters, &Device))) {
        CloseRuntimeWindow(0);
        return DISPLAY_NO_DEVICE;
    }
    return DISPLAY_OPEN;
}

// Called after creation and after every reset, since a device reset drops render and sampler
// states; only sampler stage 0 is set.
static void ApplyDefaultStates()
{
    if (!Device) return;
    Direct3DDevice9* d = Device;
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_LASTPIXEL, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_DITHERENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_FOGENABLE, 0);
    d->SetRenderState(D3DRS_FOGCOLOR, 0);
    d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    d->SetRenderState(D3DRS_FOGSTART, 0x00000000);  // 0.0f
    d->SetRenderState(D3DRS_FOGEND, 0x3F800000);    // 1.0f
    d->SetRenderState(D3DRS_FOGDENSITY, 0x3F800000); // 1.0f
    d->SetRenderState(D3DRS_RANGEFOGENABLE, 0);
    d->SetRenderState(D3DRS_CLIPPING, 1);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}

int32_t ResetDisplay(int32_t mode)
{
    // Returns 1 both with and without a device; callers learn the outcome from DeviceStatus.
    if (!Device) return 1;
    switch (mode) {
    case RESET_SYNC:
    case RESET_NO_SYNC: {
        uint32_t interval = mode == RESET_SYNC ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
        // A sync switch to the interval already in use is skipped as long as the device is still
        // cooperative; a lost device resets even then.
        if (PresentParameters.PresentationInterval == interval && Device->TestCooperativeLevel() == D3D_OK) return 1;
        PresentParameters.PresentationInterval = interval;
        break;
    }
    // After a lost device the multisampling and lockable-buffer flags are restored; other modes
    // reset with the parameters as they are.
    case RESET_AFTER_LOST:
        PresentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
        PresentParameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        break;
    default: break;
    }
    ClockSleep(100);

    // Every font, then sprites, effects and textures, drop their device objects before Reset, as
    // it needs them all released.
    ListReset(FontList);
    while (FontRecord* f = ListNext<FontRecord>(FontList)) {
        if (f->font) f->font->OnLostDevice();
        if (f->sprite) f->sprite->OnLostDevice();
    }
    for (ResetStage s : {RESET_SPRITES, RESET_EFFECTS, RESET_TEXTURES})
        if (Participants[s].onLost) Participants[s].onLost();

    // Camera and lights are restored first, then fonts, then sprites, effects and textures, and
    // the default states last, so a participant's own states are set before the defaults go on.
    DeviceStatus = Device->Reset(&PresentParameters);

    for (ResetStage s : {RESET_CAMERA, RESET_LIGHTS})
        if (Participants[s].onReset) Participants[s].onReset();
    ListReset(FontList);
    while (FontRecord* f = ListNext<FontRecord>(FontList)) {
        if (f->font) f->font->OnResetDevice();
        if (f->sprite) f->sprite->OnResetDevice();
    }
    for (ResetStage s : {RESET_SPRITES, RESET_EFFECTS, RESET_TEXTURES})
        if (Participants[s].onReset) Participants[s].onReset();
    ApplyDefaultStates();
    return 1;
}

void CloseDisplay()
{
    // Close callbacks run from the last stage to the first, before fonts and lists are freed and
    // while the device still exists.
    for (int s = RESET_STAGE_COUNT - 1; s >= 0; --s)
        if (Participants[s].onClose) Participants[s].onClose();
    ReleaseFonts();
    FreeEngineLists();
    CloseKeyboard();
    // Releasing the device last keeps it valid for every close callback and font release above.
    if (Device) {
        // Objects still holding the device (sprites, fonts) were released above.
        Device->Release();
        Device = nullptr;
    }
    CloseRuntimeWindow(DisplayWindow);
    DisplayWidth = DisplayHeight = 0;
    DeviceStatus = 0;
    // The Direct3D object and the input service are kept, so the next open reuses them.
    CurrentViewport = D3DVIEWPORT9{};
    PresentParameters = D3DPRESENT_PARAMETERS{};
}
