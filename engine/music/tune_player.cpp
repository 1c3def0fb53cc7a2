// Tune player: parsing, sequencing, timing and the audio-thread render.
#include "engine/music/tune_player.h"
#include "engine/music/tune_player_state.h"

#include <cmath>
#include <cstring>
#include <thread>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/listeners.h"
#include "platform/audio_output.h"
#include "synth/synth.h"

TunePlayerRecord TunePlayer;
namespace {
ListenerList<const uint8_t*, int> MidiListeners;
}

int AddMidiListener(MidiListenerFn fn, void* user) { return AddListener(MidiListeners, fn, user); }
int RemoveMidiListener(MidiListenerFn fn, void* user) { return RemoveListener(MidiListeners, fn, user); }

namespace {

TunePlayerRecord& P = TunePlayer;

int32_t ReadInt32(const uint8_t* p) { return int32_t(ReadLe32(p)); }

// Bounds-checked read position over the tune.
struct TuneReader {
    const uint8_t* Pos;
    size_t Left;
};

int ReadCount(TuneReader* r, int32_t* value)
{
    if (r->Left < 4) return 0;
    *value = ReadInt32(r->Pos);
    r->Pos += 4;
    r->Left -= 4;
    return 1;
}

// Passes `count` x `width` bytes; their start goes to *start.
int TakeBytes(TuneReader* r, int32_t count, int width, const uint8_t** start)
{
    if (count < 0) return 0;
    uint64_t bytes = (uint64_t)count * (uint64_t)width;
    if (bytes > r->Left) return 0;
    *start = r->Pos;
    r->Pos += bytes;
    r->Left -= (size_t)bytes;
    return 1;
}

int TakeStream(TuneReader* r, int planes, TuneStream* stream)
{
    return ReadCount(r, &stream->Count) && TakeBytes(r, stream->Count, planes, &stream->Planes);
}

int32_t DeltaAt(const StreamCursor& c, int32_t count)
{
    return (int32_t)c.Cursor[0] | (int32_t)c.Cursor[count] << 8 | (int32_t)c.Cursor[2 * count] << 16;
}

void RewindStream(StreamCursor* c, const TuneStream& s)
{
    c->Cursor = s.Planes;
    c->Index = 0;
    c->EventTick = 0;
    c->Last[0] = c->Last[1] = 0;
    if (s.Count > 0) {
        c->EventTick = DeltaAt(*c, s.Count);
        if (c->EventTick < P.NextEventTick || P.NextEventTick < 0) P.NextEventTick = c->EventTick;
    }
}

int IsDue(const StreamCursor& c, int32_t count)
{
    return c.Index < count && c.EventTick == P.CurrentTick;
}

// Moves past the event just played; the next one is due its delta after this tick.
void AdvanceStream(StreamCursor* c, int32_t count)
{
    c->Index++;
    c->Cursor++;
    if (c->Index < count) {
        int64_t tick = (int64_t)P.CurrentTick + DeltaAt(*c, count);
        if (tick > INT32_MAX) {
            P.Fault = 1;
            tick = INT32_MAX;
        }
        c->EventTick = (int32_t)tick;
    }
}

void ConsiderNextEvent(const StreamCursor& c, int32_t count)
{
    if (c.Index < count && c.EventTick > 0 && (c.EventTick < P.NextEventTick || P.NextEventTick < 0))
        P.NextEventTick = c.EventTick;
}

// The end mark needs the last byte of the buffer: messages get at most 4095 bytes.
void PutMidi(uint8_t byte)
{
    if (P.MidiSize < MIDI_BUFFER_SIZE - 1)
        P.MidiBuffer[P.MidiSize++] = byte;
    else
        P.Fault = 1;
}

void PutStatus(int status)
{
    if (status != P.LastStatus) {
        PutMidi((uint8_t)status);
        P.LastStatus = status;
    }
}

// Adds the byte of value plane `plane` to the stream's last value `slot` and writes it.
void PutValue(StreamCursor* c, int32_t count, int plane, int slot)
{
    c->Last[slot] = (uint8_t)(c->Last[slot] + c->Cursor[plane * count]);
    PutMidi(c->Last[slot]);
}

void PlayChannel(int channel)
{
    const ChannelHeader& h = P.Channels[channel];
    ChannelCursor& c = P.Cursors[channel];

    if (IsDue(c.Programs, h.Programs.Count)) {
        PutStatus(0xC0 + channel);
        PutValue(&c.Programs, h.Programs.Count, 3, 0);
        AdvanceStream(&c.Programs, h.Programs.Count);
    }
    ConsiderNextEvent(c.Programs, h.Programs.Count);

    for (int k = 0; k < TUNE_CONTROLLERS; k++) {
        StreamCursor& cc = c.Controllers[k];
        int32_t count = h.Controllers[k].Count;
        if (IsDue(cc, count)) {
            PutStatus(0xB0 + channel);
            PutMidi((uint8_t)(k + 1));
            PutValue(&cc, count, 3, 0);
            AdvanceStream(&cc, count);
        }
        ConsiderNextEvent(cc, count);
    }

    if (IsDue(c.Bends, h.Bends.Count)) {
        PutStatus(0xE0 + channel);
        PutValue(&c.Bends, h.Bends.Count, 3, 0);
        PutValue(&c.Bends, h.Bends.Count, 4, 1);
        AdvanceStream(&c.Bends, h.Bends.Count);
    }
    ConsiderNextEvent(c.Bends, h.Bends.Count);

    while (IsDue(c.Notes, h.Notes.Count)) {
        PutStatus(0x90 + channel);
        PutValue(&c.Notes, h.Notes.Count, 3, 0);
        PutValue(&c.Notes, h.Notes.Count, 4, 1);
        AdvanceStream(&c.Notes, h.Notes.Count);
    }
    ConsiderNextEvent(c.Notes, h.Notes.Count);
}

// Rewinds every stream (ResetPlayer without the synthesizer).
void RewindTune()
{
    P.CurrentTick = 0;
    P.NextEventTick = -1;
    RewindStream(&P.GlobalCursor, P.GlobalStream);
    for (int ch = 0; ch < TUNE_CHANNELS; ch++) {
        const ChannelHeader& h = P.Channels[ch];
        ChannelCursor& c = P.Cursors[ch];
        if (h.Notes.Count == 0) continue;
        RewindStream(&c.Notes, h.Notes);
        RewindStream(&c.Programs, h.Programs);
        RewindStream(&c.Bends, h.Bends);
        for (int k = 0; k < TUNE_CONTROLLERS; k++) RewindStream(&c.Controllers[k], h.Controllers[k]);
    }
    P.Tempo = (uint32_t)P.SampleRate * 5000u;
    P.SampleRemainder = 0;
}

// Plays the whole tune through without the synthesizer, the way the audio thread
// will: 1 when every tick fits the MIDI buffer and every tick and sample distance
// fits its field.
int CheckTunePlays()
{
    RewindTune();
    P.DryRun = 1;
    P.Fault = 0;
    P.State.store(PLAYER_PLAYING);
    while (P.State.load() == PLAYER_PLAYING && !P.Fault) {
        PlayerTick();
        if (P.State.load() == PLAYER_PLAYING) ComputeSampleDistance();
    }
    P.State.store(PLAYER_OFF);
    P.DryRun = 0;
    return !P.Fault;
}

int32_t RoundToInt32(double v)
{
    v = std::nearbyint(v);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

}  // namespace

int ParseTune(const uint8_t* tune, size_t size)
{
    TuneReader r = {tune, size};
    int32_t g = 0;
    if (!ReadCount(&r, &P.TicksPerQuarter) || !ReadCount(&r, &P.LastTick) || !ReadCount(&r, &g)) return 0;
    if (P.TicksPerQuarter < 1 || P.TicksPerQuarter > INT32_MAX / 10000) return 0;
    P.TickDivisor = P.TicksPerQuarter * 10000;

    const uint8_t* skipped = nullptr;
    P.GlobalStream.Count = g;
    if (!TakeBytes(&r, g, 3, &P.GlobalStream.Planes) || !TakeBytes(&r, g, 4, &P.GlobalTempos) ||
        !TakeBytes(&r, g, 3, &skipped))
        return 0;

    for (int ch = 0; ch < TUNE_CHANNELS; ch++) {
        ChannelHeader& h = P.Channels[ch];
        h = ChannelHeader{};
        if (!TakeStream(&r, 5, &h.Notes)) return 0;
        if (h.Notes.Count == 0) continue;
        if (!TakeStream(&r, 4, &h.Programs) || !TakeStream(&r, 5, &h.Bends)) return 0;
        for (int k = 0; k < TUNE_CONTROLLERS; k++)
            if (!TakeStream(&r, 4, &h.Controllers[k])) return 0;
    }

    if (!ReadCount(&r, &P.GlobalsSize) || P.GlobalsSize > TUNE_GLOBALS_LIMIT) return 0;
    if (!TakeBytes(&r, P.GlobalsSize, 1, &P.Globals)) return 0;
    if (!ReadCount(&r, &P.PatchMapSize) || P.PatchMapSize > TUNE_PATCH_MAP_LIMIT) return 0;
    if (!TakeBytes(&r, P.PatchMapSize, 1, &P.PatchMap)) return 0;

    int32_t speechSize = 0;
    const uint8_t* speech = nullptr;
    if (!ReadCount(&r, &speechSize) || !TakeBytes(&r, speechSize, 1, &speech)) return 0;
    for (int i = 0; i < TUNE_TEXTS; i++) P.TextTable[i] = nullptr;
    if (speechSize > 0 && speechSize < TUNE_SPEECH_LIMIT) {
        if (speechSize < 4) return 0;
        int32_t count = ReadInt32(speech);
        if (count < 0 || count > TUNE_TEXTS || 4 + 4 * count > speechSize) return 0;
        for (int i = 0; i < count; i++) {
            int32_t offset = ReadInt32(speech + 4 + 4 * i);
            if (offset < 0 || offset >= speechSize) return 0;
            if (!memchr(speech + offset, 0, (size_t)(speechSize - offset))) return 0;
            P.TextTable[i] = (const char*)(speech + offset);
        }
    }
    return 1;
}

void ResetPlayer()
{
    RewindTune();
    if (P.SampleRate != 0) {
        SynthInit(P.Synth, P.PatchMap, (size_t)P.PatchMapSize, P.SampleRate);
        SynthSetGlobals(P.Synth, P.Globals, (size_t)P.GlobalsSize);
        SynthSetSpeechTexts(P.Synth, P.TextTable);
    }
}

void PlayerTick()
{
    if (P.State.load() != PLAYER_PLAYING) return;
    P.CurrentTick = P.NextEventTick;
    P.NextEventTick = -1;
    if (P.CurrentTick < 0) P.CurrentTick = 0;
    P.MidiSize = 0;
    P.LastStatus = -1;

    StreamCursor& gc = P.GlobalCursor;
    int32_t g = P.GlobalStream.Count;
    if (IsDue(gc, g)) {
        uint64_t tempo = (uint64_t)(uint32_t)ReadInt32(P.GlobalTempos + 4 * gc.Index) * (uint32_t)(P.SampleRate / 100);
        if (tempo > UINT32_MAX) P.Fault = 1;
        P.Tempo = (uint32_t)tempo;
        AdvanceStream(&gc, g);
    }
    ConsiderNextEvent(gc, g);

    for (int ch = 0; ch < TUNE_CHANNELS; ch++)
        if (P.Channels[ch].Notes.Count != 0) PlayChannel(ch);

    P.MidiBuffer[P.MidiSize++] = MIDI_END;
    if (!P.DryRun) {
        CallListeners(MidiListeners, static_cast<const uint8_t*>(P.MidiBuffer), int(P.MidiSize));
        SynthProcessMidi(P.Synth, P.MidiBuffer, (size_t)P.MidiSize);
    }

    if (P.NextEventTick <= 0 || P.NextEventTick > P.LastTick) {
        // A stop command may have switched the player off meanwhile: keep that.
        int32_t playing = PLAYER_PLAYING;
        P.State.compare_exchange_strong(playing, PLAYER_STOPPED);
    }
}

void ComputeSampleDistance()
{
    uint64_t d = (uint32_t)(P.NextEventTick - P.CurrentTick);
    uint64_t product = d * P.Tempo;
    uint64_t q = product / (uint32_t)P.TickDivisor;
    uint64_t r = product % (uint32_t)P.TickDivisor;
    // The remainder is carried as a 32-bit fraction of a sample.
    uint32_t fraction = (uint32_t)((r << 32) / (uint32_t)P.TickDivisor);
    uint32_t before = P.SampleRemainder;
    P.SampleRemainder += fraction;
    if (P.SampleRemainder < before) q++;
    if (q > INT32_MAX) {
        P.Fault = 1;
        q = INT32_MAX;
    }
    P.SamplesToEvent = (int32_t)q;
}

void RenderMusic(float* buffer, int frames, int add)
{
    if (!buffer || frames <= 0) return;
    // Announce the render before reading the flags: a stop command sets State 0
    // first and then waits for Rendering to fall, so one of the two sees the other.
    // State is read before IsOpen. A seek (PlayMusicAt) stores State 0, waits for
    // Rendering to fall, stores IsOpen 0, then State PLAYING, ticks to its target
    // and only then stores IsOpen 1. A render that reads State PLAYING stored by the
    // seek therefore reads IsOpen after the seek's IsOpen 0: it sees 0 (silence)
    // until the seek is done. Read the other way round, a render could take IsOpen 1
    // from before the seek and State PLAYING from within it, and tick beside it.
    P.Rendering.store(1);
    int32_t state = P.State.load();
    int32_t open = P.IsOpen.load();
    if (open == 1 && state == PLAYER_PLAYING) {
        int remaining = frames;
        while (remaining > 0 && P.SamplesToEvent >= 0) {
            int k = remaining < P.SamplesToEvent ? remaining : P.SamplesToEvent;
            if (k > 0) {
                SynthRender(P.Synth, buffer, k, add);
                buffer += 2 * k;
                remaining -= k;
                P.SamplesToEvent -= k;
                P.SamplePosition.fetch_add(k);
            }
            if (P.SamplesToEvent <= 0) {
                PlayerTick();
                if (P.State.load() == PLAYER_PLAYING)
                    ComputeSampleDistance();
                else
                    P.SamplesToEvent = -1;
            }
        }
        // The tune ended inside this buffer: the rest rings out without events.
        if (remaining > 0) {
            SynthRender(P.Synth, buffer, remaining, add);
            P.SamplePosition.fetch_add(remaining);
        }
    } else if (state == PLAYER_OFF || open == 0) {
        if (!add) memset(buffer, 0, sizeof(float) * 2 * (size_t)frames);
    } else {
        SynthRender(P.Synth, buffer, frames, add);
        P.SamplePosition.fetch_add(frames);
    }
    P.Rendering.store(0);
}

namespace {

// Audio thread: after each render, the levels it left, by the frames rendered in all.
void KeepLevels(int frames)
{
    int64_t end = P.RenderedFrames.load() + frames;
    P.RenderedFrames.store(end);
    if (!P.Synth) return;
    int32_t at = P.NextLevels.load();
    LevelSnapshot& s = P.Levels[at];
    s.End.store(-1);
    for (int ch = 0; ch < TUNE_CHANNELS; ch++) {
        float l = 0.0f, r = 0.0f;
        SynthGetChannelVU(P.Synth, ch, &l, &r);
        s.Level[ch][0].store(l);
        s.Level[ch][1].store(r);
    }
    s.End.store(end);
    P.NextLevels.store((at + 1) % TUNE_LEVEL_HISTORY);
}

// The levels of the render that held the last frame heard, `heard` frames into
// RenderedFrames (as the synthesizer's own levels are those of the last frame
// rendered): 1, or 0 when that render is no longer kept.
int ReadHeardLevels(int channel, int64_t heard, float* left, float* right)
{
    if (heard < 0) heard = 0;  // nothing heard yet (an entry being written reads -1)
    int best = -1;
    int64_t bestEnd = INT64_MAX;
    for (int i = 0; i < TUNE_LEVEL_HISTORY; i++) {
        int64_t end = P.Levels[i].End.load();
        if (end >= heard && end < bestEnd) {
            best = i;
            bestEnd = end;
        }
    }
    if (best < 0) return 0;
    *left = P.Levels[best].Level[channel][0].load();
    *right = P.Levels[best].Level[channel][1].load();
    return P.Levels[best].End.load() == bestEnd;  // not overwritten meanwhile
}

}  // namespace

void AudioCallback(void* player, float* buffer, int frames)
{
    RenderMusic(buffer, frames, 0);
    if (frames > 0) KeepLevels(frames);
}

void StopPlayer()
{
    if (P.IsOpen.load() == 0) return;
    P.State.store(PLAYER_OFF);
    // A render that started before the store may still be using the cursors.
    while (P.Rendering.load() != 0) std::this_thread::yield();
    ClockSleep(3);
}

int PlayMusicAt(int32_t ms)
{
    if (P.IsOpen.load() == 0 || P.SampleRate == 0) return 0;
    if (P.Elsewhere) {
        P.StartPosition.store(RoundToInt32((double)ms * P.SampleRate / P.TimeUnit));
        AudioOutputStartTune(ms);
        ClockSleep(10);  // a moment for the start to get under way, as below
        return 0;
    }
    StopPlayer();
    ResetPlayer();
    P.IsOpen.store(0);

    double target = (double)ms * P.SampleRate / P.TimeUnit;
    double reached = 0.0;
    P.State.store(PLAYER_PLAYING);
    P.SamplesToEvent = 0;
    P.SampleRemainder = 0;
    while (target > reached + P.SamplesToEvent && P.State.load() == PLAYER_PLAYING) {
        reached += P.SamplesToEvent;
        PlayerTick();
        if (P.State.load() == PLAYER_PLAYING)
            ComputeSampleDistance();
        else
            P.SamplesToEvent = 0;
    }
    P.SamplePosition.store(RoundToInt32(reached));
    P.StartPosition.store(P.SamplePosition.load());
    P.SamplesToEvent = RoundToInt32(P.SamplesToEvent - (target - reached));
    P.IsOpen.store(1);
    ClockSleep(10);
    return 0;
}

int LoadMusic(const void* tune, size_t size)
{
    if (P.IsOpen.load() == 1) CloseMusic();
    P.TimeUnit = 1000;
    P.SampleRate = AudioOutputRate;
    if (!tune || !ParseTune((const uint8_t*)tune, size) || !CheckTunePlays()) return 0;
    P.Elsewhere = AudioOutputOpenTune(tune, size);
    if (P.Elsewhere) {
        P.State.store(PLAYER_OFF);
        P.IsOpen.store(1);
        return 1;
    }
    if (!P.Synth) P.Synth = SynthCreate();
    if (!P.Synth) return 0;

    ResetPlayer();
    SynthSetVUMode(P.Synth, 1);
    P.State.store(PLAYER_OFF);
    P.SamplesToEvent = 0;
    P.SampleRemainder = 0;
    P.SamplePosition.store(0);
    P.StartPosition.store(0);
    P.IsOpen.store(1);
    AudioOutputOpen(AudioCallback, &TunePlayer);
    return 1;
}

int PlayMusic(int32_t ms)
{
    PlayMusicAt(ms);
    return 0;
}

int RestartMusic()
{
    PlayMusicAt(0);
    return 0;
}

namespace {

// What the output playing the tune itself says is heard now.
AudioHeardTune Heard()
{
    AudioHeardTune heard;
    AudioOutputHeardTune(&heard);
    return heard;
}

}  // namespace

int IsMusicPlaying()
{
    if (P.Elsewhere) return P.IsOpen.load() == 1 && Heard().playing;
    return P.IsOpen.load() == 1 && P.State.load() == PLAYER_PLAYING;
}

int32_t GetMusicPosition()
{
    if (P.SampleRate == 0) return 0;
    if (P.Elsewhere) {
        // Until the sound of the last start is heard, the position waits at the start.
        AudioHeardTune heard = Heard();
        int32_t start = P.StartPosition.load();
        return RoundToInt32(double(heard.current && heard.sample > start ? heard.sample : start) / P.SampleRate * 1000.0);
    }
    // The rendering and the player's own bookkeeping go by SamplePosition; the show
    // goes by what is heard.
    int64_t heard = int64_t(P.SamplePosition.load()) - AudioOutputQueuedFrames();
    int64_t start = P.StartPosition.load();
    if (heard < start) heard = start;
    return RoundToInt32(double(heard) / P.SampleRate * 1000.0);
}

int32_t GetMusicSamplePosition() { return P.Elsewhere ? Heard().rendered : P.SamplePosition.load(); }

void GetMusicChannelVU(int channel, float* left, float* right)
{
    float l = 0.0f, r = 0.0f;
    if (P.Elsewhere && channel >= 0 && channel < TUNE_CHANNELS) {
        AudioHeardTune heard = Heard();
        l = heard.level[channel][0];
        r = heard.level[channel][1];
    } else if (P.Synth && channel >= 0 && channel < TUNE_CHANNELS) {
        // What the output still holds has been measured already: the show sees the
        // levels of what is heard now.
        int queued = AudioOutputQueuedFrames();
        if (queued == 0 || !ReadHeardLevels(channel, P.RenderedFrames.load() - queued, &l, &r))
            SynthGetChannelVU(P.Synth, channel, &l, &r);
    }
    if (left) *left = l;
    if (right) *right = r;
}

int CloseMusic()
{
    if (P.IsOpen.load() == 0) return 0;
    if (P.State.load() != PLAYER_OFF) StopPlayer();
    P.IsOpen.store(0);
    P.Elsewhere = 0;
    AudioOutputClose();
    return 0;
}
