// Index buffers and the pool of GL buffers shared by equal contents.
#include <functional>
#include <string_view>
#include <unordered_map>

#include "platform/d3d9.h"
#include "platform/d3d9_gl.h"

namespace {

struct SharedBuffer {
    GLuint name = 0;
    size_t hash = 0;
    std::vector<uint8_t> bytes;
    int users = 0;
};

std::unordered_multimap<size_t, SharedBuffer*> SharedByHash;
std::unordered_map<GLuint, SharedBuffer*> SharedByName;

size_t HashBytes(const std::vector<uint8_t>& bytes)
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

// Returns the GL name of a shared buffer holding exactly `bytes`, given the name the caller held
// before (0 for none). Candidates are found by hash and then compared byte for byte, because
// different contents can share a hash. If the match is the caller's own buffer, nothing is counted
// or released. Otherwise the caller's old reference is dropped, so each caller holds one
// reference. Example: two index buffers with the same six bytes end up with one GL name whose
// `users` is 2.
GLuint SyncSharedGlBuffer(GLuint previous, const std::vector<uint8_t>& bytes)
{
    size_t hash = HashBytes(bytes);
    auto [from, to] = SharedByHash.equal_range(hash);
    for (auto it = from; it != to; ++it) {
        SharedBuffer* b = it->second;
        if (b->bytes == bytes) {
            if (b->name == previous) return previous;
            ++b->users;
            ReleaseSharedGlBuffer(previous);
            return b->name;
        }
    }
    // No buffer has these bytes, so a new one is made with the caller as its only user, and the
    // old reference is released first.
    ReleaseSharedGlBuffer(previous);
    auto* b = new SharedBuffer;
    b->hash = hash;
    b->bytes = bytes;
    b->users = 1;
    glGenBuffers(1, &b->name);
    // The copy target leaves the vertex array's element binding alone.
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    SharedByHash.emplace(hash, b);
    SharedByName[b->name] = b;
    return b->name;
}

// Zero and names not made by SyncSharedGlBuffer are ignored, so an owner that never synced can
// call this with 0.
void ReleaseSharedGlBuffer(GLuint name)
{
    auto found = SharedByName.find(name);
    if (name == 0 || found == SharedByName.end()) return;
    SharedBuffer* b = found->second;
    // Only the last user deletes the GL buffer. Only the multimap entry that points at this record
    // is erased, because other buffers may share its hash.
    if (--b->users > 0) return;
    glDeleteBuffers(1, &b->name);
    auto [from, to] = SharedByHash.equal_range(b->hash);
    for (auto it = from; it != to; ++it)
        if (it->second == b) {
            SharedByHash.erase(it);
            break;
        }
    SharedByName.erase(found);
    delete b;
}

// Frees every record without calling glDeleteBuffers. Names that callers still hold are no longer
// recognised by ReleaseSharedGlBuffer after this.
void ForgetSharedGlBuffers()
{
    for (auto& [name, b] : SharedByName) delete b;
    SharedByName.clear();
    SharedByHash.clear();
}

// Accepts lengths from 1 byte to 64 MiB and only 16- or 32-bit indices. The bytes start zeroed,
// and each default-pool buffer is counted until its destructor runs.
HRESULT Direct3DDevice9::CreateIndexBuffer(uint32_t length, uint32_t use, D3DFORMAT format, D3DPOOL bufPool,
                                           Direct3DIndexBuffer9** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > (64u << 20) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    auto* b = new Direct3DIndexBuffer9;
    b->device = this;
    b->length = length;
    b->usage = use;
    b->format = format;
    b->pool = bufPool;
    b->bytes.assign(length, 0);
    if (bufPool == D3DPOOL_DEFAULT) ++liveDefaultPoolResources;
    *out = b;
    return D3D_OK;
}

Direct3DIndexBuffer9::~Direct3DIndexBuffer9()
{
    ReleaseSharedGlBuffer(glBuffer);
    if (pool == D3DPOOL_DEFAULT && device) --device->liveDefaultPoolResources;
}

// Size 0 means from `offset` to the end, and offset == length gives an empty range. The sum is
// taken in 64 bits, so offset 16 with size 0xFFFFFFFF is refused rather than wrapping.
HRESULT Direct3DIndexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    if (!data || offset > length || (size && offset + uint64_t(size) > length)) return D3DERR_INVALIDCALL;
    *data = bytes.data() + offset;
    lockedReadOnly = (flags & D3DLOCK_READONLY) != 0;
    return D3D_OK;
}

HRESULT Direct3DIndexBuffer9::Unlock()
{
    // Only a writable lock marks the contents as changed.
    if (!lockedReadOnly) dirty = true;
    lockedReadOnly = false;
    return D3D_OK;
}

HRESULT Direct3DDevice9::SetIndices(Direct3DIndexBuffer9* buffer)
{
    // The new buffer is AddRef'd before the old one is released, so setting the current buffer
    // again does not free it.
    if (buffer) buffer->AddRef();
    if (indices) indices->Release();
    indices = buffer;
    return D3D_OK;
}

HRESULT Direct3DDevice9::GetIndices(Direct3DIndexBuffer9** buffer)
{
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = indices;
    // The caller receives its own reference and must Release it.
    if (indices) indices->AddRef();
    return D3D_OK;
}
