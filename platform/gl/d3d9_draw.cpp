// Draws from stream 0 (and the bound indices) or from client memory, through the
// bound effect pass or the fixed-function emulation.
#include "platform/d3d9.h"
#include "platform/gl/d3d9_gl.h"
#include "platform/gl/fixed_function.h"

using namespace gl_layer;

// Index data of an indexed draw (GL type and byte offset into the bound element buffer).
struct IndexRange {
    // GL_UNSIGNED_SHORT for 16-bit indices, GL_UNSIGNED_INT for 32-bit ones.
    GLenum type;
    // Passed to glDrawElements as its pointer argument, which with an element buffer bound means a
    // byte offset.
    uintptr_t offset;
};

// Shared tail of every draw. `offset` is the byte position of vertex 0 in the bound array buffer.
// While the device is lost it returns D3D_OK without drawing, so callers carry on during the loss.
static HRESULT DrawBound(Direct3DDevice9* d, D3DPRIMITIVETYPE type, uint32_t first, uint32_t primitives,
                         uint32_t stride, uintptr_t offset, const IndexRange* indexed = nullptr)
{
    DeviceState& dev = State(d);
    if (dev.lost) return D3D_OK;
    if (!(dev.fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW))) return D3DERR_INVALIDCALL;
    DeviceBindTarget(d);
    DeviceApplyRasterStates(d);
    // A bound effect program takes precedence; without one, the fixed-function emulation must
    // accept the FVF.
    if (GL(d).program) glUseProgram(GL(d).program);
    else if (!BindFixedFunction(d, dev.fvf)) return D3DERR_INVALIDCALL;
    DeviceSetVertexLayout(dev.fvf, stride, offset);
    GLsizei count = GLsizei(PrimitiveVertexCount(type, primitives));
    if (indexed) glDrawElements(PrimitiveMode(type), count, indexed->type, reinterpret_cast<const void*>(indexed->offset));
    else glDrawArrays(PrimitiveMode(type), GLint(first), count);
    return D3D_OK;
}

HRESULT Direct3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount)
{
    DeviceState& dev = State(this);
    if (!dev.stream0 || primitiveCount == 0) return D3DERR_INVALIDCALL;
    // Stride 0 from SetStreamSource falls back to the FVF size; XYZ with DIFFUSE and one texture
    // coordinate gives 12 + 4 + 8 = 24.
    uint32_t stride = dev.stream0Stride ? dev.stream0Stride : FvfStride(dev.fvf);
    // Two list triangles from vertex 0 at stride 24 need 6 * 24 = 144 bytes past the stream
    // offset.
    uint64_t end = dev.stream0Offset + uint64_t(startVertex + PrimitiveVertexCount(type, primitiveCount)) * stride;
    if (stride == 0 || end > dev.stream0->length) return D3DERR_INVALIDCALL;
    glBindVertexArray(GL(this).vertexArray);
    // Settles pending writes and returns the GL name of the shared contents, or 0 when there are
    // none.
    glBindBuffer(GL_ARRAY_BUFFER, ContentsGLBuffer(this, &dev.stream0->contents));
    return DrawBound(this, type, startVertex, primitiveCount, stride, dev.stream0Offset);
}

HRESULT Direct3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                              uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount)
{
    DeviceState& dev = State(this);
    // A negative base vertex would put the attribute offset before the start of the buffer.
    if (!dev.stream0 || !dev.indices || primitiveCount == 0 || baseVertex < 0) return D3DERR_INVALIDCALL;
    uint32_t stride = dev.stream0Stride ? dev.stream0Stride : FvfStride(dev.fvf);
    uint32_t indexSize = dev.indices->format == D3DFMT_INDEX32 ? 4 : 2;
    // Starting at index 6, four list triangles of 16-bit indices need (6 + 12) * 2 = 36 bytes.
    uint64_t indexEnd = (uint64_t(startIndex) + PrimitiveVertexCount(type, primitiveCount)) * indexSize;
    if (stride == 0 || indexEnd > dev.indices->length) return D3DERR_INVALIDCALL;
    glBindVertexArray(GL(this).vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, ContentsGLBuffer(this, &dev.stream0->contents));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ContentsGLBuffer(this, &dev.indices->contents, true));
    // GLES 3.0 has no base-vertex draws: the base vertex moves the attribute pointers instead.
    IndexRange range{indexSize == 4 ? GLenum(GL_UNSIGNED_INT) : GLenum(GL_UNSIGNED_SHORT), uintptr_t(startIndex) * indexSize};
    // A base vertex of 100 at stride 24 moves every attribute pointer 2400 bytes further; `first`
    // is unused by indexed draws.
    return DrawBound(this, type, 0, primitiveCount, stride, dev.stream0Offset + uintptr_t(baseVertex) * stride, &range);
}

HRESULT Direct3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                         uint32_t stride)
{
    if (!vertices || primitiveCount == 0 || stride == 0) return D3DERR_INVALIDCALL;
    glBindVertexArray(GL(this).vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, GL(this).streamBuffer);
    // The client vertices are copied into the stream buffer on each call; a two-primitive strip at
    // stride 20 sends 4 * 20 = 80 bytes.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(PrimitiveVertexCount(type, primitiveCount) * stride), vertices,
                 GL_STREAM_DRAW);
    // Direct3D unbinds stream 0 after a user-pointer draw.
    SetStreamSource(0, nullptr, 0, 0);
    // The copied vertices start at byte 0 of the stream buffer.
    return DrawBound(this, type, 0, primitiveCount, stride, 0);
}

