// Browser backend: the keyboard, from the page's keydown/keyup by physical key
// (KeyboardEvent.code), kept as DirectInput scan codes.
#include <emscripten/html5.h>

#include <cstring>

#include "platform/backend/backend.h"

namespace {

// Arrays are indexed by the scan codes from KeyMap, and 0x80 marks a key as down. A press stays in
// tapped until ReadBackendKeys or StartBackendKeyboard clears it, so a key pressed and released
// between two reads is still seen once.
struct KeyboardState {
    // This is set only after both callbacks are registered, so later starts skip registration and
    // only clear tapped.
    bool listening = false;
    uint8_t held[256] = {};
    uint8_t tapped[256] = {}; // keys pressed since the last read, even if released again
};
KeyboardState Keys;

struct KeyName {
    const char* code;
    uint8_t dik;
};

// KeyboardEvent.code names (the physical key) to DirectInput scan codes (PC set 1).
constexpr KeyName KeyMap[] = {
    {"Escape", 1}, {"Digit1", 2}, {"Digit2", 3}, {"Digit3", 4}, {"Digit4", 5}, {"Digit5", 6}, {"Digit6", 7},
    {"Digit7", 8}, {"Digit8", 9}, {"Digit9", 10}, {"Digit0", 11}, {"Minus", 12}, {"Equal", 13},
    {"Backspace", 14}, {"Tab", 15}, {"KeyQ", 16}, {"KeyW", 17}, {"KeyE", 18}, {"KeyR", 19}, {"KeyT", 20},
    {"KeyY", 21}, {"KeyU", 22}, {"KeyI", 23}, {"KeyO", 24}, {"KeyP", 25}, {"BracketLeft", 26},
    {"BracketRight", 27}, {"Enter", 28}, {"ControlLeft", 29}, {"KeyA", 30}, {"KeyS", 31}, {"KeyD", 32},
    {"KeyF", 33}, {"KeyG", 34}, {"KeyH", 35}, {"KeyJ", 36}, {"KeyK", 37}, {"KeyL", 38}, {"Semicolon", 39},
    {"Quote", 40}, {"Backquote", 41}, {"ShiftLeft", 42}, {"Backslash", 43}, {"KeyZ", 44}, {"KeyX", 45},
    {"KeyC", 46}, {"KeyV", 47}, {"KeyB", 48}, {"KeyN", 49}, {"KeyM", 50}, {"Comma", 51}, {"Period", 52},
    {"Slash", 53}, {"ShiftRight", 54}, {"NumpadMultiply", 55}, {"AltLeft", 56}, {"Space", 57},
    {"CapsLock", 58}, {"F1", 59}, {"F2", 60}, {"F3", 61}, {"F4", 62}, {"F5", 63}, {"F6", 64}, {"F7", 65},
    {"F8", 66}, {"F9", 67}, {"F10", 68}, {"NumLock", 69}, {"ScrollLock", 70}, {"Numpad7", 71},
    {"Numpad8", 72}, {"Numpad9", 73}, {"NumpadSubtract", 74}, {"Numpad4", 75}, {"Numpad5", 76},
    {"Numpad6", 77}, {"NumpadAdd", 78}, {"Numpad1", 79}, {"Numpad2", 80}, {"Numpad3", 81}, {"Numpad0", 82},
    {"NumpadDecimal", 83}, {"IntlBackslash", 86}, {"F11", 87}, {"F12", 88}, {"NumpadEnter", 156},
    {"ControlRight", 157}, {"NumpadDivide", 181}, {"PrintScreen", 183}, {"AltRight", 184}, {"Pause", 197},
    {"Home", 199}, {"ArrowUp", 200}, {"PageUp", 201}, {"ArrowLeft", 203}, {"ArrowRight", 205}, {"End", 207},
    {"ArrowDown", 208}, {"PageDown", 209}, {"Insert", 210}, {"Delete", 211}, {"MetaLeft", 219},
    {"MetaRight", 220}, {"ContextMenu", 221},
};

// DirectInput scan code of a KeyboardEvent.code name, 0 when it has none.
int ScanCodeFromKeyCode(const char* code)
{
    // A linear search over the table for each key event; codes not in the table give 0, which no
    // entry uses.
    for (const KeyName& k : KeyMap)
        if (std::strcmp(k.code, code) == 0) return k.dik;
    return 0;
}

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*)
{
    int dik = ScanCodeFromKeyCode(e->code);
    if (!dik) return EM_FALSE;
    // Repeated keydowns while held just set 0x80 again. A keyup clears only held, so the press
    // stays in tapped until the next read.
    if (type == EMSCRIPTEN_EVENT_KEYDOWN)
        Keys.held[dik] = Keys.tapped[dik] = 0x80;
    else
        Keys.held[dik] = 0;
    return EM_FALSE; // the page still sees the key (Escape also leaves full screen)
}

} // namespace

int StartBackendKeyboard()
{
    if (!Keys.listening) {
        const char* target = EMSCRIPTEN_EVENT_TARGET_WINDOW;
        if (emscripten_set_keydown_callback(target, nullptr, EM_TRUE, OnKey) != EMSCRIPTEN_RESULT_SUCCESS ||
            emscripten_set_keyup_callback(target, nullptr, EM_TRUE, OnKey) != EMSCRIPTEN_RESULT_SUCCESS)
            return 0;
        Keys.listening = true;
    }
    // Presses from before this start are dropped, so the first read sees only keys pressed since.
    std::memset(Keys.tapped, 0, sizeof Keys.tapped);
    return 1;
}

void ReadBackendKeys(uint8_t state[256])
{
    // ORs into the caller's array rather than overwriting it, so the caller must zero it first.
    // For example, if A (30) was pressed and released since the last read, state[30] gets 0x80 now
    // and nothing on the next read.
    for (int i = 0; i < 256; ++i) state[i] |= Keys.tapped[i] | Keys.held[i];
    // Cleared after each read, so a tap is reported by exactly one read.
    std::memset(Keys.tapped, 0, sizeof Keys.tapped);
}
