// Windows backend: what its files share (backend files only). Plain types, so
// a file that includes platform/d3d9.h (whose names windows.h would clash with)
// can use it too.
#pragma once
#include <cstdint>

struct HWND__;

// The window behind a runtime window number; null when it is not open.
HWND__* Win32Window(int number);

// 1 when windows are not shown (an invisible display was asked for).
int Win32WindowsHidden();
// Gives the desktop its mode back now if window `number` switched it (its close).
void RestoreWin32DesktopMode(int number);
// Another program came to the front: when window `number` shows a full screen,
// the desktop gets its mode back and the window is minimized until the device's
// reset takes the full screen again (BackendFullscreenYielded); 1, or 0 when
// there was no full screen to give up.
int YieldWin32Screen(int number);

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
