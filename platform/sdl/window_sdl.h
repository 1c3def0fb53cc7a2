// SDL2 backend: the SDL window behind a runtime window number (backend files and
// the platform's own tests only).
#pragma once

struct SDL_Window;

// Null when window `number` is not open.
SDL_Window* SdlWindow(int number);
