// velunar-tune2wav: renders a tune (.tune) or a score to a 44100 Hz 16-bit stereo
// WAV file through the offline output, as fast as the synthesizer goes. The sound
// is written as it is rendered.
// Usage: velunar-tune2wav [--force|-y] in.tune|score.txt out.wav [seconds]
// Without seconds it renders until the tune ends, plus two seconds of ring-out.
// The WAV file is put in place only when whole (tools/common/output.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/music/tune_player.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/audio_output.h"
#include "tools/common/interrupt.h"
#include "tools/common/output.h"
#include "tools/common/numbers.h"
#include "tools/common/tool_command.h"
#include "tools/common/wav_file.h"
#include "tools/tunewriter/score.h"

int main(int argc, char** argv)
{
    InitProcess();
    // Ctrl-C then sets a flag that the render loop polls, rather than stopping the process
    // mid-write.
    CatchInterrupts();
    CLI::App app("Renders a tune or a score to a 44100 Hz 16-bit stereo WAV file through the offline output.\n"
                 "Without seconds it renders until the tune ends, plus two seconds of ring-out.",
                 "velunar-tune2wav");
    std::string input, output, length;
    bool force = false;
    app.add_option("in", input, "the tune (.tune) or score (text) to play")->required();
    app.add_option("out", output, "the WAV file to write")->required();
    app.add_option("seconds", length, "how much to render (default: to the tune's end)");
    AddForceOption(&app, &force);
    if (int code = ReadToolCommand(&app, argc, argv); code >= 0) return code;
    ReplaceOutputs(force);

    // Ring-out is counted in frames: at 44100 Hz two seconds are 88200 frames.
    const int block = 1024, rate = AudioOutputRate, ringOut = 2 * rate;
    double seconds = 0.0;
    if (!length.empty() && !(ParseNumber(length, &seconds) && seconds > 0.0)) return RefuseCommand("seconds must be a positive number (got '" + length + "')");
    // When no seconds are given, `seconds` is 0 and this check passes; the length is then
    // unbounded.
    if (std::llround(seconds * rate) > WavMaxFrames) return RefuseCommand(std::to_string(std::llround(seconds)) + " s of sound would not fit a WAV file (4 GiB, at most " +
                   std::to_string(WavMaxFrames / rate) + " s)");
    std::vector<uint8_t> tune;
    std::string error;
    if (!CheckOutput(output, {input}, &error)) return RefuseOutput(error);
    if (!LoadTuneOrScore(input, &tune, &error)) return FailRun(error);
    // The tune's last tick (bytes 4..7): 0 when it holds no note.
    if (tune.size() >= 8 && (tune[4] | tune[5] | tune[6] | tune[7]) == 0)
        return FailRun("'" + input + "': no notes; a tune without notes plays only silence");

    // The offline output is selected before the music loads, so that AudioOutputPull below draws
    // from the synthesizer.
    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    if (!LoadMusic(tune.data(), tune.size())) return FailRun("'" + input + "': not a valid tune");
    WavFile wav;
    if (!OpenWavFile(&wav, output)) {
        CloseMusic();
        return FailOutput(WavFileError(wav));
    }
    // With 10 seconds at 44100 Hz the limit is 441000 frames: 430 full blocks (440320) and a last
    // block of 680.
    int64_t limit = seconds > 0.0 ? (int64_t)std::llround(seconds * rate) : INT64_MAX;
    std::vector<float> buffer(2 * block);
    int64_t frames = 0, afterEnd = 0;
    float peak = 0.0f;
    std::string failure;

    int64_t start = ClockInterruptTime();
    PlayMusic(0);
    // With seconds given, `afterEnd` never grows, so only the limit or a failure ends the loop,
    // even after the tune's end.
    while (frames < limit && afterEnd < ringOut && failure.empty()) {
        int n = (int)std::min<int64_t>(block, limit - frames);
        if (AudioOutputPull(buffer.data(), n) != n) {
            failure = "'" + output + "': the offline output did not deliver";
            break;
        }
        // The peak is taken from the floats before they become 16-bit samples; above 1.0 it is
        // reported as clipped.
        for (int i = 0; i < 2 * n; i++) peak = std::max(peak, std::fabs(buffer[i]));
        if (!WriteWavFrames(&wav, buffer.data(), n)) failure = WavFileError(wav);
        // The interrupt is polled once per block, so the block just rendered is written before the
        // loop stops.
        if (InterruptSignal()) failure = "'" + output + "': interrupted";
        frames += n;
        // Ring-out grows in whole blocks: 86 blocks are 88064 frames, short of 88200, so 87 blocks
        // (89088 frames) follow the tune's end.
        if (seconds <= 0.0 && !IsMusicPlaying()) afterEnd += n;
    }
    // The clock counts in units of 100 ns, so 1e-7 turns the difference into seconds.
    double elapsed = (ClockInterruptTime() - start) * 1e-7;
    CloseMusic();

    // The file is closed and committed only when rendering succeeded; a failed close counts as a
    // failure too.
    if (failure.empty() && !CloseWavFile(&wav)) failure = WavFileError(wav);
    if (failure.empty() && !CommitOutputs(&error)) failure = error;
    if (!failure.empty()) {
        // On any failure the partial WAV file is abandoned, so no unfinished file is left in
        // place.
        AbandonWavFile(&wav);
        return FailOutput(failure);
    }
    double audio = (double)frames / rate;
    std::printf("%s: %.2f s of sound rendered in %.2f s, %.1fx real time, peak %.3f%s\n", output.c_str(), audio, elapsed,
                elapsed > 0.0 ? audio / elapsed : 0.0, peak, peak > 1.0f ? " (clipped)" : "");
    return 0;
}
