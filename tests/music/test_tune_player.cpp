// Tune player: parsing and rejection, the MIDI it sends, its timing, its
// lifecycle and its hand-off with the audio thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "music_test_util.h"

namespace {

// A tune laid out byte by byte, for data the writer would refuse to produce.
struct RawTune {
    // Written first as a little-endian int32; the rejection cases set it to zero or to a negative
    // value.
    int32_t TicksPerQuarter = 96;
    int32_t LastTick = 1000;
    int32_t GlobalCount = 0;
    std::vector<uint8_t> GlobalBytes;   // 10 x count
    int32_t NoteCount = 1;
    // Five planes of NoteCount bytes each: three planes for the tick delta (low, middle and high
    // byte), one for the note and one for the velocity. Notes and velocities are stored as
    // differences from the previous note. The default is one note at tick 0 with note 60 and
    // velocity 100.
    std::vector<uint8_t> NotePlanes = {0, 0, 0, 60, 100};
    int32_t GlobalsSize = 0;
    int32_t GlobalsPresent = -1;        // bytes actually there; -1 = GlobalsSize
    int32_t PatchMapSize = 0;
    // Works like GlobalsPresent: the bytes actually written after PatchMapSize, with -1 meaning
    // PatchMapSize (a negative size writes nothing).
    int32_t PatchMapPresent = -1;
    int32_t SpeechSize = 0;
    // Written as given after SpeechSize and never checked against it, so a case can declare 100
    // bytes and supply 10.
    std::vector<uint8_t> Speech;

    // Writes the fields in file order. Channel 0's nine trailing counts follow only when NoteCount
    // is non-zero, and channels 1 to 15 each get a single zero int32, so every channel but the
    // first is empty.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> b;
        // Casting to uint32_t before shifting gives a negative value its two's-complement bytes,
        // so -1 is written as FF FF FF FF.
        auto i32 = [&](int32_t v) {
            for (int k = 0; k < 4; k++) b.push_back((uint8_t)((uint32_t)v >> (8 * k)));
        };
        i32(TicksPerQuarter);
        i32(LastTick);
        i32(GlobalCount);
        b.insert(b.end(), GlobalBytes.begin(), GlobalBytes.end());
        i32(NoteCount);
        b.insert(b.end(), NotePlanes.begin(), NotePlanes.end());
        if (NoteCount != 0)
            for (int k = 0; k < 9; k++) i32(0);  // programs, bends, 7 controllers
        for (int ch = 1; ch < 16; ch++) i32(0);
        i32(GlobalsSize);
        // Pads with zeros. The max with 0 means a negative GlobalsSize writes its size field and
        // no body.
        b.resize(b.size() + (size_t)(GlobalsPresent >= 0 ? GlobalsPresent : std::max(GlobalsSize, 0)), 0);
        i32(PatchMapSize);
        b.resize(b.size() + (size_t)(PatchMapPresent >= 0 ? PatchMapPresent : std::max(PatchMapSize, 0)), 0);
        i32(SpeechSize);
        b.insert(b.end(), Speech.begin(), Speech.end());
        return b;
    }
};

// Overwrites four bytes in place, so `b` must already hold at least at + 4 bytes.
void PutLE32(std::vector<uint8_t>* b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; k++) (*b)[at + k] = (uint8_t)(v >> (8 * k));
}

// A speech section of `size` bytes holding `texts` (the rest zero).
std::vector<uint8_t> SpeechSection(const std::vector<std::string>& texts, size_t size)
{
    // Lays out a count, then one offset per text, then the NUL-terminated texts packed back to
    // back. For {"carol", "noel"}, the count is at 0 and the offsets are at 4 and 8. "carol"
    // starts at 12 and "noel" at 18. `size` must be large enough for all of it.
    std::vector<uint8_t> s(size, 0);
    PutLE32(&s, 0, (uint32_t)texts.size());
    size_t at = 4 + 4 * texts.size();
    for (size_t i = 0; i < texts.size(); i++) {
        PutLE32(&s, 4 + 4 * i, (uint32_t)at);
        // Copying size() + 1 bytes includes the terminator that the player has to find inside the
        // section.
        memcpy(s.data() + at, texts[i].c_str(), texts[i].size() + 1);
        at += texts[i].size() + 1;
    }
    return s;
}

