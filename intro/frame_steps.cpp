// One pass of the main loop.
#include "engine/core/display.h"
#include "engine/core/frame.h"
#include "intro/intro.h"

void RunFrameSteps()
{
    if (Device && DeviceStatus == 0) Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
    FlipFrame();
}
