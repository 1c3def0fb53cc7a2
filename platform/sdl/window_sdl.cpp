// SDL2 backend: windows, events, message boxes, the cursor, display modes and
// the headless preference.
#include "platform/sdl/window_sdl.h"

#include <SDL.h>

#include <cstdlib>

#include "platform/backend/backend.h"
#include "platform/d3d9.h"
#include "platform/window.h"

namespace {

constexpr int MaxWindows = 8;
SDL_Window* Windows[MaxWindows] = {};

D3DFORMAT FormatOfSdl(Uint32 sdlFormat)
{
    return SDL_BITSPERPIXEL(sdlFormat) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
}

D3DDISPLAYMODE ModeOfSdl(const SDL_DisplayMode& m)
{
    return D3DDISPLAYMODE{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), FormatOfSdl(m.format)};
}

} // namespace

SDL_Window* SdlWindow(int number) { return number >= 0 && number < MaxWindows ? Windows[number] : nullptr; }

void PreferBackendHeadless(int video, int audio)
{
    if (video) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (audio) setenv("SDL_AUDIODRIVER", "dummy", 0);
}

int StartBackendVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) return 1;
    return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0 ? 1 : 0;
}

int OpenBackendWindow(int number, int x, int y, int width, int height, const char* title, uint32_t flags,
                      int fullscreen)
{
    if (number < 0 || number >= MaxWindows || Windows[number]) return 0;
    Uint32 sdlFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (flags & WS_POPUP) sdlFlags |= SDL_WINDOW_BORDERLESS;
    if (flags & WS_MAXIMIZEBOX) sdlFlags |= SDL_WINDOW_RESIZABLE;
    if (fullscreen) sdlFlags |= SDL_WINDOW_FULLSCREEN;
    if (flags & WINDOW_CENTRED) x = y = SDL_WINDOWPOS_CENTERED;
    SDL_Window* w = SDL_CreateWindow(title, x, y, width, height, sdlFlags);
    if (!w) return 0;
    Windows[number] = w;
    return 1;
}

void CloseBackendWindow(int number)
{
    if (SDL_Window* w = SdlWindow(number)) {
        SDL_DestroyWindow(w);
        Windows[number] = nullptr;
    }
}

int BackendWindowExists(int number) { return SdlWindow(number) ? 1 : 0; }

void RaiseBackendWindow(int number)
{
    if (SDL_Window* w = SdlWindow(number)) SDL_RaiseWindow(w);
}

int PollBackendEvent()
{
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return WINDOW_EVENT_NONE;
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return WINDOW_EVENT_NONE;
    if (e.type == SDL_QUIT) return WINDOW_EVENT_CLOSE;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return WINDOW_EVENT_CLOSE;
    return WINDOW_EVENT_OTHER;
}

void PostBackendCloseRequest()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

int BackendWindowHasFocus(int number)
{
    SDL_Window* w = SdlWindow(number);
    if (!w) return 0;
    SDL_PumpEvents();
    return (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) ? 1 : 0;
}

int ShowBackendMessageBox(const char* text, const char* caption, int type)
{
    SDL_MessageBoxButtonData yesNo[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"},
    };
    SDL_MessageBoxButtonData ok[1] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"},
    };
    SDL_MessageBoxData data{};
    data.flags = type == MB_YESNO ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR;
    data.window = Windows[0];
    data.title = caption;
    data.message = text;
    data.numbuttons = type == MB_YESNO ? 2 : 1;
    data.buttons = type == MB_YESNO ? yesNo : ok;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return -1;
    return pressed;
}

void ShowBackendCursor(int show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

int CountBackendDisplayModes() { return SDL_GetNumDisplayModes(0); }

int GetBackendDisplayMode(int index, D3DDISPLAYMODE* mode)
{
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, index, &m) != 0) return 0;
    *mode = ModeOfSdl(m);
    return 1;
}

int GetBackendDesktopMode(D3DDISPLAYMODE* mode)
{
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return 0;
    *mode = ModeOfSdl(m);
    return 1;
}
