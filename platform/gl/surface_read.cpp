// Read-back without waiting: a surface copied into a pixel buffer now, mapped later.
#include <algorithm>
#include <cstring>

#include "platform/gl/d3d9_gl.h"

namespace {

struct PendingRead {
    int ticket = 0;
    Direct3DDevice9* device = nullptr;
    GLuint buffer = 0;
    GLsync fence = nullptr;
    uint32_t width = 0, height = 0;
    D3DFORMAT format = D3DFMT_X8R8G8B8;
};

// Buffers kept for the next reads, per device (a capture reads the same size every frame).
struct SpareBuffer {
    Direct3DDevice9* device = nullptr;
    GLuint buffer = 0;
    size_t size = 0;
};

std::vector<PendingRead> Reads;
std::vector<SpareBuffer> Spares;
int NextTicket = 1;

GLuint BufferOfSize(Direct3DDevice9* device, size_t size)
{
    for (size_t i = 0; i < Spares.size(); ++i)
        if (Spares[i].device == device && Spares[i].size == size) {
            GLuint b = Spares[i].buffer;
            Spares.erase(Spares.begin() + std::ptrdiff_t(i));
            glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
            return b;
        }
    GLuint b = 0;
    glGenBuffers(1, &b);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_READ);
    return b;
}

void KeepSpare(Direct3DDevice9* device, GLuint buffer, size_t size)
{
    // Two or three reads in flight are the most a capture keeps; more spares are freed.
    if (std::count_if(Spares.begin(), Spares.end(), [&](const SpareBuffer& s) { return s.device == device; }) >= 4) {
        glDeleteBuffers(1, &buffer);
        return;
    }
    Spares.push_back(SpareBuffer{device, buffer, size});
}

} // namespace

int StartSurfaceRead(Direct3DSurface9* s)
{
    if (!s || !s->device) return 0;
    GLuint fbo = SurfaceFramebuffer(s);
    if (!fbo) return 0;
    uint32_t w = s->desc.Width, h = s->desc.Height;
    size_t size = size_t(w) * h * 4;
    TakeGlError();
    GLuint buffer = BufferOfSize(s->device, size);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    ReadFramebufferPixels(s->desc.Format, 0, 0, int(w), int(h), nullptr);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (TakeGlError() || !fence) {
        if (fence) glDeleteSync(fence);
        glDeleteBuffers(1, &buffer);
        return 0;
    }
    int ticket = NextTicket++;
    if (NextTicket <= 0) NextTicket = 1;
    Reads.push_back(PendingRead{ticket, s->device, buffer, fence, w, h, s->desc.Format});
    return ticket;
}

int TakeSurfaceRead(int ticket, std::vector<uint8_t>* out, int rgba)
{
    if (out) out->clear();
    auto it = std::find_if(Reads.begin(), Reads.end(), [&](const PendingRead& r) { return r.ticket == ticket; });
    if (ticket == 0 || it == Reads.end()) return 0;
    PendingRead r = *it;
    Reads.erase(it);
    // Waits in steps so a slow copy cannot be mistaken for a lost one.
    GLenum wait;
    while ((wait = glClientWaitSync(r.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 100000000)) == GL_TIMEOUT_EXPIRED) {
    }
    glDeleteSync(r.fence);
    size_t size = size_t(r.width) * r.height * 4;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, r.buffer);
    const auto* mapped =
        wait == GL_WAIT_FAILED ? nullptr
                               : static_cast<const uint8_t*>(glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(size),
                                                                              GL_MAP_READ_BIT));
    bool ok = mapped != nullptr;
    if (ok && out) {
        out->resize(size);
        std::memcpy(out->data(), mapped, size);
        SettleReadPixels(r.format, out->data(), size_t(r.width) * r.height, rgba != 0);
    }
    if (mapped) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    KeepSpare(r.device, r.buffer, size);
    return ok ? 1 : 0;
}

int CountSurfaceReads() { return int(Reads.size()); }

void ForgetSurfaceReads(Direct3DDevice9* device)
{
    for (auto it = Reads.begin(); it != Reads.end();) {
        if (it->device != device) {
            ++it;
            continue;
        }
        glDeleteSync(it->fence);
        glDeleteBuffers(1, &it->buffer);
        it = Reads.erase(it);
    }
    for (auto it = Spares.begin(); it != Spares.end();) {
        if (it->device != device) {
            ++it;
            continue;
        }
        glDeleteBuffers(1, &it->buffer);
        it = Spares.erase(it);
    }
}
