// What a platform backend provides. The public platform headers (window.h,
// keyboard.h, audio_output.h, d3d9.h, ...) are implemented once, over these
// calls; a backend is one folder (platform/sdl/, ...) that implements every
// function below and nothing else. Only platform files include this header.
//
// The GL drawing code (platform/gl/) is shared by every backend: it needs a
// current context of OpenGL 3.3 core or OpenGL ES 3.0 whose entry points
// libepoxy resolves (on Windows: the table of gl/gl_api.h, filled through the backend's lookup),
// and uses only the GLES 3.0 subset.
#pragma once
#include <cstddef>
#include <cstdint>

struct D3DDISPLAYMODE;
struct AudioHeardTune;

// --- process ----------------------------------------------------------------
// Asks for no window on the desktop (`video`) and no sound device (`audio`)
// unless the user's environment already chose otherwise (tools, benchmarks).
void PreferBackendHeadless(int video, int audio);

// --- time -----------------------------------------------------------------------
// Monotonic time in 100-ns units.
int64_t BackendClockUnits();
// Waits `ms` milliseconds of real time (the browser runs meanwhile).
void BackendSleep(uint32_t ms);

// --- windows (numbers 0..7) and events ----------------------------------------
// Starts the video and event systems (once); 1 or 0. Only a visible display
// counts unless an invisible one was asked for (PreferBackendHeadless or the
// user's environment); on failure says why on stderr, once.
int StartBackendVideo();
// Opens a GL-capable window; `flags` are the WS_*/WINDOW_CENTRED bits of window.h.
// A `fullscreen` window is borderless at (0, 0) and waits for SetBackendFullscreenMode.
// A centred window larger than a visible screen is shown scaled down to fit. 1 or 0.
int OpenBackendWindow(int number, int x, int y, int width, int height, const char* title, uint32_t flags,
                      int fullscreen);
void CloseBackendWindow(int number);
int BackendWindowExists(int number);
void RaiseBackendWindow(int number);
// Next pending event as a WindowEventKind (NONE when the queue is empty).
int PollBackendEvent();
// Queues a close request of the application.
void PostBackendCloseRequest();
// 1 while window `number` has the keyboard focus.
int BackendWindowHasFocus(int number);
// 1 while window `number` cannot be seen: minimized or hidden.
int BackendWindowHidden(int number);
// Modal box over window 0 with MB_OK or MB_YESNO buttons, of exactly that type;
// IDOK/IDYES/IDNO, or -1 without a visible display (nobody to ask).
int ShowBackendMessageBox(const char* text, const char* caption, int type);
// Where a user may have no console to read stderr (a Windows program started from
// Explorer), shows what the program just said there (`text`) in an OK box too;
// elsewhere, and without a visible display, nothing.
void ShowBackendNotice(const char* text);
void ShowBackendCursor(int show);
// Gives window `number` the picture (`width` x `height`, B,G,R,A bytes, top row
// first) that task bars and window switchers show for it.
void SetBackendWindowIcon(int number, int width, int height, const uint8_t* bgra);

// --- display modes (adapter 0) ------------------------------------------------
// A backend lists its modes through DescribeDisplayMode (below): one rule for every backend.
int CountBackendDisplayModes();
// Mode `index` of the display; 1 or 0.
int GetBackendDisplayMode(int index, D3DDISPLAYMODE* mode);
int GetBackendDesktopMode(D3DDISPLAYMODE* mode);
// Shows window `number` full screen in exactly `mode` (size, format, refresh rate);
// 1, or 0 when the display cannot switch to it (the window stays as it was).
int SetBackendFullscreenMode(int number, const D3DDISPLAYMODE* mode);
// Where the system's full screen is given up while the user works in another
// program (Windows: Alt+Tab away minimizes the window and gives the desktop its
// mode back): 1 while the user is away, 2 once window `number` is in front again
// and waits for the device's reset to take the full screen back
// (SetBackendFullscreenMode), 0 otherwise. The full-screen device counts as lost
// while it is not 0. Backends whose system keeps or restores the mode itself: 0.
int BackendFullscreenYielded(int number);

