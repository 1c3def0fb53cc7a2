/*
 * Tracks whether the runtime keyboard is open and reads its whole state into KeyState on each
 * KeyDown query. KeyDown returns 0 until CreateKeyboard has succeeded.
 */
#include "engine/core/keyboard.h"

#include <cstring>

#include "platform/keyboard.h"

uint8_t KeyState[257] = {};

namespace {
bool KeyboardDevice = false;
}

int32_t InitKeyboardService() { return 1; }

int32_t CreateKeyboard(int32_t window, int32_t cooperativeFlags)
{
    if (!OpenRuntimeKeyboard(window)) {
        KeyboardDevice = false;
        return 5;
    }
    KeyboardDevice = true;
    return 1;
}

void CloseKeyboard()
{
    CloseRuntimeKeyboard();
    KeyboardDevice = false;
}

void ResetKeyState() { std::memset(KeyState, 0, sizeof KeyState); }

int32_t KeyDown(int32_t key)
{
    if (!KeyboardDevice) return 0;
    // -1 asks for any key; every other value outside 0..255 is refused before reading.
    if (key != -1 && (key < 0 || key > 255)) return 0;
    if (!ReadRuntimeKeyboard(KeyState)) return 0;
    if (key == -1) {
        for (int i = 0; i < 256; ++i)
            if (KeyState[i]) return 1;
        return 0;
    }
    return KeyState[key] ? 1 : 0;
}
