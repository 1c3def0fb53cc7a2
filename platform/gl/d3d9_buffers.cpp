// Buffer contents shared by equal buffers, their GL buffers; vertex and index buffers.
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/d3d9.h"
#include "platform/gl/d3d9_gl.h"

using namespace gl_layer;

struct SharedContents {
    std::vector<uint8_t> bytes;
    size_t hash = 0;
    int users = 0;
    GLDevice* glOwner = nullptr; // the device whose record holds GL buffers of these bytes
};

namespace {

struct SharingState {
    std::unordered_multimap<size_t, SharedContents*> byHash; // every shared contents, by the hash of its bytes
    // Contents written since they were last handed on; shared at the next Present.
    std::unordered_set<BufferContents*> written;
};
SharingState Sharing;

size_t HashBytes(const std::vector<uint8_t>& bytes)
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void ReleaseShared(SharedContents* c)
{
    if (!c || --c->users > 0) return;
    if (c->glOwner) {
        auto named = c->glOwner->sharedBuffers.find(c);
        if (named->second.name) glDeleteBuffers(1, &named->second.name);
        if (named->second.elementName) glDeleteBuffers(1, &named->second.elementName);
        c->glOwner->sharedBuffers.erase(named);
    }
    auto [from, to] = Sharing.byHash.equal_range(c->hash);
    for (auto it = from; it != to; ++it)
        if (it->second == c) {
            Sharing.byHash.erase(it);
            break;
        }
    delete c;
}

// The shared entry of `bytes`, made when there is none (taking the bytes when `take`).
SharedContents* Intern(std::vector<uint8_t>& bytes, bool take)
{
    size_t hash = HashBytes(bytes);
    auto [from, to] = Sharing.byHash.equal_range(hash);
    for (auto it = from; it != to; ++it)
        if (it->second->bytes == bytes) {
            ++it->second->users;
            return it->second;
        }
    auto* c = new SharedContents;
    c->hash = hash;
    c->users = 1;
    if (take) c->bytes = std::move(bytes);
    else c->bytes = bytes;
    Sharing.byHash.emplace(hash, c);
    return c;
}

} // namespace

const uint8_t* BufferContents::Read() const { return own.empty() && shared ? shared->bytes.data() : own.data(); }

uint8_t* BufferContents::Write()
{
    if (own.empty() && shared) own = shared->bytes;
    return own.data();
}

HRESULT BufferContents::Lock(uint32_t length, uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    if (!data || offset > length || (size && offset + uint64_t(size) > length)) return D3DERR_INVALIDCALL;
    lockedReadOnly = (flags & D3DLOCK_READONLY) != 0;
    // A reading lock points into the shared copy.
    *data = (lockedReadOnly ? const_cast<uint8_t*>(Read()) : Write()) + offset;
    locked = true;
    return D3D_OK;
}

int BufferContents::Unlock()
{
    int wrote = locked && !lockedReadOnly;
    locked = lockedReadOnly = false;
    if (wrote) {
        dirty = true;
        Sharing.written.insert(this);
    } else if (!dirty && shared) {
        std::vector<uint8_t>().swap(own); // kept only for a lock that was open when the contents were shared
    }
    return wrote;
}

int BufferContents::Share()
{
    if (!dirty || own.empty()) return 0;
    SharedContents* previous = shared;
    // A buffer still locked for writing keeps its own copy: the lock's pointer stays valid.
    shared = Intern(own, !locked);
    ReleaseShared(previous);
    if (!locked) std::vector<uint8_t>().swap(own);
    dirty = false;
    Sharing.written.erase(this);
    return 1;
}

uint32_t gl_layer::ContentsGLBuffer(Direct3DDevice9* d, BufferContents* c, bool elements)
{
    c->Share();
    SharedContents* shared = c->shared;
    if (!shared) return 0;
    // A buffer draws on its own device only, so the names of its contents live in that device's record.
    GLDevice& gl = GL(d);
    shared->glOwner = &gl;
    GLSharedBuffer& names = gl.sharedBuffers[shared];
    if (elements) {
        if (!names.elementName) {
            // An index buffer's first binding must be the element target (WebGL); the
            // vertex array's element binding is put back.
            GLint previous = 0;
            glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previous);
            glGenBuffers(1, &names.elementName);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names.elementName);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(shared->bytes.size()), shared->bytes.data(),
                         GL_STATIC_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(previous));
        }
        return names.elementName;
    }
    if (!names.name) {
        glGenBuffers(1, &names.name);
        // The copy target leaves the vertex array's element binding alone.
        glBindBuffer(GL_COPY_WRITE_BUFFER, names.name);
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(shared->bytes.size()), shared->bytes.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    return names.name;
}

