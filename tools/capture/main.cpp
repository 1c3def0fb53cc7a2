// velunar-capture: renders the show offline, deterministically, to video and
// sound (MP4 through ffmpeg), PNG frames and a WAV, the sound alone, or stills.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "intro/command_line.h"
#include "intro/offline.h"
#include "platform/process.h"
#include "platform/window.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/capture_run.h"
#include "tools/capture/progress.h"
#include "tools/common/interrupt.h"

namespace {

// Exit code 2: the options or the output do not allow a capture.
int Refuse(const std::string& error, bool hint)
{
    // With `hint`, the refusal is formatted through CommandRefusal (option and plan errors);
    // without it, a single line is printed (PrepareCapture's checks).
    if (hint) std::fputs(CommandRefusal("velunar-capture", error).c_str(), stderr);
    else std::fprintf(stderr, "velunar-capture: %s\n", error.c_str());
    return CommandRefused;
}

std::string Described(const CaptureOptions& o, const CapturePlan& plan, const CaptureResult& r)
{
    char text[512];
    // Length from the planned frames, e.g. first 0 and end 300 at 30 fps give "10.000 s".
    double written = double(plan.end - plan.first) / o.fps;
    switch (o.mode) {
    case CAPTURE_MP4:
        std::snprintf(text, sizeof text, "%s (%.3f s at %d fps)", o.output.c_str(), written, o.fps);
        break;
    case CAPTURE_PNG:
        std::snprintf(text, sizeof text, "%lld PNG frames and sound.wav in %s", (long long)r.framesWritten,
                      o.output.c_str());
        break;
    case CAPTURE_WAV:
        // WAV length comes from the sound frames actually written, not from the plan.
        std::snprintf(text, sizeof text, "%s (%.3f s of sound)", o.output.c_str(),
                      double(r.soundFrames) / OfflineSampleRate);
        break;
    // Any other mode is reported as stills, singular for exactly one.
    default:
        std::snprintf(text, sizeof text, "%lld still%s in %s", (long long)r.framesWritten,
                      r.framesWritten == 1 ? "" : "s", o.output.c_str());
        break;
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    // No window on the desktop: an off-screen display, unless the user chose one.
    PreferHeadlessDisplay();
    // A write to an ffmpeg that has exited then fails with EPIPE (WriteFfmpeg returns 0) instead
    // of the signal ending the tool.
    std::signal(SIGPIPE, SIG_IGN);
    CatchInterrupts();

    CaptureOptions options;
    std::string error;
    if (!ParseCaptureOptions(argc, argv, &options, &error)) return Refuse(error, true);
    if (options.help) {
        std::fputs(options.helpText.c_str(), stdout);
        return 0;
    }
    // Stills, and a run given a length in seconds, pass 0 instead of measuring the tune's loop.
    int64_t loopFrames = options.mode == CAPTURE_STILLS || options.seconds > 0.0 ? 0 : TuneLoopFrames(options.fps);
    CapturePlan plan;
    if (!PlanCapture(options, loopFrames, &plan, &error)) return Refuse(error, true);
    if (plan.guessedLength)
        std::fprintf(stderr, "velunar-capture: this build has no tune to measure; writing %.0f s\n",
                     CaptureDefaultSeconds);
    std::string ffmpeg;
    // Output problems are refused on one line, without the command hint.
    if (!PrepareCapture(options, plan, &ffmpeg, &error)) return Refuse(error, false);

    Progress progress;
    CaptureResult result;
    int ok = RunCapture(options, plan, ffmpeg, &progress, &result);
    if (!ok) {
        // Ends the bar's line so the message starts on a line of its own.
        if (progress.terminal && progress.drawn) std::fputc('\n', stderr);
        std::fprintf(stderr, "velunar-capture: %s; no file was changed\n", result.error.c_str());
        // After an interrupt the tool ends as the signal would, instead of returning 1.
        if (int signal = InterruptSignal()) EndForSignal(signal);
        return 1;
    }
    FinishProgress(&progress, result.framesDrawn, Described(options, plan, result));
    return 0;
}