// Notes, all streams of a channel, a chord, falling values (wrapping deltas) and a tempo change.
TuneSource FixtureSource()
{
    TuneSource s;
    s.TicksPerQuarter = 96;
    // Each tempo is given in microseconds per quarter, so 428571 is the 140 bpm that the timing
    // checks below rely on. It switches to 500000 at tick 384.
    s.Tempos = {{0, 428571, 4, 4, 0}, {384, 500000, 4, 4, 0}};
    TuneChannel& lead = s.Channels[0];
    // Entries are {tick, length, note, velocity}. The two notes at 96 form the chord. {192, 48,
    // 127, 127} followed by {240, 48, 5, 3} makes the stored differences wrap below zero.
    lead.Notes = {{96, 96, 60, 100}, {96, 96, 64, 90}, {192, 48, 127, 127}, {240, 48, 5, 3},
                  {288, 96, 72, 64}, {384, 24, 72, 64}, {408, 200, 0, 1}};
    lead.Programs = {{0, 3}, {192, 120}, {288, 2}};
    lead.Bends = {{0, 8192}, {96, 16383}, {288, 0}};
    lead.Controllers[0] = {{192, 5}};
    // Controllers[k] is sent as controller number k + 1, so this stream goes out as controller 7.
    lead.Controllers[6] = {{0, 100}, {96, 20}, {400, 127}};
    TuneChannel& drums = s.Channels[9];
    // Eight drum notes 48 ticks apart, alternating between notes 36 and 38.
    for (int i = 0; i < 8; i++) drums.Notes.push_back({48 * i, 12, 36 + (i % 2) * 2, 110});
    drums.Programs = {{0, 1}};
    s.Globals = {1, 2, 3};
    s.SpeechTexts = {"merry", "christmas"};
    return s;
}

// The events the player must send for `s`, in the order it sends them.
std::vector<MidiEvent> ExpectedEvents(const TuneSource& s)
{
    // Sort key for an event: tick, then channel, then kind, then Start, then index within its
    // stream. Kind runs 0 for programs, 1 to 7 for controllers, 8 for bends and 9 for notes. Start
    // puts note-offs (0) before note-ons (1). At tick 192 on channel 0, the offs of notes 60 and
    // 64 therefore come before the on of note 127.
    struct Keyed {
        MidiEvent Event;
        int Channel, Kind, Start;
        size_t Order;
    };
    std::vector<Keyed> all;
    for (int ch = 0; ch < 16; ch++) {
        const TuneChannel& c = s.Channels[ch];
        for (size_t i = 0; i < c.Programs.size(); i++)
            all.push_back({{c.Programs[i].Tick, 0xC0 + ch, c.Programs[i].Value, -1}, ch, 0, 0, i});
        for (int k = 0; k < 7; k++)
            for (size_t i = 0; i < c.Controllers[k].size(); i++)
                all.push_back({{c.Controllers[k][i].Tick, 0xB0 + ch, k + 1, c.Controllers[k][i].Value}, ch, 1 + k, 0, i});
        for (size_t i = 0; i < c.Bends.size(); i++)
            all.push_back({{c.Bends[i].Tick, 0xE0 + ch, c.Bends[i].Value & 0x7F, c.Bends[i].Value >> 7}, ch, 8, 0, i});
        for (size_t i = 0; i < c.Notes.size(); i++) {
            const TuneNote& n = c.Notes[i];
            all.push_back({{n.Tick, 0x90 + ch, n.Note, n.Velocity}, ch, 9, 1, i});
            // The note-off is a note-on with velocity 0 at Tick + Length, which is what the chord
            // test sees as 0x90 60 0.
            all.push_back({{n.Tick + n.Length, 0x90 + ch, n.Note, 0}, ch, 9, 0, i});
        }
    }
    // Every event has a distinct key, so std::sort's lack of stability cannot change the result.
    std::sort(all.begin(), all.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.Event.Tick, a.Channel, a.Kind, a.Start, a.Order) <
               std::tie(b.Event.Tick, b.Channel, b.Kind, b.Start, b.Order);
    });
    std::vector<MidiEvent> events;
    for (const Keyed& k : all) events.push_back(k.Event);
    return events;
}

// Pulls `block` frames at a time until the tune has ended, then one block more.
void PullToEnd(int block = 1000)
{
    // The guard caps the loop at 100000 blocks, so a player that never stops fails the test
    // instead of hanging it.
    for (int guard = 0; IsMusicPlaying() && guard < 100000; guard++) PullFrames(block, block);
    PullFrames(block, block);
}

