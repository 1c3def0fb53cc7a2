// SDL2 backend: windows, events, message boxes, the cursor, display modes and
// the headless preference.
#include "platform/sdl/window_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend/backend.h"
#include "platform/d3d9.h"
#include "platform/window.h"

namespace {

struct VideoState {
    SDL_Window* windows[MaxWindows] = {};
    bool videoFailed = false; // said why once already
    // X11: a window of ours destroyed by another program (xdotool windowclose, a
    // window manager's kill) makes the next call that draws to it fail (BadWindow,
    // BadDrawable, GLXBadDrawable), and Xlib's default handler would end the process
    // (exit 1). An error about one of our windows reads as a close request.
    unsigned long xWindows[MaxWindows] = {};
    volatile int xWindowDestroyed = 0; // 1: to report, 2: reported
    XErrorHandler previousXErrorHandler = nullptr;
};
VideoState Video;

D3DDISPLAYMODE ModeOfSdl(const SDL_DisplayMode& m)
{
    D3DDISPLAYMODE mode;
    DescribeDisplayMode({uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), SDL_BITSPERPIXEL(m.format)}, &mode);
    return mode;
}

// Drivers that show nothing on any screen.
bool InvisibleDriver(const char* name)
{
    return name && (!std::strcmp(name, "offscreen") || !std::strcmp(name, "dummy") || !std::strcmp(name, "evdev"));
}

// The drivers SDL may try when the user named none: the visible ones, and
// Wayland only when it has a socket to reach (it complains on stderr otherwise).
std::string VisibleDrivers()
{
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool waylandReachable = (wayland && wayland[0] == '/') || (runtimeDir && *runtimeDir);
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || InvisibleDriver(name) || (!std::strcmp(name, "wayland") && !waylandReachable)) continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    return list;
}

bool IsOurXWindow(unsigned long id)
{
    return id && std::find(std::begin(Video.xWindows), std::end(Video.xWindows), id) != std::end(Video.xWindows);
}

int OnXError(Display* display, XErrorEvent* e)
{
    if (IsOurXWindow(e->resourceid)) {
        if (!Video.xWindowDestroyed) Video.xWindowDestroyed = 1;
        return 0;
    }
    return Video.previousXErrorHandler ? Video.previousXErrorHandler(display, e) : 0;
}

// The X server itself gone (ended, its connection cut): Xlib cannot go on and
// ends the process once this returns, its own words being only "XIO: fatal IO
// error". Ours say what happened, and the exit code is the one of a display that
// could not be opened.
int OnXConnectionLost(Display*)
{
    std::fprintf(stderr, "%s: the display is gone\n", program_invocation_short_name);
    _exit(1);
}

// The destruction itself, seen even while nothing is drawn (a hidden window).
bool IsXWindowDestroyed(const SDL_Event& e)
{
    return e.type == SDL_SYSWMEVENT && e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
           e.syswm.msg->msg.x11.event.type == DestroyNotify &&
           IsOurXWindow(e.syswm.msg->msg.x11.event.xdestroywindow.window);
}

// Notes the X window behind `w` (when the driver is X11) and installs the handlers once.
void WatchXWindow(int number, SDL_Window* w)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    Video.xWindows[number] = 0;
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Video.xWindows[number] = info.info.x11.window;
    if (!Video.previousXErrorHandler) {
        Video.previousXErrorHandler = XSetErrorHandler(OnXError);
        XSetIOErrorHandler(OnXConnectionLost);
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

int FailVideo(const std::string& why)
{
    if (!Video.videoFailed)
        std::fprintf(stderr, "%s: cannot open the display: %s\n", program_invocation_short_name, why.c_str());
    Video.videoFailed = true;
    return 0;
}

} // namespace

SDL_Window* SdlWindow(int number) { return number >= 0 && number < MaxWindows ? Video.windows[number] : nullptr; }

void PreferBackendHeadless(int video, int audio)
{
    if (video) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (audio) setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// Mesa's software rasterizer draws on as many threads as there are cores by
// default, while our own thread records the next draws beside them: with one
// thread more, no core waits on the other (a frame's 95th percentile drops from
// 24 to 20 ms on two cores). Set before the driver loads; a value the user gave stays.
static void PreferRasterizerThreads()
{
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores > 0) setenv("LP_NUM_THREADS", std::to_string(std::min(cores + 1, 16L)).c_str(), 0);
}

int StartBackendVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) return 1;
    PreferRasterizerThreads();
    if (Video.videoFailed) return 0; // said so already; trying again would only repeat the probe
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool named = asked && *asked;
    std::string tried = named ? asked : VisibleDrivers();
    if (!named) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, tried.c_str(), SDL_HINT_OVERRIDE);
    // Task bars and window switchers match the window to the desktop entry
    // (StartupWMClass=velunar) by this name, whatever the program file is called.
    setenv("SDL_VIDEO_X11_WMCLASS", "velunar", 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", "velunar", 0);
    const char* advice = "; SDL_VIDEODRIVER=offscreen runs without showing anything";
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::string why = named ? "SDL video driver '" + tried + "': " + SDL_GetError()
                                : "no screen found (tried " + (tried.empty() ? std::string("none") : tried) +
                                      "; is DISPLAY or WAYLAND_DISPLAY set?)";
        return FailVideo(why + advice);
    }
    if (!named && InvisibleDriver(SDL_GetCurrentVideoDriver())) {
        std::string why = std::string("SDL took its invisible '") + SDL_GetCurrentVideoDriver() + "' driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return FailVideo(why + advice);
    }
    return 1;
}

