// Test fixture: a 1280x720 windowed display on SDL's offscreen driver, closed after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/display.h"
#include "engine/core/frame.h"
#include "platform/clock.h"
#include "platform/d3d9.h"
#include "platform/window.h"

// The back buffer's description (size, format), as the device's own calls give it.
inline D3DSURFACE_DESC BackBufferDesc()
{
    D3DSURFACE_DESC desc{};
    Direct3DSurface9* bb = nullptr;
    if (Device && !Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) {
        bb->GetDesc(&desc);
        bb->Release();
    }
    return desc;
}

class DisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        ClockUseVirtual(1);
        SetMessageBoxAnswer(IDNO);
        ASSERT_EQ(OpenWindowedDisplay(0, 0, 1280, 720, "", WS_POPUP | WINDOW_CENTRED), DISPLAY_OPEN);
    }
    void TearDown() override
    {
        CloseDisplay();
        SetAdapterModesForTest({}, nullptr);
        SetMessageBoxAnswer(0);
        ClockUseVirtual(0);
    }
    // Whether back buffer 0 is the device's render target.
    static bool DrawingToTheBackBuffer()
    {
        Direct3DSurface9 *bb = nullptr, *target = nullptr;
        if (Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return false;
        bool same = !Failed(Device->GetRenderTarget(0, &target)) && target == bb;
        if (target) target->Release();
        bb->Release();
        return same;
    }
    // Pixel (x, y) of the back buffer as 0xAARRGGBB.
    static uint32_t BackBufferPixel(int x, int y)
    {
        Direct3DSurface9* bb = nullptr;
        if (Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return 0;
        RECT r{x, y, x + 1, y + 1};
        std::vector<uint8_t> p = ReadSurfacePixels(bb, &r);
        bb->Release();
        if (p.size() != 4) return 0;
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};