void PlayToEnd(int32_t ms, int block = 1000)
{
    PlayMusic(ms);
    PullToEnd(block);
}

TEST_F(MusicTest, RoundTripSendsEveryWrittenEventAtItsTickAndSample)
{
    TuneSource source = FixtureSource();
    std::vector<uint8_t> tune = BuildTune(source);
    ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
    EXPECT_STREQ(TunePlayer.TextTable[0], "merry");
    EXPECT_STREQ(TunePlayer.TextTable[1], "christmas");
    EXPECT_EQ(TunePlayer.TextTable[2], nullptr);

    // A block of 333 frames does not line up with the 196.87-sample tick, so ticks fall inside
    // blocks.
    PlayToEnd(0, 333);
    EXPECT_EQ(DecodeTicks(RecordedTicks()), ExpectedEvents(source));

    // Each tick's sample position follows the tempo in force since the previous tick.
    double exact = 0.0;
    int32_t previousTick = 0;
    // 428571 µs per quarter times 44100 samples per second, divided by 96 ticks times 1,000,000
    // µs, gives 196.87 samples per tick. 441 / 960000 is that ratio reduced.
    double samplesPerTick = 428571.0 * 441 / 960000;
    for (const RecordedTick& t : RecordedTicks()) {
        // The gap since the previous tick is timed at the rate set before the rate switch below.
        // The interval ending at tick 384 therefore still uses 140 bpm, and only later gaps use
        // 500000.
        exact += (t.Tick - previousTick) * samplesPerTick;
        EXPECT_NEAR(t.SamplePosition, exact, 1.0) << "tick " << t.Tick;
        // Positions never run ahead of the exact time: the fraction is dropped and carried, never
        // rounded up.
        EXPECT_LE(t.SamplePosition, exact + 1e-6) << "tick " << t.Tick;
        if (t.Tick >= 384) samplesPerTick = 500000.0 * 441 / 960000;
        previousTick = t.Tick;
    }
}

TEST_F(MusicTest, ChordInOneTickSendsOneStatusAndTwoDataPairs)
{
    TuneSource s;
    s.Channels[0].Notes = {{0, 10, 60, 100}, {0, 10, 64, 80}};
    s.Channels[2].Notes = {{0, 10, 48, 70}};
    s.Channels[2].Programs = {{0, 7}};
    std::vector<uint8_t> tune = BuildTune(s);
    ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
    PlayToEnd(0);
    // There are two ticks: 0, with every note-on and the program, and 10, with every note-off.
    ASSERT_EQ(RecordedTicks().size(), 2u);
    // The second note on channel 0 reuses status 0x90. Channel 2's program comes before its note
    // because kind 0 sorts before kind 9. Every tick's bytes end in 0xFD.
    EXPECT_EQ(RecordedTicks()[0].Midi, (std::vector<uint8_t>{0x90, 60, 100, 64, 80, 0xC2, 7, 0x92, 48, 70, 0xFD}));
    // Running status does not carry over to the next tick.
    EXPECT_EQ(RecordedTicks()[1].Midi, (std::vector<uint8_t>{0x90, 60, 0, 64, 0, 0x92, 48, 0, 0xFD}));
}

TEST_F(MusicTest, ValueBytesWrapModulo256)
{
    RawTune raw;
    raw.NoteCount = 2;
    // Deltas are 0 and 1, so the second note lands on tick 1. Its note is 100 + 200 and its
    // velocity is 127 + 130, both taken modulo 256.
    raw.NotePlanes = {0, 1, 0, 0, 0, 0, 100, 200, 127, 130};  // notes 100, 300 -> 44; velocities 127, 257 -> 1
    std::vector<uint8_t> tune = raw.Bytes();
    ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
    PlayToEnd(0);
    EXPECT_EQ(DecodeTicks(RecordedTicks()), (std::vector<MidiEvent>{{0, 0x90, 100, 127}, {1, 0x90, 44, 1}}));
}

