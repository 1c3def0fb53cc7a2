// SDL2 backend: the GL context of a window, its swap and drawable size.
#include <SDL.h>
#include <errno.h>

#include <cstdio>
#include <string>

#include "platform/backend/backend.h"
#include "platform/sdl/window_sdl.h"

namespace {

struct ContextState {
    bool saidWhy = false; // once: a failed full screen tries the window next
};
ContextState Context;

// The version a context of the driver's own choice reports ("none" without one).
std::string OfferedGLVersion(SDL_Window* w)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext any = SDL_GL_CreateContext(w);
    if (!any) return "none";
    using GetStringFn = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* version = getString ? getString(0x1F02 /* GL_VERSION */) : nullptr;
    std::string offered = version ? reinterpret_cast<const char*>(version) : "unknown";
    SDL_GL_DeleteContext(any);
    return offered;
}

} // namespace

void* CreateBackendGLContext(int number)
{
    SDL_Window* w = SdlWindow(number);
    if (!w) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0); // drawing goes to the device's own back buffer
    SDL_GLContext context = SDL_GL_CreateContext(w);
    if (!context) {
        std::string why = SDL_GetError();
        if (!Context.saidWhy)
            std::fprintf(stderr,
                         "%s: cannot open the display: OpenGL 3.3 core profile needed, the driver offers %s (%s)\n",
                         program_invocation_short_name, OfferedGLVersion(w).c_str(), why.c_str());
        Context.saidWhy = true;
        return nullptr;
    }
    SDL_GL_MakeCurrent(w, context);
    return context;
}

void DeleteBackendGLContext(void* context)
{
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

// A desktop GL context keeps its objects for as long as it lives.
int BackendGLContextLost(void*) { return 0; }

int GetBackendDrawableSize(int number, int* width, int* height)
{
    SDL_Window* w = SdlWindow(number);
    if (!w) return 0;
    SDL_GL_GetDrawableSize(w, width, height);
    return 1;
}

void SwapBackendWindow(int number)
{
    if (SDL_Window* w = SdlWindow(number)) SDL_GL_SwapWindow(w);
}

void SetBackendSwapInterval(int interval) { SDL_GL_SetSwapInterval(interval); }
