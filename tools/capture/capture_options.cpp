/*
 * Turns the capture tool's command line into CaptureOptions, and those options into the range of
 * show frames a capture draws and writes. ParseCaptureOptions first resets the options and reads
 * the raw strings through CLI11. It then requires exactly one output mode, checks each number
 * against its range and fills the fields of that mode. PlanCapture reads the parsed fps, from,
 * seconds and stills, so it runs after a successful parse; it converts music times to frame
 * numbers with OfflineFrameAt. Both return 1 on success, or 0 with the reason in *error.
 */
#include "tools/capture/capture_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "intro/command_line.h"
#include "intro/offline.h"
#include "tools/common/numbers.h"
#include "tools/common/wav_file.h"

namespace {

// Upper bound of every time option: one day in seconds, the 86400 quoted in the messages.
constexpr double MaxSeconds = 24 * 3600.0;

// Only the end of s is lowered, so `tail` must be given in lower case; "Clip.MP4" then ends with
// ".mp4".
bool EndsWith(const std::string& s, const char* tail)
{
    std::string t = tail;
    if (s.size() < t.size()) return false;
    std::string end = s.substr(s.size() - t.size());
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return end == t;
}

// Returns 0 so that callers can write `return Fail(...)` in one step.
int Fail(std::string* error, const std::string& message)
{
    *error = message;
    return 0;
}

} // namespace

