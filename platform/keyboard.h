// Keyboard service: an immediate-state keyboard in the DirectInput scan-code
// layout (one byte per code, 0x80 = down), read from the backend's key state.
#pragma once
#include <cstdint>

enum : int { DIK_ESCAPE = 1, DIK_SPACE = 57, DIK_RETURN = 28 };

// Opens the keyboard for the given window number; 1 or 0.
int OpenRuntimeKeyboard(int windowNumber);
void CloseRuntimeKeyboard();
int RuntimeKeyboardOpen();
// Fills 256 bytes with the current state; 1, or 0 when the keyboard is not open.
int ReadRuntimeKeyboard(uint8_t state[256]);
// Holds (1) or releases (0) a key by scan code, on top of the real keys (tests, capture).
void InjectRuntimeKey(int scanCode, int down);
