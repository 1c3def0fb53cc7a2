// Reads a RIFF WAV file of 16-bit, 24-bit or 32-bit integer PCM or 32-bit
// float samples, mono or stereo, into interleaved stereo floats.
#pragma once
#include <string>
#include <vector>

// 1, or 0 with a message in *error (missing file, not a WAV, a format not listed above).
int ReadWavFile(const std::string& path, std::vector<float>* stereo, int* sampleRate, std::string* error);
