// Windows backend: the display's modes as Windows lists them, the full-screen
// switch to one of them, and the screen given back while the user works in
// another program (Alt+Tab, a click on the task bar, Win+D).
#include <windows.h>

#include <cstdlib>

#include "platform/backend/backend.h"
#include "platform/win32/win32.h"

namespace {

struct DisplayModesState {
    int switchedBy = -1;     // window whose full screen changed the display's mode
    int yielded = 0;         // its screen is given back until the device's reset takes it again
    bool restoresAtExit = false; // the desktop's mode is given back at the program's end
};
DisplayModesState Modes;

// Mode `index` of the primary display's list, or ENUM_CURRENT_SETTINGS.
int ReadMode(DWORD index, BackendDisplayMode* mode)
{
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    if (!EnumDisplaySettingsW(nullptr, index, &dm)) return 0;
    *mode = BackendDisplayMode{dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency, dm.dmBitsPerPel};
    return 1;
}

int DescribeMode(DWORD index, D3DDISPLAYMODE* mode)
{
    BackendDisplayMode m;
    if (!mode || !ReadMode(index, &m)) return 0;
    DescribeDisplayMode(m, mode);
    return 1;
}

void RestoreDesktop()
{
    if (Modes.switchedBy < 0) return;
    ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
    Modes.switchedBy = -1;
    Modes.yielded = 0;
}

} // namespace

int CountBackendDisplayModes()
{
    BackendDisplayMode m;
    int n = 0;
    while (ReadMode(DWORD(n), &m)) ++n;
    return n;
}

int GetBackendDisplayMode(int index, D3DDISPLAYMODE* mode) { return index >= 0 && DescribeMode(DWORD(index), mode); }

int GetBackendDesktopMode(D3DDISPLAYMODE* mode) { return DescribeMode(ENUM_CURRENT_SETTINGS, mode); }

int SetBackendFullscreenMode(int number, const D3DDISPLAYMODE* mode)
{
    HWND hwnd = Win32Window(number);
    BackendDisplayMode want;
    if (!hwnd || !ReadDisplayMode(mode, &want)) return 0;
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmPelsWidth = want.width;
    dm.dmPelsHeight = want.height;
    dm.dmBitsPerPel = want.bitsPerPixel;
    dm.dmDisplayFrequency = want.refreshRate;
    dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
    // CDS_FULLSCREEN: a change for this program only; Windows gives the desktop
    // its mode back when the program ends, however it ends.
    if (ChangeDisplaySettingsExW(nullptr, &dm, nullptr, CDS_FULLSCREEN, nullptr) != DISP_CHANGE_SUCCESSFUL) return 0;
    Modes.switchedBy = number;
    Modes.yielded = 0;
    if (!Modes.restoresAtExit) Modes.restoresAtExit = std::atexit(RestoreDesktop) == 0;
    // The mode the screen shows now, not the one asked for.
    BackendDisplayMode now;
    if (!ReadMode(ENUM_CURRENT_SETTINGS, &now) || now.width != want.width || now.height != want.height ||
        now.refreshRate != want.refreshRate) {
        RestoreDesktop();
        return 0;
    }
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, int(want.width), int(want.height),
                 Win32WindowsHidden() ? SWP_NOACTIVATE : SWP_SHOWWINDOW);
    return 1;
}

void RestoreWin32DesktopMode(int number)
{
    if (Modes.switchedBy == number) RestoreDesktop();
}

int YieldWin32Screen(int number)
{
    HWND hwnd = Win32Window(number);
    if (!hwnd || Modes.switchedBy != number || Modes.yielded) return 0;
    // What an exclusive full-screen device does when its program is left: the
    // desktop's mode back, the window out of the way and minimized.
    ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
    Modes.yielded = 1;
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    return 1;
}

int BackendFullscreenYielded(int number)
{
    HWND hwnd = Win32Window(number);
    if (!hwnd || Modes.switchedBy != number || !Modes.yielded) return 0;
    return GetForegroundWindow() == hwnd && !IsIconic(hwnd) ? 2 : 1;
}
