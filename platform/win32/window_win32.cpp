// Windows backend: windows, the message poll, message boxes, the cursor, the
// display kept awake while the show's window is open, and the headless preference.
//
// platform/window.h comes before windows.h: its style and message-box names are
// windows.h's own values, which then stay as macros of the same value.
#include "platform/window.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/win32.h"

char* program_invocation_short_name = const_cast<char*>("velunar");

namespace {

constexpr const wchar_t* WindowClassName = L"VelunarWindow";

int StartProgram();

struct WindowState {
    HINSTANCE instance = nullptr;
    int started = 0;          // the window class is registered
    int videoFailed = 0;      // said why once already
    int hidden = 0;           // an invisible display was asked for: windows are not shown
    HWND windows[MaxWindows] = {};
    std::atomic<int> closeRequested{0};
    std::string programName;  // behind program_invocation_short_name
    // Last, made while the record is: the program is named and given its console
    // before main runs, so the first message already has its name and its way out.
    int programStarted = StartProgram();
};
WindowState Window;

std::wstring Wide(const char* utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(n > 0 ? size_t(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(wcslen(out.c_str()));
    return out;
}

// The program's file name without folder and ".exe", for messages.
void NameProgram()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::wstring name(path, n);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) name.resize(name.size() - 4);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return;
    Window.programName.assign(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, Window.programName.data(), bytes, nullptr, nullptr);
    Window.programName.resize(size_t(bytes) - 1);
    program_invocation_short_name = Window.programName.data();
}

// A windowed program has no console of its own: started from one, its messages
// go there, unless they are redirected already.
void AttachParentConsole()
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if ((error != nullptr && error != INVALID_HANDLE_VALUE) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

// Called as the record is made (its programName already is).
int StartProgram()
{
    NameProgram();
    AttachParentConsole();
    return 1;
}

int NumberOf(HWND hwnd)
{
    for (int i = 0; i < MaxWindows; ++i)
        if (Window.windows[i] == hwnd) return i;
    return -1;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE: // the show decides when to end: a close request, not a closed window
        Window.closeRequested.store(1);
        return 0;
    case WM_ERASEBKGND: return 1; // every frame covers the whole client area
    case WM_SYSCOMMAND:
        // No screen saver or monitor sleep while the show runs.
        if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) return 0;
        break;
    case WM_ACTIVATEAPP: {
        // Another program came to the front: a full screen is given up until the
        // user comes back (the device is lost meanwhile and its reset takes it back).
        int number = NumberOf(hwnd);
        if (!wParam) YieldWin32Screen(number);
        else if (BackendFullscreenYielded(number) && IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        break;
    }
    default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int FailVideo(const char* why)
{
    if (!Window.videoFailed) {
        char line[512];
        std::snprintf(line, sizeof line, "cannot open the display: %s (error %lu)", why, GetLastError());
        TellUser(line);
    }
    Window.videoFailed = 1;
    return 0;
}

// The work area of the primary monitor (the screen without the task bar).
RECT WorkArea()
{
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// While the show's window is open the display and the machine stay awake (a
// loop runs for ever; answering SC_SCREENSAVE alone does not stop the power
// manager). The state belongs to the thread that owns the window.
void KeepDisplayAwake(int on)
{
    SetThreadExecutionState(on ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

} // namespace

HWND__* Win32Window(int number)
{
    return number >= 0 && number < MaxWindows ? Window.windows[number] : nullptr;
}

void PreferBackendHeadless(int video, int audio)
{
    // Windows always has a desktop: an invisible display is one whose windows are not shown.
    if (video) Window.hidden = 1;
    if (audio) DeclineWin32Audio();
}

int Win32WindowsHidden() { return Window.hidden; }

int StartBackendVideo()
{
    if (Window.started) return 1;
    if (Window.videoFailed) return 0;
    Window.instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW; // one device context a window, kept for GL
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = Window.instance;
    wc.hIcon = LoadIconW(Window.instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = WindowClassName;
    if (!RegisterClassExW(&wc)) return FailVideo("the window class cannot be registered");
    Window.started = 1;
    return 1;
}

int OpenBackendWindow(int number, int x, int y, int width, int height, const char* title, uint32_t flags,
                      int fullscreen)
{
    if (number < 0 || number >= MaxWindows || Window.windows[number] || !StartBackendVideo()) return 0;
    const DWORD styleBits = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    DWORD style = fullscreen ? WS_POPUP : (flags & styleBits);
    if (style & WS_MAXIMIZEBOX) style |= WS_THICKFRAME; // resizable
    // A borderless window too can be minimized (the task bar's button, Win+M, a
    // window manager's iconify): without the minimize box Windows never does it.
    if (style & WS_POPUP) style |= WS_MINIMIZEBOX;
    style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;         // as a GL pixel format asks
    DWORD exStyle = fullscreen ? WS_EX_TOPMOST : WS_EX_APPWINDOW;
    if (fullscreen) x = y = 0;
    if (!fullscreen && (flags & WINDOW_CENTRED)) {
        // Centred on the screen, as the other backends do. Too big for the work
        // area (the screen without the task bar): shown whole there, scaled down
        // (the Present fits the frame).
        RECT area = WorkArea();
        int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
        int roomWidth = areaWidth - (frame.right - frame.left), roomHeight = areaHeight - (frame.bottom - frame.top);
        if (width > roomWidth || height > roomHeight) {
            FitSizeKeepingAspect(width, height, roomWidth, roomHeight, &width, &height);
            x = area.left + (areaWidth - width) / 2;
            y = area.top + (areaHeight - height) / 2;
        } else {
            x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
            y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        }
    }
    // (x, y) and the size are the client area's; the frame goes around it.
    RECT r{x, y, x + width, y + height};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    HWND hwnd = CreateWindowExW(exStyle, WindowClassName, Wide(title).c_str(), style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, Window.instance, nullptr);
    if (!hwnd) {
        std::fprintf(stderr, "%s: cannot open a %dx%d window (error %lu)\n", program_invocation_short_name, width,
                     height, GetLastError());
        return 0;
    }
    Window.windows[number] = hwnd;
    if (number == 0) {
        OpenWin32DisplaySound(hwnd);
        KeepDisplayAwake(1);
    }
    if (!Window.hidden) {
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
    }
    return 1;
}

void CloseBackendWindow(int number)
{
    HWND hwnd = Win32Window(number);
    if (!hwnd) return;
    RestoreWin32DesktopMode(number);
    if (number == 0) {
        CloseWin32DisplaySound();
        KeepDisplayAwake(0);
    }
    DestroyWindow(hwnd);
    Window.windows[number] = nullptr;
}

int BackendWindowExists(int number) { return Win32Window(number) ? 1 : 0; }

void RaiseBackendWindow(int number)
{
    if (HWND hwnd = Win32Window(number))
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | (Window.hidden ? 0 : SWP_SHOWWINDOW));
}

// The show polls once a frame: every message waiting is handled at once, so
// none waits a frame per message before it (Windows counts a window whose
// messages wait for seconds as hung).
int PollBackendEvent()
{
    int kind = WINDOW_EVENT_NONE;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) Window.closeRequested.store(1);
        TranslateMessage(&m);
        DispatchMessageW(&m);
        kind = WINDOW_EVENT_OTHER;
    }
    return Window.closeRequested.exchange(0) ? WINDOW_EVENT_CLOSE : kind;
}

// Any thread (the console's interrupt handler among them).
void PostBackendCloseRequest() { Window.closeRequested.store(1); }

int BackendWindowHasFocus(int number)
{
    HWND hwnd = Win32Window(number);
    return hwnd && GetFocus() == hwnd ? 1 : 0;
}

int BackendWindowHidden(int number)
{
    HWND hwnd = Win32Window(number);
    return hwnd && (IsIconic(hwnd) || !IsWindowVisible(hwnd)) ? 1 : 0;
}

void SetBackendWindowIcon(int number, int width, int height, const uint8_t* bgra)
{
    HWND hwnd = Win32Window(number);
    if (!hwnd || width <= 0 || height <= 0 || !bgra) return;
    // A top-down 32-bit picture of the same bytes, and an all-zero mask: the colour's alpha decides.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    header.bV5Height = -height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    if (colour && bits && mask) {
        std::memcpy(bits, bgra, size_t(width) * size_t(height) * 4);
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmColor = colour;
        info.hbmMask = mask;
        if (HICON icon = CreateIconIndirect(&info)) {
            // The window keeps the icon for its life; an earlier one it gives back is freed.
            auto set = [&](WPARAM kind) {
                return reinterpret_cast<HICON>(SendMessageW(hwnd, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon)));
            };
            HICON oldBig = set(ICON_BIG), oldSmall = set(ICON_SMALL);
            if (oldBig && oldBig != icon) DestroyIcon(oldBig);
            if (oldSmall && oldSmall != icon && oldSmall != oldBig) DestroyIcon(oldSmall);
        }
    }
    if (colour) DeleteObject(colour);
    if (mask) DeleteObject(mask);
}

int ShowBackendMessageBox(const char* text, const char* caption, int type)
{
    // An invisible display has nobody to ask, as on the other backends.
    if (Window.hidden) return -1;
    // The box of the type asked for, nothing added; over the show's window when
    // there is one (full screen: on top of it).
    int answer = MessageBoxW(Window.windows[0], Wide(text).c_str(), Wide(caption).c_str(), UINT(type));
    return answer > 0 ? answer : -1;
}

// A program started from Explorer has no console: what it says on stderr is also
// shown where its user sees it, captioned with the program's name.
void ShowBackendNotice(const char* text)
{
    if (Window.hidden) return;
    MessageBoxW(Window.windows[0], Wide(text).c_str(), Wide(program_invocation_short_name).c_str(),
                MB_OK | MB_ICONWARNING);
}

void ShowBackendCursor(int show)
{
    // ShowCursor counts: step until the count says shown (>= 0) or hidden (< 0).
    if (show)
        while (ShowCursor(TRUE) < 0) {}
    else
        while (ShowCursor(FALSE) >= 0) {}
}
