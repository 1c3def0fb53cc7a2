// A 16-bit stereo 44100 Hz WAV file written as the sound comes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct WavFile {
    FILE* file = nullptr;
    int64_t frames = 0;  // stereo frames written
    bool failed = false;
};

// Creates (or replaces) the file and writes a header with empty sizes. 1 or 0.
int OpenWavFile(WavFile* wav, const std::string& path);
// Appends `frames` frames of interleaved stereo floats (-1..1, clamped; NaN as 0).
int WriteWavFrames(WavFile* wav, const float* samples, int frames);
// Fills in the sizes and closes. 1 when everything was written.
int CloseWavFile(WavFile* wav);
// One float sample as a 16-bit sample.
int16_t WavSample(float v);
