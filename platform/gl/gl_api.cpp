// The table of GL entry points behind gl_api.h.
#include "platform/gl/gl_api.h"

#include <cerrno> // program_invocation_short_name
#include <cstdio>

// Every table entry starts null until LoadGlApi fills it.
#define VELUNAR_GL_DEFINE(type, name) type name = nullptr;
VELUNAR_GL_FUNCTIONS(VELUNAR_GL_DEFINE)
#undef VELUNAR_GL_DEFINE

namespace {

// Records whether the whole table loaded, plus the OpenGL 1.0 double-precision depth calls used as
// fallbacks.
struct GlApiState {
    int loaded = 0;
    void(APIENTRY* clearDepth)(GLdouble) = nullptr;
    void(APIENTRY* depthRange)(GLdouble, GLdouble) = nullptr;
};
GlApiState Api;

// The single-precision depth calls came with OpenGL 4.1: a 3.3 driver without
// them gets the double-precision ones of OpenGL 1.0.
void APIENTRY ClearDepthOfDouble(GLfloat depth) { Api.clearDepth(depth); }
void APIENTRY DepthRangeOfDouble(GLfloat nearValue, GLfloat farValue) { Api.depthRange(nearValue, farValue); }

} // namespace

int LoadGlApi(GlFunctionFinder find)
{
    // A complete load is kept for the process. A failed one leaves loaded at 0, so a later call
    // looks everything up again.
    if (Api.loaded) return 1;
    if (!find) return 0;
// Each pointer is looked up by its own name, and null stays null for the check below.
#define VELUNAR_GL_LOAD(type, name) name = reinterpret_cast<type>(find(#name));
    VELUNAR_GL_FUNCTIONS(VELUNAR_GL_LOAD)
#undef VELUNAR_GL_LOAD
    Api.clearDepth = reinterpret_cast<decltype(Api.clearDepth)>(find("glClearDepth"));
    Api.depthRange = reinterpret_cast<decltype(Api.depthRange)>(find("glDepthRange"));
    // The float wrappers stand in only when the driver lacks the float call itself.
    if (!glClearDepthf && Api.clearDepth) glClearDepthf = ClearDepthOfDouble;
    if (!glDepthRangef && Api.depthRange) glDepthRangef = DepthRangeOfDouble;
    int complete = 1;
// Every missing function is reported, not just the first one found.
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
