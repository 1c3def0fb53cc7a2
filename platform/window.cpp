/*
 * Sits between the engine and the platform backend: it checks window numbers and arguments, then
 * hands the work to the backend's functions. It remembers each window's client size as it was
 * asked for at opening. It also holds the test switches: a preset message-box answer, a box
 * counter with the last text and caption, and a focus override. The backend's own state, such as
 * which windows are open, is read through BackendWindowExists.
 */
#include "platform/window.h"

#include <cerrno> // program_invocation_short_name
#include <cstdio>
#include <string>

#include "platform/backend/backend.h"
#include "platform/image_codec.h"

namespace {

struct WindowsState {
    int presetAnswer = 0;    // the answer message boxes give without asking (0: ask)
    int boxCount = 0;        // message boxes shown or answered
    int focusOverride = -1;  // the focus tests report (-1: the window's own)
    std::string lastText, lastCaption;
    // Sizes as passed to OpenRuntimeWindow, even when the backend scaled a centred window down.
    // They are not cleared on close; RuntimeWindowClientSize hides stale ones by checking that the
    // window exists.
    int clientWidth[MaxWindows] = {}, clientHeight[MaxWindows] = {};
};
WindowsState Windows;

bool ValidNumber(int number) { return number >= 0 && number < MaxWindows; }

} // namespace

int OpenRuntimeWindow(int number, int x, int y, int width, int height, const char* title, uint32_t flags,
                      int fullscreen)
{
    // Bad arguments and an already open number are refused before the backend is started.
    if (!ValidNumber(number) || BackendWindowExists(number) || width <= 0 || height <= 0) return 0;
    if (!StartBackendVideo()) return 0;
    if (!OpenBackendWindow(number, x, y, width, height, title ? title : "", flags, fullscreen)) return 0;
    Windows.clientWidth[number] = width;
    Windows.clientHeight[number] = height;
    return 1;
}

void CloseRuntimeWindow(int number)
{
    if (ValidNumber(number)) CloseBackendWindow(number);
}

int RuntimeWindowClientSize(int number, int* width, int* height)
{
    if (!RuntimeWindowExists(number) || !width || !height) return 0;
    *width = Windows.clientWidth[number];
    *height = Windows.clientHeight[number];
    return 1;
}

int FitSizeKeepingAspect(int width, int height, int boxWidth, int boxHeight, int* fitWidth, int* fitHeight)
{
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0 || !fitWidth || !fitHeight) return 0;
    // Compare width/height with boxWidth/boxHeight without rounding.
    if (int64_t(boxWidth) * height <= int64_t(boxHeight) * width) {
        *fitWidth = boxWidth;
        *fitHeight = int((int64_t(boxWidth) * height + width / 2) / width);
    } else {
        *fitHeight = boxHeight;
        *fitWidth = int((int64_t(boxHeight) * width + height / 2) / height);
    }
    // A very flat picture can round to zero: 1000x1 in 10x10 gives a height of (10+500)/1000 = 0,
    // raised here to 1.
    if (*fitWidth < 1) *fitWidth = 1;
    if (*fitHeight < 1) *fitHeight = 1;
    return 1;
}

int RuntimeWindowExists(int number) { return ValidNumber(number) ? BackendWindowExists(number) : 0; }

void RaiseRuntimeWindow(int number)
{
    if (ValidNumber(number)) RaiseBackendWindow(number);
}

int PollWindowEvent() { return PollBackendEvent(); }

void RequestWindowClose()
{
    // The request only sets a flag; the next PollWindowEvent clears it and returns
    // WINDOW_EVENT_CLOSE.
    if (StartBackendVideo()) PostBackendCloseRequest();
}

// Any positive value reads as 1.
void SetWindowFocusForTest(int focus) { Windows.focusOverride = focus < 0 ? -1 : (focus ? 1 : 0); }

int RuntimeWindowHidden() { return BackendWindowHidden(0); }

int SetRuntimeWindowIcon(int number, const uint8_t* png, size_t size)
{
    Picture picture;
    if (!BackendWindowExists(number) || !png || !DecodePicture(png, size, &picture)) return 0;
    SetBackendWindowIcon(number, int(picture.width), int(picture.height), picture.bgra.data());
    return 1;
}

int RuntimeWindowHasFocus()
{
    if (Windows.focusOverride >= 0) return Windows.focusOverride;
    return BackendWindowHasFocus(0);
}

int ShowMessageBox(const char* text, const char* caption, int type)
{
    // The box is counted and its text recorded even when the preset answer stands in for it, so
    // tests can check boxes nobody saw.
    ++Windows.boxCount;
    Windows.lastText = text ? text : "";
    Windows.lastCaption = caption ? caption : "";
    if (Windows.presetAnswer > 0) return Windows.presetAnswer;
    return ShowBackendMessageBox(Windows.lastText.c_str(), Windows.lastCaption.c_str(), type);
}

void TellUser(const char* text)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text);
    ShowBackendNotice(text);
}

// Zero or a negative answer switches real boxes back on.
void SetMessageBoxAnswer(int answer) { Windows.presetAnswer = answer > 0 ? answer : 0; }
int MessageBoxCount() { return Windows.boxCount; }
const char* LastMessageBoxText() { return Windows.lastText.c_str(); }
const char* LastMessageBoxCaption() { return Windows.lastCaption.c_str(); }

void ShowRuntimeCursor(int show)
{
    if (StartBackendVideo()) ShowBackendCursor(show);
}

void PreferHeadlessDisplay() { PreferBackendHeadless(1, 0); }
