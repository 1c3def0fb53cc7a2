// Score compiler: tokens → header settings, patterns and channel bodies → events.
#include "tools/tunewriter/score.h"

#include "synth/patch.h"
#include "tools/common/files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// One word of the score with its 1-based line and column. Quoted is 1 for a "..." string, whose
// Text holds the content without the quotes and with each backslash escape reduced to the
// character it protects.
struct Token {
    std::string Text;
    int Line;
    int Column;
    int Quoted;
};

// Thrown by Fail and caught only in CompileScore, which turns Message into the caller's error
// text.
struct Failure {
    std::string Message;
};

[[noreturn]] void Fail(const Token& t, const std::string& message)
{
    // Every error message starts with "line:column: " taken from the token, so the caller only has
    // to put the path in front.
    throw Failure{std::to_string(t.Line) + ":" + std::to_string(t.Column) + ": " + message};
}

// Characters that end a word. '>' and ')' end the word before them, and each then starts a word of
// its own that keeps its suffix.
int IsBreak(char c)
{
    return std::isspace((unsigned char)c) || c == '"' || c == '<' || c == '>' || c == '(' ||
           c == ')' || c == '|';
}

std::vector<Token> Tokenize(const std::string& text)
{
    std::vector<Token> tokens;
    int line = 1, column = 1;
    size_t i = 0;
    // A newline moves to the next line at column 1. Each other character, a tab included, counts
    // as one column.
    auto advance = [&](size_t n) {
        for (size_t k = 0; k < n && i < text.size(); k++, i++) {
            if (text[i] == '\n') {
                line++;
                column = 1;
            } else {
                column++;
            }
        }
    };
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace((unsigned char)c)) {
            // Whitespace only separates words and never becomes a token.
            advance(1);
        } else if (c == '#') {  // a comment starts where a word would (F#3 is a note)
            while (i < text.size() && text[i] != '\n') advance(1);
        } else if (c == '"') {
            Token t = {"", line, column, 1};
            advance(1);
            while (i < text.size() && text[i] != '"' && text[i] != '\n') {
                // A backslash is skipped and the character after it is kept literally, so \" puts
                // a quote into the text. A raw newline still ends the string as unterminated.
                if (text[i] == '\\' && i + 1 < text.size()) advance(1);
                t.Text += text[i];
                advance(1);
            }
            // The string must close on the same line. An unclosed one fails with the position of
            // its opening quote.
            if (i >= text.size() || text[i] != '"') Fail(t, "unterminated string");
            advance(1);
            tokens.push_back(t);
        } else if (c == '<' || c == '(' || c == '|') {
            // These three are always one-character tokens, so "<C4" yields "<" and then "C4".
            tokens.push_back({std::string(1, c), line, column, 0});
            advance(1);
        } else {
            // '>' and ')' carry their suffix: ">/2v80", ")x3".
            Token t = {std::string(1, c), line, column, 0};
            advance(1);
            while (i < text.size() && !IsBreak(text[i])) {
                t.Text += text[i];
                advance(1);
            }
            tokens.push_back(t);
        }
    }
    return tokens;
}

// Parses a whole decimal integer (optional sign); 1 on success.
int ParseInt(const std::string& s, int64_t* v)
{
    // Empty text is rejected before strtoll, which would otherwise report 0 with nothing consumed.
    if (s.empty()) return 0;
    char* end = nullptr;
    errno = 0;
    long long x = std::strtoll(s.c_str(), &end, 10);
    // strtoll would skip leading whitespace, so the first character must be a digit or a sign.
    // errno catches values out of long long range, and *end catches trailing text.
    if (*end != 0 || errno != 0 || !(std::isdigit((unsigned char)s[0]) || s[0] == '-' || s[0] == '+')) return 0;
    *v = x;
    return 1;
}

