#include "platform/keyboard.h"

#include <cstring>

#include "platform/backend/backend.h"

namespace {

bool Open = false;
uint8_t Injected[256] = {};

} // namespace

int OpenRuntimeKeyboard(int windowNumber)
{
    if (!StartBackendKeyboard()) return 0;
    Open = true;
    return 1;
}

void CloseRuntimeKeyboard() { Open = false; }

int RuntimeKeyboardOpen() { return Open ? 1 : 0; }

int ReadRuntimeKeyboard(uint8_t state[256])
{
    if (!Open) return 0;
    std::memcpy(state, Injected, sizeof Injected);
    ReadBackendKeys(state);
    return 1;
}

void InjectRuntimeKey(int scanCode, int down)
{
    if (scanCode >= 0 && scanCode < 256) Injected[scanCode] = down ? 0x80 : 0;
}