BufferContents::~BufferContents()
{
    Sharing.written.erase(this);
    ReleaseShared(shared);
}

void gl_layer::ShareWrittenBuffers()
{
    std::vector<BufferContents*> pending(Sharing.written.begin(), Sharing.written.end());
    for (BufferContents* c : pending)
        if (!c->locked) c->Share();
}

void gl_layer::ReleaseSharedGlBuffers(GLDevice& gl)
{
    // The contents stay with their buffers; only their GL names go.
    for (auto& [c, names] : gl.sharedBuffers) {
        if (names.name) glDeleteBuffers(1, &names.name);
        if (names.elementName) glDeleteBuffers(1, &names.elementName);
        c->glOwner = nullptr;
    }
    gl.sharedBuffers.clear();
}

// --- vertex and index buffers ----------------------------------------------------------

namespace {

// A buffer of `length` zero bytes; a default-pool one counts among the device's live
// resources until its destructor.
template <class Buffer>
Buffer* NewBuffer(Direct3DDevice9* device, uint32_t length, uint32_t use, D3DPOOL pool)
{
    auto* b = new Buffer;
    b->device = device;
    b->length = length;
    b->usage = use;
    b->pool = pool;
    b->contents.own.assign(length, 0);
    if (pool == D3DPOOL_DEFAULT) ++State(device).liveDefaultPoolResources;
    return b;
}

} // namespace

uint32_t FvfStride(uint32_t fvf)
{
    uint32_t n = 0;
    if (fvf & D3DFVF_XYZRHW) n += 16;
    else if (fvf & D3DFVF_XYZ) n += 12;
    if (fvf & D3DFVF_NORMAL) n += 12;
    if (fvf & D3DFVF_DIFFUSE) n += 4;
    if (fvf & D3DFVF_SPECULAR) n += 4;
    n += 8 * ((fvf >> 8) & 0xF);
    return n;
}

HRESULT Direct3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t use, uint32_t format, D3DPOOL bufPool,
                                            Direct3DVertexBuffer9** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > MaxBufferBytes) return D3DERR_INVALIDCALL;
    auto* b = NewBuffer<Direct3DVertexBuffer9>(this, length, use, bufPool);
    b->fvf = format;
    *out = b;
    return D3D_OK;
}

Direct3DVertexBuffer9::~Direct3DVertexBuffer9()
{
    if (pool == D3DPOOL_DEFAULT && device) --State(device).liveDefaultPoolResources;
}

HRESULT Direct3DVertexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    return contents.Lock(length, offset, size, data, flags);
}

HRESULT Direct3DVertexBuffer9::Unlock()
{
    if (contents.Unlock()) ++version;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetStreamSource(uint32_t stream, Direct3DVertexBuffer9* buffer, uint32_t offset,
                                         uint32_t stride)
{
    DeviceState& dev = State(this);
    if (stream != 0) return D3DERR_INVALIDCALL;
    if (buffer) buffer->AddRef();
    if (dev.stream0) dev.stream0->Release();
    dev.stream0 = buffer;
    dev.stream0Offset = offset;
    dev.stream0Stride = stride;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetFVF(uint32_t format)
{
    State(this).fvf = format;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetFVF(uint32_t* format)
{
    if (!format) return D3DERR_INVALIDCALL;
    *format = State(this).fvf;
    return D3D_OK;
}

HRESULT Direct3DDevice9::CreateIndexBuffer(uint32_t length, uint32_t use, D3DFORMAT format, D3DPOOL bufPool,
                                           Direct3DIndexBuffer9** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > MaxBufferBytes || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    auto* b = NewBuffer<Direct3DIndexBuffer9>(this, length, use, bufPool);
    b->format = format;
    *out = b;
    return D3D_OK;
}

Direct3DIndexBuffer9::~Direct3DIndexBuffer9()
{
    if (pool == D3DPOOL_DEFAULT && device) --State(device).liveDefaultPoolResources;
}

HRESULT Direct3DIndexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    return contents.Lock(length, offset, size, data, flags);
}

HRESULT Direct3DIndexBuffer9::Unlock()
{
    contents.Unlock();
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetIndices(Direct3DIndexBuffer9* buffer)
{
    DeviceState& dev = State(this);
    if (buffer) buffer->AddRef();
    if (dev.indices) dev.indices->Release();
    dev.indices = buffer;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetIndices(Direct3DIndexBuffer9** buffer)
{
    DeviceState& dev = State(this);
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = dev.indices;
    if (dev.indices) dev.indices->AddRef();
    return D3D_OK;
}
