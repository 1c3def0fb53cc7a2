// SDL2 backend: the sound device, 16-bit stereo, filled on SDL's audio thread.
#include <SDL.h>
#include <dlfcn.h>

#include "platform/audio_output.h"
#include "platform/backend/backend.h"

namespace {

SDL_AudioDeviceID Device = 0;
BackendAudioFillFn Fill = nullptr;
void* FillUser = nullptr;

void SDLCALL DeviceCallback(void*, Uint8* stream, int len)
{
    Fill(FillUser, reinterpret_cast<int16_t*>(stream), len / int(sizeof(int16_t) * 2));
}

// ALSA reports every step of a failed probe (no sound card: nine lines) on
// stderr; the caller says in one line that it plays silently instead. Its error
// handler is quiet while SDL looks for a device, and the default one after.
typedef void (*AlsaErrorHandler)(const char* file, int line, const char* function, int error, const char* format, ...);
typedef int (*AlsaSetErrorHandler)(AlsaErrorHandler handler);

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SetAlsaErrorHandler(AlsaErrorHandler handler)
{
    // Our own reference keeps the library, and so the handler, loaded while SDL loads and drops it.
    static void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    static auto set = library ? reinterpret_cast<AlsaSetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"))
                              : nullptr;
    if (set) set(handler);
}

int OpenDevice(int rate, int chunkFrames, BackendAudioFillFn fill, void* user)
{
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
    // Each fill is heard over the next buffer's time: the device holds one buffer.
    ReportAudioOutputQueued(have.samples);
    SDL_PauseAudioDevice(Device, 0);
    return 1;
}

} // namespace

int OpenBackendAudio(int rate, int chunkFrames, BackendAudioFillFn fill, void* user)
{
    if (Device || !fill) return 0;
    SetAlsaErrorHandler(QuietAlsa);
    int opened = OpenDevice(rate, chunkFrames, fill, user);
    SetAlsaErrorHandler(nullptr);
    return opened;
}

void CloseBackendAudio()
{
    if (!Device) return;
    SDL_CloseAudioDevice(Device); // waits for the callback in progress
    Device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
