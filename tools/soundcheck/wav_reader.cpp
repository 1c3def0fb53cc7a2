/*
 * Streams a RIFF WAVE file into interleaved stereo floats. The header is checked, then chunks are
 * skipped until the data chunk, and the format chunk's fields are kept on the way. The samples are
 * then read in blocks of 16384 frames and converted one by one, and a mono file fills both
 * channels. Frames before `from` are read and dropped. Reading stops at `from + seconds`, at the
 * data chunk's end or at the file's end, whichever comes first. WavReader closes the descriptor on
 * every return path.
 */
#include "tools/soundcheck/wav_reader.h"

#include "tools/common/files.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// What may come before the data chunk (format, lists, padding chunks).
constexpr size_t HeaderLimit = size_t(1) << 20;

// Little-endian value of `bytes` bytes, with byte i shifted by 8*i: {0x44, 0xAC, 0x00, 0x00} gives
// 0xAC44 = 44100.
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

// Reads up to `size` bytes (fewer only at the end of the file); -1 on an error.
long ReadFully(int fd, uint8_t* data, size_t size)
{
    size_t got = 0;
    // A read may deliver fewer bytes than asked, so it repeats until the whole size is in; 0 from
    // ReadInput means end of file and returns the short count.
    while (got < size) {
        long n = ReadInput(fd, data + got, size - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += size_t(n);
    }
    return long(got);
}

struct WavReader {
    int fd = -1;
    ~WavReader()
    {
        if (fd >= 0) close(fd);
    }
};

} // namespace

int ReadWavFile(const std::string& path, std::vector<float>* stereo, int* sampleRate, std::string* error,
                double from, double seconds)
{
    WavReader r;
    std::string reason;
    if ((r.fd = OpenInput(path, &reason)) < 0) return Fail(error, "cannot read " + reason);
    uint8_t head[12];
    long n = ReadFully(r.fd, head, sizeof head);
    if (n < 0) return Fail(error, "cannot read " + FileError(path, errno));
    if (n < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return Fail(error, path + ": not a RIFF WAVE file");
    int format = 0, channels = 0, bits = 0, rate = 0;
    uint64_t dataSize = 0;
    bool data = false;
    // `before` sums the bodies of the chunks skipped so far, so that a file of endless or huge
    // non-data chunks is refused instead of read.
    for (size_t before = 0; !data;) {
        uint8_t chunk[8];
        // A file that ends before any data chunk leaves `data` false and fails below as having no
        // data chunk.
        if (ReadFully(r.fd, chunk, 8) != 8) break;
        uint32_t size = Le(chunk + 4, 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            dataSize = size;  // a capture cut short keeps what it has: the end of the file ends it too
            data = true;
            break;
        }
        // Chunk bodies are padded to an even length: a size of 7 occupies 8 bytes.
        size_t body = size_t(size) + (size & 1);
        before += body;
        if (before > HeaderLimit)
            return Fail(error, path + ": more than " + SizeText(HeaderLimit) + " before the sound (not a usable WAV file)");
        std::vector<uint8_t> bytes(body);
        if (ReadFully(r.fd, bytes.data(), body) != long(body)) break;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            format = int(Le(&bytes[0], 2));
            channels = int(Le(&bytes[2], 2));
            rate = int(Le(&bytes[4], 4));
            // Bits per sample follow the format, channels, rate (4 bytes), byte rate (4) and block
            // align (2), at body offset 14.
            bits = int(Le(&bytes[14], 2));
            if (format == 0xFFFE && size >= 40) format = int(Le(&bytes[24], 2));  // extensible: the sub-format
        }
    }
    if (!data || channels == 0) return Fail(error, path + ": no format or data chunk");
    int isFloat = format == 3 && bits == 32;
    int isPcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    if (!(isFloat || isPcm) || channels < 1 || channels > 2 || rate < 1)
        return Fail(error, path + ": unsupported format (" + std::to_string(channels) + " channels, format " +
                               std::to_string(format) + ", " + std::to_string(bits) + " bits)");
    const int bytes = bits / 8;
    // 24-bit stereo gives 3 * 2 = 6 bytes a frame.
    const size_t frameBytes = size_t(bytes * channels);
    // From 1.5 s at 44100 Hz the first kept frame is 66150, and 2 seconds makes `last` 154350,
    // which is excluded.
    const uint64_t first = uint64_t(std::llround(from * rate));
    const uint64_t last = seconds > 0.0 ? first + uint64_t(std::llround(seconds * rate)) : UINT64_MAX;
    stereo->clear();
    std::vector<uint8_t> block(frameBytes * 16384);
    uint64_t frame = 0, left = dataSize;
    while (left >= frameBytes && frame < last) {
        // Only whole frames are asked for, so a block never splits a frame: 2 bytes a frame with 5
        // bytes left asks for 4.
        size_t want = size_t(std::min<uint64_t>(block.size(), left - left % frameBytes));
        long got = ReadFully(r.fd, block.data(), want);
        if (got < 0) return Fail(error, "cannot read " + FileError(path, errno));
        size_t frames = size_t(got) / frameBytes;
        for (size_t i = 0; i < frames && frame < last; ++i, ++frame) {
            if (frame < first) continue;
            if (stereo->size() / 2 >= WavReadFrameLimit)
                return Fail(error, path + ": more than " + std::to_string(WavReadFrameLimit / size_t(rate) / 60) +
                                       " minutes of sound to hold; measure a part with --from and --seconds");
            for (int c = 0; c < 2; ++c) {
                // For mono, the offset is 0 for both c, so the one sample is pushed twice.
                const uint8_t* p = block.data() + i * frameBytes + size_t(channels == 2 ? c : 0) * size_t(bytes);
                float v;
                if (isFloat) {
                    uint32_t u = Le(p, 4);
                    std::memcpy(&v, &u, 4);
                    if (!std::isfinite(v)) {
                        char at[64];
                        std::snprintf(at, sizeof at, "%.6f s", double(frame) / rate);
                        return Fail(error, path + ": a sample that is not a number (NaN or infinite) at " + at +
                                               ": the figures would mean nothing");
                    }
                } else {
                    // Shifting the sample's top bit into bit 31 lets the int32 cast carry its
                    // sign: 16-bit 0x8000 becomes 0x80000000, which is -2^31 and gives -1.0.
                    int32_t s = int32_t(Le(p, bytes) << (32 - bits));  // sign from the top bit
                    v = float(s) / 2147483648.0f;
                }
                stereo->push_back(v);
            }
        }
        left -= uint64_t(got);
        // A short read means the file ended inside the data chunk, and the frames read so far are
        // kept.
        if (size_t(got) < want) break;
    }
    *sampleRate = rate;
    return 1;
}
