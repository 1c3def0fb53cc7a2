// Window service of the runtime: numbered windows (the engine uses number 0),
// the event poll, focus, message boxes and the mouse cursor.
#pragma once
#include <cstddef>
#include <cstdint>

// Win32 style bits the engine passes; the value 1 asks for a window centred on the screen.
enum : uint32_t {
    WINDOW_CENTRED = 0x00000001,
    WS_POPUP = 0x80000000,
    WS_CAPTION = 0x00C00000,
    WS_SYSMENU = 0x00080000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_MAXIMIZEBOX = 0x00010000,
};

// Window numbers are 0 .. MaxWindows - 1.
constexpr int MaxWindows = 8;

// Opens window `number` (0 .. MaxWindows - 1) with a client area of width x height at (x, y), or
// centred when `flags` has WINDOW_CENTRED. WS_POPUP gives a borderless window,
// WS_CAPTION a titled one; WS_MAXIMIZEBOX makes it resizable. A `fullscreen`
// window is borderless at (0, 0); the full-screen device switches the display
// mode. A centred window larger than the screen is shown scaled down to fit, its
// client area still width x height. Always GL-capable. Returns 1 or 0.
int OpenRuntimeWindow(int number, int x, int y, int width, int height, const char* title, uint32_t flags,
                      int fullscreen);
void CloseRuntimeWindow(int number);
// The client area window `number` was opened with; 1, or 0 when it is not open.
int RuntimeWindowClientSize(int number, int* width, int* height);
// The largest width x height of the aspect of `width` x `height` inside a box of
// `boxWidth` x `boxHeight` (at least 1 x 1); 0 for a size or box not positive.
int FitSizeKeepingAspect(int width, int height, int boxWidth, int boxHeight, int* fitWidth, int* fitHeight);
int RuntimeWindowExists(int number);
// Raises the window above others (SetWindowPos HWND_TOPMOST).
void RaiseRuntimeWindow(int number);

enum WindowEventKind { WINDOW_EVENT_NONE = 0, WINDOW_EVENT_CLOSE = 1, WINDOW_EVENT_OTHER = 2 };
// Takes the next pending event; WINDOW_EVENT_CLOSE for a close request of window 0
// (or of the application). NONE when the queue is empty.
int PollWindowEvent();
// Posts a close request as if the user had closed the window (tests, capture).
void RequestWindowClose();
// 1 while window 0 has the keyboard focus.
int RuntimeWindowHasFocus();
// 1 while window 0 cannot be seen (minimized or hidden): nothing drawn would show.
int RuntimeWindowHidden();
// Test switch: the focus reads as `focus` (0 or 1) instead of the real one; -1 = real again.
void SetWindowFocusForTest(int focus);

// Message box answers and types (the Win32 values).
enum : int { MB_OK = 0, MB_YESNO = 4, IDOK = 1, IDYES = 6, IDNO = 7 };
// Shows a modal box with the caption, text and buttons of `type` (MB_OK or MB_YESNO).
// Returns IDOK/IDYES/IDNO, or -1 when no message system is available.
int ShowMessageBox(const char* text, const char* caption, int type);
// Answers the following boxes without showing them (tests, offline capture):
// `answer` > 0 is returned as is, 0 restores real boxes.
void SetMessageBoxAnswer(int answer);
// Boxes shown (or answered) since the start, and the text and caption of the last one.
int MessageBoxCount();
const char* LastMessageBoxText();
const char* LastMessageBoxCaption();

// Says `text` (one line) on stderr after the program's name, and shows it where the
// user may have no console (ShowBackendNotice: an OK box on Windows): what a user
// must know, such as why the display did not open.
void TellUser(const char* text);

// No window on the desktop (an off-screen display) unless the environment chose a
// display already: tools and benchmarks call it before opening anything.
void PreferHeadlessDisplay();

// Gives window `number` the icon that task bars and window switchers show, from a
// PNG file's bytes. 1, or 0 when the picture cannot be read or no window is open.
int SetRuntimeWindowIcon(int number, const uint8_t* png, size_t size);

// ShowCursor: hides (0) or shows (1) the mouse cursor over our windows.
void ShowRuntimeCursor(int show);
