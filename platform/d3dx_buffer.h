// Byte buffer in the shape of ID3DXBuffer: encoded files, compiler messages.
#pragma once
#include <cstring>
#include <vector>

#include "platform/d3d9.h"

struct D3DXBuffer : PlatformObject {
    void* GetBufferPointer() { return bytes.data(); }
    uint32_t GetBufferSize() const { return uint32_t(bytes.size()); }
    std::vector<uint8_t> bytes;
};

// A buffer holding `size` bytes copied from `data` (zeroed when `data` is null).
inline D3DXBuffer* MakeD3DXBuffer(const void* data, size_t size)
{
    auto* b = new D3DXBuffer;
    b->bytes.assign(size, 0);
    if (data && size) std::memcpy(b->bytes.data(), data, size);
    return b;
}
