// Browser backend: a WebGL 2 context on the page's canvas, and the hand-over of
// each frame that lets the browser run between two frames of the show.
#include <emscripten.h>
#include <emscripten/html5.h>

#include "platform/backend/backend.h"
#include "platform/web/canvas_web.h"
#include "platform/clock.h"

namespace {

// Suspends the show until the browser's next animation frame (the canvas has
// been shown by then); resumes at once when the page is hidden, so the show
// keeps its pace behind a background tab at the browser's timer rate.
EM_JS(void, WaitForAnimationFrame, (), {
    VelunarPage.frames++;
    Asyncify.handleSleep(function(wakeUp) {
        if (document.hidden) setTimeout(wakeUp, 0);
        else requestAnimationFrame(function() {
            // The sound's clock and prompt are looked at here too, between two frames.
            if (typeof VelunarSound !== "undefined" && VelunarSound.fill) VelunarSound.fill();
            wakeUp();
        });
    });
});

} // namespace

void* CreateBackendGLContext(int number)
{
    if (!BackendWindowExists(number)) return nullptr;
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    attrs.alpha = EM_FALSE;
    attrs.depth = EM_FALSE; // drawing goes to the device's own back buffer
    attrs.stencil = EM_FALSE;
    attrs.antialias = EM_FALSE;
    attrs.premultipliedAlpha = EM_FALSE;
    // Kept so the page can read the shown frame back (tests, the end card's still).
    attrs.preserveDrawingBuffer = EM_TRUE;
    attrs.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(CanvasSelector, &attrs);
    if (context <= 0) return nullptr;
    if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        emscripten_webgl_destroy_context(context);
        return nullptr;
    }
    return reinterpret_cast<void*>(intptr_t(context));
}

void DeleteBackendGLContext(void* context)
{
    if (context) emscripten_webgl_destroy_context(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE(reinterpret_cast<intptr_t>(context)));
}

// The page lets the browser give a lost context back (web/page.js); the objects
// made in it are gone all the same.
int BackendGLContextLost(void* context)
{
    return context && emscripten_is_webgl_context_lost(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE(reinterpret_cast<intptr_t>(context)))
               ? 1
               : 0;
}

int GetBackendDrawableSize(int number, int* width, int* height)
{
    if (!BackendWindowExists(number)) return 0;
    int w = 0, h = 0;
    if (emscripten_get_canvas_element_size(CanvasSelector, &w, &h) != EMSCRIPTEN_RESULT_SUCCESS) w = h = 0;
    *width = w;
    *height = h;
    return 1;
}

// The browser shows the canvas by itself once the show hands over; on the
// virtual clock the show only lets the browser run its pending work.
void SwapBackendWindow(int number)
{
    if (ClockIsVirtual())
        emscripten_sleep(0);
    else
        WaitForAnimationFrame();
}

// The browser paces every frame to its display.
void SetBackendSwapInterval(int) {}
