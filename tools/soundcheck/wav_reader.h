// Reads a RIFF WAV file of 16-bit, 24-bit or 32-bit integer PCM or 32-bit
// float samples, mono or stereo, into interleaved stereo floats. The file is
// streamed: only the stretch asked for is held, at most WavReadFrameLimit frames.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The most stereo frames held (2 GiB of floats, about 100 minutes at 44100 Hz).
constexpr size_t WavReadFrameLimit = size_t(1) << 28;

// 1, or 0 with a message in *error (missing file, not a WAV, a format not
// listed above, NaN or infinite samples, a stretch longer than the limit).
// `from` and `seconds` (0: to the end) choose the stretch kept, in seconds.
int ReadWavFile(const std::string& path, std::vector<float>* stereo, int* sampleRate, std::string* error,
                double from = 0.0, double seconds = 0.0);
