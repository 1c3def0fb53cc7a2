// Tune writer: sorts the events of each stream, delta-codes ticks and values and
// lays the streams out as planes.
#include "tools/tunewriter/tune_writer.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The largest tick gap the three delta planes (24 bits) can hold: a gap of 16777215 is written,
// and one of 16777216 makes PutStream fail.
const int32_t MaxDelta = (1 << 24) - 1;

// One stored event: its tick and up to two value bytes.
struct StreamEvent {
    int32_t Tick;
    // Only the first `values` bytes are written. For notes they are the note number and velocity,
    // and for bends the low and high 7 bits; unused bytes stay 0.
    uint8_t Value[2];
};

// Carries the output buffer and error slot through the helpers. LastEventTick is the largest tick
// PutStream has written in any stream, tempos included, and WriteTune uses it when the source
// gives no last tick.
struct Writer {
    std::vector<uint8_t>* Out;
    std::string* Error;
    int32_t LastEventTick = 0;
};

// Stores the message only when an error string was given, and always returns 0 so that callers can
// write `return Fail(...)`.
int Fail(Writer* w, const std::string& message)
{
    if (w->Error) *w->Error = message;
    return 0;
}

void PutInt32(std::vector<uint8_t>* out, uint32_t v)
{
    // Little-endian: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

// Writes the count and the planes of a stream (3 delta planes + `values` value
// planes), both kinds of value delta-coded. Events must be in tick order.
int PutStream(Writer* w, const std::vector<StreamEvent>& events, int values, const std::string& name,
              int withCount = 1)
{
    size_t n = events.size();
    if (withCount) PutInt32(w->Out, (uint32_t)n);
    // Each plane is n bytes and they follow one another, so plane p of event i sits at p*n+i. With
    // n=2 and values=2, ten bytes are added. The pointer is taken after the resize because the
    // resize may move the buffer.
    size_t base = w->Out->size();
    w->Out->resize(base + n * (size_t)(3 + values));
    uint8_t* planes = w->Out->data() + base;
    int32_t tick = 0;
    uint8_t last[2] = {0, 0};
    for (size_t i = 0; i < n; i++) {
        // Each gap is counted from the previous event, and the first from tick 0. Ticks 0, 100 and
        // 70000 give gaps 0, 100 and 69900, split into low, middle and high bytes.
        int32_t delta = events[i].Tick - tick;
        if (delta > MaxDelta)
            return Fail(w, name + ": gap of " + std::to_string(delta) + " ticks before tick " +
                               std::to_string(events[i].Tick) + " (at most 16777215)");
        planes[i] = (uint8_t)delta;
        planes[n + i] = (uint8_t)(delta >> 8);
        planes[2 * n + i] = (uint8_t)(delta >> 16);
        for (int v = 0; v < values; v++) {
            // Value deltas wrap modulo 256: velocities 64 then 60 store 64 then 252.
            planes[(3 + v) * n + i] = (uint8_t)(events[i].Value[v] - last[v]);
            last[v] = events[i].Value[v];
        }
        tick = events[i].Tick;
        w->LastEventTick = std::max(w->LastEventTick, tick);
    }
    return 1;
}

int CheckRange(Writer* w, int32_t v, int32_t lo, int32_t hi, const std::string& what)
{
    if (v < lo || v > hi)
        return Fail(w, what + " " + std::to_string(v) + " out of range " + std::to_string(lo) + ".." +
                           std::to_string(hi));
    return 1;
}

// Program changes, controller values or pitch bends: one event per tick (a second
// event at one tick would be played a tick late, or never at tick 0).
int ValueEvents(Writer* w, const std::vector<TuneValue>& in, int bend, const std::string& name,
                std::vector<StreamEvent>* events)
{
    std::vector<TuneValue> sorted = in;
    // Sorting brings equal ticks next to each other, which the duplicate check below relies on.
    // The sort works on a copy, so the caller's list is left unchanged.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TuneValue& a, const TuneValue& b) { return a.Tick < b.Tick; });
    for (size_t i = 0; i < sorted.size(); i++) {
        const TuneValue& e = sorted[i];
        if (!CheckRange(w, e.Tick, 0, INT32_MAX, name + " tick")) return 0;
        if (!CheckRange(w, e.Value, 0, bend ? 16383 : 127, name + " value")) return 0;
        if (i > 0 && sorted[i - 1].Tick == e.Tick)
            return Fail(w, name + ": two events at tick " + std::to_string(e.Tick));
        StreamEvent s = {e.Tick, {0, 0}};
        // Bends are split into two 7-bit halves: 8192 gives 0 and 64, and 16383 gives 127 and 127.
        if (bend) {
            s.Value[0] = (uint8_t)(e.Value & 0x7F);
            s.Value[1] = (uint8_t)(e.Value >> 7);
        } else {
            s.Value[0] = (uint8_t)e.Value;
        }
        events->push_back(s);
    }
    return 1;
}

// Note-ons and their velocity-0 ends, by tick; at one tick ends come first so a
// note repeated without a gap restarts instead of being cut.
int NoteEvents(Writer* w, const std::vector<TuneNote>& notes, const std::string& name, std::vector<StreamEvent>* events,
               std::map<int32_t, int32_t>* notesPerTick)
{
    // Start is 1 for a note-on and 0 for its end, so ends sort first at a shared tick. Order is
    // the note's index, which gives ties a fixed order because std::sort is not stable.
    struct Keyed {
        StreamEvent Event;
        int Start;
        size_t Order;
    };
    std::vector<Keyed> all;
    for (size_t i = 0; i < notes.size(); i++) {
        const TuneNote& n = notes[i];
        if (!CheckRange(w, n.Tick, 0, INT32_MAX, name + " note tick") ||
            !CheckRange(w, n.Length, 1, INT32_MAX - n.Tick, name + " note length") ||
            !CheckRange(w, n.Note, 0, 127, name + " note number") ||
            !CheckRange(w, n.Velocity, 1, 127, name + " velocity"))
            return 0;
        all.push_back({{n.Tick, {(uint8_t)n.Note, (uint8_t)n.Velocity}}, 1, i});
        // For example, a note at tick 0 of length 96 followed by one of the same pitch at tick 96
        // gives, at tick 96, this end and then the new note-on.
        all.push_back({{n.Tick + n.Length, {(uint8_t)n.Note, 0}}, 0, i});
    }
    std::sort(all.begin(), all.end(), [](const Keyed& a, const Keyed& b) {
        if (a.Event.Tick != b.Event.Tick) return a.Event.Tick < b.Event.Tick;
        if (a.Start != b.Start) return a.Start < b.Start;
        return a.Order < b.Order;
    });
    for (const Keyed& k : all) {
        // notesPerTick is shared by all channels, so it counts note-ons and ends of every channel
        // at each tick.
        events->push_back(k.Event);
        (*notesPerTick)[k.Event.Tick]++;
    }
    return 1;
}

}  // namespace

