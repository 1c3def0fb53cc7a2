#include "tools/soundcheck/wav_reader.h"

#include "tools/common/files.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

uint32_t Le(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

int Fail(std::string* error, const std::string& message)
{
    if (error) *error = message;
    return 0;
}

} // namespace

int ReadWavFile(const std::string& path, std::vector<float>* stereo, int* sampleRate, std::string* error)
{
    std::vector<uint8_t> b;
    std::string reason;
    if (!ReadWholeFile(path, &b, &reason)) return Fail(error, "cannot read " + reason);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return Fail(error, path + ": not a RIFF WAVE file");
    int format = 0, channels = 0, bits = 0, rate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint8_t* chunk = b.data() + at;
        size_t size = Le(chunk + 4, 4), body = at + 8;
        size_t available = b.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size <= available) {
            format = int(Le(chunk + 8, 2));
            channels = int(Le(chunk + 10, 2));
            rate = int(Le(chunk + 12, 4));
            bits = int(Le(chunk + 22, 2));
            if (format == 0xFFFE && size >= 40) format = int(Le(chunk + 32, 2));  // extensible: the sub-format
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = b.data() + body;
            dataSize = size < available ? size : available;  // a capture cut short keeps what it has
            break;
        }
        if (size > available) break;
        at = body + size + (size & 1);
    }
    if (!data || channels == 0) return Fail(error, path + ": no format or data chunk");
    int isFloat = format == 3 && bits == 32;
    int isPcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    if (!(isFloat || isPcm) || channels < 1 || channels > 2 || rate < 1)
        return Fail(error, path + ": unsupported format (" + std::to_string(channels) + " channels, format " +
                               std::to_string(format) + ", " + std::to_string(bits) + " bits)");
    const int bytes = bits / 8;
    const size_t frames = dataSize / size_t(bytes * channels);
    stereo->assign(2 * frames, 0.0f);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const uint8_t* p = data + (i * channels + (channels == 2 ? c : 0)) * bytes;
            float v;
            if (isFloat) {
                uint32_t u = Le(p, 4);
                std::memcpy(&v, &u, 4);
            } else {
                int32_t s = int32_t(Le(p, bytes) << (32 - bits));  // sign from the top bit
                v = float(s) / 2147483648.0f;
            }
            (*stereo)[2 * i + c] = v;
        }
    *sampleRate = rate;
    return 1;
}
