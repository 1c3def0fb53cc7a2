#include "platform/window.h"

#include <string>

#include "platform/backend/backend.h"

namespace {

constexpr int MaxWindows = 8;
int PresetAnswer = 0;
int BoxCount = 0;
int FocusOverride = -1;
std::string LastText, LastCaption;

bool ValidNumber(int number) { return number >= 0 && number < MaxWindows; }

} // namespace

int OpenRuntimeWindow(int number, int x, int y, int width, int height, const char* title, uint32_t flags,
                      int fullscreen)
{
    if (!ValidNumber(number) || BackendWindowExists(number) || width <= 0 || height <= 0) return 0;
    if (!StartBackendVideo()) return 0;
    return OpenBackendWindow(number, x, y, width, height, title ? title : "", flags, fullscreen);
}

void CloseRuntimeWindow(int number)
{
    if (ValidNumber(number)) CloseBackendWindow(number);
}

int RuntimeWindowExists(int number) { return ValidNumber(number) ? BackendWindowExists(number) : 0; }

void RaiseRuntimeWindow(int number)
{
    if (ValidNumber(number)) RaiseBackendWindow(number);
}

int PollWindowEvent() { return PollBackendEvent(); }

void RequestWindowClose()
{
    if (StartBackendVideo()) PostBackendCloseRequest();
}

void SetWindowFocusForTest(int focus) { FocusOverride = focus < 0 ? -1 : (focus ? 1 : 0); }

int RuntimeWindowHasFocus()
{
    if (FocusOverride >= 0) return FocusOverride;
    return BackendWindowHasFocus(0);
}

int ShowMessageBox(const char* text, const char* caption, int type)
{
    ++BoxCount;
    LastText = text ? text : "";
    LastCaption = caption ? caption : "";
    if (PresetAnswer > 0) return PresetAnswer;
    return ShowBackendMessageBox(LastText.c_str(), LastCaption.c_str(), type);
}

void SetMessageBoxAnswer(int answer) { PresetAnswer = answer > 0 ? answer : 0; }
int MessageBoxCount() { return BoxCount; }
const char* LastMessageBoxText() { return LastText.c_str(); }
const char* LastMessageBoxCaption() { return LastCaption.c_str(); }

void ShowRuntimeCursor(int show)
{
    if (StartBackendVideo()) ShowBackendCursor(show);
}

void PreferHeadlessDisplay() { PreferBackendHeadless(1, 0); }