TEST_F(MusicTest, SpeechSectionFillsTheTextTableOnlyBelow8192Bytes)
{
    struct Case {
        const char* Name;
        size_t Size;
        std::vector<std::string> Texts;
        int Used;
    } cases[] = {
        {"none", 0, {}, 0},
        {"small", 64, {"carol", "noel"}, 1},
        {"largest used", 8191, {"a", "b", "c"}, 1},
        {"8192 ignored", 8192, {"a", "b"}, 0},
        {"larger ignored", 10000, {"a"}, 0},
    };
    // A section of 8192 bytes or more still loads, but it leaves every text entry null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RawTune raw;
        raw.SpeechSize = (int32_t)c.Size;
        // The "none" case writes a size of zero and no section bytes.
        raw.Speech = c.Size ? SpeechSection(c.Texts, c.Size) : std::vector<uint8_t>{};
        std::vector<uint8_t> tune = raw.Bytes();
        ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
        for (size_t i = 0; i < TUNE_TEXTS; i++) {
            if (c.Used && i < c.Texts.size())
                EXPECT_STREQ(TunePlayer.TextTable[i], c.Texts[i].c_str());
            else
                EXPECT_EQ(TunePlayer.TextTable[i], nullptr) << "entry " << i;
        }
    }
}

TEST_F(MusicTest, MalformedTunesAreRejectedAndLeaveNothingOpen)
{
    // Builds a 10-byte global event: three zero bytes, the tempo little-endian, then 4, 4, 0,
    // matching the fixture's tempo entries.
    auto tempoEvent = [](uint32_t us) {
        std::vector<uint8_t> g = {0, 0, 0};
        for (int k = 0; k < 4; k++) g.push_back((uint8_t)(us >> (8 * k)));
        g.insert(g.end(), {4, 4, 0});
        return g;
    };
    auto notesAt = [](int count, int delta) {  // `count` notes `delta` ticks apart (the first at 0)
        // Note and velocity differences after the first are zero, so every note is note 0 at
        // velocity 100.
        std::vector<uint8_t> p(5 * (size_t)count, 0);
        for (int i = 1; i < count; i++) {
            // The 24-bit delta is spread over the first three planes, one byte in each.
            p[i] = (uint8_t)delta;
            p[count + i] = (uint8_t)(delta >> 8);
            p[2 * count + i] = (uint8_t)(delta >> 16);
        }
        for (int i = 0; i < count; i++) p[4 * count + i] = i == 0 ? 100 : 0;
        return p;
    };
    struct Case {
        const char* Name;
        std::function<void(RawTune*)> Change;
        int Accepted;
    } cases[] = {
        {"valid", [](RawTune*) {}, 1},
        {"no ticks per quarter", [](RawTune* t) { t->TicksPerQuarter = 0; }, 0},
        {"negative ticks per quarter", [](RawTune* t) { t->TicksPerQuarter = -96; }, 0},
        {"negative global count", [](RawTune* t) { t->GlobalCount = -1; }, 0},
        {"global count past the data", [](RawTune* t) { t->GlobalCount = 1000; }, 0},
        {"negative note count", [](RawTune* t) { t->NoteCount = -1; }, 0},
        {"note count past the data", [](RawTune* t) { t->NoteCount = 1000; }, 0},
        {"globals of 16384 bytes", [](RawTune* t) { t->GlobalsSize = 16384; }, 1},
        {"globals of 16385 bytes", [](RawTune* t) { t->GlobalsSize = 16385; }, 0},
        {"negative globals size", [](RawTune* t) { t->GlobalsSize = -1; }, 0},
        {"globals cut short", [](RawTune* t) { t->GlobalsSize = 100; t->GlobalsPresent = 50; }, 0},
        {"patch map of 1 MiB", [](RawTune* t) { t->PatchMapSize = 1048576; }, 1},
        {"patch map over 1 MiB", [](RawTune* t) { t->PatchMapSize = 1048577; }, 0},
        {"patch map cut short", [](RawTune* t) { t->PatchMapSize = 10; t->PatchMapPresent = 9; }, 0},
        {"speech cut short", [](RawTune* t) { t->SpeechSize = 100; t->Speech.assign(10, 0); }, 0},
        {"speech too small for its count", [](RawTune* t) { t->SpeechSize = 2; t->Speech.assign(2, 0); }, 0},
        {"256 speech texts", [](RawTune* t) {
             t->Speech = SpeechSection(std::vector<std::string>(256, "x"), 2048);
             t->SpeechSize = 2048;
         }, 1},
        {"257 speech texts", [](RawTune* t) {
             t->Speech = SpeechSection(std::vector<std::string>(257, "x"), 2048);
             t->SpeechSize = 2048;
         }, 0},
        {"speech offset outside the section", [](RawTune* t) {
             t->Speech = SpeechSection({"ok"}, 16);
             // Points the only text at offset 16, which equals the section size and so lies one
             // byte past its end.
             PutLE32(&t->Speech, 4, 16);
             t->SpeechSize = 16;
         }, 0},
        {"speech text without its end", [](RawTune* t) {
             // Holds a count of 1 and an offset of 8, leaving only "abcd" with no terminator
             // before the section ends.
             t->Speech = {1, 0, 0, 0, 8, 0, 0, 0, 'a', 'b', 'c', 'd'};  // no zero byte
             t->SpeechSize = 12;
         }, 0},
        {"4095 MIDI bytes in one tick", [&](RawTune* t) { t->NoteCount = 2047; t->NotePlanes = notesAt(2047, 0); }, 1},
        {"4097 MIDI bytes in one tick", [&](RawTune* t) { t->NoteCount = 2048; t->NotePlanes = notesAt(2048, 0); }, 0},
        {"sample distance past 32 bits", [&](RawTune* t) {
             t->GlobalCount = 1;
             t->GlobalBytes = tempoEvent(9739154);
             t->NoteCount = 2;
             t->NotePlanes = notesAt(2, 0xFFFFFF);
             t->LastTick = 0xFFFFFF;
         }, 0},
        {"tempo past 32 bits", [&](RawTune* t) {
             t->GlobalCount = 1;
             t->GlobalBytes = tempoEvent(9739155);
         }, 0},
        {"ticks past 2^31", [&](RawTune* t) {
             t->GlobalCount = 1;
             t->GlobalBytes = tempoEvent(1);
             t->NoteCount = 130;
             // 129 gaps of 0xFFFFFF ticks reach 2,164,260,735, which is just past 2^31. 128 gaps
             // would stay below it.
             t->NotePlanes = notesAt(130, 0xFFFFFF);
             t->LastTick = INT32_MAX;
         }, 0},
    };
    std::vector<uint8_t> good = BuildTune(FixtureSource());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a loaded, playing tune. A rejected load must therefore also close
        // what was open: no open flag, no audio output and nothing playing.
        ASSERT_EQ(LoadMusic(good.data(), good.size()), 1);
        PlayMusic(0);
        RawTune raw;
        c.Change(&raw);
        std::vector<uint8_t> tune = raw.Bytes();
        EXPECT_EQ(LoadMusic(tune.data(), tune.size()), c.Accepted);
        if (!c.Accepted) {
            EXPECT_EQ(TunePlayer.IsOpen.load(), 0);
            EXPECT_EQ(AudioOutputKindOpen(), AUDIO_OUTPUT_NONE);
            EXPECT_EQ(IsMusicPlaying(), 0);
            PlayMusic(0);  // nothing open: does nothing
            EXPECT_EQ(IsMusicPlaying(), 0);
        }
    }
}