uint32_t TuneMicrosPerQuarter(double bpm)
{
    // The negated test also turns NaN into 0. At 120 bpm the result is 500000.
    if (!(bpm > 0.0)) return 0;
    return (uint32_t)std::lround(60000000.0 / bpm);
}

int WriteTune(const TuneSource& src, std::vector<uint8_t>* out, std::string* error)
{
    // Everything is built in this local buffer and moved to *out only on success, so a failure
    // leaves *out unchanged.
    std::vector<uint8_t> bytes;
    Writer w = {&bytes, error};
    if (!CheckRange(&w, src.TicksPerQuarter, 1, INT32_MAX / 10000, "ticks per quarter")) return 0;

    // Header; the last tick is patched in at the end.
    PutInt32(&bytes, (uint32_t)src.TicksPerQuarter);
    // Placeholder for the last tick, patched at the end.
    PutInt32(&bytes, 0);

    std::vector<TuneTempo> tempos = src.Tempos;
    std::stable_sort(tempos.begin(), tempos.end(), [](const TuneTempo& a, const TuneTempo& b) { return a.Tick < b.Tick; });
    std::vector<StreamEvent> tempoEvents;
    for (size_t i = 0; i < tempos.size(); i++) {
        if (!CheckRange(&w, tempos[i].Tick, 0, INT32_MAX, "tempo tick")) return 0;
        // The player scales the tempo by 441 in 32 bits.
        if (tempos[i].MicrosPerQuarter < 1 || tempos[i].MicrosPerQuarter > UINT32_MAX / 441)
            return Fail(&w, "tempo of " + std::to_string(tempos[i].MicrosPerQuarter) + " microseconds per quarter out of range");
        if (i > 0 && tempos[i - 1].Tick == tempos[i].Tick)
            return Fail(&w, "two tempo events at tick " + std::to_string(tempos[i].Tick));
        // Tempo events have no value bytes in the planes. Their count goes first, then the tick
        // planes without a count, then the four-byte tempos and one plane each of numerator,
        // denominator and third byte.
        tempoEvents.push_back({tempos[i].Tick, {0, 0}});
    }
    PutInt32(&bytes, (uint32_t)tempos.size());
    if (!PutStream(&w, tempoEvents, 0, "tempo", 0)) return 0;
    for (const TuneTempo& t : tempos) PutInt32(&bytes, t.MicrosPerQuarter);
    for (const TuneTempo& t : tempos) bytes.push_back(t.Numerator);
    for (const TuneTempo& t : tempos) bytes.push_back(t.Denominator);
    for (const TuneTempo& t : tempos) bytes.push_back(t.Third);

    std::map<int32_t, int32_t> notesPerTick;
    for (int ch = 0; ch < 16; ch++) {
        const TuneChannel& c = src.Channels[ch];
        std::string name = "channel " + std::to_string(ch);
        // An empty channel writes only one zero count and none of its other streams, so those
        // streams must be empty too.
        if (c.Notes.empty()) {
            int others = !c.Programs.empty() || !c.Bends.empty();
            for (const auto& cc : c.Controllers) others |= !cc.empty();
            if (others) return Fail(&w, name + " has program changes, bends or controllers but no notes");
            PutInt32(&bytes, 0);
            continue;
        }
        std::vector<StreamEvent> events;
        // A channel's streams follow in this order, each with its own count: notes (note,
        // velocity), programs, bends (two bytes) and controllers 1 to 7.
        if (!NoteEvents(&w, c.Notes, name, &events, &notesPerTick) || !PutStream(&w, events, 2, name + " notes"))
            return 0;
        events.clear();
        if (!ValueEvents(&w, c.Programs, 0, name + " program", &events) || !PutStream(&w, events, 1, name + " programs"))
            return 0;
        events.clear();
        if (!ValueEvents(&w, c.Bends, 1, name + " bend", &events) || !PutStream(&w, events, 2, name + " bends"))
            return 0;
        for (int k = 0; k < 7; k++) {
            events.clear();
            std::string cc = name + " controller " + std::to_string(k + 1);
            if (!ValueEvents(&w, c.Controllers[k], 0, cc, &events) || !PutStream(&w, events, 1, cc)) return 0;
        }
    }
    // One tick's MIDI must fit 4095 bytes: per channel at most 21 bytes besides
    // the two data bytes of each note event.
    for (const auto& [tick, count] : notesPerTick)
        if (16 * 21 + 2 * count > 4095)
            return Fail(&w, std::to_string(count) + " note events at tick " + std::to_string(tick) + " (too many for one tick)");

    // Globals and then the patch map are each written as a size followed by their bytes.
    if (src.Globals.size() > 16384) return Fail(&w, "globals larger than 16384 bytes");
    PutInt32(&bytes, (uint32_t)src.Globals.size());
    bytes.insert(bytes.end(), src.Globals.begin(), src.Globals.end());
    if (src.PatchMap.size() > 1048576) return Fail(&w, "patch map larger than 1 MiB");
    PutInt32(&bytes, (uint32_t)src.PatchMap.size());
    bytes.insert(bytes.end(), src.PatchMap.begin(), src.PatchMap.end());

    std::vector<uint8_t> speech;
    if (!src.SpeechTexts.empty()) {
        if (src.SpeechTexts.size() > 256) return Fail(&w, "more than 256 speech texts");
        PutInt32(&speech, (uint32_t)src.SpeechTexts.size());
        // Offsets count from the start of the section. For the texts "ab" and "c", the header is 4
        // + 8 = 12 bytes, the offsets are 12 and 15, and the section is 17 bytes.
        size_t offset = 4 + 4 * src.SpeechTexts.size();
        for (const std::string& t : src.SpeechTexts) {
            // Each text is stored with a terminating zero, so a zero inside a text would cut it
            // short.
            if (t.find('\0') != std::string::npos) return Fail(&w, "speech text with a zero byte");
            PutInt32(&speech, (uint32_t)offset);
            offset += t.size() + 1;
        }
        for (const std::string& t : src.SpeechTexts) speech.insert(speech.end(), t.c_str(), t.c_str() + t.size() + 1);
        if (speech.size() >= 8192) return Fail(&w, "speech texts take 8192 bytes or more");
    }
    // Without speech texts, only a size of 0 is written.
    PutInt32(&bytes, (uint32_t)speech.size());
    bytes.insert(bytes.end(), speech.begin(), speech.end());

    // Any negative LastTick falls back to the largest event tick written.
    int32_t lastTick = src.LastTick >= 0 ? src.LastTick : w.LastEventTick;
    // Patches the header's second word, bytes 4 to 7, little-endian.
    for (int i = 0; i < 4; i++) bytes[4 + i] = (uint8_t)((uint32_t)lastTick >> (8 * i));
    *out = std::move(bytes);
    return 1;
}
