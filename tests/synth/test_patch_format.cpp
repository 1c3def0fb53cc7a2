// Patch map and globals formats: round trips, clamping, malformed data.
#include "synth_fixture.h"

#include <cstring>
#include <limits>

#include "platform/byte_order.h"

namespace {

// Loads one patch per preset index, expecting each load to succeed.
std::vector<SynthPatch> AllPresets()
{
    std::vector<SynthPatch> patches(SYNTH_PRESET_COUNT);
    for (int i = 0; i < SYNTH_PRESET_COUNT; ++i) EXPECT_EQ(SynthPresetPatch(i, &patches[i]), 1);
    return patches;
}

// Sizes the buffer with SynthPatchMapSize and expects the writer to return that same byte count.
std::vector<uint8_t> WriteMap(const std::vector<SynthPatch>& patches)
{
    std::vector<uint8_t> bytes(SynthPatchMapSize(int(patches.size())));
    EXPECT_EQ(SynthWritePatchMap(patches.data(), int(patches.size()), bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// Overwrites one 4-byte field in place with the float's bit pattern, little-endian; offset + 4
// must lie inside bytes, since operator[] does no check.
void PutFloat(std::vector<uint8_t>& bytes, size_t offset, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    WriteLe32(&bytes[offset], u);
}

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t u) { WriteLe32(&bytes[offset], u); }

SynthPatch DefaultPatch()
{
    SynthPatch p;
    SynthDefaultPatch(&p);
    return p;
}

// Compares raw bytes, so two NaN fields with the same bits count as equal, where == would fail.
bool SamePatch(const SynthPatch& a, const SynthPatch& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST(SynthFormat, PatchMapAndGlobalsRoundTrip)
{
    // Sizes as synth/formats.md gives them: 12-byte header, 39 fields a patch, 14 globals.
    EXPECT_EQ(SynthPatchMapSize(1), 12u + 39 * 4);
    EXPECT_EQ(SynthGlobalsSize(), 12u + 14 * 4);
    std::vector<SynthPatch> presets = AllPresets();
    std::vector<uint8_t> bytes = WriteMap(presets);
    // read holds every slot; the reader fills the slots past the loaded count with the default
    // patch, as the loop below checks.
    std::vector<SynthPatch> read(SYNTH_MAX_PATCHES);
    ASSERT_EQ(SynthReadPatchMap(bytes.data(), bytes.size(), read.data()), SYNTH_PRESET_COUNT);
    for (int i = 0; i < SYNTH_PRESET_COUNT; ++i) EXPECT_TRUE(SamePatch(read[i], presets[i])) << "preset " << i;
    for (int i = SYNTH_PRESET_COUNT; i < SYNTH_MAX_PATCHES; ++i) EXPECT_TRUE(SamePatch(read[i], DefaultPatch()));

    SynthGlobals g;
    SynthDefaultGlobals(&g);
    g.delayTimeLeft = 0.25f;
    g.reverbSize = 0.9f;
    g.compRatio = 8.0f;
    std::vector<uint8_t> gb(SynthGlobalsSize());
    ASSERT_EQ(SynthWriteGlobals(&g, gb.data(), gb.size()), gb.size());
    SynthGlobals back;
    ASSERT_EQ(SynthReadGlobals(gb.data(), gb.size(), &back), 1);
    EXPECT_EQ(std::memcmp(&g, &back, sizeof g), 0);

    // Writers refuse what they cannot hold.
    EXPECT_EQ(SynthWritePatchMap(presets.data(), 0, bytes.data(), bytes.size()), 0u);
    EXPECT_EQ(SynthWritePatchMap(presets.data(), SYNTH_PRESET_COUNT, bytes.data(), bytes.size() - 1), 0u);
    EXPECT_EQ(SynthWriteGlobals(&g, gb.data(), gb.size() - 1), 0u);
}

TEST(SynthFormat, OutOfRangeValuesAreClampedOnLoad)
{
    // Each field is 4 bytes, starting after the 12-byte header, so field k sits at 12 + 4k.
    std::vector<uint8_t> bytes = WriteMap({DefaultPatch()});
    // Field order of version 1: osc 0 (wave, level, transpose, detune, width),
    // osc 1 (same), filter mode, cutoff, resonance, ... (synth/formats.md).
    PutFloat(bytes, 12 + 0 * 4, 99.0f);                                    // osc 0 wave
    PutFloat(bytes, 12 + 1 * 4, -3.0f);                                    // osc 0 level
    PutFloat(bytes, 12 + 11 * 4, 1e9f);                                    // cutoff
    PutFloat(bytes, 12 + 12 * 4, std::numeric_limits<float>::quiet_NaN()); // resonance
    PutFloat(bytes, 12 + 2 * 4, -std::numeric_limits<float>::infinity());  // osc 0 transpose
    std::vector<SynthPatch> read(SYNTH_MAX_PATCHES);
    ASSERT_EQ(SynthReadPatchMap(bytes.data(), bytes.size(), read.data()), 1);
    // Each value is brought into range: wave 99 becomes the last wave, level -3 becomes 0, cutoff
    // 1e9 becomes 20000, transpose -infinity becomes -48, and the NaN resonance takes the
    // default's value.
    EXPECT_EQ(read[0].osc[0].wave, SYNTH_WAVE_COUNT - 1);
    EXPECT_EQ(read[0].osc[0].level, 0.0f);
    EXPECT_EQ(read[0].cutoff, 20000.0f);
    EXPECT_EQ(read[0].resonance, DefaultPatch().resonance);
    EXPECT_EQ(read[0].osc[0].transpose, -48.0f);

    SynthGlobals g;
    SynthDefaultGlobals(&g);
    g.delayFeedback = 7.0f;  // would run away
    g.compRatio = 0.0f;
    // Clamps in place: feedback 7 becomes 0.95 and ratio 0 becomes 1.
    SynthClampGlobals(&g);
    EXPECT_EQ(g.delayFeedback, 0.95f);
    EXPECT_EQ(g.compRatio, 1.0f);
}

TEST(SynthFormat, OlderAndNewerRecordSizesRead)
{
    // A record with fewer fields takes defaults for the rest; extra fields are skipped.
    SynthPatch bell;
    SynthPresetPatch(SYNTH_PRESET_BELL, &bell);
    std::vector<uint8_t> full = WriteMap({bell, bell});
    // Fields per record from the written two-record map: for 39 fields, (12 + 312 - 12) / 8 = 39.
    int fields = (int(full.size()) - 12) / 8;
    // One older record size of 3 fields and one newer size with 5 extra fields.
    for (int fileFields : {3, fields + 5}) {
        std::vector<uint8_t> bytes(12 + size_t(2) * fileFields * 4, 0);
        std::memcpy(bytes.data(), full.data(), 12);
        // Bytes 6 and 7 hold the field count, low byte first.
        bytes[6] = uint8_t(fileFields);
        bytes[7] = uint8_t(fileFields >> 8);
        // Each record gets only as many fields as both sizes share; any extra fields stay zero.
        for (int r = 0; r < 2; ++r)
            std::memcpy(bytes.data() + 12 + size_t(r) * fileFields * 4, full.data() + 12 + size_t(r) * fields * 4,
                        size_t(std::min(fields, fileFields)) * 4);
        std::vector<SynthPatch> read(SYNTH_MAX_PATCHES);
        ASSERT_EQ(SynthReadPatchMap(bytes.data(), bytes.size(), read.data()), 2);
        // Extra fields are skipped, so the whole bell returns; a 3-field record keeps wave and
        // transpose (fields 0 and 2), and cutoff (field 11) takes the default.
        if (fileFields > fields) {
            EXPECT_TRUE(SamePatch(read[1], bell));
        } else {
            EXPECT_EQ(read[1].osc[0].wave, bell.osc[0].wave);
            EXPECT_EQ(read[1].osc[0].transpose, bell.osc[0].transpose);
            EXPECT_EQ(read[1].cutoff, DefaultPatch().cutoff);
        }
    }
}

TEST(SynthFormat, VersionOneMapsReadWithoutSpread)
{
    // A version 1 map: 38 fields a patch, no spread; it reads as it always sounded.
    SynthPatch pad;
    SynthPresetPatch(SYNTH_PRESET_PAD, &pad);
    pad.spread = 0.7f;
    std::vector<uint8_t> v2 = WriteMap({pad});
    EXPECT_EQ(v2[4], 2) << "maps are written as version 2";
    // Cuts the record to 38 fields and sets version 1 and count 38; byte 7 is already 0, since 39
    // fits in one byte.
    std::vector<uint8_t> v1(v2.begin(), v2.begin() + 12 + 38 * 4);
    v1[4] = 1;
    v1[6] = 38;
    std::vector<SynthPatch> read(SYNTH_MAX_PATCHES);
    ASSERT_EQ(SynthReadPatchMap(v1.data(), v1.size(), read.data()), 1);
    // The 0.7 spread was cut off with the 39th field, so version 1 reads it as 0.
    EXPECT_EQ(read[0].spread, 0.0f);
    EXPECT_EQ(read[0].cutoff, pad.cutoff);
    ASSERT_EQ(SynthReadPatchMap(v2.data(), v2.size(), read.data()), 1);
    EXPECT_EQ(read[0].spread, 0.7f);
}

TEST(SynthFormat, MalformedDataGivesZeroAndDefaults)
{
    std::vector<uint8_t> good = WriteMap(AllPresets());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Eleven bytes, one short of the 12-byte header.
    cases.push_back({"too short for a header", std::vector<uint8_t>(good.begin(), good.begin() + 11)});
    cases.push_back({"truncated by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    Case c{"bad magic", good};
    c.bytes[0] = 'X';
    cases.push_back(c);
    c = {"newer version", good};
    c.bytes[4] = 3;
    cases.push_back(c);
    c = {"version 0", good};
    c.bytes[4] = 0;
    cases.push_back(c);
    c = {"zero fields", good};
    c.bytes[6] = c.bytes[7] = 0;
    cases.push_back(c);
    c = {"zero patches", good};
    PutU32(c.bytes, 8, 0);
    cases.push_back(c);
    c = {"129 patches", good};
    PutU32(c.bytes, 8, 129);
    cases.push_back(c);
    c = {"count that overflows a size", good};
    PutU32(c.bytes, 8, 0xFFFFFFFFu);
    cases.push_back(c);
    c = {"huge field count", good};
    c.bytes[6] = c.bytes[7] = 0xFF;
    cases.push_back(c);

    SynthInstance* synth = SynthCreate();
    for (const Case& k : cases) {
        std::vector<SynthPatch> read(SYNTH_MAX_PATCHES);
        // Reads from a copy of exactly the given size, so a read past it shows under the sanitizer.
        std::vector<uint8_t> exact(k.bytes);
        EXPECT_EQ(SynthReadPatchMap(exact.data(), exact.size(), read.data()), 0) << k.name;
        // A failed read still leaves slot 0 at the default patch.
        EXPECT_TRUE(SamePatch(read[0], DefaultPatch())) << k.name;
        EXPECT_EQ(SynthInit(synth, exact.data(), exact.size(), 44100), 0) << k.name;
        // Still usable: a note sounds with the default patch.
        uint8_t note[] = {0x90, 60, 100, 0xFD};
        SynthProcessMidi(synth, note, sizeof note);
        std::vector<float> s(2 * 4096);
        SynthRender(synth, s.data(), 4096, 0);
        EXPECT_GT(PeakOf(s), 0.01f) << k.name;
    }
    // Globals: wrong magic (a patch map), short, and null fall back to defaults.
    SynthGlobals g, defaults;
    SynthDefaultGlobals(&defaults);
    // A patch map's bytes fail as globals, and g comes back equal to the defaults.
    EXPECT_EQ(SynthReadGlobals(good.data(), good.size(), &g), 0);
    EXPECT_EQ(std::memcmp(&g, &defaults, sizeof g), 0);
    EXPECT_EQ(SynthReadGlobals(nullptr, 0, &g), 0);
    std::vector<uint8_t> gb(SynthGlobalsSize());
    SynthWriteGlobals(&defaults, gb.data(), gb.size());
    // Four bytes short is refused, while null with size 0 is accepted with 1.
    EXPECT_EQ(SynthSetGlobals(synth, gb.data(), gb.size() - 4), 0);
    EXPECT_EQ(SynthSetGlobals(synth, nullptr, 0), 1);
    SynthDestroy(synth);
}

TEST(SynthFormat, RandomBytesNeverCrashTheReader)
{
    std::vector<uint8_t> good = WriteMap(AllPresets());
    // A fixed seed, so every run tries the same 2000 inputs.
    uint32_t x = 99;
    std::vector<SynthPatch> read(SYNTH_MAX_PATCHES);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(good);
        x = x * 1664525u + 1013904223u;
        // The length runs from 0 to good.size() + 63; growing past good pads with zero bytes.
        bytes.resize(x % (good.size() + 64));
        for (int flips = 0; flips < 8 && !bytes.empty(); ++flips) {
            x = x * 1664525u + 1013904223u;
            // Up to 8 bytes are overwritten, each at a position and with a value taken from
            // different bits of x.
            bytes[(x >> 8) % bytes.size()] = uint8_t(x >> 24);
        }
        int count = SynthReadPatchMap(bytes.data(), bytes.size(), read.data());
        ASSERT_GE(count, 0);
        ASSERT_LE(count, SYNTH_MAX_PATCHES);
        // Every loaded patch must already be in range: clamping it again changes no byte.
        for (int i = 0; i < count; ++i) {
            SynthPatch clamped = read[i];
            SynthClampPatch(&clamped);
            ASSERT_TRUE(SamePatch(clamped, read[i])) << "an unclamped value was loaded";
        }
    }
}
