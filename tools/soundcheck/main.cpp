// velunar-soundcheck: prints the mastering figures of a WAV file.
// Usage: velunar-soundcheck FILE.wav [--events T1,T2,...] [--from S] [--seconds S]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tools/soundcheck/sound_figures.h"
#include "tools/common/numbers.h"
#include "tools/soundcheck/wav_reader.h"

namespace {

int Usage(const std::string& problem = "")
{
    if (!problem.empty()) std::fprintf(stderr, "velunar-soundcheck: %s\n", problem.c_str());
    std::fprintf(stderr,
                 "usage: velunar-soundcheck FILE.wav [--events T1,T2,...] [--from S] [--seconds S]\n"
                 "  prints DC per channel, sample and true peak, integrated loudness, loudness range,\n"
                 "  stereo correlation, the top octaves against 1.25-2.5 kHz; --events: the nearest strong\n"
                 "  onset to each time (seconds) and the strongest from 500 ms before it to 250 ms after\n");
    return 2;
}

int ParseSeconds(const char* text, double* out)
{
    double v = 0.0;
    if (!ParseNumber(text, &v) || !(v >= 0.0 && v < 86400.0)) return 0;
    *out = v;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    std::string path;
    std::vector<double> events;
    double from = 0.0, seconds = 0.0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--events" || a == "--from" || a == "--seconds") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--events") {
                std::string list = v;
                for (size_t at = 0; at <= list.size();) {
                    size_t comma = list.find(',', at);
                    std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                    double t;
                    if (!ParseSeconds(item.c_str(), &t))
                        return Usage("--events wants times in seconds from 0 to 86400, like 7,14.5 (got '" + list + "')");
                    events.push_back(t);
                    if (comma == std::string::npos) break;
                    at = comma + 1;
                }
            } else if (!ParseSeconds(v, a == "--from" ? &from : &seconds)) {
                return Usage(a + " wants seconds from 0 to 86400 (got '" + v + "')");
            }
        } else if (a == "--events" || a == "--from" || a == "--seconds") {
            return Usage(a + " needs a value");
        } else if (a[0] != '-' && path.empty()) {
            path = a;
        } else {
            return Usage(a[0] == '-' ? "unknown option '" + a + "'" : "one WAV file only (got '" + path + "' and '" + a + "')");
        }
    }
    if (path.empty()) return Usage("no WAV file given");

    std::vector<float> sound;
    int rate = 0;
    std::string error;
    // Only the stretch measured is held.
    if (!ReadWavFile(path, &sound, &rate, &error, from, seconds)) {
        std::fprintf(stderr, "velunar-soundcheck: %s\n", error.c_str());
        return 1;
    }
    size_t count = sound.size() / 2;
    SoundFigures f;
    if (!MeasureSound(sound.data(), count, double(rate), &f)) {
        std::fprintf(stderr, "%s: no sound to measure (or a sample rate outside 8000..384000)\n", path.c_str());
        return 1;
    }
    std::printf("%s: %.3f s at %d Hz\n", path.c_str(), double(count) / rate, rate);
    std::printf("DC offset         L %+.5f  R %+.5f\n", f.DcLeft, f.DcRight);
    std::printf("sample peak       %+.2f dBFS\n", f.SamplePeakDb);
    std::printf("true peak         %+.2f dBTP\n", f.TruePeakDb);
    std::printf("loudness          %.1f LUFS integrated\n", f.LoudnessLufs);
    std::printf("loudness range    %.1f LU\n", f.LoudnessRangeLu);
    std::printf("correlation       %.3f\n", f.Correlation);
    const float* from0 = sound.data();  // the stretch read starts at `from`
    const double mid = BandLevelDb(from0, count, double(rate), 1250.0, 2500.0);
    std::printf("5-10 kHz          %+.1f dB against 1.25-2.5 kHz\n", BandLevelDb(from0, count, double(rate), 5000.0, 10000.0) - mid);
    std::printf("10-20 kHz         %+.1f dB against 1.25-2.5 kHz\n", BandLevelDb(from0, count, double(rate), 10000.0, 20000.0) - mid);
    if (!events.empty()) {
        std::vector<double> onsets = StrongOnsets(from0, count, double(rate));
        std::vector<double> strength = OnsetStrength(from0, count, double(rate));
        std::printf("event     nearest strong onset   onset - event   strongest in -500..+250 ms\n");
        for (double e : events) {
            double best = -1.0;
            for (double o : onsets)
                if (best < 0.0 || std::fabs(o + from - e) < std::fabs(best - e)) best = o + from;
            // the strongest onset around the event, and the strength at the event itself
            long at = -1, self = -1;
            for (long ms = long(std::lround((e - from) * 1000.0)) - 500; ms <= long(std::lround((e - from) * 1000.0)) + 250; ++ms) {
                if (ms < 0 || ms >= long(strength.size())) continue;
                if (at < 0 || strength[size_t(ms)] > strength[size_t(at)]) at = ms;
                if (std::fabs(double(ms) * 0.001 + from - e) <= 0.010 && (self < 0 || strength[size_t(ms)] > strength[size_t(self)])) self = ms;
            }
            std::printf("%7.3f   ", e);
            if (best < 0.0) std::printf("none                   ");
            else std::printf("%8.3f               %+5.0f ms", best, (best - e) * 1000.0);
            if (at < 0) std::printf("        none\n");
            else std::printf("        %+5.0f ms (%.0f; %.0f at the event)\n", (double(at) * 0.001 + from - e) * 1000.0, strength[size_t(at)], self < 0 ? 0.0 : strength[size_t(self)]);
        }
    }
    return 0;
}
