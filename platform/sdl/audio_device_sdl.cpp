// SDL2 backend: the sound device, 16-bit stereo, filled on SDL's audio thread.
#include <SDL.h>

#include "platform/backend/backend.h"

namespace {

SDL_AudioDeviceID Device = 0;
BackendAudioFillFn Fill = nullptr;
void* FillUser = nullptr;

void SDLCALL DeviceCallback(void*, Uint8* stream, int len)
{
    Fill(FillUser, reinterpret_cast<int16_t*>(stream), len / int(sizeof(int16_t) * 2));
}

} // namespace

int OpenBackendAudio(int rate, int chunkFrames, BackendAudioFillFn fill, void* user)
{
    if (Device || !fill) return 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    Fill = fill;
    FillUser = user;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = Uint16(chunkFrames);
    want.callback = DeviceCallback;
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to whatever the hardware wants.
    Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (Device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    SDL_PauseAudioDevice(Device, 0);
    return 1;
}

void CloseBackendAudio()
{
    if (!Device) return;
    SDL_CloseAudioDevice(Device); // waits for the callback in progress
    Device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
