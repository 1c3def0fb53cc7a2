// Windows backend: the WGL context of a window (OpenGL 3.3 core, no depth
// buffer), its swap, swap interval and drawable size.
// platform/window.h before windows.h: its names are windows.h's own values.
#include "platform/window.h"

#include <windows.h>

#include "platform/gl/gl_api.h"

#include <GL/wglext.h>

#include <cstdio>

#include "platform/backend/backend.h"
#include "platform/win32/win32.h"

namespace {

struct GlContextState {
    PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribs = nullptr;
    PFNWGLSWAPINTERVALEXTPROC swapInterval = nullptr;
    int said = 0; // the driver's shortfall is told once: a failed full screen tries the window next
};
GlContextState Gl;

// Double-buffered 32-bit colour, no depth or stencil: drawing goes to the
// device's own back buffer. A window's pixel format is set once for its life.
int SetPixelFormatOf(HDC dc)
{
    if (GetPixelFormat(dc) != 0) return 1;
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_DEPTH_DONTCARE;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.iLayerType = PFD_MAIN_PLANE;
    int format = ChoosePixelFormat(dc, &pfd);
    return format != 0 && SetPixelFormat(dc, format, &pfd);
}

template <class Fn> Fn WglFunction(const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

// The table's lookup (gl/gl_api.h): wglGetProcAddress knows only what is newer
// than OpenGL 1.1 (and some drivers answer 1, 2, 3 or -1 instead of null); the
// rest is opengl32.dll's own.
void* FindGlFunction(const char* name)
{
    PROC p = wglGetProcAddress(name);
    auto bits = reinterpret_cast<intptr_t>(p);
    if (bits == 0 || bits == 1 || bits == 2 || bits == 3 || bits == -1) {
        HMODULE opengl32 = GetModuleHandleW(L"opengl32.dll");
        p = opengl32 ? GetProcAddress(opengl32, name) : nullptr;
    }
    return reinterpret_cast<void*>(p);
}

// The version the driver's own choice of context reports, from the legacy one.
const char* OfferedVersion()
{
    using GetStringFn = const GLubyte*(APIENTRY*)(GLenum);
    auto getString = reinterpret_cast<GetStringFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"opengl32.dll"), "glGetString")));
    const GLubyte* version = getString ? getString(GL_VERSION) : nullptr;
    return version ? reinterpret_cast<const char*>(version) : "unknown";
}

void* FailContext(const char* offered, const char* why)
{
    if (!Gl.said) {
        char line[512];
        std::snprintf(line, sizeof line, "cannot open the display: OpenGL 3.3 core profile needed, the driver offers %s (%s)",
                      offered, why);
        TellUser(line);
    }
    Gl.said = 1;
    return nullptr;
}

} // namespace

void* CreateBackendGLContext(int number)
{
    HWND hwnd = Win32Window(number);
    if (!hwnd) return nullptr;
    HDC dc = GetDC(hwnd); // the window's own (CS_OWNDC): nothing to release
    if (!SetPixelFormatOf(dc)) return FailContext("none", "no double-buffered RGBA pixel format");
    // The 3.3 core context is asked for through a function that only a current
    // context of the driver can give: a legacy one first, dropped after.
    HGLRC legacy = wglCreateContext(dc);
    if (!legacy || !wglMakeCurrent(dc, legacy)) {
        if (legacy) wglDeleteContext(legacy);
        return FailContext("none", "no OpenGL context at all");
    }
    Gl.createContextAttribs = WglFunction<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");
    const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3,
                              WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
    HGLRC context = Gl.createContextAttribs ? Gl.createContextAttribs(dc, nullptr, attributes) : nullptr;
    if (!context) {
        void* none = FailContext(OfferedVersion(), Gl.createContextAttribs ? "the driver refused"
                                                                           : "no WGL_ARB_create_context");
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(legacy);
        return none;
    }
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!wglMakeCurrent(dc, context) || !LoadGlApi(FindGlFunction)) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
        return FailContext("a context without every function needed", "incomplete driver");
    }
    // WGL_EXT_swap_control: a driver without it presents as it likes.
    Gl.swapInterval = WglFunction<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT");
    return context;
}

void DeleteBackendGLContext(void* context)
{
    if (!context) return;
    if (wglGetCurrentContext() == static_cast<HGLRC>(context)) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(context));
}

// A desktop context stays while it lives; only the browser takes one away.
int BackendGLContextLost(void*) { return 0; }

int GetBackendDrawableSize(int number, int* width, int* height)
{
    HWND hwnd = Win32Window(number);
    RECT r;
    if (!hwnd || !GetClientRect(hwnd, &r)) return 0;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return 1;
}

void SwapBackendWindow(int number)
{
    if (HWND hwnd = Win32Window(number)) SwapBuffers(GetDC(hwnd));
}

void SetBackendSwapInterval(int interval)
{
    if (Gl.swapInterval) Gl.swapInterval(interval);
}
