#include "platform/window.h"

#include <SDL.h>

#include <string>

namespace {

constexpr int MaxWindows = 8;
SDL_Window* Windows[MaxWindows] = {};
int PresetAnswer = 0;
int BoxCount = 0;
std::string LastText, LastCaption;

int EnsureVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) return 1;
    return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0 ? 1 : 0;
}

} // namespace

int OpenRuntimeWindow(int number, int x, int y, int width, int height, const char* title, uint32_t flags,
                      int fullscreen)
{
    if (number < 0 || number >= MaxWindows || Windows[number] || width <= 0 || height <= 0) return 0;
    if (!EnsureVideo()) return 0;
    Uint32 sdlFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (flags & WS_POPUP) sdlFlags |= SDL_WINDOW_BORDERLESS;
    if (flags & WS_MAXIMIZEBOX) sdlFlags |= SDL_WINDOW_RESIZABLE;
    if (fullscreen) sdlFlags |= SDL_WINDOW_FULLSCREEN;
    if (flags & WINDOW_CENTRED) x = y = SDL_WINDOWPOS_CENTERED;
    SDL_Window* w = SDL_CreateWindow(title ? title : "", x, y, width, height, sdlFlags);
    if (!w) return 0;
    Windows[number] = w;
    return 1;
}

void CloseRuntimeWindow(int number)
{
    if (number < 0 || number >= MaxWindows || !Windows[number]) return;
    SDL_DestroyWindow(Windows[number]);
    Windows[number] = nullptr;
}

int RuntimeWindowExists(int number) { return number >= 0 && number < MaxWindows && Windows[number] ? 1 : 0; }

SDL_Window* RuntimeWindowHandle(int number)
{
    return number >= 0 && number < MaxWindows ? Windows[number] : nullptr;
}

void RaiseRuntimeWindow(int number)
{
    if (SDL_Window* w = RuntimeWindowHandle(number)) SDL_RaiseWindow(w);
}

int PollWindowEvent()
{
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return WINDOW_EVENT_NONE;
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return WINDOW_EVENT_NONE;
    if (e.type == SDL_QUIT) return WINDOW_EVENT_CLOSE;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return WINDOW_EVENT_CLOSE;
    return WINDOW_EVENT_OTHER;
}

void RequestWindowClose()
{
    if (!EnsureVideo()) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

static int FocusOverride = -1;
void SetWindowFocusForTest(int focus) { FocusOverride = focus < 0 ? -1 : (focus ? 1 : 0); }

int RuntimeWindowHasFocus()
{
    if (FocusOverride >= 0) return FocusOverride;
    SDL_Window* w = Windows[0];
    if (!w) return 0;
    SDL_PumpEvents();
    return (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) ? 1 : 0;
}

int ShowMessageBox(const char* text, const char* caption, int type)
{
    ++BoxCount;
    LastText = text ? text : "";
    LastCaption = caption ? caption : "";
    if (PresetAnswer > 0) return PresetAnswer;

    SDL_MessageBoxButtonData yesNo[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"},
    };
    SDL_MessageBoxButtonData ok[1] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"},
    };
    SDL_MessageBoxData data{};
    data.flags = type == MB_YESNO ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR;
    data.window = Windows[0];
    data.title = LastCaption.c_str();
    data.message = LastText.c_str();
    data.numbuttons = type == MB_YESNO ? 2 : 1;
    data.buttons = type == MB_YESNO ? yesNo : ok;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return -1;
    return pressed;
}

void SetMessageBoxAnswer(int answer) { PresetAnswer = answer > 0 ? answer : 0; }
int MessageBoxCount() { return BoxCount; }
const char* LastMessageBoxText() { return LastText.c_str(); }
const char* LastMessageBoxCaption() { return LastCaption.c_str(); }

void ShowRuntimeCursor(int show)
{
    if (EnsureVideo()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}
