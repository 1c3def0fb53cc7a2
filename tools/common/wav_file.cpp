/*
 * Streams interleaved stereo floats into a 16-bit PCM WAV file through the output module.
 * OpenWavFile begins the output and writes a header with zero sizes, WriteWavFrames appends
 * converted frames, and CloseWavFile rewrites the header at offset 0 with the real sizes before
 * finishing. The first error is kept: after it, writes return 0 and closing removes the file.
 */
#include "tools/common/wav_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/audio_output.h"
#include "platform/byte_order.h"

namespace {

constexpr uint32_t Rate = AudioOutputRate, Channels = 2, HeaderBytes = 44;
// Negative, so it never collides with an errno; WavFileError gives it its own message.
constexpr int WavTooLong = -1;  // error code: the 32-bit sizes would overflow

void Failed(WavFile* wav, int error)
{
    if (!wav->failed) wav->error = error;
    wav->failed = true;
}


void FillHeader(uint8_t* h, uint32_t dataBytes)
{
    const char* tags = "RIFF    WAVEfmt ";
    for (int i = 0; i < 16; ++i) h[i] = uint8_t(tags[i]);
    // The RIFF size is the file length less its first 8 bytes: 44 - 8 = 36, plus the data.
    WriteLe32(h + 4, 36 + dataBytes);
    WriteLe32(h + 16, 16);
    WriteLe16(h + 20, 1);  // PCM
    WriteLe16(h + 22, Channels);
    WriteLe32(h + 24, Rate);
    WriteLe32(h + 28, Rate * Channels * 2);
    WriteLe16(h + 32, Channels * 2);
    WriteLe16(h + 34, 16);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    WriteLe32(h + 40, dataBytes);
}

} // namespace

int16_t WavSample(float v)
{
    if (!(v == v)) return 0;
    if (v > 1.0f) v = 1.0f;
    if (v < -1.0f) v = -1.0f;
    // Scaling by 32767 maps -1 to -32767; 0.5 gives lrint(16383.5) = 16384.
    return int16_t(std::lrint(v * 32767.0f));
}

int OpenWavFile(WavFile* wav, const std::string& path)
{
    *wav = WavFile{};
    wav->path = path;
    std::string error;
    if (!BeginOutput(path, &wav->out, &error)) {
        Failed(wav, wav->out.error);
        return 0;
    }
    wav->open = true;
    uint8_t h[HeaderBytes];
    FillHeader(h, 0);
    // A failed header write still returns 1. The file stays open but failed, so later writes
    // return 0 and closing removes it.
    if (!WriteOutput(&wav->out, h, sizeof h)) Failed(wav, wav->out.error);
    return 1;
}

int WriteWavFrames(WavFile* wav, const float* samples, int frames)
{
    if (!wav->open || frames < 0) return 0;
    std::vector<uint8_t> bytes(size_t(frames) * Channels * 2);
    for (size_t i = 0; i < size_t(frames) * Channels; ++i) {
        uint16_t s = uint16_t(WavSample(samples[i]));
        WriteLe16(&bytes[2 * i], s);
    }
    // Checked before writing, so the data never grows past what the 32-bit sizes can hold.
    if (wav->frames + frames > WavMaxFrames) Failed(wav, WavTooLong);
    if (!wav->failed && !WriteOutput(&wav->out, bytes.data(), bytes.size())) Failed(wav, wav->out.error);
    if (!wav->failed) wav->frames += frames;
    return wav->failed ? 0 : 1;
}

int CloseWavFile(WavFile* wav)
{
    if (!wav->open) return 0;
    wav->open = false;
    uint8_t h[HeaderBytes];
    FillHeader(h, uint32_t(wav->frames * Channels * 2));
    if (!wav->failed && pwrite(wav->out.fd, h, sizeof h, 0) != ssize_t(sizeof h)) Failed(wav, errno);
    if (wav->failed) {
        AbandonOutput(&wav->out);
        return 0;
    }
    // Closing may show a full disk only now.
    std::string error;
    if (!FinishOutput(&wav->out, &error)) Failed(wav, wav->out.error);
    return wav->failed ? 0 : 1;
}

void AbandonWavFile(WavFile* wav)
{
    wav->open = false;
    AbandonOutput(&wav->out);
}

std::string WavFileError(const WavFile& wav)
{
    int code = wav.error ? wav.error : EIO;
    if (code == WavTooLong) return "'" + wav.path + "': a WAV file holds at most 4 GiB of sound";
    return "'" + wav.path + "': " + std::strerror(code);
}
