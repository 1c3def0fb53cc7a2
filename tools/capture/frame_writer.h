// Frames written on a thread of their own: PNG encoding and feeding the video
// encoder's pipe run beside the drawing of the next frames. Frames are written
// in the order they were queued, so the output is the same as written in line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/ffmpeg_process.h"

struct FrameJob {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;         // top row first, 4 bytes a pixel: B,G,R,A
    FfmpegProcess* video = nullptr;      // gets the frame's pixels as they are (raw video)
    std::vector<std::string> pngFiles;   // PNG files of the frame
};

// Starts the writer thread; at most `queued` frames wait for it (QueueFrame
// then waits), which bounds the memory held.
void StartFrameWriter(int queued);
// Hands a frame to the writer. After an error the frames are dropped.
void QueueFrame(FrameJob&& job);
// The first error so far (empty when none); a file or the pipe that failed.
std::string FrameWriterError();
// Pictures written so far (a video frame or a PNG file each).
int64_t FramesWrittenByWriter();
// Writes what is queued, stops the thread; the first error (empty when none).
std::string FinishFrameWriter();