// A return of 1 also covers --help and --version, with o->help set and the rest of the options
// left at their defaults, so callers check `help` first.
int ParseCaptureOptions(int argc, char** argv, CaptureOptions* o, std::string* error)
{
    *o = CaptureOptions{};
    CLI::App app("Renders the show offline, frame by frame, on a virtual clock: the same code as the intro,\n"
                 "so the same options give the same frames and sound every time.\n"
                 "What to write: one of --out, --png, --wav and --still.",
                 "velunar-capture");
    app.footer("Sound: 16-bit stereo 44100 Hz. A progress bar goes to stderr when it is a terminal.\n"
               "Outputs are written to temporary files and moved into place when the capture is\n"
               "complete: a failed or interrupted capture changes no file.\n"
               "Exit codes: 0 done, 1 failed while capturing, 2 bad options or output.");
    // Values are kept as text and converted afterwards, so each bad value gets its own message
    // quoting what was typed.
    std::string out, png, wav, still, seconds, from, fps, seed, dir, log;
    app.add_option("--out", out, "H.264 + AAC video of the display size (FILE.mp4; also .mkv, .mov); needs ffmpeg");
    app.add_option("--png", png, "numbered PNG frames DIR/frame-NNNNNN.png (frame k shows music time k/fps) and the "
                                 "sound DIR/sound.wav");
    app.add_option("--wav", wav, "the sound only (FILE.wav), without drawing (fast); equal to a capture's sound");
    app.add_option("--still", still, "PNGs of the frames at these music times T1,T2,... (seconds) as "
                                     "DIR/still-SSS.mmm.png, each with the letters at rest on it, DIR/still-SSS.mmm.letters");
    app.add_option("--seconds", seconds, "length to write (default: up to the end of the tune's first loop)");
    app.add_option("--from", from, "start writing at music time S; earlier frames are still drawn");
    app.add_option("--fps", fps, "frames per second, 1..240 (default 60)");
    app.add_option("--seed", seed, "seed of the random numbers (default 1)");
    app.add_option("--dir", dir, "folder of the --still pictures (default: the current folder)");
    app.add_option("--log", log, "one line per drawn frame: frame, music time, the music position the frame steps "
                                 "read, logo state, text phase (--wav: per frame of sound, the tune's position; '-' "
                                 "for what is not drawn)");
    app.add_flag("-y,--force", o->force, "replace existing output files (else they are refused); with --png, an "
                                         "earlier capture in the folder");
    std::string text;
    switch (ReadCommandLine(&app, argc, argv, &text)) {
    case COMMAND_DONE:
        o->help = true;
        o->helpText = text;
        return 1;
    case COMMAND_BAD:
        return Fail(error, text);
    default:
        break;
    }

    // app.count counts an option even when its value is empty, so "--png ''" still selects a mode
    // and is refused further down for its missing name.
    int modes = 0;
    for (const char* name : {"--out", "--png", "--wav", "--still"}) modes += int(app.count(name) > 0);
    if (modes > 1) return Fail(error, "give only one of --out, --png, --wav and --still");
    if (modes == 0) return Fail(error, "nothing to write: give --out, --png, --wav or --still");
    if (app.count("--still")) {
        o->mode = CAPTURE_STILLS;
        size_t start = 0;
        // Splits the list at commas: for "2.5,40", the first pass takes "2.5" (comma at 3, next
        // start 4), and the second takes "40", finds no comma and stops. Every item, an empty one
        // included, must pass the range check.
        for (;;) {
            size_t comma = still.find(',', start);
            std::string item = still.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            double t = 0.0;
            if (!ParseNumber(item, &t) || t < 0.0 || t > MaxSeconds)
                return Fail(error, "--still wants music times in seconds from 0 to 86400, like 2.5,40,50 (got '" + still + "')");
            o->stills.push_back(t);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else {
        // The same order of precedence (out, png, wav) picks the option name, the mode and the
        // output, so all three agree.
        const char* arg = app.count("--out") ? "--out" : app.count("--png") ? "--png" : "--wav";
        o->mode = app.count("--out") ? CAPTURE_MP4 : app.count("--png") ? CAPTURE_PNG : CAPTURE_WAV;
        o->output = app.count("--out") ? out : app.count("--png") ? png : wav;
        if (o->output.empty()) return Fail(error, std::string(arg) + " needs a file or folder name");
        // EndsWith ignores case, so "show.MKV" passes this check.
        if (o->mode == CAPTURE_MP4 && !EndsWith(out, ".mp4") && !EndsWith(out, ".mkv") && !EndsWith(out, ".mov"))
            return Fail(error, "--out wants a .mp4 file (or .mkv, .mov), got '" + out + "'");
    }
    // Written as !(seconds > 0.0) so that 0, negative values and NaN are all refused.
    if (app.count("--seconds") &&
        (!ParseNumber(seconds, &o->seconds) || !(o->seconds > 0.0) || o->seconds > MaxSeconds))
        return Fail(error, "--seconds wants a number of seconds above 0 and at most 86400 (24 hours) (got '" + seconds + "')");
    if (app.count("--from") && (!ParseNumber(from, &o->from) || o->from < 0.0 || o->from > MaxSeconds))
        return Fail(error, "--from wants a music time in seconds from 0 to 86400 (got '" + from + "')");
    if (app.count("--fps")) {
        uint64_t value = 0;
        // ParseWhole enforces the cap of 240 and this line the floor of 1, so the value fits in
        // int32_t.
        if (!ParseWhole(fps, 240, &value) || value < 1)
            return Fail(error, "--fps wants a whole number from 1 to 240 (got '" + fps + "')");
        o->fps = int32_t(value);
    }
    if (app.count("--seed") && !ParseWhole(seed, UINT64_MAX, &o->seed))
        return Fail(error, "--seed wants a whole number from 0 to 18446744073709551615 (got '" + seed + "')");
    if (app.count("--dir") && dir.empty()) return Fail(error, "--dir needs a folder name");
    if (app.count("--log")) {
        if (log.empty()) return Fail(error, "--log needs a file name");
        o->log = log;
    }
    // Stills are drawn from frame 0 up to their latest time, which leaves no use for --seconds or
    // --from; the folder defaults to ".".
    if (o->mode == CAPTURE_STILLS) {
        if (app.count("--seconds") || app.count("--from"))
            return Fail(error, "--still draws up to its last time: --seconds and --from do not go with it");
        o->output = app.count("--dir") ? dir : ".";
    } else if (app.count("--dir")) {
        return Fail(error, "--dir is the folder of --still; --out, --png and --wav name their own output");
    }
    return 1;
}

// For stills, end is one past the latest still frame and first is set equal to end, so the written
// range [first, end) is empty and only stillFrames are written. With no times, end stays 0 and the
// call fails.
int PlanCapture(const CaptureOptions& o, int64_t loopFrames, CapturePlan* plan, std::string* error)
{
    *plan = CapturePlan{};
    if (o.mode == CAPTURE_STILLS) {
        for (double t : o.stills) {
            int64_t k = OfflineFrameAt(t, o.fps);
            plan->stillFrames.push_back(k);
            plan->end = std::max(plan->end, k + 1);
        }
        plan->first = plan->end;
        return plan->end > 0 ? 1 : Fail(error, "--still needs at least one time");
    }
    // The length comes from --seconds, with at least one frame: 0.004 s at 60 fps rounds to 0 and
    // becomes 1, and 10 s gives 600 frames. Without --seconds, the capture ends with the tune's
    // first loop, and a start at or past that point is refused. With no tune either, it takes
    // CaptureDefaultSeconds, which is 3600 frames at 60 fps, and marks the length as guessed.
    plan->first = OfflineFrameAt(o.from, o.fps);
    if (o.seconds > 0.0) {
        plan->end = plan->first + std::max<int64_t>(1, std::llround(o.seconds * o.fps));
    } else if (loopFrames > 0) {
        plan->end = loopFrames;
        if (plan->first >= plan->end) {
            char text[160];
            std::snprintf(text, sizeof text, "--from lies after the tune's first loop (%.3f s): give --seconds too",
                          double(loopFrames) / o.fps);
            return Fail(error, text);
        }
    } else {
        plan->end = plan->first + std::llround(CaptureDefaultSeconds * o.fps);
        plan->guessedLength = true;
    }
    // Every mode but --still writes the sound as a WAV file, whose sizes are 32-bit.
    int64_t soundFrames = OfflineSoundBefore(plan->end, o.fps) - OfflineSoundBefore(plan->first, o.fps);
    // Only the sound between first and end counts, since only that range goes into the file.
    if (soundFrames > WavMaxFrames) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%.0f s of sound would not fit a WAV file (4 GiB, at most %lld s): give a shorter --seconds",
                      double(soundFrames) / OfflineSampleRate, (long long)(WavMaxFrames / OfflineSampleRate));
        return Fail(error, text);
    }
    return 1;
}
