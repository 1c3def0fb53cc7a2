// A 16-bit stereo 44100 Hz WAV file written as the sound comes.
#pragma once
#include <cstdint>
#include <string>

#include "tools/common/output.h"

// An output (output.h): written to a temporary file, in place only after CommitOutputs.
struct WavFile {
    OutputFile out;
    bool open = false;
    std::string path;
    int64_t frames = 0;  // stereo frames written
    bool failed = false;
    int error = 0;       // errno of the first failed write, 0 when none
};

// The most stereo frames a WAV file can hold: its sizes are 32-bit (4 GiB).
constexpr int64_t WavMaxFrames = (0xFFFFFFFFll - 36) / 4;

// Begins the output and writes a header with empty sizes. 1 or 0.
int OpenWavFile(WavFile* wav, const std::string& path);
// Appends `frames` frames of interleaved stereo floats (-1..1, clamped; NaN as 0).
int WriteWavFrames(WavFile* wav, const float* samples, int frames);
// Fills in the sizes and finishes the output. 1 when everything was written;
// otherwise the unfinished file is removed (no file with a wrong header is left).
int CloseWavFile(WavFile* wav);
// Closes and removes the unfinished file (a run that did not finish).
void AbandonWavFile(WavFile* wav);
// What went wrong, for a message: "'path': <reason>".
std::string WavFileError(const WavFile& wav);
// One float sample as a 16-bit sample.
int16_t WavSample(float v);
