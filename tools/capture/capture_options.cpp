#include "tools/capture/capture_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "intro/offline.h"
#include "tools/common/numbers.h"
#include "tools/common/wav_file.h"

namespace {

constexpr double MaxSeconds = 24 * 3600.0;

bool EndsWith(const std::string& s, const char* tail)
{
    std::string t = tail;
    if (s.size() < t.size()) return false;
    std::string end = s.substr(s.size() - t.size());
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return end == t;
}

int Fail(std::string* error, const std::string& message)
{
    *error = message;
    return 0;
}

} // namespace

const char* CaptureUsage()
{
    return "usage: velunar-capture (--out FILE.mp4 | --png DIR | --wav FILE.wav | --still T1,T2,...) [options]\n"
           "\n"
           "Renders the show offline, frame by frame, on a virtual clock: the same code as the intro,\n"
           "so the same options give the same frames and sound every time.\n"
           "\n"
           "What to write (one of):\n"
           "  --out FILE.mp4     H.264 + AAC video of the display size (also .mkv, .mov); needs ffmpeg\n"
           "  --png DIR          numbered PNG frames DIR/frame-NNNNNN.png (frame k shows music time\n"
           "                     k/fps) and the sound DIR/sound.wav\n"
           "  --wav FILE.wav     the sound only, without drawing (fast); equal to a capture's sound\n"
           "  --still T1,T2,...  PNGs of the frames at these music times (seconds) as\n"
           "                     DIR/still-SSS.mmm.png\n"
           "\n"
           "Options:\n"
           "  --seconds S        length to write (default: up to the end of the tune's first loop)\n"
           "  --from S           start writing at music time S; earlier frames are still drawn\n"
           "  --fps N            frames per second, 1..240 (default 60)\n"
           "  --seed N           seed of the random numbers (default 1)\n"
           "  --dir DIR          folder of the --still pictures (default: the current folder)\n"
           "  --log FILE         one line per drawn frame: frame, music time, the music position\n"
           "                     the frame steps read, logo state, text phase (--wav: per frame\n"
           "                     of sound, the tune's position; '-' for what is not drawn)\n"
           "  --force, -y        replace existing output files (else they are refused);\n"
           "                     with --png, an earlier capture in the folder\n"
           "  --help             this text\n"
           "\n"
           "Sound: 16-bit stereo 44100 Hz. A progress bar goes to stderr when it is a terminal.\n"
           "Outputs are written to temporary files and moved into place when the capture is\n"
           "complete: a failed or interrupted capture changes no file.\n"
           "Exit codes: 0 done, 1 failed while capturing, 2 bad options or output.\n";
}

int ParseCaptureOptions(int argc, char** argv, CaptureOptions* o, std::string* error)
{
    *o = CaptureOptions{};
    bool haveFrom = false, haveDir = false;
    std::string dir = ".";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        if (arg == "--help" || arg == "-h") {
            o->help = true;
            return 1;
        }
        if (arg == "--force" || arg == "-y") {
            o->force = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) return Fail(error, "unexpected argument '" + arg + "'");
        size_t eq = arg.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        static const char* const known[] = {"--out", "--png", "--wav", "--still", "--seconds", "--from",
                                            "--fps", "--seed", "--dir", "--log"};
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return arg == k; }) ==
            std::end(known))
            return Fail(error, "unknown option '" + arg + "'");
        if (!inlineValue) {
            if (i + 1 >= argc) return Fail(error, arg + " needs a value");
            value = argv[++i];
        }

        CaptureMode mode = arg == "--out" ? CAPTURE_MP4 : arg == "--png" ? CAPTURE_PNG : arg == "--wav" ? CAPTURE_WAV
                         : arg == "--still" ? CAPTURE_STILLS : CAPTURE_NONE;
        if (mode != CAPTURE_NONE) {
            if (o->mode != CAPTURE_NONE) return Fail(error, "give only one of --out, --png, --wav and --still");
            o->mode = mode;
            if (mode == CAPTURE_STILLS) {
                size_t start = 0;
                for (;;) {
                    size_t comma = value.find(',', start);
                    std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    double t = 0.0;
                    if (!ParseNumber(item, &t) || t < 0.0 || t > MaxSeconds)
                        return Fail(error, "--still wants music times in seconds from 0 to 86400, like 2.5,40,50 (got '" + value + "')");
                    o->stills.push_back(t);
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            } else {
                if (value.empty()) return Fail(error, arg + " needs a file or folder name");
                o->output = value;
            }
            if (mode == CAPTURE_MP4 && !EndsWith(value, ".mp4") && !EndsWith(value, ".mkv") && !EndsWith(value, ".mov"))
                return Fail(error, "--out wants a .mp4 file (or .mkv, .mov), got '" + value + "'");
        } else if (arg == "--seconds") {
            if (!ParseNumber(value, &o->seconds) || !(o->seconds > 0.0) || o->seconds > MaxSeconds)
                return Fail(error, "--seconds wants a number of seconds above 0 and at most 86400 (24 hours) (got '" + value + "')");
        } else if (arg == "--from") {
            if (!ParseNumber(value, &o->from) || o->from < 0.0 || o->from > MaxSeconds)
                return Fail(error, "--from wants a music time in seconds from 0 to 86400 (got '" + value + "')");
            haveFrom = true;
        } else if (arg == "--fps") {
            uint64_t fps = 0;
            if (!ParseWhole(value, 240, &fps) || fps < 1)
                return Fail(error, "--fps wants a whole number from 1 to 240 (got '" + value + "')");
            o->fps = int32_t(fps);
        } else if (arg == "--seed") {
            if (!ParseWhole(value, UINT64_MAX, &o->seed))
                return Fail(error, "--seed wants a whole number from 0 to 18446744073709551615 (got '" + value + "')");
        } else if (arg == "--dir") {
            if (value.empty()) return Fail(error, "--dir needs a folder name");
            dir = value;
            haveDir = true;
        } else if (arg == "--log") {
            if (value.empty()) return Fail(error, "--log needs a file name");
            o->log = value;
        }
    }
    if (o->mode == CAPTURE_NONE) return Fail(error, "nothing to write: give --out, --png, --wav or --still");
    if (o->mode == CAPTURE_STILLS) {
        if (o->seconds > 0.0 || haveFrom)
            return Fail(error, "--still draws up to its last time: --seconds and --from do not go with it");
        o->output = dir;
    } else if (haveDir) {
        return Fail(error, "--dir is the folder of --still; --out, --png and --wav name their own output");
    }
    return 1;
}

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
    if (soundFrames > WavMaxFrames) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%.0f s of sound would not fit a WAV file (4 GiB, at most %lld s): give a shorter --seconds",
                      double(soundFrames) / OfflineSampleRate, (long long)(WavMaxFrames / OfflineSampleRate));
        return Fail(error, text);
    }
    return 1;
}
