// Windows backend: what its files share (backend files only). Plain types, so
// a file that includes platform/d3d9.h (whose names windows.h would clash with)
// can use it too.
#pragma once
#include <cstdint>

struct HWND__;

// The window behind a runtime window number; null when it is not open.
HWND__* Win32Window(int number);

// A display mode as Windows lists it (EnumDisplaySettingsW).
struct Win32DisplayMode {
    uint32_t width, height, refreshRate, bitsPerPixel;
};
// Mode `index` of the primary display's list; 1 or 0 past its end.
int ListWin32DisplayMode(int index, Win32DisplayMode* mode);
// The mode the primary display shows now; 1 or 0.
int CurrentWin32DisplayMode(Win32DisplayMode* mode);
// Switches the primary display to exactly `mode` for as long as the program runs
// (the desktop's mode comes back when window `number` closes or the program ends)
// and covers the screen with the window; 1, or 0 with the display as it was.
int SwitchWin32DisplayMode(int number, const Win32DisplayMode& mode);

// From now on the sound device is not opened (the silent output plays instead).
void DeclineWin32Audio();
// Times the sound stream's play cursor has reached its writer since it opened (a
// feeding thread held back past the buffer's length).
long long Win32AudioLaps();
// The display's DirectSound object, made with window 0 and given the exclusive
// cooperative level on it, as a Direct3D program does; nothing plays through it
// (the stream of OpenBackendAudio has its own). Without a sound device there is none.
void OpenWin32DisplaySound(HWND__* window);
void CloseWin32DisplaySound();
