// Windows build: the table of GL entry points behind gl_api_win32.h.
#include <windows.h>

#include "platform/win32/gl_api_win32.h"

#include <cstdio>

#define VELUNAR_GL_DEFINE(type, name) type name = nullptr;
VELUNAR_GL_FUNCTIONS(VELUNAR_GL_DEFINE)
#undef VELUNAR_GL_DEFINE

namespace {

struct GlApiState {
    HMODULE opengl32 = nullptr;
    int loaded = 0;
    void(APIENTRY* clearDepth)(GLdouble) = nullptr;
    void(APIENTRY* depthRange)(GLdouble, GLdouble) = nullptr;
};
GlApiState Api;

// wglGetProcAddress knows only what is newer than OpenGL 1.1 (and some drivers
// answer 1, 2, 3 or -1 instead of null); the rest is opengl32.dll's own.
PROC FindGlFunction(const char* name)
{
    PROC p = wglGetProcAddress(name);
    auto bits = reinterpret_cast<intptr_t>(p);
    if (bits == 0 || bits == 1 || bits == 2 || bits == 3 || bits == -1) p = GetProcAddress(Api.opengl32, name);
    return p;
}

// The single-precision depth calls came with OpenGL 4.1: a 3.3 driver without
// them gets the double-precision ones of OpenGL 1.0.
void APIENTRY ClearDepthOfDouble(GLfloat depth) { Api.clearDepth(depth); }
void APIENTRY DepthRangeOfDouble(GLfloat nearValue, GLfloat farValue) { Api.depthRange(nearValue, farValue); }

} // namespace

int LoadGlApi()
{
    if (Api.loaded) return 1;
    Api.opengl32 = GetModuleHandleW(L"opengl32.dll");
    if (!Api.opengl32) return 0;
#define VELUNAR_GL_LOAD(type, name) name = reinterpret_cast<type>(reinterpret_cast<void*>(FindGlFunction(#name)));
    VELUNAR_GL_FUNCTIONS(VELUNAR_GL_LOAD)
#undef VELUNAR_GL_LOAD
    Api.clearDepth = reinterpret_cast<decltype(Api.clearDepth)>(reinterpret_cast<void*>(FindGlFunction("glClearDepth")));
    Api.depthRange = reinterpret_cast<decltype(Api.depthRange)>(reinterpret_cast<void*>(FindGlFunction("glDepthRange")));
    if (!glClearDepthf && Api.clearDepth) glClearDepthf = ClearDepthOfDouble;
    if (!glDepthRangef && Api.depthRange) glDepthRangef = DepthRangeOfDouble;
    int complete = 1;
#define VELUNAR_GL_CHECK(type, name) \
    if (!name) { \
        std::fprintf(stderr, "%s: the OpenGL driver has no %s\n", program_invocation_short_name, #name); \
        complete = 0; \
    }
    VELUNAR_GL_FUNCTIONS(VELUNAR_GL_CHECK)
#undef VELUNAR_GL_CHECK
    Api.loaded = complete;
    return complete;
}
