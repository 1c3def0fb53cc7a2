// GL names behind the device's objects. Only the GL drawing code (platform/gl/)
// and the platform's tests read them; the public records hold a pointer each,
// made on first use by GL() and freed by the object's destructor.
#pragma once
#include <cstdint>

#include "platform/d3d9.h"
#include "platform/d3dx_render_to_surface.h"

struct GLSurface {
    uint32_t texture = 0;     // colour storage (the container's texture for levels)
    uint32_t framebuffer = 0; // made on first use as a render target
    uint32_t depthBuffer = 0; // own depth buffer, where the device's may not be shared (see SurfaceFramebuffer)
};

struct GLTexture {
    uint32_t texture = 0;
    uint32_t madeLevels = 0; // a one-level texture: smaller levels GL holds, made from the top one
};

struct GLDevice {
    void* context = nullptr; // the backend's context
    uint32_t depthBuffer = 0;
    // The shared depth buffer holds `depthValue` everywhere: cleared whole and not
    // written since, so clearing it to that value again is dead work.
    bool depthSettled = false;
    float depthValue = 0.0f;
    uint32_t vertexArray = 0, streamBuffer = 0;
    uint32_t program = 0; // program of the active effect pass, 0 = fixed function
    uint32_t levelFramebuffers[2] = {}; // read and draw sides of the blits that make smaller levels
};

struct GLRenderToSurface {
    uint32_t depth = 0; // own depth buffer
};

inline GLSurface& GL(Direct3DSurface9* s) { return s->gl ? *s->gl : *(s->gl = new GLSurface); }
inline GLTexture& GL(Direct3DTexture9* t) { return t->gl ? *t->gl : *(t->gl = new GLTexture); }
inline GLDevice& GL(Direct3DDevice9* d) { return d->gl ? *d->gl : *(d->gl = new GLDevice); }
inline GLRenderToSurface& GL(D3DXRenderToSurface* r) { return r->gl ? *r->gl : *(r->gl = new GLRenderToSurface); }
