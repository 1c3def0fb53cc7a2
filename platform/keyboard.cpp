/*
 * Keeps one process-wide keyboard state. Opening succeeds only when the backend's keyboard starts.
 * Each read first copies the keys injected by tests, then passes the 256 bytes to ReadBackendKeys.
 * Injected keys are held at 0x80 until released, whether or not the keyboard is open.
 */
#include "platform/keyboard.h"

#include <cstring>

#include "platform/backend/backend.h"

namespace {

struct KeyboardState {
    bool open = false;
    uint8_t injected[256] = {}; // keys tests hold down
};
KeyboardState Keyboard;

} // namespace

int OpenRuntimeKeyboard(int windowNumber)
{
    if (!StartBackendKeyboard()) return 0;
    Keyboard.open = true;
    return 1;
}

void CloseRuntimeKeyboard() { Keyboard.open = false; }

int RuntimeKeyboardOpen() { return Keyboard.open ? 1 : 0; }

int ReadRuntimeKeyboard(uint8_t state[256])
{
    if (!Keyboard.open) return 0;
    std::memcpy(state, Keyboard.injected, sizeof Keyboard.injected);
    ReadBackendKeys(state);
    return 1;
}

void InjectRuntimeKey(int scanCode, int down)
{
    // Scan codes outside 0..255 are ignored.
    if (scanCode >= 0 && scanCode < 256) Keyboard.injected[scanCode] = down ? 0x80 : 0;
}
