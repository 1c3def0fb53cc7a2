// Read-back without waiting: a surface copied into a pixel buffer now, mapped later.
#include <algorithm>

#include "platform/gl/d3d9_gl.h"

using namespace gl_layer;

namespace {

// The tickets handed out and the device whose record holds each read (its buffer
// and fence belong to that device's context).
struct Ticket {
    int number = 0;
    Direct3DDevice9* device = nullptr;
};
struct ReadsState {
    std::vector<Ticket> tickets;
    int nextTicket = 1;
};
ReadsState Reads;

// Reuses a spare only when its byte size matches exactly, and takes it off the spare list.
// Otherwise it creates a GL_STREAM_READ buffer. Either way the buffer stays bound to the pack
// target, where StartSurfaceRead's read with a null pixel pointer lands.
GLuint BufferOfSize(GLDevice& gl, size_t size)
{
    for (size_t i = 0; i < gl.spareReadBuffers.size(); ++i)
        if (gl.spareReadBuffers[i].size == size) {
            GLuint b = gl.spareReadBuffers[i].buffer;
            gl.spareReadBuffers.erase(gl.spareReadBuffers.begin() + std::ptrdiff_t(i));
            glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
            return b;
        }
    GLuint b = 0;
    glGenBuffers(1, &b);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_READ);
    return b;
}

// Spares are kept per device, up to four; a buffer offered beyond that is deleted at once.
void KeepSpare(GLDevice& gl, GLuint buffer, size_t size)
{
    // Two or three reads in flight are the most a capture keeps; more spares are freed.
    if (gl.spareReadBuffers.size() >= 4) {
        glDeleteBuffers(1, &buffer);
        return;
    }
    gl.spareReadBuffers.push_back(GLSpareBuffer{buffer, size});
}

} // namespace

// Starts an asynchronous copy of the surface into a pack buffer and returns a ticket for
// TakeSurfaceRead. It returns 0 on failure, so 0 is never a valid ticket. The buffer holds 4 bytes
// a pixel: 1280x720 gives 3,686,400 bytes.
int StartSurfaceRead(Direct3DSurface9* s)
{
    if (!s || !s->device) return 0;
    GLuint fbo = SurfaceFramebuffer(s);
    if (!fbo) return 0;
    uint32_t w = s->desc.Width, h = s->desc.Height;
    size_t size = size_t(w) * h * 4;
    // Clears any earlier pending error, so the check after the fence sees only errors raised by
    // this read.
    TakeGlError();
    GLuint buffer = BufferOfSize(GL(s->device), size);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    ReadFramebufferPixels(s->desc.Format, 0, 0, int(w), int(h), nullptr);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Unbinds the pack buffer so later pixel reads by other code go to client memory again.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (TakeGlError() || !fence) {
        if (fence) glDeleteSync(fence);
        glDeleteBuffers(1, &buffer);
        return 0;
    }
    int ticket = Reads.nextTicket++;
    if (Reads.nextTicket <= 0) Reads.nextTicket = 1;
    // The device record owns the buffer and fence; the global ticket list only says which device
    // to look in.
    GL(s->device).reads.push_back(GLSurfaceRead{ticket, buffer, fence, w, h, s->desc.Format});
    Reads.tickets.push_back(Ticket{ticket, s->device});
    return ticket;
}

// Returns 1 with the settled pixels in out, or 0 with out cleared. The ticket is erased before the
// record is looked up, so each ticket can be taken once only; a second take returns 0.
int TakeSurfaceRead(int ticket, std::vector<uint8_t>* out, int rgba)
{
    if (out) out->clear();
    std::vector<Ticket>& tickets = Reads.tickets;
    auto t = std::find_if(tickets.begin(), tickets.end(), [&](const Ticket& k) { return k.number == ticket; });
    if (ticket == 0 || t == tickets.end()) return 0;
    GLDevice& gl = GL(t->device);
    tickets.erase(t);
    auto it = std::find_if(gl.reads.begin(), gl.reads.end(), [&](const GLSurfaceRead& r) { return r.ticket == ticket; });
    if (it == gl.reads.end()) return 0;
    GLSurfaceRead r = *it;
    gl.reads.erase(it);
    // Waits in steps so a slow copy cannot be mistaken for a lost one.
    GLenum wait;
    // Each step waits up to 100,000,000 ns (100 ms), flushing commands, and loops until the fence
    // signals or the wait fails.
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
        out->assign(mapped, mapped + size); // one pass: no zeroing before the copy
        SettleReadPixels(r.format, out->data(), size_t(r.width) * r.height, rgba != 0);
    }
    if (mapped) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // The buffer goes back to the spares whether or not the map succeeded.
    KeepSpare(gl, r.buffer, size);
    return ok ? 1 : 0;
}

// Reads started and not yet taken or forgotten.
int CountSurfaceReads() { return int(Reads.tickets.size()); }

// Frees every pending fence and buffer and every spare of the device, then drops its tickets, so a
// later TakeSurfaceRead on them returns 0.
void gl_layer::ForgetSurfaceReads(Direct3DDevice9* device)
{
    GLDevice& gl = GL(device);
    for (GLSurfaceRead& r : gl.reads) {
        glDeleteSync(r.fence);
        glDeleteBuffers(1, &r.buffer);
    }
    gl.reads.clear();
    for (GLSpareBuffer& spare : gl.spareReadBuffers) glDeleteBuffers(1, &spare.buffer);
    gl.spareReadBuffers.clear();
    std::erase_if(Reads.tickets, [&](const Ticket& k) { return k.device == device; });
}
