// One capture: the intro run offline, its frames and sound written as asked.
//
// Frames are read back two frames behind the drawing (the copy is done by the
// time it is taken, so the drawing does not wait for it) and handed to a writer
// thread, which encodes PNG files or feeds ffmpeg while the next frames are
// drawn; they are written in order, so the output is byte for byte the same.
//
// MP4: the frames go to ffmpeg through a pipe while the show is drawn (ffmpeg
// encodes H.264 alongside, into a temporary video file); the sound goes to a
// temporary WAV file; at the end a second, short ffmpeg call joins the two,
// copying the video and encoding the sound as AAC, and the joined file is
// checked (not empty, and ffprobe finds the length asked) before it is moved
// into place. ffmpeg gets every file name as "file:NAME". One pipe and plain files:
// nothing can block on a second pipe whose reader waits for the first, a failed
// encoder shows up at the next write, and the sound written is exactly the
// sound the run pumped.
#pragma once
#include <cstdint>
#include <string>

#include "tools/capture/capture_options.h"
#include "tools/capture/progress.h"

struct CaptureResult {
    int64_t framesDrawn = 0;    // show frames drawn (those before --from included)
    int64_t framesWritten = 0;  // pictures written (video frames, PNG frames or stills)
    int64_t soundFrames = 0;    // stereo sound frames written
    std::string error;
};

// Checks what can be checked before drawing: ffmpeg for MP4 (its full name in
// *ffmpeg), the output and log files or folders writable (folders are made),
// no existing output without --force, the log none of the outputs.
// 0 with a message when the capture cannot be written.
int PrepareCapture(const CaptureOptions& options, const CapturePlan& plan, std::string* ffmpeg, std::string* error);
// Runs the capture (or, for --wav, the sound alone). 1 when everything was
// written and put in place (tools/common/output.h); else no file was changed.
int RunCapture(const CaptureOptions& options, const CapturePlan& plan, const std::string& ffmpeg,
               Progress* progress, CaptureResult* result);

// File names of the PNG frames and stills.
std::string FrameFileName(const std::string& folder, int64_t frame);
std::string StillFileName(const std::string& folder, double seconds);
// Beside each still, the letters at rest on its frame: a comment line, then one
// line a letter: its character, the top-left of its font cell in the font picture,
// its screen x and y, its drawn height in percent of the cell's.
std::string LettersFileName(const std::string& folder, double seconds);
