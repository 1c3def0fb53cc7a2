// Windows backend: the keyboard through a DirectInput 8 device, background and
// non-exclusive on the show's window, read as state and as a short buffer of
// presses (a tap between two reads is not lost). Keys count only while the
// show's window is the foreground window, as on the other backends: a key typed
// into another program is neither seen nor acted on.
#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <dinput.h>

#include "platform/backend/backend.h"
#include "platform/win32/win32.h"

namespace {

constexpr DWORD PressesKept = 64; // key events DirectInput keeps between two reads

struct KeyboardState {
    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* device = nullptr;
};
KeyboardState Keys;

void ForgetDevice()
{
    if (Keys.device) Keys.device->Release();
    Keys.device = nullptr;
}

} // namespace

int StartBackendKeyboard()
{
    ForgetDevice();
    HWND hwnd = Win32Window(0);
    if (!hwnd) return 0;
    if (!Keys.input && FAILED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                                 reinterpret_cast<void**>(&Keys.input), nullptr)))
        return 0;
    if (FAILED(Keys.input->CreateDevice(GUID_SysKeyboard, &Keys.device, nullptr))) {
        Keys.device = nullptr;
        return 0;
    }
    DIPROPDWORD buffered{};
    buffered.diph.dwSize = sizeof buffered;
    buffered.diph.dwHeaderSize = sizeof buffered.diph;
    buffered.diph.dwHow = DIPH_DEVICE;
    buffered.dwData = PressesKept;
    if (FAILED(Keys.device->SetDataFormat(&c_dfDIKeyboard)) ||
        FAILED(Keys.device->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)) ||
        FAILED(Keys.device->SetProperty(DIPROP_BUFFERSIZE, &buffered.diph)) || FAILED(Keys.device->Acquire())) {
        ForgetDevice();
        return 0;
    }
    return 1;
}

void ReadBackendKeys(uint8_t state[256])
{
    if (!Keys.device) return;
    // DirectInput's offsets in the keyboard's data format are its scan codes.
    DIDEVICEOBJECTDATA presses[PressesKept];
    DWORD count = PressesKept;
    // Presses made while another program was in front are taken from the buffer and dropped.
    bool front = GetForegroundWindow() == Win32Window(0);
    if (SUCCEEDED(Keys.device->GetDeviceData(sizeof presses[0], presses, &count, 0)) && front)
        for (DWORD i = 0; i < count; ++i)
            if ((presses[i].dwData & 0x80) && presses[i].dwOfs < 256) state[presses[i].dwOfs] = 0x80;
    uint8_t now[256];
    if (!front || FAILED(Keys.device->GetDeviceState(sizeof now, now))) return;
    for (int i = 0; i < 256; ++i)
        if (now[i] & 0x80) state[i] = 0x80;
}
