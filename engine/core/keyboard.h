// Keyboard: whether a key (DirectInput scan code) is down right now.
#pragma once
#include <cstdint>

extern uint8_t KeyState[257]; // last state read: 0x80 = down

// Starts the input service (once per process); 1 or 0.
int32_t InitKeyboardService();
// Opens the keyboard for the display window; 1 on success, else 5 (no device).
int32_t CreateKeyboard(int32_t window, int32_t cooperativeFlags);
void CloseKeyboard();
void ResetKeyState();
// 1 when `key` (0..255) is down, or any key for -1; 0 otherwise and for other values.
int32_t KeyDown(int32_t key);