// --- GL context -----------------------------------------------------------------
// Makes a double-buffered context without depth buffer on window `number` and
// makes it current. Null on failure, after saying on stderr which GL version the
// driver offers against the one needed.
void* CreateBackendGLContext(int number);
void DeleteBackendGLContext(void* context);
// 1 while the system has taken the context away with every object made in it (a
// browser does, under memory pressure or a GPU reset); 0 once it is usable again,
// empty. The device then counts as lost and its reset makes every object anew.
int BackendGLContextLost(void* context);
// Size in pixels of the window's default framebuffer; 1, or 0 without a window.
int GetBackendDrawableSize(int number, int* width, int* height);
// Shows the default framebuffer of window `number`.
void SwapBackendWindow(int number);
// 0 = present at once, 1 = wait for the display refresh.
void SetBackendSwapInterval(int interval);

// --- keyboard -------------------------------------------------------------------
// Starts watching the keyboard; 1 or 0.
int StartBackendKeyboard();
// Sets 0x80 in `state` (DirectInput scan codes) for every key held now or pressed
// since the last read, and leaves the other bytes as they are.
void ReadBackendKeys(uint8_t state[256]);

// --- sound device -------------------------------------------------------------------
// Fills `frames` interleaved stereo 16-bit frames; called on the device's thread.
typedef void (*BackendAudioFillFn)(void* user, int16_t* samples, int frames);
// Opens the sound device at `rate` Hz, stereo, about `chunkFrames` frames a call,
// and starts it; 1, or 0 when there is no device. While open, the device tells
// ReportAudioOutputQueued (audio_output.h) how many filled frames it holds not yet
// heard, whenever that changes; one that never does counts as holding none (the
// show's music position is then the rendered one).
int OpenBackendAudio(int rate, int chunkFrames, BackendAudioFillFn fill, void* user);
// Stops the device; returns after a fill in progress has finished.
void CloseBackendAudio();

// A device that plays a tune itself, from its bytes (audio_output.h): opens it at
// `rate` Hz and returns 1, or 0 where the device takes rendered sound only (then
// the calls below are not made).
int OpenBackendTune(int rate, const void* tune, size_t size);
// Starts the open tune at `ms` milliseconds; a negative `ms` stops and closes it.
void CommandBackendTune(int32_t ms);
// What the open tune device says is heard now.
void ReadBackendHeardTune(AudioHeardTune* heard);

// Gives the calling thread (the output's feeder) the priority a sound device's
// thread has, where the system allows it; nothing when it does not.
void RaiseBackendAudioThread();
// A device with a feeding thread of its own takes this before each step and
// sleeps that many milliseconds (StallAudioFeederForTest, audio_output.h).
int TakeAudioDeviceStallForTest();

// A looping device buffer (DirectSound's) as its writer sees it, in frames. Its
// play cursor alone cannot tell how often it went round: after a stall of the
// writer longer than what was written ahead, the cursor has passed the writer
// (old sound or silence played) and the free space it shows is wrong. The clock
// tells the laps apart.
struct LoopingBufferTrack {
    int size = 0, rate = 0;
    int64_t played = 0, written = 0; // frames in all
    int cursor = 0;                  // the play cursor at the last look
    int64_t at = 0;                  // and when (microseconds, any monotonic clock)
    int64_t laps = 0;                // times the cursor passed the writer
};
// Starts the track of a buffer of `size` frames at `rate`, `written` frames
// filled from the cursor at 0, at `now`.
void StartLoopingBuffer(LoopingBufferTrack* track, int size, int rate, int written, int64_t now);
// Takes the play cursor read at `now` and the write cursor's lead on it (what is
// too late to write); returns the frames free to write at written % size. When
// the play cursor has reached the writer (what played since was not the show's),
// 1 in *lapped: the writer starts again at the write cursor.
int TrackLoopingBuffer(LoopingBufferTrack* track, int cursor, int writeLead, int64_t now, int* lapped);

// --- given to backends by the shared code (gl/d3d9_adapter.cpp) -------------------
// A display mode in a backend's own figures.
struct BackendDisplayMode {
    uint32_t width, height, refreshRate, bitsPerPixel;
};
// The one rule for a listed mode's format: 16 bits per pixel is D3DFMT_R5G6B5,
// 24 and 32 are D3DFMT_X8R8G8B8 (24 bits of colour, each pixel kept in 32 bits, as
// desktops store them), anything else (palette modes) D3DFMT_UNKNOWN.
void DescribeDisplayMode(const BackendDisplayMode& figures, D3DDISPLAYMODE* mode);
// The figures to switch the display to `mode`; 1, or 0 for a format no mode is listed with.
int ReadDisplayMode(const D3DDISPLAYMODE* mode, BackendDisplayMode* figures);
