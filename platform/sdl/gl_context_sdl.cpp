// SDL2 backend: the GL context of a window, its swap and drawable size.
#include <SDL.h>

#include "platform/backend/backend.h"
#include "platform/sdl/window_sdl.h"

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
    if (!context) return nullptr;
    SDL_GL_MakeCurrent(w, context);
    return context;
}

void DeleteBackendGLContext(void* context)
{
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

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
