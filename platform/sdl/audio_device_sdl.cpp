// SDL2 backend: the sound device, 16-bit stereo, filled on SDL's audio thread.
#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include "platform/audio_output.h"
#include "platform/backend/backend.h"

namespace {

// ALSA reports every step of a failed probe (no sound card: nine lines) on
// stderr; the caller says in one line that it plays silently instead. Its error
// handler is quiet while SDL looks for a device, and the default one after.
typedef void (*AlsaErrorHandler)(const char* file, int line, const char* function, int error, const char* format, ...);
typedef int (*AlsaSetErrorHandler)(AlsaErrorHandler handler);

struct AudioState {
    SDL_AudioDeviceID device = 0;
    BackendAudioFillFn fill = nullptr; // called on SDL's audio thread
    void* fillUser = nullptr;
    SDL_threadID raised = 0;           // SDL's audio thread once it asked for realtime
    // Our own reference keeps ALSA, and so the handler, loaded while SDL loads and drops it.
    bool alsaLooked = false;
    void* alsa = nullptr;
    AlsaSetErrorHandler setAlsaErrorHandler = nullptr;
};
AudioState Audio;

// Realtime round-robin where the system allows it (root, or a realtime limit as
// desktops grant audio programs), as a sound server's own threads run: a busy
// machine's ordinary threads then never hold the sound back. Else the highest
// ordinary priority SDL can give (a nice level, or rtkit's).
void RaiseThread()
{
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0) SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
}

void SDLCALL DeviceCallback(void*, Uint8* stream, int len)
{
    // SDL's thread for the device (a new one on every open) feeds the sound server: ours too.
    if (Audio.raised != SDL_ThreadID()) {
        Audio.raised = SDL_ThreadID();
        RaiseThread();
    }
    // A device SDL has lost (unplugged, its sound server ended) stays open and
    // keeps calling back at real-time pace, playing nothing.
    if (SDL_GetAudioDeviceStatus(Audio.device) == SDL_AUDIO_STOPPED) ReportAudioDeviceLost();
    int frames = len / int(sizeof(int16_t) * 2);
    Audio.fill(Audio.fillUser, reinterpret_cast<int16_t*>(stream), frames);
    // SDL asks for the next buffer once the last one is given away whole (to a
    // sound server, which holds about one buffer as its latency): two buffers are
    // not heard yet, the server's and this one, and they play on from now.
    ReportAudioOutputQueued(2 * frames);
}

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SetAlsaErrorHandler(AlsaErrorHandler handler)
{
    if (!Audio.alsaLooked) {
        Audio.alsaLooked = true;
        Audio.alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (Audio.alsa)
            Audio.setAlsaErrorHandler =
                reinterpret_cast<AlsaSetErrorHandler>(dlsym(Audio.alsa, "snd_lib_error_set_handler"));
    }
    if (Audio.setAlsaErrorHandler) Audio.setAlsaErrorHandler(handler);
}

int OpenDevice(int rate, int chunkFrames, BackendAudioFillFn fill, void* user)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    Audio.fill = fill;
    Audio.fillUser = user;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = Uint16(chunkFrames);
    want.callback = DeviceCallback;
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to whatever the hardware wants.
    Audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (Audio.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    SDL_PauseAudioDevice(Audio.device, 0);
    return 1;
}

} // namespace

int OpenBackendAudio(int rate, int chunkFrames, BackendAudioFillFn fill, void* user)
{
    if (Audio.device || !fill) return 0;
    SetAlsaErrorHandler(QuietAlsa);
    int opened = OpenDevice(rate, chunkFrames, fill, user);
    SetAlsaErrorHandler(nullptr);
    return opened;
}

void RaiseBackendAudioThread() { RaiseThread(); }

void CloseBackendAudio()
{
    if (!Audio.device) return;
    SDL_CloseAudioDevice(Audio.device); // waits for the callback in progress
    Audio.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// This device takes rendered sound only.
int OpenBackendTune(int, const void*, size_t) { return 0; }
void CommandBackendTune(int32_t) {}
void ReadBackendHeardTune(AudioHeardTune*) {}
