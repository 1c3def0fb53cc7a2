// Browser backend: window 0 is the page's canvas; message boxes are dialogs of
// the page (web/page.js) and the show waits for their answer; display modes are
// a few usual sizes and the screen's own, each of which full screen takes; real
// time is performance.now(). The page's objects (VelunarPage, Module.canvas) are
// called as they are: one missing throws, and the page says the show stopped.
#include <emscripten.h>
#include <emscripten/html5.h>

#include "platform/backend/backend.h"
#include "platform/web/canvas_web.h"
#include "platform/d3d9.h"
#include "platform/window.h"

namespace {

struct CanvasState {
    bool open = false;
    int pendingCloses = 0;
};
CanvasState Canvas;

// The page's dialog; resumes the show with the answer.
EM_JS(int, AskPage, (const char* text, const char* caption, int type), {
    return Asyncify.handleSleep(function(wakeUp) {
        VelunarPage.ask(UTF8ToString(text), UTF8ToString(caption), type, function(answer) { wakeUp(answer | 0); });
    });
});

// Gives the page's canvas to emscripten's calls under CanvasSelector.
EM_JS(void, NamePageCanvas, (const char* name), {
    if (!(Module.canvas instanceof HTMLCanvasElement)) throw new Error("the page gave the show no canvas (Module.canvas)");
    specialHTMLTargets[UTF8ToString(name)] = Module.canvas;
});

EM_JS(void, ShowCanvas, (int width, int height, int fullscreen), { VelunarPage.showCanvas(width, height, fullscreen); });

EM_JS(void, HideCanvas, (), { VelunarPage.hideCanvas(); });

EM_JS(int, PageVisible, (), { return document.hidden ? 0 : 1; });

EM_JS(void, SetCanvasCursor, (int show), { Module.canvas.style.cursor = show ? "" : "none"; });

EM_JS(int, ScreenSide, (int height), { return (height ? screen.height : screen.width) | 0; });

D3DDISPLAYMODE ScreenMode()
{
    int w = ScreenSide(0), h = ScreenSide(1);
    if (w <= 0 || h <= 0) w = 1280, h = 720;
    return D3DDISPLAYMODE{uint32_t(w), uint32_t(h), 60, D3DFMT_X8R8G8B8};
}

// The canvas is scaled to the screen, so these sizes all fit; the screen's own size
// follows them when it is not one of them.
constexpr D3DDISPLAYMODE PageModes[] = {
    {640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8},  {1024, 768, 60, D3DFMT_X8R8G8B8},
    {1280, 720, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 60, D3DFMT_X8R8G8B8},
};
constexpr int PageModeCount = int(sizeof PageModes / sizeof PageModes[0]);

bool ScreenModeListed()
{
    D3DDISPLAYMODE s = ScreenMode();
    for (const D3DDISPLAYMODE& m : PageModes)
        if (m.Width == s.Width && m.Height == s.Height) return true;
    return false;
}

} // namespace

int64_t BackendClockUnits() { return int64_t(emscripten_get_now() * 10000.0); }

// Hands control back to the browser until the time is over (the show is suspended, not spinning).
void BackendSleep(uint32_t ms) { emscripten_sleep(ms); }

void PreferBackendHeadless(int, int) {}

int StartBackendVideo()
{
    NamePageCanvas(CanvasSelector);
    return 1;
}

int OpenBackendWindow(int number, int x, int y, int width, int height, const char* title, uint32_t flags,
                      int fullscreen)
{
    // One canvas: window 0.
    if (number != 0 || Canvas.open || width <= 0 || height <= 0) return 0;
    if (emscripten_set_canvas_element_size(CanvasSelector, width, height) != EMSCRIPTEN_RESULT_SUCCESS) return 0;
    ShowCanvas(width, height, fullscreen ? 1 : 0);
    Canvas.open = true;
    return 1;
}

void CloseBackendWindow(int number)
{
    if (number != 0 || !Canvas.open) return;
    HideCanvas();
    Canvas.open = false;
}

int BackendWindowExists(int number) { return number == 0 && Canvas.open ? 1 : 0; }

void RaiseBackendWindow(int) {}

int PollBackendEvent()
{
    if (Canvas.pendingCloses == 0) return WINDOW_EVENT_NONE;
    --Canvas.pendingCloses;
    return WINDOW_EVENT_CLOSE;
}

void PostBackendCloseRequest() { ++Canvas.pendingCloses; }

int BackendWindowHasFocus(int number) { return BackendWindowExists(number) && PageVisible() ? 1 : 0; }

// A hidden page gets no animation frames: its presents wait already.
int BackendWindowHidden(int number) { return 0; }

// The page's icon is its own (the browser's tab): nothing to set.
void SetBackendWindowIcon(int number, int width, int height, const uint8_t* bgra) {}

int ShowBackendMessageBox(const char* text, const char* caption, int type)
{
    int answer = AskPage(text, caption, type == MB_YESNO ? MB_YESNO : MB_OK);
    if (type == MB_YESNO) return answer == IDYES || answer == IDNO ? answer : -1;
    return answer == IDOK ? IDOK : -1;
}

// The page says itself, on its own card, why a show cannot run.
void ShowBackendNotice(const char*) {}

void ShowBackendCursor(int show) { SetCanvasCursor(show); }

int CountBackendDisplayModes() { return PageModeCount + (ScreenModeListed() ? 0 : 1); }

int GetBackendDisplayMode(int index, D3DDISPLAYMODE* mode)
{
    if (!mode || index < 0 || index >= CountBackendDisplayModes()) return 0;
    *mode = index < PageModeCount ? PageModes[index] : ScreenMode();
    return 1;
}

int GetBackendDesktopMode(D3DDISPLAYMODE* mode)
{
    if (!mode) return 0;
    *mode = ScreenMode();
    return 1;
}

// The page asked the browser for full screen on the visitor's click (only a
// gesture may), and scales the canvas to the screen; the canvas keeps the mode's
// size. So every listed mode is taken, the screen's own too, and no other.
int SetBackendFullscreenMode(int number, const D3DDISPLAYMODE* mode)
{
    if (!mode || !BackendWindowExists(number)) return 0;
    D3DDISPLAYMODE m;
    for (int i = 0; GetBackendDisplayMode(i, &m); ++i)
        if (m.Width == mode->Width && m.Height == mode->Height && m.RefreshRate == mode->RefreshRate &&
            m.Format == mode->Format)
            return 1;
    return 0;
}

// The browser's full screen ends with the show (leaving it closes the show): never lost.
int BackendFullscreenYielded(int) { return 0; }

// Called by the page when the visitor closes the show some other way than the
// keyboard (leaving full screen, leaving the page).
extern "C" EMSCRIPTEN_KEEPALIVE void VelunarRequestClose() { PostBackendCloseRequest(); }