TEST_F(MusicTest, EveryTruncationOfATuneIsRejected)
{
    std::vector<uint8_t> tune = BuildTune(FixtureSource());
    for (size_t size = 0; size < tune.size(); size++) {
        // Every prefix shorter than the full tune must be refused, from the empty buffer up to one
        // byte short.
        std::vector<uint8_t> cut(tune.begin(), tune.begin() + (ptrdiff_t)size);  // exact size: overruns are seen by ASan
        ASSERT_EQ(LoadMusic(cut.data(), cut.size()), 0) << "accepted " << size << " of " << tune.size() << " bytes";
    }
    // A null pointer with a non-zero size is refused too. The full tune then still loads.
    EXPECT_EQ(LoadMusic(nullptr, 100), 0);
    EXPECT_EQ(LoadMusic(tune.data(), tune.size()), 1);
}

TEST_F(MusicTest, CommandsWithoutATuneDoNothing)
{
    CloseMusic();
    EXPECT_EQ(PlayMusic(0), 0);
    EXPECT_EQ(RestartMusic(), 0);
    EXPECT_EQ(IsMusicPlaying(), 0);
    EXPECT_EQ(AudioOutputKindOpen(), AUDIO_OUTPUT_NONE);
    // Starting at -1 shows that the call writes zero into both outputs, even for channel 99 with
    // nothing open.
    float l = -1, r = -1;
    GetMusicChannelVU(99, &l, &r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_TRUE(RecordedTicks().empty());
}

TEST_F(MusicTest, FirstTickIsSentBeforeAnySample)
{
    TuneSource s;
    s.Channels[3].Notes = {{96, 96, 62, 90}};  // the first event lies at tick 96
    std::vector<uint8_t> tune = BuildTune(s);
    ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
    // A tune that is loaded but not started renders silence and sends no events.
    std::vector<float> silence = PullFrames(256, 256);  // off: silence, no events
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(RecordedTicks().empty());

    PlayMusic(0);
    EXPECT_EQ(TunePlayer.SamplePosition.load(), 0);
    EXPECT_EQ(IsMusicPlaying(), 1);
    PullFrames(1, 1);
    ASSERT_EQ(RecordedTicks().size(), 1u);
    EXPECT_EQ(RecordedTicks()[0].Tick, 96);
    // The event lies at tick 96 but is recorded at sample 0, so the gap before the first event is
    // not waited out.
    EXPECT_EQ(RecordedTicks()[0].SamplePosition, 0);
    EXPECT_EQ(RecordedTicks()[0].Midi, (std::vector<uint8_t>{0x93, 62, 90, 0xFD}));
}

TEST_F(MusicTest, PositionIs1000MillisecondsAfter44100Frames)
{
    TuneSource s;
    s.Tempos = {{0, 428571, 4, 4, 0}};
    for (int i = 0; i < 64; i++) s.Channels[0].Notes.push_back({96 * i, 48, 60, 100});
    std::vector<uint8_t> tune = BuildTune(s);
    ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
    // Each pass restarts at 0. 44100 frames must read as 1000 ms and 22050 more as 1500 ms,
    // whatever the block size.
    for (int block : {1, 441, 1000, 4096}) {
        SCOPED_TRACE(block);
        PlayMusic(0);
        PullFrames(44100, block);
        EXPECT_EQ(GetMusicPosition(), 1000);
        PullFrames(22050, block);
        EXPECT_EQ(GetMusicPosition(), 1500);
    }
}

// The show goes by what is heard: what the output still holds is taken off the
// position, which never reads before the last start, and the levels are those the
// render of the heard frames left.
TEST_F(MusicTest, PositionAndLevelsAreThoseOfWhatIsHeard)
{
    TuneSource s = FixtureSource();
    for (int i = 0; i < 200; i++) s.Channels[0].Notes.push_back({480 + 24 * i, 12, 40 + i % 40, 120});
    std::vector<uint8_t> tune = BuildTune(s);
    ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
    PlayMusic(0);
    PullFrames(44100, 1024);
    struct Case {
        int Queued;
        int32_t Ms;
    } cases[] = {{0, 1000}, {1024, 977}, {22050, 500}, {44100, 0}, {100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Queued);
        ReportAudioOutputQueued(c.Queued);
        EXPECT_EQ(GetMusicPosition(), c.Ms);
    }
    EXPECT_EQ(GetMusicSamplePosition(), 44100);  // the player itself goes by what it rendered

    // Levels: those of 0.5 s ago come back once the output holds the 0.5 s since.
    ReportAudioOutputQueued(0);
    std::vector<float> then(32);
    for (int ch = 0; ch < 16; ch++) GetMusicChannelVU(ch, &then[2 * ch], &then[2 * ch + 1]);
    EXPECT_GT(*std::max_element(then.begin(), then.end()), 0.0f);
    // 22528 frames, about 0.51 s, are rendered beyond the point where `then` was read.
    PullFrames(22 * 1024, 1024);
    std::vector<float> now(32), heard(32);
    for (int ch = 0; ch < 16; ch++) GetMusicChannelVU(ch, &now[2 * ch], &now[2 * ch + 1]);
    // With those 22528 frames reported as queued, the heard point is back at 44100 frames, so the
    // levels must match `then`.
    ReportAudioOutputQueued(22 * 1024);
    for (int ch = 0; ch < 16; ch++) GetMusicChannelVU(ch, &heard[2 * ch], &heard[2 * ch + 1]);
    EXPECT_NE(now, then);
    EXPECT_EQ(heard, then);

    // A later start: while the output plays what came before it, the position waits there.
    PlayMusic(3000);
    const int32_t start = GetMusicSamplePosition();
    const int32_t startMs = int32_t(std::lround(start / 44.1));
    ReportAudioOutputQueued(22050);
    // 11025 frames since the start, minus 22050 queued, is below zero, so the position holds at
    // the start.
    PullFrames(11025, 1024);
    EXPECT_EQ(GetMusicPosition(), startMs);
    PullFrames(22050, 1024);
    // 33075 frames since the start, minus the 22050 still reported, leaves 11025 heard.
    EXPECT_EQ(GetMusicPosition(), int32_t(std::lround((start + 11025) / 44.1)));

    // The same across the restart at the end.
    ReportAudioOutputQueued(0);
    PullToEnd(1024);
    RestartMusic();
    // 1024 frames minus 4096 queued is below zero, so the position reads 0. After 4096 more, 5120
    // - 4096 = 1024 frames are heard, and 1024 / 44.1 = 23.2.
    ReportAudioOutputQueued(4096);
    PullFrames(1024, 1024);
    EXPECT_EQ(GetMusicPosition(), 0);
    PullFrames(4096, 1024);
    EXPECT_EQ(GetMusicPosition(), 23);  // 1024 frames heard
}

TEST_F(MusicTest, TickAt140BpmIsAbout196Point9SamplesWithTheRemainderCarried)
{
    TuneSource s;
    s.TicksPerQuarter = 96;
    s.Tempos = {{0, 428571, 4, 4, 0}};
    for (int i = 0; i < 2000; i++) s.Channels[0].Notes.push_back({i, 1, 60 + i % 12, 100});
    std::vector<uint8_t> tune = BuildTune(s);
    ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
    PlayToEnd(0, 4096);
    const std::vector<RecordedTick>& ticks = RecordedTicks();
    // Notes sit on ticks 0 to 1999 and the last one ends at 2000, so 2001 ticks are recorded.
    ASSERT_EQ(ticks.size(), 2001u);
    const double exact = 428571.0 * 441 / 960000;  // 196.87...
    for (size_t i = 1; i < ticks.size(); i++) {
        int32_t step = ticks[i].SamplePosition - ticks[i - 1].SamplePosition;
        ASSERT_TRUE(step == 196 || step == 197) << "tick " << ticks[i].Tick << " took " << step;
        ASSERT_NEAR(ticks[i].SamplePosition, ticks[i].Tick * exact, 1.0) << "tick " << ticks[i].Tick;
    }
    // 96 × 196.87 = 18899.98 is sent at 18899: the fraction is carried, not rounded.
    EXPECT_EQ(ticks[96].SamplePosition, 18899);  // one quarter: 18899.98 samples
}

TEST_F(MusicTest, StopsAfterTheLastTickAndRestartPlaysFromZero)
{
    struct Case {
        const char* Name;
        int32_t LastTick;
        int32_t LastSentTick;
    } cases[] = {{"last event", -1, 480}, {"cut at 200", 200, 192}, {"cut at 192 (still played)", 192, 192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordedTicks().clear();
        TuneSource s;
        for (int i = 0; i < 5; i++) s.Channels[1].Notes.push_back({96 * i, 96, 50 + i, 80});
        s.LastTick = c.LastTick;
        std::vector<uint8_t> tune = BuildTune(s);
        ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
        PlayMusic(0);

        // The tune ends inside this buffer: the rest of it is rendered, not left as it was.
        std::vector<float> buffer(2 * 200000, std::nanf(""));
        ASSERT_EQ(AudioOutputPull(buffer.data(), 200000), 200000);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float v) { return std::isfinite(v); }));
        EXPECT_EQ(IsMusicPlaying(), 0);
        ASSERT_FALSE(RecordedTicks().empty());
        EXPECT_EQ(RecordedTicks().back().Tick, c.LastSentTick);
        EXPECT_EQ(TunePlayer.SamplePosition.load(), 200000);  // stopped: rendering goes on
        std::vector<MidiEvent> first = DecodeTicks(RecordedTicks());

        RecordedTicks().clear();
        RestartMusic();
        EXPECT_EQ(IsMusicPlaying(), 1);
        EXPECT_EQ(GetMusicPosition(), 0);
        PullToEnd();
        // After the restart the tune sends exactly the events of the first run.
        EXPECT_EQ(DecodeTicks(RecordedTicks()), first);
    }
}

