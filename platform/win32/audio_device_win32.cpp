// Windows backend: the sound device, a DirectSound 8 streaming buffer of 16-bit
// stereo kept filled by a thread of its own.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>

#include "platform/audio_output.h"
#include "platform/backend/backend.h"
#include "platform/win32/win32.h"

namespace {

constexpr int ChunksInBuffer = 4; // the stream's buffer: four fills ahead of the sound (~93 ms at 1024 frames)
constexpr DWORD FrameBytes = 2 * sizeof(int16_t);
constexpr DWORD PollMs = 5;       // the feeding thread's look at the play cursor

struct AudioState {
    IDirectSound8* sound = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    HANDLE thread = nullptr;
    std::atomic<int> stop{0};
    BackendAudioFillFn fill = nullptr;
    void* user = nullptr;
    DWORD chunkBytes = 0, bufferBytes = 0;
    DWORD writeAt = 0; // the next byte to fill (the feeding thread's own)
    int declined = 0;  // no sound device wanted (PreferBackendHeadless)
    IDirectSound8* displaySound = nullptr; // the display's own object (see OpenWin32DisplaySound)
};
AudioState Audio;

// Fills the next chunk of the buffer when the play cursor has left it; 1 when
// it did, 0 when the buffer is full ahead of the sound.
int FeedChunk()
{
    DWORD play = 0, write = 0;
    if (FAILED(Audio.buffer->GetCurrentPosition(&play, &write))) return 0;
    DWORD free = (play + Audio.bufferBytes - Audio.writeAt) % Audio.bufferBytes;
    // What is written ahead of the play cursor is rendered but not heard yet.
    ReportAudioOutputQueued(int((Audio.bufferBytes - free) / FrameBytes));
    if (free < Audio.chunkBytes) return 0;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    HRESULT hr = Audio.buffer->Lock(Audio.writeAt, Audio.chunkBytes, &first, &firstBytes, &second, &secondBytes, 0);
    if (hr == DSERR_BUFFERLOST) {
        Audio.buffer->Restore();
        hr = Audio.buffer->Lock(Audio.writeAt, Audio.chunkBytes, &first, &firstBytes, &second, &secondBytes, 0);
    }
    if (FAILED(hr)) return 0;
    Audio.fill(Audio.user, static_cast<int16_t*>(first), int(firstBytes / FrameBytes));
    if (second) Audio.fill(Audio.user, static_cast<int16_t*>(second), int(secondBytes / FrameBytes));
    Audio.buffer->Unlock(first, firstBytes, second, secondBytes);
    Audio.writeAt = (Audio.writeAt + Audio.chunkBytes) % Audio.bufferBytes;
    return 1;
}

DWORD WINAPI FeedThread(void*)
{
    timeBeginPeriod(1);
    while (!Audio.stop.load(std::memory_order_acquire))
        if (!FeedChunk()) Sleep(PollMs);
    timeEndPeriod(1);
    return 0;
}

void Release()
{
    if (Audio.buffer) Audio.buffer->Release();
    if (Audio.sound) Audio.sound->Release();
    Audio.buffer = nullptr;
    Audio.sound = nullptr;
}

int OpenDevice(int rate)
{
    if (FAILED(DirectSoundCreate8(nullptr, &Audio.sound, nullptr))) {
        Audio.sound = nullptr;
        return 0;
    }
    // The show's window when it is open, else the desktop; the buffer plays also
    // while another program has the focus.
    HWND owner = Win32Window(0) ? Win32Window(0) : GetDesktopWindow();
    if (FAILED(Audio.sound->SetCooperativeLevel(owner, DSSCL_PRIORITY))) return 0;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = DWORD(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(FrameBytes);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = Audio.bufferBytes;
    desc.lpwfxFormat = &format;
    if (FAILED(Audio.sound->CreateSoundBuffer(&desc, &Audio.buffer, nullptr))) {
        Audio.buffer = nullptr;
        return 0;
    }
    // Filled whole before it plays, so the first sound is the show's.
    Audio.writeAt = 0;
    for (int i = 0; i < ChunksInBuffer; ++i) {
        void* first = nullptr;
        DWORD bytes = 0;
        if (FAILED(Audio.buffer->Lock(i * Audio.chunkBytes, Audio.chunkBytes, &first, &bytes, nullptr, nullptr, 0)))
            return 0;
        Audio.fill(Audio.user, static_cast<int16_t*>(first), int(bytes / FrameBytes));
        Audio.buffer->Unlock(first, bytes, nullptr, 0);
    }
    return SUCCEEDED(Audio.buffer->Play(0, 0, DSBPLAY_LOOPING));
}

} // namespace

void DeclineWin32Audio() { Audio.declined = 1; }

void OpenWin32DisplaySound(HWND__* window)
{
    if (Audio.displaySound || Audio.declined) return;
    if (FAILED(DirectSoundCreate8(nullptr, &Audio.displaySound, nullptr))) {
        Audio.displaySound = nullptr; // no sound device: nothing to report here
        return;
    }
    Audio.displaySound->SetCooperativeLevel(window, DSSCL_EXCLUSIVE);
}

void CloseWin32DisplaySound()
{
    if (Audio.displaySound) Audio.displaySound->Release();
    Audio.displaySound = nullptr;
}

int OpenBackendAudio(int rate, int chunkFrames, BackendAudioFillFn fill, void* user)
{
    if (Audio.thread || !fill || Audio.declined || rate <= 0 || chunkFrames <= 0) return 0;
    Audio.fill = fill;
    Audio.user = user;
    Audio.chunkBytes = DWORD(chunkFrames) * FrameBytes;
    Audio.bufferBytes = Audio.chunkBytes * ChunksInBuffer;
    if (!OpenDevice(rate)) {
        Release();
        return 0;
    }
    Audio.stop.store(0, std::memory_order_release);
    Audio.thread = CreateThread(nullptr, 0, FeedThread, nullptr, 0, nullptr);
    if (!Audio.thread) {
        Release();
        return 0;
    }
    SetThreadPriority(Audio.thread, THREAD_PRIORITY_TIME_CRITICAL);
    return 1;
}

void CloseBackendAudio()
{
    if (!Audio.thread) return;
    Audio.stop.store(1, std::memory_order_release);
    WaitForSingleObject(Audio.thread, INFINITE); // the fill in progress ends first
    CloseHandle(Audio.thread);
    Audio.thread = nullptr;
    Audio.buffer->Stop();
    Release();
}
