// The one display of the engine: device and window, default states, reset.
#pragma once
#include <cstdint>

#include "engine/core/object_list.h"
#include "platform/d3d9.h"
#include "platform/d3dx_font.h"
#include "platform/d3dx_sprite.h"
#include "platform/window.h"

// DisplayResult codes of OpenDisplay / OpenWindowedDisplay.
enum : int32_t {
    DISPLAY_OPEN = 1,
    DISPLAY_NO_DEVICE = 2,
    DISPLAY_NO_INPUT_OR_DEPTH = 3,
    DISPLAY_BAD_DEVICE_TYPE = 4,
    DISPLAY_NO_MODE_INFO = 5,
    DISPLAY_DEVICE_EXISTS = 6,
    DISPLAY_NO_MATCHING_MODE = 7,
    DISPLAY_BAD_DEPTH = 8,
    DISPLAY_NO_FONT = 10,
    DISPLAY_NO_CAPS = 11,
    DISPLAY_WINDOW_EXISTS = 12,
};

extern Direct3D9* Direct3D;             // made on the first open attempt and kept
extern Direct3DDevice9* Device;         // null until the display is open
extern D3DPRESENT_PARAMETERS PresentParameters;
extern int32_t DisplayWidth, DisplayHeight;
extern D3DVIEWPORT9 CurrentViewport;
extern HRESULT DeviceStatus;            // last Present or Reset; 0 = usable

// One entry of FontList.
struct FontRecord {
    D3DXFont* font;
    D3DXSprite* sprite;
    D3DXFONT_DESCA desc;
};

void InitEngine();
int32_t OpenDisplay(int32_t width, int32_t height, int32_t depth, int32_t mode);
int32_t OpenWindowedDisplay(int32_t x, int32_t y, int32_t width, int32_t height, const char* title,
                            uint32_t windowFlags);
// ResetDisplay modes: the presentation interval to sync with the display or not,
// and the recovery after a failed Present.
enum : int32_t { RESET_SYNC = 1, RESET_NO_SYNC = 2, RESET_AFTER_LOST = 5 };
// Window words of OpenDisplay's windowed modes 1, 2, 3 (style bits plus WINDOW_CENTRED).
enum : uint32_t {
    DISPLAY_WINDOW_CAPTION = WS_CAPTION | WINDOW_CENTRED,                                          // 0xC00001
    DISPLAY_WINDOW_MINIMIZABLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WINDOW_CENTRED,           // 0xCA0001
    DISPLAY_WINDOW_MAXIMIZABLE = DISPLAY_WINDOW_MINIMIZABLE | WS_MAXIMIZEBOX,                        // 0xCB0001
};
static_assert(DISPLAY_WINDOW_CAPTION == 0xC00001 && DISPLAY_WINDOW_MINIMIZABLE == 0xCA0001 &&
              DISPLAY_WINDOW_MAXIMIZABLE == 0xCB0001);
int32_t ResetDisplay(int32_t mode);

// Closes the display and releases every engine object (tests and tools that open
// displays one after another; the intro itself never closes it).
void CloseDisplay();

// Modules whose objects live in the default pool, or whose device state must be
// restored, take part in ResetDisplay: before the device Reset the fonts, then
// sprites, effects and textures lose their objects; after it the camera and the
// lights are set again, then the fonts, sprites, effects and textures come back.
// CloseDisplay releases them in the reverse of this list's order.
enum ResetStage : int32_t {
    RESET_SPRITES,  // OnLostDevice / OnResetDevice of every sprite's batcher
    RESET_EFFECTS,  // OnLostDevice / OnResetDevice of every effect
    RESET_TEXTURES, // render-target textures released, then re-created empty
    RESET_CAMERA,   // the active camera's viewport, projection and view
    RESET_LIGHTS,   // every light again, pointing along (1, 1, 1)
    RESET_STAGE_COUNT,
};
struct ResetParticipant {
    void (*onLost)();  // before the device Reset (may be null)
    void (*onReset)(); // after it (may be null)
    void (*onClose)(); // CloseDisplay: release every object of the module (may be null)
};
// Called by a module when it creates its first object.
void JoinDeviceReset(ResetStage stage, ResetParticipant participant);