TEST_F(MusicTest, PlayAtALaterPositionSeeksWithoutRendering)
{
    TuneSource s = FixtureSource();
    for (int i = 0; i < 40; i++) s.Channels[5].Notes.push_back({24 * i, 12, 40 + i, 90});
    std::vector<uint8_t> tune = BuildTune(s);
    ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
    // Records an uninterrupted run to compare each seek against.
    PlayToEnd(0, 500);
    const std::vector<RecordedTick> whole = RecordedTicks();
    const int32_t endSample = whole.back().SamplePosition;

    for (int32_t ms : {1, 100, 1000, 2000, 2800}) {
        SCOPED_TRACE(ms);
        RecordedTicks().clear();
        // The target in samples at 44.1 per ms. The 1 ms case still has the tick at sample 0
        // before it, so `sent` is at least 1.
        double target = ms * 44.1;
        PlayMusic(ms);
        // The seek sent every tick before the target, in order, and rendered nothing.
        size_t sent = RecordedTicks().size();
        size_t before = (size_t)std::count_if(whole.begin(), whole.end(), [&](const RecordedTick& t) { return t.SamplePosition < target; });
        ASSERT_EQ(sent, before);
        for (size_t i = 0; i < sent; i++) EXPECT_EQ(RecordedTicks()[i].Midi, whole[i].Midi);
        ASSERT_LT(sent, whole.size());
        // The counter is left at the last tick sent, not at the target.
        EXPECT_EQ(TunePlayer.SamplePosition.load(), whole[sent - 1].SamplePosition);
        EXPECT_EQ(IsMusicPlaying(), 1);

        // The next tick comes after the frames left from the target to it.
        int32_t wait = (int32_t)std::lround(whole[sent].SamplePosition - target);
        ASSERT_GT(wait, 0);
        if (wait > 1) PullFrames(wait - 1, wait - 1);
        EXPECT_EQ(RecordedTicks().size(), sent);
        PullFrames(1, 1);
        ASSERT_EQ(RecordedTicks().size(), sent + 1);
        EXPECT_EQ(RecordedTicks()[sent].Midi, whole[sent].Midi);
        // The wait is timed from the target, but the count resumes from the last sent tick. The
        // recorded position is therefore that tick's position plus the wait.
        EXPECT_EQ(RecordedTicks()[sent].SamplePosition, whole[sent - 1].SamplePosition + wait);
    }

    RecordedTicks().clear();
    // Dividing by 44 rather than 44.1 and adding 1000 ms places the target beyond the last tick.
    PlayMusic(endSample / 44 + 1000);  // past the end: every tick sent, stopped
    EXPECT_EQ(RecordedTicks().size(), whole.size());
    EXPECT_EQ(IsMusicPlaying(), 0);
}