int OpenBackendWindow(int number, int x, int y, int width, int height, const char* title, uint32_t flags,
                      int fullscreen)
{
    if (number < 0 || number >= MaxWindows || Video.windows[number]) return 0;
    Uint32 sdlFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (flags & WS_POPUP) sdlFlags |= SDL_WINDOW_BORDERLESS;
    if (flags & WS_MAXIMIZEBOX) sdlFlags |= SDL_WINDOW_RESIZABLE;
    if (fullscreen) {
        sdlFlags |= SDL_WINDOW_BORDERLESS;
        x = y = 0;
    }
    if (flags & WINDOW_CENTRED) {
        x = y = SDL_WINDOWPOS_CENTERED;
        // Too big for the screen: shown whole, scaled down (the Present fits the frame).
        SDL_Rect screen;
        if (!InvisibleDriver(SDL_GetCurrentVideoDriver()) && SDL_GetDisplayUsableBounds(0, &screen) == 0 &&
            (width > screen.w || height > screen.h))
            FitSizeKeepingAspect(width, height, screen.w, screen.h, &width, &height);
    }
    SDL_Window* w = SDL_CreateWindow(title, x, y, width, height, sdlFlags);
    if (!w) {
        std::fprintf(stderr, "%s: cannot open a %dx%d window: %s\n", program_invocation_short_name, width, height,
                     SDL_GetError());
        return 0;
    }
    Video.windows[number] = w;
    WatchXWindow(number, w);
    // While the show's window is open the screen saver and the display's power
    // saving stay off (SDL's default, kept also when SDL_VIDEO_ALLOW_SCREENSAVER says otherwise).
    if (number == 0) SDL_DisableScreenSaver();
    return 1;
}

void CloseBackendWindow(int number)
{
    if (SDL_Window* w = SdlWindow(number)) {
        SDL_DestroyWindow(w);
        Video.windows[number] = nullptr;
        Video.xWindows[number] = 0;
        if (number == 0) SDL_EnableScreenSaver();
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
    if (Video.xWindowDestroyed == 1) {
        Video.xWindowDestroyed = 2;
        return WINDOW_EVENT_CLOSE;
    }
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return WINDOW_EVENT_NONE;
    if (e.type == SDL_QUIT || IsXWindowDestroyed(e)) return WINDOW_EVENT_CLOSE;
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

int BackendWindowHidden(int number)
{
    SDL_Window* w = SdlWindow(number);
    return w && (SDL_GetWindowFlags(w) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) ? 1 : 0;
}

int ShowBackendMessageBox(const char* text, const char* caption, int type)
{
    // Without a display, or on an invisible one, there is no one to ask (and the
    // box's helper would only complain on stderr before our own message).
    if (!StartBackendVideo() || InvisibleDriver(SDL_GetCurrentVideoDriver())) return -1;
    SDL_MessageBoxButtonData yesNo[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"},
    };
    SDL_MessageBoxButtonData ok[1] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"},
    };
    SDL_MessageBoxData data{};
    data.flags = type == MB_YESNO ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR;
    data.window = Video.windows[0];
    data.title = caption;
    data.message = text;
    data.numbuttons = type == MB_YESNO ? 2 : 1;
    data.buttons = type == MB_YESNO ? yesNo : ok;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return -1;
    return pressed;
}

// Started from a desktop entry, stderr goes to the session's log; the desktops do
// not show it, and neither do we (a box would also stop every headless run).
void ShowBackendNotice(const char*) {}

void ShowBackendCursor(int show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void SetBackendWindowIcon(int number, int width, int height, const uint8_t* bgra)
{
    SDL_Window* w = SdlWindow(number);
    SDL_Surface* icon = w ? SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height, 32, width * 4,
                                                               SDL_PIXELFORMAT_BGRA32)
                          : nullptr;
    if (!icon) return;
    SDL_SetWindowIcon(w, icon);
    SDL_FreeSurface(icon);
}

// SDL gives the screen back and takes it again by itself (a full-screen window
// is minimized when it loses the focus): the device sees no lost full screen.
int BackendFullscreenYielded(int) { return 0; }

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

int SetBackendFullscreenMode(int number, const D3DDISPLAYMODE* mode)
{
    SDL_Window* w = SdlWindow(number);
    if (!w || !mode) return 0;
    // SDL would take the nearest mode at the desktop's refresh: pick the exact one.
    SDL_DisplayMode exact{};
    bool found = false;
    for (int i = 0, n = SDL_GetNumDisplayModes(0); i < n && !found; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        D3DDISPLAYMODE d = ModeOfSdl(m);
        found = d.Width == mode->Width && d.Height == mode->Height && d.RefreshRate == mode->RefreshRate &&
                d.Format == mode->Format;
        if (found) exact = m;
    }
    if (!found || SDL_SetWindowDisplayMode(w, &exact) != 0) return 0;
    if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) != 0) return 0;
    // The mode the screen shows now, not the one asked for.
    SDL_DisplayMode now;
    int screen = SDL_GetWindowDisplayIndex(w);
    if (screen < 0 || SDL_GetCurrentDisplayMode(screen, &now) != 0 || now.refresh_rate != exact.refresh_rate ||
        now.w != exact.w || now.h != exact.h) {
        SDL_SetWindowFullscreen(w, 0);
        return 0;
    }
    return 1;
}