int32_t IntArg(const Token& t, int64_t lo, int64_t hi, const std::string& what)
{
    int64_t v = 0;
    // A quoted token never counts as a number, even when its text is digits. The range lo..hi
    // includes both ends.
    if (t.Quoted || !ParseInt(t.Text, &v)) Fail(t, what + ": expected a number, got \"" + t.Text + "\"");
    if (v < lo || v > hi) Fail(t, what + " " + t.Text + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    return (int32_t)v;
}

std::vector<uint8_t> ReadFileBytes(const Token& at, const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // The read error is reported at the token that named the file.
    if (!ReadWholeFile(path, TextFileLimit, &bytes, &error)) Fail(at, "cannot read " + error);
    return bytes;
}

// Named parameters of patches and globals (the records' own field names).
template <typename Record>
struct FloatField {
    const char* Name;
    float Record::*Member;
};

const FloatField<SynthPatch> PatchFloats[] = {
    {"cutoff", &SynthPatch::cutoff}, {"resonance", &SynthPatch::resonance},
    {"filterEnvAmount", &SynthPatch::filterEnvAmount}, {"keyTrack", &SynthPatch::keyTrack},
    {"velocityToFilter", &SynthPatch::velocityToFilter}, {"lfoRate", &SynthPatch::lfoRate},
    {"lfoPitch", &SynthPatch::lfoPitch}, {"lfoFilter", &SynthPatch::lfoFilter}, {"lfoAmp", &SynthPatch::lfoAmp},
    {"modWheelPitch", &SynthPatch::modWheelPitch}, {"pitchEnvAmount", &SynthPatch::pitchEnvAmount},
    {"pitchEnvDecay", &SynthPatch::pitchEnvDecay}, {"velocitySens", &SynthPatch::velocitySens},
    {"volume", &SynthPatch::volume}, {"pan", &SynthPatch::pan}, {"bendRange", &SynthPatch::bendRange},
    {"delaySend", &SynthPatch::delaySend}, {"reverbSend", &SynthPatch::reverbSend}, {"spread", &SynthPatch::spread},
};
const FloatField<SynthOscillator> OscillatorFloats[] = {
    {"level", &SynthOscillator::level}, {"transpose", &SynthOscillator::transpose},
    {"detune", &SynthOscillator::detune}, {"pulseWidth", &SynthOscillator::pulseWidth},
};
const FloatField<SynthEnvelope> EnvelopeFloats[] = {
    {"attack", &SynthEnvelope::attack}, {"decay", &SynthEnvelope::decay},
    {"sustain", &SynthEnvelope::sustain}, {"release", &SynthEnvelope::release},
};
const FloatField<SynthGlobals> GlobalFloats[] = {
    {"delayTimeLeft", &SynthGlobals::delayTimeLeft}, {"delayTimeRight", &SynthGlobals::delayTimeRight},
    {"delayFeedback", &SynthGlobals::delayFeedback}, {"delayCross", &SynthGlobals::delayCross},
    {"delayDamping", &SynthGlobals::delayDamping}, {"delayLevel", &SynthGlobals::delayLevel},
    {"reverbSize", &SynthGlobals::reverbSize}, {"reverbDamping", &SynthGlobals::reverbDamping},
    {"reverbLevel", &SynthGlobals::reverbLevel}, {"compThreshold", &SynthGlobals::compThreshold},
    {"compRatio", &SynthGlobals::compRatio}, {"compAttack", &SynthGlobals::compAttack},
    {"compRelease", &SynthGlobals::compRelease}, {"masterVolume", &SynthGlobals::masterVolume},
};
// FindName's index into these tables is used directly as the preset, wave, filter or LFO number,
// so each table's order is the numbering those fields take.
const char* const PresetNames[SYNTH_PRESET_COUNT] = {"kick", "snare", "clap", "hat", "bass", "pad", "bell", "lead", "arp"};
const char* const WaveNames[SYNTH_WAVE_COUNT] = {"saw", "pulse", "triangle", "sine", "noise"};
const char* const FilterNames[SYNTH_FILTER_COUNT] = {"off", "lowpass", "bandpass", "highpass"};
const char* const LfoNames[SYNTH_LFO_COUNT] = {"sine", "triangle", "square", "saw"};

template <typename Record, size_t N>
float* FindFloat(const FloatField<Record> (&fields)[N], Record* record, const std::string& name)
{
    // Names must match exactly, case included. The first matching entry wins.
    for (const FloatField<Record>& f : fields)
        if (name == f.Name) return &(record->*f.Member);
    return nullptr;
}

// Returns -1 for an unknown name. Every caller fails on a negative result.
int FindName(const char* const* names, int count, const std::string& name)
{
    for (int i = 0; i < count; i++)
        if (name == names[i]) return i;
    return -1;
}

// The whole text must parse as a float. Empty text, trailing characters, infinities and NaN all
// fail.
float FloatValue(const Token& t, const std::string& text)
{
    char* e = nullptr;
    float v = std::strtof(text.c_str(), &e);
    if (text.empty() || *e != 0 || !std::isfinite(v)) Fail(t, "expected a number, got \"" + text + "\"");
    return v;
}

// "name=value" into a patch: float fields, osc0./osc1. fields, ampEnv./modEnv. fields,
// wave / filterMode / lfoWave by name.
void SetPatchParameter(const Token& t, SynthPatch* p)
{
    size_t eq = t.Text.find('=');
    if (eq == std::string::npos) Fail(t, "expected name=value, got \"" + t.Text + "\"");
    std::string name = t.Text.substr(0, eq), value = t.Text.substr(eq + 1);
    float* f = nullptr;
    // size() > 5 requires at least one character after "osc0." or "osc1.", and only digits 0 and 1
    // select an oscillator.
    if (name.rfind("osc", 0) == 0 && name.size() > 5 && (name[3] == '0' || name[3] == '1') && name[4] == '.') {
        SynthOscillator& o = p->osc[name[3] - '0'];
        std::string field = name.substr(5);
        if (field == "wave") {
            o.wave = FindName(WaveNames, SYNTH_WAVE_COUNT, value);
            if (o.wave < 0) Fail(t, "unknown wave \"" + value + "\" (saw, pulse, triangle, sine, noise)");
            return;
        }
        f = FindFloat(OscillatorFloats, &o, field);
    } else if (name.rfind("ampEnv.", 0) == 0 || name.rfind("modEnv.", 0) == 0) {
        // Both prefixes are seven characters long. The first letter chooses ampEnv or modEnv.
        f = FindFloat(EnvelopeFloats, name[0] == 'a' ? &p->ampEnv : &p->modEnv, name.substr(7));
    } else if (name == "filterMode" || name == "lfoWave") {
        int* field = name == "filterMode" ? &p->filterMode : &p->lfoWave;
        *field = name == "filterMode" ? FindName(FilterNames, SYNTH_FILTER_COUNT, value) : FindName(LfoNames, SYNTH_LFO_COUNT, value);
        if (*field < 0) Fail(t, "unknown " + name + " \"" + value + "\"");
        return;
    } else {
        f = FindFloat(PatchFloats, p, name);
    }
    // A name that matches no table, including an unknown field after a valid prefix, fails here
    // before any value is parsed.
    if (!f) Fail(t, "unknown patch parameter \"" + name + "\"");
    *f = FloatValue(t, value);
}

// The tokens between a channel header and its "end", kept until all statements are read and the
// tempo map is settled.
struct Body {
    std::vector<Token> Tokens;
    int Channel;
};

// Settings that hold from one event to the next while a body is played.
struct Context {
    // Kept 64-bit so a tick past INT32_MAX can be detected before it is narrowed.
    int64_t Tick = 0;
    int32_t Length = 0;
    int32_t Velocity = 100;
    // The percentage of each note's length that sounds.
    int32_t Gate = 100;
    int32_t Transpose = 0;
    // The tick that bar checks count from: 0 for a channel body, or the start of each pattern
    // repetition.
    int64_t BarOrigin = 0;
    int InPattern = 0;
    // Nesting level of groups and patterns. Play fails above 32.
    int Depth = 0;
};

// Reads every statement in one pass, then builds tempos, anchors and ramps, and only then plays
// the channel bodies. Because of this order, positions and lengths always use the final ticks and
// meter, and a body may play a pattern defined below it.
struct Compiler {
    std::string BaseDir;
    // Ticks per quarter note.
    int32_t Ticks = 96;
    int32_t MeterNumerator = 4;
    int32_t MeterDenominator = 4;
    // Pattern bodies keyed by name. Defining a name twice fails.
    std::map<std::string, std::vector<Token>> Patterns;
    std::vector<Body> Bodies;
    struct TempoMark {
        Token Value;
        std::vector<Token> Position;
        std::vector<Token> Ramp;  // "ramp /1": the change glides over that length
    };
    std::vector<TempoMark> Tempos;
    struct Anchor {
        Token Position, Seconds;
        std::vector<Token> Ramp;
    };
    std::vector<Anchor> Anchors;
    // The single token given to "last".
    std::vector<Token> Last;
    TuneSource* Out = nullptr;
    // Patches and globals given by name (built into a patch map / globals block).
    SynthPatch Patches[SYNTH_MAX_PATCHES];
    int PatchCount = 0;
    SynthGlobals GlobalSettings;
    int HasGlobalSettings = 0;
    // Tokens of the first patch and global statements, used to place the error when they clash
    // with a file.
    Token FirstPatch = {}, FirstGlobal = {};

    // Seconds from the start to `tick` under the tempo events so far (120 before the first).
    double SecondsAt(int64_t tick) const
    {
        // Sorted with a stable sort on a copy, so events at the same tick keep their push order.
        // The last one pushed at a tick then sets the rate, because the earlier one adds zero
        // seconds.
        std::vector<TuneTempo> tempos = Out->Tempos;
        std::stable_sort(tempos.begin(), tempos.end(), [](const TuneTempo& a, const TuneTempo& b) { return a.Tick < b.Tick; });
        double seconds = 0.0, us = 500000.0;
        int64_t at = 0;
        for (const TuneTempo& e : tempos) {
            if (e.Tick >= tick) break;
            seconds += double(e.Tick - at) * us * 1e-6 / Ticks;
            at = e.Tick;
            us = e.MicrosPerQuarter;
        }
        // With no tempo events, Ticks 96 and tick 192, this gives 192 * 500000e-6 / 96 = 1.0 s.
        return seconds + double(tick - at) * us * 1e-6 / Ticks;
    }

    // Microseconds per quarter in force just before `tick` (500000 before the first event).
    double MicrosBefore(int64_t tick) const
    {
        // The list is scanned unsorted. Among events at the same tick, the first in Out->Tempos is
        // kept, because the test uses a strict '>'.
        double us = 500000.0;
        int64_t at = -1;
        for (const TuneTempo& e : Out->Tempos)
            if (e.Tick < tick && e.Tick > at) at = e.Tick, us = e.MicrosPerQuarter;
        return us;
    }

    void PushTempo(const Token& where, int64_t tick, double us)
    {
        // The value is rounded to whole microseconds before the range check. The range matches the
        // limit accepted for a tempo written in "us".
        us = std::nearbyint(us);
        if (!(us >= 1.0 && us <= 9739154.0)) Fail(where, "tempo out of range at tick " + std::to_string(tick));
        Out->Tempos.push_back({CheckedTick(where, tick), (uint32_t)us, (uint8_t)MeterNumerator, (uint8_t)MeterDenominator, 0});
    }

    // A glide from `fromBpm` to `toBpm` over `ramp` ticks from `tick`: one step a
    // sixteenth, equal steps in beats per minute, `toBpm` itself reached at the end
    // (not pushed). Returns the glide's seconds; with `push` its events are added.
    double Glide(const Token& where, int64_t tick, int64_t ramp, double fromBpm, double toBpm, int push)
    {
        // The step is a sixteenth (Ticks/4, at least 1), and n rounds up. With Ticks 96 and ramp
        // 100, step is 24 and n is 5, so the last step covers only the 4 ticks left.
        const int64_t step = std::max<int64_t>(1, Ticks / 4), n = (ramp + step - 1) / step;
        double seconds = 0.0;
        for (int64_t i = 0; i < n; ++i) {
            // Step i takes fraction (i+1)/(n+1), so no step equals fromBpm or toBpm. For 120 to
            // 140 over n = 16, the first step is about 121.18 bpm and the last about 138.82.
            double bpm = fromBpm + (toBpm - fromBpm) * double(i + 1) / double(n + 1);
            double us = std::nearbyint(60e6 / bpm);
            if (push) PushTempo(where, tick + i * step, us);
            // Seconds are summed from the rounded microseconds that are actually pushed, so the
            // total matches what the tempo map will play.
            seconds += double(std::min(step, ramp - i * step)) * us * 1e-6 / Ticks;
        }
        return seconds;
    }

    // "ramp LENGTH" after a tempo or an anchor: the length in ticks (0 without one).
    int64_t RampTicks(const std::vector<Token>& ramp)
    {
        if (ramp.empty()) return 0;
        size_t p = 0;
        int64_t ticks = ParseLength(ramp[0], ramp[0].Text, &p);
        // ParseLength fails on text that is not a length. The p check rejects trailing text such
        // as "/1x".
        if (p != ramp[0].Text.size() || ticks <= 0) Fail(ramp[0], "ramp takes a length such as /1 or :384");
        return ticks;
    }

    // Takes a trailing "ramp LENGTH" off a statement's words.
    static std::vector<Token> SplitRamp(const Token& t, std::vector<Token>* args)
    {
        for (size_t i = 0; i < args->size(); ++i)
            if ((*args)[i].Text == "ramp" && !(*args)[i].Quoted) {
                if (i + 2 != args->size()) Fail(t, "ramp takes one length, at the end of the line (ramp /1)");
                std::vector<Token> ramp = {(*args)[i + 1]};
                args->resize(i);
                return ramp;
            }
        return {};
    }

    // Each anchor fixes the time of a position: the stretch from the previous
    // anchor (or the start) to it gets the one tempo that lands it there; when
    // the previous anchor has a ramp, the stretch glides into that tempo from
    // the one before it. The stretch's start is taken where the tempo map really
    // puts it, so rounding to whole microseconds never adds up over several stretches.
    void ResolveAnchors(const Context& start)
    {
        int64_t fromTick = 0, ramp = 0;
        const Anchor* previous = nullptr;
        for (const Anchor& a : Anchors) {
            // Positions are read with the start context, so they use the final meter.
            int64_t tick = ParsePosition(a.Position, start);
            if (tick <= fromTick) Fail(a.Position, "anchor " + a.Position.Text + " is not after the previous anchor");
            // A tempo event anywhere in [fromTick, tick) fails. This includes any tempo statement
            // at tick 0 before the first anchor, since this anchor pushes its own event at
            // fromTick.
            for (const TuneTempo& e : Out->Tempos)
                if (e.Tick >= fromTick && e.Tick < tick)
                    Fail(a.Position, "a tempo change lies in the stretch that anchor " + a.Position.Text + " times");
            const std::string& v = a.Seconds.Text;
            char* e = nullptr;
            // The time must be a number ending in 's', for example "7.000s" gives 7.0 with e left
            // on the 's'. Text without the 's' leaves e null and fails.
            double seconds = v.size() > 1 && v.back() == 's' ? std::strtod(v.c_str(), &e) : NAN;
            if (!e || e != v.c_str() + v.size() - 1 || !(seconds >= 0.0 && seconds <= 1e6))
                Fail(a.Seconds, "anchor time \"" + v + "\": expected seconds such as 7.000s");
            // from is read from the events already pushed, so rounding in earlier stretches is
            // absorbed by this one instead of adding up.
            const double from = SecondsAt(fromTick), length = seconds - from;
            // previous is set whenever ramp > 0, because ramp only becomes non-zero after the
            // first anchor.
            if (ramp > tick - fromTick) Fail(previous->Ramp[0], "the ramp is longer than the stretch to anchor " + a.Position.Text);
            if (ramp > 0) {
                // The end tempo that lands the anchor, by bisection (the stretch's length falls as it rises).
                const double fromBpm = 60e6 / MicrosBefore(fromTick);
                auto lengthAt = [&](double bpm) {
                    // The glide's own seconds plus the rest of the stretch held at the end tempo,
                    // at 60 / (bpm * Ticks) seconds per tick.
                    return Glide(a.Position, fromTick, ramp, fromBpm, bpm, 0) + double(tick - fromTick - ramp) * 60.0 / (bpm * Ticks);
                };
                // Same 7..6000 bpm bounds as written tempos. A higher tempo gives a shorter
                // stretch, so length must lie between lengthAt(hi) and lengthAt(lo).
                double lo = 7.0, hi = 6000.0;
                if (!(length > 0.0) || lengthAt(lo) < length || lengthAt(hi) > length)
                    Fail(a.Seconds, "anchor " + a.Position.Text + " at " + v + " needs a tempo out of range");
                // Each of the 100 halvings raises lo while the midpoint is still too long, and
                // lowers hi otherwise.
                for (int i = 0; i < 100; ++i) (lengthAt(0.5 * (lo + hi)) > length ? lo : hi) = 0.5 * (lo + hi);
                const double glide = Glide(a.Position, fromTick, ramp, fromBpm, 0.5 * (lo + hi), 1);
                // The held tempo is computed from the time left after the rounded glide, not from
                // the bisected bpm, so the anchor lands on its time. When the ramp fills the whole
                // stretch, no held tempo is pushed.
                if (tick - fromTick > ramp)
                    PushTempo(a.Seconds, fromTick + ramp, (length - glide) * 1e6 * Ticks / double(tick - fromTick - ramp));
            } else {
                // With Ticks 96, a stretch of 1536 ticks and 3.2 s, this gives 3.2e6 * 96 / 1536 =
                // 200000 us, which is 300 bpm.
                double us = std::nearbyint(length * 1e6 * Ticks / double(tick - fromTick));
                if (!(us >= 1.0 && us <= 9739154.0))
                    Fail(a.Seconds, "anchor " + a.Position.Text + " at " + v + " needs a tempo out of range");
                PushTempo(a.Position, fromTick, us);
            }
            fromTick = tick;
            // The ramp written on this anchor shapes the next stretch, not this one.
            ramp = RampTicks(a.Ramp);
            previous = &a;
        }
        // A ramp needs a following stretch to glide into, so a ramp on the last anchor fails.
        if (ramp > 0) Fail(previous->Ramp[0], "the last anchor has no stretch to ramp into (ramp the tempo after it)");
    }

    // A tempo with a ramp glides into its value from the tempo before it.
    void ResolveTempoRamps(const Context& start)
    {
        for (const TempoMark& m : Tempos) {
            const int64_t ramp = RampTicks(m.Ramp);
            if (ramp == 0) continue;
            const int64_t tick = m.Position.empty() ? 0 : ParsePosition(m.Position[0], start);
            for (const Anchor& a : Anchors)
                if (ParsePosition(a.Position, start) > tick) Fail(m.Ramp[0], "a ramped tempo may not come before an anchor");
            size_t self = 0;
            for (size_t i = 0; i < Out->Tempos.size(); ++i) {
                const TuneTempo& e = Out->Tempos[i];
                // Any other event in (tick, tick + ramp] fails, including glide steps already
                // pushed by an earlier ramp.
                if (e.Tick > tick && e.Tick <= tick + ramp) Fail(m.Ramp[0], "a tempo change lies in the ramp");
                // When several events share the tick, the last one in the list is taken as this
                // statement's own.
                if (e.Tick == tick) self = i;
            }
            const uint32_t us = Out->Tempos[self].MicrosPerQuarter;
            Out->Tempos.erase(Out->Tempos.begin() + (ptrdiff_t)self);
            // The event is erased before MicrosBefore runs, so the glide starts from the tempo
            // before this statement rather than from the statement itself.
            Glide(m.Ramp[0], tick, ramp, 60e6 / MicrosBefore(tick), 60e6 / us, 1);
            PushTempo(m.Ramp[0], tick + ramp, us);
        }
    }

    // With Ticks 96, 3/4 gives 96 * 4 * 3 / 4 = 288 ticks, and 6/8 also gives 288.
    int64_t BarTicks() const { return (int64_t)Ticks * 4 * MeterNumerator / MeterDenominator; }

    // "/4", "/8.", "/8t", ":48", joined by '+'. Returns the ticks; *pos moves past it.
    int32_t ParseLength(const Token& t, const std::string& s, size_t* pos)
    {
        int64_t total = 0;
        for (;;) {
            size_t p = *pos;
            if (p >= s.size() || (s[p] != '/' && s[p] != ':')) Fail(t, "expected a length (/4, /8., /8t, :48) in \"" + s + "\"");
            char kind = s[p++];
            size_t start = p;
            while (p < s.size() && std::isdigit((unsigned char)s[p])) p++;
            // At most nine digits, so atoll cannot overflow.
            if (p == start || p - start > 9) Fail(t, "bad length in \"" + s + "\"");
            int64_t n = std::atoll(s.substr(start, p - start).c_str());
            int64_t ticks = 0;
            if (kind == ':') {
                ticks = n;
            } else {
                // The note value must divide a whole note's ticks. With Ticks 96, "/7" fails
                // because 384 % 7 != 0.
                if (n == 0 || ((int64_t)Ticks * 4) % n != 0)
                    Fail(t, "note value /" + std::to_string(n) + " is not a whole number of ticks");
                ticks = (int64_t)Ticks * 4 / n;
                int64_t add = ticks;
                while (p < s.size() && s[p] == '.') {
                    // Each dot adds half of the previous addition, so that addition must stay
                    // even.
                    if (add % 2 != 0) Fail(t, "dotted length is not a whole number of ticks");
                    add /= 2;
                    ticks += add;
                    p++;
                }
                if (p < s.size() && s[p] == 't') {
                    // The triplet applies after any dots.
                    if ((ticks * 2) % 3 != 0) Fail(t, "triplet length is not a whole number of ticks");
                    ticks = ticks * 2 / 3;
                    p++;
                }
            }
            total += ticks;
            // Checked after each '+' part, so the int32_t result cannot overflow.
            if (total > INT32_MAX) Fail(t, "length too long");
            *pos = p;
            if (p < s.size() && s[p] == '+') {
                (*pos)++;
                continue;
            }
            return (int32_t)total;
        }
    }

    // Optional "v<velocity>" at *pos; the default otherwise.
    int32_t ParseVelocity(const Token& t, const std::string& s, size_t* pos, int32_t velocity)
    {
        if (*pos < s.size() && s[*pos] == 'v') {
            Token v = t;
            // 'v' takes the whole rest of the word, so a velocity must come last. A bare "v" fails
            // in IntArg on empty text.
            v.Text = s.substr(*pos + 1);
            *pos = s.size();
            return IntArg(v, 1, 127, "velocity");
        }
        return velocity;
    }

    // Note name (C4, F#3, Bb-1) or n<number>; returns the MIDI number before transposition.
    int32_t ParsePitch(const Token& t, const std::string& s, size_t* pos)
    {
        size_t p = *pos;
        // "n60" gives 60, in the range 0..127.
        if (p < s.size() && s[p] == 'n' && p + 1 < s.size() && std::isdigit((unsigned char)s[p + 1])) {
            p++;
            size_t start = p;
            while (p < s.size() && std::isdigit((unsigned char)s[p])) p++;
            *pos = p;
            Token n = t;
            n.Text = s.substr(start, p - start);
            return IntArg(n, 0, 127, "note number");
        }
        static const int Steps[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
        // The letter may be either case, so "b4" is B4. A 'b' only counts as a flat after the
        // letter.
        char letter = (char)std::toupper((unsigned char)(p < s.size() ? s[p] : 0));
        if (letter < 'A' || letter > 'G') Fail(t, "unknown word \"" + s + "\"");
        int32_t pitch = Steps[letter - 'A'];
        p++;
        while (p < s.size() && (s[p] == '#' || s[p] == 'b')) pitch += s[p++] == '#' ? 1 : -1;
        size_t start = p;
        if (p < s.size() && s[p] == '-') p++;
        while (p < s.size() && std::isdigit((unsigned char)s[p])) p++;
        if (p == start || (p == start + 1 && s[start] == '-')) Fail(t, "note \"" + s + "\" needs an octave (C4 = middle C)");
        Token o = t;
        o.Text = s.substr(start, p - start);
        // C4 = 0 + 12 * 5 = 60 and "Bb-1" = 11 - 1 + 0 = 10. Values below 0 or above 127, such as
        // "B#9" = 132, are only rejected in AddNote, after transposition.
        pitch += 12 * (IntArg(o, -1, 9, "octave") + 1);
        *pos = p;
        return pitch;
    }

    // "@t480" is a raw tick. Otherwise "@bar:beat+offset" with beat and offset optional, and a
    // beat is Ticks*4/denominator. With Ticks 96 in 4/4, "@5:3+12" gives 4*384 + 2*96 + 12 = 1740.
    // The beat is not limited to the meter, so "@1:5" in 4/4 lands on bar 2. ctx is not read.
    int64_t ParsePosition(const Token& t, const Context& ctx)
    {
        const std::string& s = t.Text;
        if (s.size() < 2 || s[0] != '@') Fail(t, "expected a position (@5, @5:3, @5:3+12, @t480)");
        Token n = t;
        if (s[1] == 't') {
            n.Text = s.substr(2);
            return IntArg(n, 0, INT32_MAX, "tick");
        }
        std::string rest = s.substr(1);
        int64_t offset = 0;
        size_t plus = rest.find('+');
        if (plus != std::string::npos) {
            n.Text = rest.substr(plus + 1);
            offset = IntArg(n, 0, INT32_MAX, "tick offset");
            rest = rest.substr(0, plus);
        }
        int64_t beat = 1;
        size_t colon = rest.find(':');
        if (colon != std::string::npos) {
            n.Text = rest.substr(colon + 1);
            beat = IntArg(n, 1, 1024, "beat");
            rest = rest.substr(0, colon);
        }
        n.Text = rest;
        int64_t bar = IntArg(n, 1, 1 << 20, "bar");
        return (bar - 1) * BarTicks() + (beat - 1) * ((int64_t)Ticks * 4 / MeterDenominator) + offset;
    }

    void AddNote(const Token& t, int channel, const Context& ctx, int32_t pitch, int32_t length, int32_t velocity)
    {
        // Transposition is added here, and the range is checked only on the result.
        pitch += ctx.Transpose;
        if (pitch < 0 || pitch > 127) Fail(t, "note " + t.Text + " transposed out of range (" + std::to_string(pitch) + ")");
        // The sounding length is floored with a minimum of 1 tick. Length 96 at gate 80 sounds for
        // 76 ticks, while the tick still advances by the full 96.
        int64_t sounding = (int64_t)length * ctx.Gate / 100;
        if (sounding < 1) sounding = 1;
        if (ctx.Tick + sounding > INT32_MAX) Fail(t, "note beyond the last possible tick");
        Out->Channels[channel].Notes.push_back({(int32_t)ctx.Tick, (int32_t)sounding, pitch, velocity});
    }

    int32_t CheckedTick(const Token& t, int64_t tick)
    {
        if (tick < 0 || tick > INT32_MAX) Fail(t, "position out of range");
        return (int32_t)tick;
    }

    // Plays tokens [begin, end) of a body into `channel`.
    void Play(const std::vector<Token>& tokens, size_t begin, size_t end, int channel, Context& ctx)
    {
        // The cap stops a pattern that plays itself, directly or through others, from recursing
        // without end.
        if (ctx.Depth > 32) Fail(tokens[begin < tokens.size() ? begin : 0], "patterns nested too deep (a pattern playing itself?)");
        TuneChannel& out = Out->Channels[channel];
        for (size_t i = begin; i < end; i++) {
            const Token& t = tokens[i];
            const std::string& s = t.Text;
            // Consumes the next token as this statement's argument. The argument may sit on a
            // later line, but it must lie inside the current range.
            auto arg = [&](const std::string& what) -> const Token& {
                if (i + 1 >= end) Fail(t, s + " needs " + what);
                return tokens[++i];
            };
            if (t.Quoted) Fail(t, "unexpected text \"" + s + "\"");
            if (s == "|") {
                // Measured from BarOrigin. With Ticks 96 in 4/4, tick 480 reports 96 ticks into
                // bar 2.
                if ((ctx.Tick - ctx.BarOrigin) % BarTicks() != 0) {
                    int64_t into = (ctx.Tick - ctx.BarOrigin) % BarTicks();
                    Fail(t, "bar check: " + std::to_string(into) + " ticks into bar " +
                                std::to_string((ctx.Tick - ctx.BarOrigin) / BarTicks() + 1) +
                                (ctx.InPattern ? " of the pattern" : ""));
                }
            } else if (s == "(") {
                // Finds the matching close by counting nested '(' and any word starting with ')',
                // such as ")x3". Quoted tokens are skipped.
                int level = 1;
                size_t j = i + 1;
                for (; j < end; j++) {
                    if (tokens[j].Quoted) continue;
                    if (tokens[j].Text == "(") level++;
                    if (tokens[j].Text[0] == ')' && --level == 0) break;
                }
                if (j >= end) Fail(t, "unclosed '('");
                int32_t times = 1;
                // A bare ")" plays the group once, and ")x3" plays it three times. Any other
                // suffix fails.
                if (tokens[j].Text.size() > 1) {
                    if (tokens[j].Text[1] != 'x') Fail(tokens[j], "expected )x<count>");
                    Token n = tokens[j];
                    n.Text = n.Text.substr(2);
                    times = IntArg(n, 1, 100000, "repeat count");
                }
                for (int32_t k = 0; k < times; k++) {
                    // Each repetition starts from the outer settings, so changes inside the group
                    // reset every time. BarOrigin is kept, so bar checks inside still count from
                    // the enclosing body or pattern.
                    Context inner = ctx;
                    inner.Depth++;
                    Play(tokens, i + 1, j, channel, inner);
                    ctx.Tick = inner.Tick;
                }
                i = j;
            } else if (s[0] == ')') {
                Fail(t, "')' without '('");
            } else if (s == "<") {
                // Collects pitch and velocity pairs up to the first word starting with '>'.
                // Velocity 0 means none was written, since an explicit one is 1..127.
                std::vector<std::pair<int32_t, int32_t>> notes;
                size_t j = i + 1;
                for (; j < end && tokens[j].Text[0] != '>'; j++) {
                    size_t p = 0;
                    int32_t pitch = ParsePitch(tokens[j], tokens[j].Text, &p);
                    int32_t velocity = ParseVelocity(tokens[j], tokens[j].Text, &p, 0);
                    if (p != tokens[j].Text.size()) Fail(tokens[j], "chord notes take no length (put it after '>')");
                    notes.push_back({pitch, velocity});
                }
                if (j >= end) Fail(t, "unclosed '<'");
                const std::string& close = tokens[j].Text;
                size_t p = 1;
                // An optional length and then an optional velocity after '>'. p starts at 1 to
                // skip the '>' itself.
                int32_t length = p < close.size() && (close[p] == '/' || close[p] == ':') ? ParseLength(tokens[j], close, &p) : ctx.Length;
                int32_t velocity = ParseVelocity(tokens[j], close, &p, ctx.Velocity);
                if (p != close.size()) Fail(tokens[j], "unexpected \"" + close.substr(p) + "\" after chord");
                // Every chord note starts at the same tick, and the tick then advances once. "<C4
                // E4v90 G4 >/2v70" plays C4 and G4 at 70 and E4 at 90, all as half notes.
                for (auto& [pitch, v] : notes) AddNote(tokens[j], channel, ctx, pitch, length, v ? v : velocity);
                ctx.Tick += length;
                i = j;
            } else if (s[0] == '>') {
                Fail(t, "'>' without '<'");
            } else if (s[0] == '@') {
                if (ctx.InPattern) Fail(t, "positions are not allowed inside patterns");
                // Sets the tick absolutely, so it can also move backward. Inside patterns this is
                // refused because the pattern's placement depends on where it is played.
                ctx.Tick = ParsePosition(t, ctx);
            } else if (s.size() > 1 && s[0] == 'l' && (s[1] == '/' || s[1] == ':')) {
                size_t p = 1;
                ctx.Length = ParseLength(t, s, &p);
                if (p != s.size()) Fail(t, "bad default length \"" + s + "\"");
            } else if (s.size() > 1 && s[0] == 'v' && std::isdigit((unsigned char)s[1])) {
                Token n = t;
                n.Text = s.substr(1);
                ctx.Velocity = IntArg(n, 1, 127, "velocity");
            } else if (s == "gate") {
                ctx.Gate = IntArg(arg("a percentage"), 1, 100, "gate");
            } else if (s == "transpose" || s == "tr") {
                // Transposition adds up: "tr 12" twice gives +24. It lasts until the enclosing
                // body, group or pattern repetition ends.
                ctx.Transpose += IntArg(arg("semitones"), -127, 127, "transpose");
            } else if (s == "prog") {
                out.Programs.push_back({CheckedTick(t, ctx.Tick), IntArg(arg("a program number"), 0, 127, "program")});
            } else if (s == "bend") {
                // The bend is stored offset by 8192, so -8192..8191 becomes 0..16383 with 8192 at
                // rest.
                out.Bends.push_back({CheckedTick(t, ctx.Tick), 8192 + IntArg(arg("a value -8192..8191"), -8192, 8191, "bend")});
            } else if (s == "cc") {
                int32_t number = IntArg(arg("a controller number 1..7"), 1, 7, "controller");
                int32_t value = IntArg(arg("a value"), 0, 127, "controller value");
                // Controller numbers 1..7 select Controllers[0..6].
                out.Controllers[number - 1].push_back({CheckedTick(t, ctx.Tick), value});
            } else if (s == "play") {
                const Token& name = arg("a pattern name");
                auto found = Patterns.find(name.Text);
                if (found == Patterns.end()) Fail(name, "no pattern \"" + name.Text + "\"");
                int32_t times = 1, transpose = 0;
                // Options are read only from the same line as "play", for example "play riff x4 tr
                // -2".
                while (i + 1 < end && tokens[i + 1].Line == t.Line) {
                    const Token& o = tokens[i + 1];
                    if (o.Text.size() > 1 && o.Text[0] == 'x' && std::isdigit((unsigned char)o.Text[1])) {
                        Token n = o;
                        n.Text = o.Text.substr(1);
                        times = IntArg(n, 1, 100000, "repeat count");
                        i++;
                    } else if ((o.Text == "tr" || o.Text == "transpose") && i + 2 < end) {
                        transpose = IntArg(tokens[i + 2], -127, 127, "transpose");
                        i += 2;
                    } else {
                        break;
                    }
                }
                for (int32_t k = 0; k < times; k++) {
                    Context inner = ctx;
                    inner.Depth++;
                    // Each repetition bans positions, restarts bar checks at its own start and
                    // adds the play's transposition to the caller's.
                    inner.InPattern = 1;
                    inner.BarOrigin = ctx.Tick;
                    inner.Transpose += transpose;
                    Play(found->second, 0, found->second.size(), channel, inner);
                    ctx.Tick = inner.Tick;
                }
            } else if (s[0] == 'r' && (s.size() == 1 || s[1] == '/' || s[1] == ':')) {
                // "r" rests for the default length, while "r/8" or "r:24" rests for the length
                // given.
                size_t p = 1;
                ctx.Tick += s.size() > 1 ? ParseLength(t, s, &p) : ctx.Length;
                if (p != s.size()) Fail(t, "bad rest \"" + s + "\"");
            } else {
                // Anything else is a note: pitch, then an optional length, then an optional
                // velocity, in that order, as in "C4/8.v90".
                size_t p = 0;
                int32_t pitch = ParsePitch(t, s, &p);
                int32_t length = p < s.size() && (s[p] == '/' || s[p] == ':') ? ParseLength(t, s, &p) : ctx.Length;
                int32_t velocity = ParseVelocity(t, s, &p, ctx.Velocity);
                if (p != s.size()) Fail(t, "unexpected \"" + s.substr(p) + "\" in note \"" + s + "\"");
                AddNote(t, channel, ctx, pitch, length, velocity);
                ctx.Tick += length;
            }
            // Checked after every token, so a long run of repeats fails at the first token that
            // passes the limit.
            if (ctx.Tick > INT32_MAX) Fail(t, "the score runs past the last possible tick");
        }
    }

    // Tokens after `at` on its line.
    std::vector<Token> LineArgs(const std::vector<Token>& tokens, size_t* i)
    {
        std::vector<Token> args;
        int line = tokens[*i].Line;
        while (*i + 1 < tokens.size() && tokens[*i + 1].Line == line) args.push_back(tokens[++*i]);
        return args;
    }

    // A single quoted argument is read as a file. A relative path is joined to BaseDir, the
    // score's directory. Otherwise the arguments must be "hex" followed by one- or two-digit
    // bytes, so "hex 01 ff" appends 0x01 and 0xff. Repeated statements keep appending.
    void Bytes(const Token& at, const std::vector<Token>& args, std::vector<uint8_t>* out)
    {
        if (args.size() == 1 && args[0].Quoted) {
            std::string path = args[0].Text;
            if (!path.empty() && path[0] != '/' && !BaseDir.empty()) path = BaseDir + "/" + path;
            std::vector<uint8_t> data = ReadFileBytes(args[0], path);
            out->insert(out->end(), data.begin(), data.end());
            return;
        }
        if (args.empty() || args[0].Text != "hex") Fail(at, at.Text + " takes a \"file\" or hex bytes (hex 01 ff ...)");
        for (size_t k = 1; k < args.size(); k++) {
            const std::string& h = args[k].Text;
            char* e = nullptr;
            long v = std::strtol(h.c_str(), &e, 16);
            // The length limit and the sign test keep every value within one byte, and strtol
            // rejects non-hex text through *e.
            if (h.empty() || h.size() > 2 || *e != 0 || v < 0) Fail(args[k], "expected a hex byte, got \"" + h + "\"");
            out->push_back((uint8_t)v);
        }
    }

    void Compile(const std::string& text)
    {
        std::vector<Token> tokens = Tokenize(text);
        for (size_t i = 0; i < tokens.size(); i++) {
            const Token& t = tokens[i];
            const std::string& k = t.Text;
            if (t.Quoted) Fail(t, "unexpected text \"" + k + "\"");
            // The name or number must be on the header line. The body runs to the next unquoted
            // "end" on any line, so blocks do not nest.
            if (k == "pattern" || k == "channel") {
                std::vector<Token> head = LineArgs(tokens, &i);
                if (head.size() != 1) Fail(t, k + " takes one " + (k == "pattern" ? "name" : "number 0..15"));
                std::vector<Token> body;
                size_t j = i + 1;
                for (; j < tokens.size() && !(tokens[j].Text == "end" && !tokens[j].Quoted); j++) body.push_back(tokens[j]);
                if (j >= tokens.size()) Fail(t, k + " without end");
                i = j;
                if (k == "pattern") {
                    if (Patterns.count(head[0].Text)) Fail(head[0], "pattern \"" + head[0].Text + "\" defined twice");
                    Patterns[head[0].Text] = body;
                } else {
                    // A channel number may appear in several blocks. Each block is played
                    // separately, starting from tick 0.
                    Bodies.push_back({body, IntArg(head[0], 0, 15, "channel")});
                }
                continue;
            }
            std::vector<Token> args = LineArgs(tokens, &i);
            if (k == "ticks") {
                if (args.size() != 1) Fail(t, "ticks takes one number");
                // The last "ticks" statement wins, and it applies to the whole score because
                // lengths and positions are parsed afterward.
                Ticks = IntArg(args[0], 1, 200000, "ticks per quarter");
            } else if (k == "time") {
                size_t slash = args.size() == 1 ? args[0].Text.find('/') : std::string::npos;
                if (slash == std::string::npos) Fail(t, "time takes a meter such as 4/4 or 3/4");
                Token n = args[0], d = args[0];
                n.Text = args[0].Text.substr(0, slash);
                d.Text = args[0].Text.substr(slash + 1);
                MeterNumerator = IntArg(n, 1, 64, "meter numerator");
                MeterDenominator = IntArg(d, 1, 64, "meter denominator");
            } else if (k == "tempo") {
                std::vector<Token> ramp = SplitRamp(t, &args);
                if (args.empty() || args.size() > 2) Fail(t, "tempo takes a value (140 or 428571us), an optional position and ramp");
                // The value is kept as a token and parsed only after all statements are read.
                Tempos.push_back({args[0], std::vector<Token>(args.begin() + 1, args.end()), ramp});
            } else if (k == "anchor") {
                std::vector<Token> ramp = SplitRamp(t, &args);
                if (args.size() != 2) Fail(t, "anchor takes a position and a time (anchor @5 7.000s), and may end in ramp /1");
                Anchors.push_back({args[0], args[1], ramp});
            } else if (k == "last") {
                if (args.size() != 1) Fail(t, "last takes a tick or a position");
                Last = args;
            } else if (k == "globals") {
                Bytes(t, args, &Out->Globals);
            } else if (k == "patchmap") {
                Bytes(t, args, &Out->PatchMap);
            } else if (k == "patch") {
                if (args.size() < 2) Fail(t, "patch takes a program number, a preset and name=value settings");
                int32_t program = IntArg(args[0], 0, SYNTH_MAX_PATCHES - 1, "patch program");
                // The first patch statement resets every slot to defaults. A later statement for
                // the same program starts again from its own preset.
                if (PatchCount == 0) {
                    FirstPatch = t;
                    for (SynthPatch& p : Patches) SynthDefaultPatch(&p);
                }
                SynthPatch& p = Patches[program];
                int preset = FindName(PresetNames, SYNTH_PRESET_COUNT, args[1].Text);
                if (preset >= 0)
                    SynthPresetPatch(preset, &p);
                else if (args[1].Text == "default")
                    SynthDefaultPatch(&p);
                else
                    Fail(args[1], "unknown preset \"" + args[1].Text + "\" (default, kick, snare, clap, hat, bass, pad, bell, lead, arp)");
                // Settings apply left to right, so a later name=value overrides an earlier one.
                for (size_t a = 2; a < args.size(); a++) SetPatchParameter(args[a], &p);
                if (program + 1 > PatchCount) PatchCount = program + 1;
            } else if (k == "global") {
                // The first global statement loads the defaults, and later ones only override the
                // names they give.
                if (!HasGlobalSettings) {
                    FirstGlobal = t;
                    SynthDefaultGlobals(&GlobalSettings);
                    HasGlobalSettings = 1;
                }
                for (const Token& a : args) {
                    size_t eq = a.Text.find('=');
                    float* f = eq == std::string::npos ? nullptr : FindFloat(GlobalFloats, &GlobalSettings, a.Text.substr(0, eq));
                    if (!f) Fail(a, "expected globalName=value, got \"" + a.Text + "\"");
                    *f = FloatValue(a, a.Text.substr(eq + 1));
                }
            } else if (k == "speech") {
                if (args.size() != 1 || !args[0].Quoted) Fail(t, "speech takes one \"text\"");
                Out->SpeechTexts.push_back(args[0].Text);
            } else {
                Fail(t, "unknown statement \"" + k + "\"");
            }
        }

        // The buffer is sized for PatchCount patches and then cut to the size SynthWritePatchMap
        // returns. Each patch is clamped first.
        if (PatchCount > 0) {
            if (!Out->PatchMap.empty()) Fail(FirstPatch, "patch statements and a patchmap file cannot be mixed");
            for (int i = 0; i < PatchCount; i++) SynthClampPatch(&Patches[i]);
            Out->PatchMap.resize(SynthPatchMapSize(PatchCount));
            Out->PatchMap.resize(SynthWritePatchMap(Patches, PatchCount, Out->PatchMap.data(), Out->PatchMap.size()));
        }
        if (HasGlobalSettings) {
            if (!Out->Globals.empty()) Fail(FirstGlobal, "global statements and a globals file cannot be mixed");
            SynthClampGlobals(&GlobalSettings);
            Out->Globals.resize(SynthGlobalsSize());
            Out->Globals.resize(SynthWriteGlobals(&GlobalSettings, Out->Globals.data(), Out->Globals.size()));
        }
        // Checked after all statements because ticks and meter may change anywhere. Ticks 1 with
        // denominator 8 fails because 4 % 8 != 0.
        if ((int64_t)Ticks * 4 % MeterDenominator != 0) Fail(tokens.empty() ? Token{"", 1, 1, 0} : tokens[0], "the meter's beat is not a whole number of ticks");
        Out->TicksPerQuarter = Ticks;
        Context start;
        // A note without a length lasts a quarter.
        start.Length = Ticks;
        for (const TempoMark& m : Tempos) {
            std::string v = m.Value.Text;
            uint32_t us = 0;
            // "428571us" is taken as microseconds as written. Otherwise the value is read as bpm
            // in 7..6000 and converted by TuneMicrosPerQuarter.
            if (v.size() > 2 && v.compare(v.size() - 2, 2, "us") == 0) {
                Token n = m.Value;
                n.Text = v.substr(0, v.size() - 2);
                us = (uint32_t)IntArg(n, 1, 9739154, "microseconds per quarter");
            } else {
                char* e = nullptr;
                double bpm = std::strtod(v.c_str(), &e);
                if (*e != 0 || !(bpm >= 7.0 && bpm <= 6000.0)) Fail(m.Value, "tempo \"" + v + "\": expected beats per minute 7..6000 or <n>us");
                us = TuneMicrosPerQuarter(bpm);
            }
            int64_t tick = m.Position.empty() ? 0 : ParsePosition(m.Position[0], start);
            Out->Tempos.push_back({CheckedTick(m.Value, tick), us, (uint8_t)MeterNumerator, (uint8_t)MeterDenominator, 0});
        }
        // Fixed tempos must be pushed before anchors and ramps, which check against them and read
        // their rates.
        ResolveAnchors(start);
        ResolveTempoRamps(start);
        // "last" takes either a position or a plain tick number.
        if (!Last.empty())
            Out->LastTick = CheckedTick(Last[0], Last[0].Text[0] == '@' ? ParsePosition(Last[0], start) : IntArg(Last[0], 0, INT32_MAX, "last tick"));
        // Bodies play last, in written order, each from the start context at tick 0.
        for (const Body& b : Bodies) {
            Context ctx = start;
            Play(b.Tokens, 0, b.Tokens.size(), b.Channel, ctx);
        }
    }
};

}  // namespace

int CompileScore(const std::string& text, const std::string& baseDir, TuneSource* out, std::string* error)
{
    // The compile builds into a local, and out is assigned only on success, so a failed compile
    // leaves *out untouched.
    TuneSource source;
    Compiler c;
    c.BaseDir = baseDir;
    c.Out = &source;
    try {
        // Editors may begin a UTF-8 file with a byte-order mark.
        c.Compile(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    } catch (const Failure& f) {
        if (error) *error = f.Message;
        return 0;
    }
    *out = std::move(source);
    return 1;
}

// A score file's text, or 0 with "cannot read 'path': reason".
static int ReadScoreFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error)
{
    std::string reason;
    if (ReadWholeFile(path, limit, bytes, &reason)) return 1;
    if (error) *error = "cannot read " + reason;
    return 0;
}

static int CompileScoreBytes(const std::string& path, const std::vector<uint8_t>& bytes, TuneSource* out,
                             std::string* error)
{
    // Files named by relative paths in the score are read from the score's directory, or "." when
    // the path has no slash.
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string message;
    if (!CompileScore(std::string(bytes.begin(), bytes.end()), dir, out, &message)) {
        // The message already starts with "line:column:", so this yields "path:line:column:
        // message".
        if (error) *error = path + ":" + message;
        return 0;
    }
    return 1;
}

int CompileScoreFile(const std::string& path, TuneSource* out, std::string* error)
{
    std::vector<uint8_t> bytes;
    // The compile runs only when the read succeeds.
    return ReadScoreFile(path, TextFileLimit, &bytes, error) && CompileScoreBytes(path, bytes, out, error);
}

// Reads up to TuneFileLimit bytes. The file is used as-is when it is a tune; otherwise it is
// compiled as a score and returned as tune bytes.
int LoadTuneOrScore(const std::string& path, std::vector<uint8_t>* out, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!ReadScoreFile(path, TuneFileLimit, &bytes, error)) return 0;
    // A score is text; tune bytes always hold zero bytes (little-endian counts), whatever the file is called.
    bool isTune = path.size() >= 5 && path.compare(path.size() - 5, 5, ".tune") == 0;
    // Once a zero byte is found, or the name ends in ".tune", isTune stays true.
    for (uint8_t b : bytes) isTune = isTune || b == 0;
    if (isTune) {
        *out = std::move(bytes);
        return 1;
    }
    // The score size limit is checked only after the file is known not to be a tune.
    if (bytes.size() > TextFileLimit) {
        if (error) *error = "'" + path + "': not a tune, and larger than " + SizeText(TextFileLimit) + " for a score";
        return 0;
    }
    TuneSource source;
    if (!CompileScoreBytes(path, bytes, &source, error)) return 0;
    std::string message;
    if (!WriteTune(source, out, &message)) {
        if (error) *error = path + ": " + message;
        return 0;
    }
    return 1;
}