// Commands on this thread while another thread pulls: run under ThreadSanitizer
// (VELUNAR_TSAN) this shows the hand-off is free of data races.
TEST_F(MusicTest, CommandsAndRenderingOnTwoThreads)
{
    TuneSource s = FixtureSource();
    std::vector<uint8_t> tune = BuildTune(s);
    ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
    // With RecordTick removed, ticks sent on the pulling thread are not recorded during this test.
    RemoveMidiListener(RecordTick, nullptr);
    std::atomic<int> stop{0};
    std::atomic<int64_t> pulled{0};
    std::thread audio([&] {
        std::vector<float> buffer(2 * 256);
        while (!stop.load()) pulled += AudioOutputPull(buffer.data(), 256);
    });
    int32_t seen = 0;
    for (int i = 0; i < 300; i++) {
        if (i % 3 == 0) PlayMusic(i * 7);
        if (i % 7 == 0) RestartMusic();
        // Collects whether the tune was ever seen playing between the mixed commands.
        seen |= IsMusicPlaying();
        float l, r;
        GetMusicChannelVU(i % 16, &l, &r);
        EXPECT_GE(GetMusicPosition(), 0);
        std::this_thread::yield();
    }
    while (pulled.load() < 44100) std::this_thread::yield();
    stop = 1;
    audio.join();
    EXPECT_EQ(seen, 1);
    // Closing after the threads have joined returns 0 and leaves no output open.
    EXPECT_EQ(CloseMusic(), 0);
    EXPECT_EQ(AudioOutputKindOpen(), AUDIO_OUTPUT_NONE);
}

}  // namespace
