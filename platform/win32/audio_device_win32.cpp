// Windows backend: the sound device, a DirectSound 8 streaming buffer of 16-bit
// stereo kept filled by a thread of its own from the output's ring. The play
// cursor is tracked against the clock, so a thread held back past the buffer's
// length is seen (the free space alone would not tell); what was played already
// is silenced, so such a stall plays silence, not old sound again. A buffer
// whose calls keep failing has lost its device: the output is told, and goes on
// silently.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>

#include "platform/audio_output.h"
#include "platform/backend/backend.h"
#include "platform/win32/win32.h"

namespace {

constexpr int PiecesInBuffer = 8;  // the buffer is fed in eighths (~23 ms at the output's 8192 frames)
constexpr DWORD FrameBytes = 2 * sizeof(int16_t);
constexpr DWORD PollMs = 5;        // the feeding thread's look at the play cursor
constexpr DWORD LostAfterMs = 500; // the buffer's calls failing this long: the device is gone
// The play cursor standing still this long (its calls succeeding): the device is gone.
// Longer, since a mixer held back on a busy machine stops the cursor for a while too.
constexpr DWORD StillLostAfterMs = 3000;

struct AudioState {
    IDirectSound8* sound = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    HANDLE thread = nullptr;
    std::atomic<int> stop{0};
    BackendAudioFillFn fill = nullptr;
    void* user = nullptr;
    int rate = 0;
    DWORD pieceBytes = 0, bufferBytes = 0;
    LoopingBufferTrack track;   // the play cursor against what is written (the feeding thread's own)
    DWORD failingSince = 0;     // timeGetTime of the first failure in a row, 0 = none
    int lost = 0;               // the device is gone: nothing more to feed
    int declined = 0;  // no sound device wanted (PreferBackendHeadless)
    IDirectSound8* displaySound = nullptr; // the display's own object (see OpenWin32DisplaySound)
};
AudioState Audio;

int64_t NowMicroseconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return int64_t(double(count.QuadPart) * 1e6 / double(frequency.QuadPart));
}

// A call on the buffer failed (limit LostAfterMs), or its play cursor stands still
// (StillLostAfterMs): after `limit` ms of nothing else the device is gone for good
// (unplugged, its driver reset).
void NoteFailure(DWORD limit)
{
    DWORD now = timeGetTime();
    if (!Audio.failingSince) Audio.failingSince = now ? now : 1;
    if (now - Audio.failingSince >= limit) {
        Audio.lost = 1;
        ReportAudioDeviceLost();
    }
}

// Writes `bytes` at byte `at` of the buffer: the show's sound, or silence.
int WriteAt(DWORD at, DWORD bytes, int sound)
{
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    HRESULT hr = Audio.buffer->Lock(at, bytes, &first, &firstBytes, &second, &secondBytes, 0);
    if (hr == DSERR_BUFFERLOST) {
        Audio.buffer->Restore();
        hr = Audio.buffer->Lock(at, bytes, &first, &firstBytes, &second, &secondBytes, 0);
    }
    if (FAILED(hr)) return 0;
    if (sound) {
        Audio.fill(Audio.user, static_cast<int16_t*>(first), int(firstBytes / FrameBytes));
        if (second) Audio.fill(Audio.user, static_cast<int16_t*>(second), int(secondBytes / FrameBytes));
    } else {
        ZeroMemory(first, firstBytes);
        if (second) ZeroMemory(second, secondBytes);
    }
    Audio.buffer->Unlock(first, firstBytes, second, secondBytes);
    return 1;
}

// Fills the next piece of the buffer when the play cursor has left room for it;
// 1 when it did, 0 when the buffer is full ahead of the sound (or failed).
int FeedPiece()
{
    DWORD play = 0, write = 0;
    if (FAILED(Audio.buffer->GetCurrentPosition(&play, &write))) {
        NoteFailure(LostAfterMs);
        return 0;
    }
    const int sizeFrames = int(Audio.bufferBytes / FrameBytes);
    if (int(play / FrameBytes) == Audio.track.cursor) {
        NoteFailure(StillLostAfterMs);
        if (Audio.lost) return 0;
    } else {
        Audio.failingSince = 0;
    }
    int lapped = 0;
    int writeLead = int(((write + Audio.bufferBytes - play) % Audio.bufferBytes) / FrameBytes);
    int free = TrackLoopingBuffer(&Audio.track, int(play / FrameBytes), writeLead, NowMicroseconds(), &lapped);
    // What is written ahead of the play cursor is rendered but not heard yet.
    ReportAudioOutputQueued(sizeFrames - free);
    const DWORD writeAt = DWORD(Audio.track.written % sizeFrames) * FrameBytes;
    if (DWORD(free) * FrameBytes < Audio.pieceBytes) return 0;
    if (!WriteAt(writeAt, Audio.pieceBytes, 1)) {
        NoteFailure(LostAfterMs);
        return 0;
    }
    Audio.track.written += Audio.pieceBytes / FrameBytes;
    // What lies beyond is sound played already: silence instead, should the
    // thread be held back past what it wrote (no old sound played again).
    DWORD rest = DWORD(free) * FrameBytes - Audio.pieceBytes;
    if (rest > 0) WriteAt((writeAt + Audio.pieceBytes) % Audio.bufferBytes, rest, 0);
    return 1;
}

// Time-critical (above every ordinary thread, as Windows' own audio threads), and
// named for debuggers and the system's thread lists (Windows 10 and later; wine).
void RaiseThread()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    typedef HRESULT(WINAPI * SetDescriptionFn)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    SetDescriptionFn describe =
        kernel ? reinterpret_cast<SetDescriptionFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription"))) : nullptr;
    if (describe) describe(GetCurrentThread(), L"velunar_sound");
}

DWORD WINAPI FeedThread(void*)
{
    RaiseThread();
    timeBeginPeriod(1);
    while (!Audio.stop.load(std::memory_order_acquire)) {
        int stall = TakeAudioDeviceStallForTest();
        if (stall > 0) Sleep(DWORD(stall));
        if (Audio.lost || !FeedPiece()) Sleep(PollMs);
    }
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
    for (int i = 0; i < PiecesInBuffer; ++i)
        if (!WriteAt(DWORD(i) * Audio.pieceBytes, Audio.pieceBytes, 1)) return 0;
    StartLoopingBuffer(&Audio.track, int(Audio.bufferBytes / FrameBytes), rate, int(Audio.bufferBytes / FrameBytes),
                       NowMicroseconds());
    Audio.failingSince = 0;
    Audio.lost = 0;
    return SUCCEEDED(Audio.buffer->Play(0, 0, DSBPLAY_LOOPING));
}

} // namespace

void DeclineWin32Audio() { Audio.declined = 1; }

long long Win32AudioLaps() { return Audio.track.laps; }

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
    // The buffer holds what the output asks a device to hold (chunkFrames), fed in pieces.
    Audio.pieceBytes = DWORD((chunkFrames + PiecesInBuffer - 1) / PiecesInBuffer) * FrameBytes;
    Audio.bufferBytes = Audio.pieceBytes * PiecesInBuffer;
    Audio.rate = rate;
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
    return 1;
}

void RaiseBackendAudioThread() { RaiseThread(); }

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

// This device takes rendered sound only.
int OpenBackendTune(int, const void*, size_t) { return 0; }
void CommandBackendTune(int32_t) {}
void ReadBackendHeardTune(AudioHeardTune*) {}
