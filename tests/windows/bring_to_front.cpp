// Test helper run under wine: what a click on a program's task-bar button does,
// for the window of the class named by the first argument: restored when
// minimized, and brought to the front. Exit code 0, or 1 when there is no such window.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 2;
    HWND window = FindWindowW(argv[1], nullptr);
    if (!window) return 1;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return 0;
}
