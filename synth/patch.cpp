// Patch and globals records: defaults, presets, clamping and the binary formats.
// One field table per record drives clamping, writing and reading alike.
#include "synth/patch.h"

#include <cmath>
#include <cstring>

#include "platform/byte_order.h"

namespace {

// One entry per stored field: its byte offset in the record, the range it is clamped to, and
// whether the member is an int. Ints are carried as floats in the files and in the clamping code,
// and converted back only when stored.
struct FieldInfo {
    size_t offset;
    float minimum;
    float maximum;
    int isInt;
};

// Both macros take offsets into SynthPatch. The two differ only in the isInt flag, which decides
// whether GetField and SetField treat the four bytes at the offset as int or float.
#define PATCH_FIELD(member, lo, hi) {offsetof(SynthPatch, member), lo, hi, 0}
#define PATCH_INT(member, lo, hi) {offsetof(SynthPatch, member), lo, hi, 1}
// Five entries per oscillator, in this order. The order is the order the fields have in the file,
// so moving one entry shifts every later field of every stored patch.
#define OSC_FIELDS(i)                                     \
    PATCH_INT(osc[i].wave, 0, SYNTH_WAVE_COUNT - 1),      \
    PATCH_FIELD(osc[i].level, 0.0f, 1.0f),                \
    PATCH_FIELD(osc[i].transpose, -48.0f, 48.0f),         \
    PATCH_FIELD(osc[i].detune, -100.0f, 100.0f),          \
    PATCH_FIELD(osc[i].pulseWidth, 0.02f, 0.98f)
// Four entries per envelope. The decay and release minimums are above zero, while attack may be
// zero.
#define ENV_FIELDS(env)                                   \
    PATCH_FIELD(env.attack, 0.0f, 20.0f),                 \
    PATCH_FIELD(env.decay, 0.001f, 20.0f),                \
    PATCH_FIELD(env.sustain, 0.0f, 1.0f),                 \
    PATCH_FIELD(env.release, 0.001f, 20.0f)

// The order of this table is the order of the fields in the file (version 1;
// version 2 appends the spread).
const FieldInfo PatchFields[] = {
    OSC_FIELDS(0),
    OSC_FIELDS(1),
    PATCH_INT(filterMode, 0, SYNTH_FILTER_COUNT - 1),
    PATCH_FIELD(cutoff, 20.0f, 20000.0f),
    PATCH_FIELD(resonance, 0.0f, 1.0f),
    PATCH_FIELD(filterEnvAmount, -96.0f, 96.0f),
    PATCH_FIELD(keyTrack, 0.0f, 1.0f),
    PATCH_FIELD(velocityToFilter, -48.0f, 48.0f),
    ENV_FIELDS(ampEnv),
    ENV_FIELDS(modEnv),
    PATCH_INT(lfoWave, 0, SYNTH_LFO_COUNT - 1),
    PATCH_FIELD(lfoRate, 0.01f, 40.0f),
    PATCH_FIELD(lfoPitch, 0.0f, 12.0f),
    PATCH_FIELD(lfoFilter, 0.0f, 48.0f),
    PATCH_FIELD(lfoAmp, 0.0f, 1.0f),
    PATCH_FIELD(modWheelPitch, 0.0f, 12.0f),
    PATCH_FIELD(pitchEnvAmount, -48.0f, 48.0f),
    PATCH_FIELD(pitchEnvDecay, 0.001f, 5.0f),
    PATCH_FIELD(velocitySens, 0.0f, 1.0f),
    PATCH_FIELD(volume, 0.0f, 2.0f),
    PATCH_FIELD(pan, -1.0f, 1.0f),
    PATCH_FIELD(bendRange, 0.0f, 24.0f),
    PATCH_FIELD(delaySend, 0.0f, 1.0f),
    PATCH_FIELD(reverbSend, 0.0f, 1.0f),
    PATCH_FIELD(spread, 0.0f, 1.0f),
};
// 39 entries: ten for the oscillators, six for the filter, eight for the envelopes, five for the
// LFO and ten more. This count is written into the header, and records are written at a stride of
// 4 × this count bytes.
constexpr int PatchFieldCount = sizeof(PatchFields) / sizeof(PatchFields[0]);

#define GLOBAL_FIELD(member, lo, hi) {offsetof(SynthGlobals, member), lo, hi, 0}
// A second table for the single globals record; the rules are the same as for PatchFields.
const FieldInfo GlobalFields[] = {
    GLOBAL_FIELD(delayTimeLeft, 0.001f, 2.0f),
    GLOBAL_FIELD(delayTimeRight, 0.001f, 2.0f),
    GLOBAL_FIELD(delayFeedback, 0.0f, 0.95f),
    GLOBAL_FIELD(delayCross, 0.0f, 1.0f),
    GLOBAL_FIELD(delayDamping, 0.0f, 1.0f),
    GLOBAL_FIELD(delayLevel, 0.0f, 1.0f),
    GLOBAL_FIELD(reverbSize, 0.0f, 1.0f),
    GLOBAL_FIELD(reverbDamping, 0.0f, 1.0f),
    GLOBAL_FIELD(reverbLevel, 0.0f, 1.0f),
    GLOBAL_FIELD(compThreshold, -40.0f, 0.0f),
    GLOBAL_FIELD(compRatio, 1.0f, 20.0f),
    GLOBAL_FIELD(compAttack, 0.0005f, 0.2f),
    GLOBAL_FIELD(compRelease, 0.01f, 2.0f),
    GLOBAL_FIELD(masterVolume, 0.0f, 4.0f),
};
constexpr int GlobalFieldCount = sizeof(GlobalFields) / sizeof(GlobalFields[0]);

// The reader compares these four bytes with the file's first four before anything else, so patch
// and globals files are told apart by their first four bytes.
constexpr uint8_t PatchMagic[4] = {'V', 'S', 'P', 'M'};
constexpr uint8_t GlobalsMagic[4] = {'V', 'S', 'G', 'L'};
// Versions written; a reader takes its format's versions from 1 up to these.
constexpr uint16_t PatchMapVersion = 2;
// Only version 1 of the globals format exists, so ReadHeader accepts that version alone.
constexpr uint16_t GlobalsVersion = 1;
// The layout is four bytes of magic, then a 16-bit version at offset 4, a 16-bit field count at 6
// and a 32-bit record count at 8, all little-endian.
constexpr size_t HeaderSize = 12;     // magic, version, field count, record count
// Caps the field count a file may declare. Together with the record limit, this keeps the size
// check and the record offsets within bounds.
constexpr int MaxFieldsPerRecord = 1024;

// Every field reads as a float, whatever its type; an int member is converted. The memcpy reads
// the member through its offset without a typed pointer cast.
float GetField(const void* record, const FieldInfo& f)
{
    const char* p = static_cast<const char*>(record) + f.offset;
    if (f.isInt) {
        int v;
        std::memcpy(&v, p, sizeof v);
        return float(v);
    }
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Stores `value` clamped into the field's range; NaN takes `fallback`.
void SetField(void* record, const FieldInfo& f, float value, float fallback)
{
    // Comparisons with NaN are false, so NaN would pass both clamps below unchanged. It has to be
    // replaced before they run.
    if (std::isnan(value)) value = fallback;
    if (value < f.minimum) value = f.minimum;
    if (value > f.maximum) value = f.maximum;
    char* p = static_cast<char*>(record) + f.offset;
    if (f.isInt) {
        // The value is already inside the range, so the conversion cannot overflow. lround rounds
        // halves away from zero, so 2.5 becomes 3 and -0.5 becomes -1.
        int v = int(std::lround(value));
        std::memcpy(p, &v, sizeof v);
    } else {
        std::memcpy(p, &value, sizeof value);
    }
}

// Each field is written back through SetField from its own value. Out-of-range values move to the
// nearest bound, NaN takes the default's value, and an int field passes through float and back
// unchanged.
void ClampRecord(void* record, const void* defaults, const FieldInfo* fields, int count)
{
    for (int i = 0; i < count; ++i)
        SetField(record, fields[i], GetField(record, fields[i]), GetField(defaults, fields[i]));
}

// The float's bit pattern goes out little-endian, so a file holds the same bytes whatever the
// machine's byte order. GetFloat undoes this exactly.
void PutFloat(uint8_t* p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteLe32(p, bits);
}
float GetFloat(const uint8_t* p)
{
    uint32_t bits = ReadLe32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Fills the twelve header bytes laid out at HeaderSize. Field count and record count are truncated
// to 16 and 32 bits.
void WriteHeader(uint8_t* out, const uint8_t* magic, uint16_t version, int fieldCount, int recordCount)
{
    std::memcpy(out, magic, 4);
    WriteLe16(out + 4, version);
    WriteLe16(out + 6, uint16_t(fieldCount));
    WriteLe32(out + 8, uint32_t(recordCount));
}

// Field i goes at out + 4*i as a float, int fields included. The caller supplies the record's
// start, at HeaderSize plus its index times the stride.
void WriteRecord(uint8_t* out, const void* record, const void* defaults, const FieldInfo* fields, int count)
{
    for (int i = 0; i < count; ++i) {
        float v = GetField(record, fields[i]);
        // Written clamped, so a file never holds what a reader would change.
        float lo = fields[i].minimum, hi = fields[i].maximum;
        // The default is clamped like any other value on the next line.
        if (std::isnan(v)) v = GetField(defaults, fields[i]);
        PutFloat(out + 4 * i, v < lo ? lo : (v > hi ? hi : v));
    }
}

// Checks the header; returns the record count and the file's field count, or 0.
int ReadHeader(const uint8_t* data, size_t size, const uint8_t* magic, uint16_t version, int maxRecords,
               int* fileFields)
{
    // A null pointer, fewer than twelve bytes or a wrong magic all give 0, and the caller treats 0
    // as no records.
    if (!data || size < HeaderSize || std::memcmp(data, magic, 4) != 0) return 0;
    // Versions from 1 up to the one this code writes pass. A file from a newer version is refused
    // as a whole rather than read in part.
    if (ReadLe16(data + 4) < 1 || ReadLe16(data + 4) > version) return 0;
    int fields = ReadLe16(data + 6);
    uint32_t records = ReadLe32(data + 8);
    // At least one field and one record, with at most maxRecords records. The globals reader
    // passes 1, so its file must hold exactly one record.
    if (fields < 1 || fields > MaxFieldsPerRecord || records < 1 || records > uint32_t(maxRecords)) return 0;
    // Checks that the data holds the records without multiplying, so a large count cannot
    // overflow. For example, 3 records of 39 fields need 12 + 468 = 480 bytes; at 479 bytes, 467 /
    // 4 = 116 and 116 / 39 = 2, which is less than 3, so the file is refused.
    if ((size - HeaderSize) / 4 / size_t(fields) < records) return 0;
    *fileFields = fields;
    return int(records);
}

// Fields the file lacks keep the defaults; fields it has beyond ours are skipped.
void ReadRecord(const uint8_t* in, int fileFields, void* record, const void* defaults,
                const FieldInfo* fields, int count)
{
    for (int i = 0; i < count; ++i) {
        float fallback = GetField(defaults, fields[i]);
        // Values read from the file also go through SetField, so they come out clamped and NaN
        // becomes the default. A version-1 patch file has 38 fields, so the spread keeps its
        // default.
        SetField(record, fields[i], i < fileFields ? GetFloat(in + 4 * i) : fallback, fallback);
    }
}

// Brace-initialise in member order. Osc defaults to no transpose, no detune and a width of 0.5.
SynthEnvelope Env(float a, float d, float s, float r) { return SynthEnvelope{a, d, s, r}; }
SynthOscillator Osc(int wave, float level, float transpose = 0.0f, float detune = 0.0f, float width = 0.5f)
{
    return SynthOscillator{wave, level, transpose, detune, width};
}

} // namespace

void SynthDefaultPatch(SynthPatch* p)
{
    // Zeroing first leaves every member not set below at 0, for example pan, lfoPitch, lfoAmp, the
    // pitch envelope amount and both sends.
    std::memset(p, 0, sizeof *p);
    p->osc[0] = Osc(SYNTH_WAVE_SAW, 0.7f);
    p->osc[1] = Osc(SYNTH_WAVE_PULSE, 0.4f, 0.0f, 7.0f, 0.5f);
    p->filterMode = SYNTH_FILTER_LOWPASS;
    p->cutoff = 2500.0f;
    p->resonance = 0.2f;
    p->filterEnvAmount = 12.0f;
    p->keyTrack = 0.5f;
    p->velocityToFilter = 0.0f;
    p->ampEnv = Env(0.005f, 0.3f, 0.7f, 0.25f);
    p->modEnv = Env(0.005f, 0.4f, 0.3f, 0.3f);
    p->lfoWave = SYNTH_LFO_SINE;
    p->lfoRate = 5.0f;
    p->modWheelPitch = 0.5f;
    p->pitchEnvDecay = 0.05f;
    p->velocitySens = 0.7f;
    p->volume = 1.0f;
    p->bendRange = 2.0f;
}

// Each preset starts from the default patch and overrides only what it names. An unknown preset
// returns 0 and leaves *p as the default patch, unclamped.
int SynthPresetPatch(int preset, SynthPatch* p)
{
    SynthDefaultPatch(p);
    switch (preset) {
    case SYNTH_PRESET_KICK:
        p->osc[0] = Osc(SYNTH_WAVE_SINE, 1.0f);
        p->osc[1] = Osc(SYNTH_WAVE_TRIANGLE, 0.25f, 12.0f);
        p->filterMode = SYNTH_FILTER_LOWPASS;
        p->cutoff = 900.0f;
        p->resonance = 0.0f;
        p->filterEnvAmount = 36.0f;
        p->keyTrack = 0.0f;
        p->ampEnv = Env(0.0005f, 0.35f, 0.0f, 0.08f);
        p->modEnv = Env(0.0f, 0.03f, 0.0f, 0.03f);
        p->pitchEnvAmount = 30.0f;
        p->pitchEnvDecay = 0.03f;
        p->velocitySens = 0.5f;
        p->volume = 1.1f;
        break;
    case SYNTH_PRESET_SNARE:
        p->osc[0] = Osc(SYNTH_WAVE_NOISE, 0.8f);
        p->osc[1] = Osc(SYNTH_WAVE_TRIANGLE, 0.6f, -7.0f);
        p->filterMode = SYNTH_FILTER_HIGHPASS;
        p->cutoff = 250.0f;
        p->resonance = 0.1f;
        p->filterEnvAmount = 0.0f;
        p->keyTrack = 0.0f;
        p->ampEnv = Env(0.0005f, 0.16f, 0.0f, 0.1f);
        p->pitchEnvAmount = 12.0f;
        p->pitchEnvDecay = 0.02f;
        p->velocitySens = 0.6f;
        p->reverbSend = 0.25f;
        break;
    case SYNTH_PRESET_CLAP:
        p->osc[0] = Osc(SYNTH_WAVE_NOISE, 1.0f);
        p->osc[1] = Osc(SYNTH_WAVE_NOISE, 0.0f);
        p->filterMode = SYNTH_FILTER_BANDPASS;
        p->cutoff = 1400.0f;
        p->resonance = 0.35f;
        p->filterEnvAmount = 0.0f;
        p->keyTrack = 0.0f;
        p->ampEnv = Env(0.002f, 0.2f, 0.0f, 0.12f);
        p->lfoWave = SYNTH_LFO_SAW;
        p->lfoRate = 40.0f;  // the flutter of several hands
        p->lfoAmp = 0.6f;
        p->velocitySens = 0.5f;
        p->reverbSend = 0.35f;
        break;
    case SYNTH_PRESET_HAT:
        p->osc[0] = Osc(SYNTH_WAVE_NOISE, 0.9f);
        p->osc[1] = Osc(SYNTH_WAVE_PULSE, 0.3f, 36.0f, 30.0f, 0.3f);
        p->filterMode = SYNTH_FILTER_HIGHPASS;
        p->cutoff = 7000.0f;
        p->resonance = 0.2f;
        p->filterEnvAmount = 0.0f;
        p->keyTrack = 0.0f;
        p->ampEnv = Env(0.0005f, 0.06f, 0.0f, 0.05f);
        p->velocitySens = 0.7f;
        p->volume = 0.6f;
        p->pan = 0.25f;
        p->delaySend = 0.1f;
        break;
    case SYNTH_PRESET_BASS:
        p->osc[0] = Osc(SYNTH_WAVE_SAW, 0.8f);
        p->osc[1] = Osc(SYNTH_WAVE_PULSE, 0.6f, -12.0f, 0.0f, 0.4f);
        p->cutoff = 300.0f;
        p->resonance = 0.45f;
        p->filterEnvAmount = 30.0f;
        p->keyTrack = 0.3f;
        p->velocityToFilter = 12.0f;
        p->ampEnv = Env(0.002f, 0.3f, 0.8f, 0.08f);
        p->modEnv = Env(0.001f, 0.18f, 0.1f, 0.1f);
        p->volume = 0.9f;
        break;
    case SYNTH_PRESET_PAD:
        p->osc[0] = Osc(SYNTH_WAVE_SAW, 0.6f, 0.0f, -9.0f);
        p->osc[1] = Osc(SYNTH_WAVE_SAW, 0.6f, 0.0f, 9.0f);
        p->cutoff = 1200.0f;
        p->resonance = 0.15f;
        p->filterEnvAmount = 10.0f;
        p->keyTrack = 0.4f;
        p->ampEnv = Env(0.6f, 1.0f, 0.85f, 1.5f);
        p->modEnv = Env(1.2f, 2.0f, 0.5f, 1.5f);
        p->lfoWave = SYNTH_LFO_TRIANGLE;
        p->lfoRate = 0.3f;
        p->lfoFilter = 7.0f;
        p->velocitySens = 0.3f;
        p->volume = 0.5f;
        p->delaySend = 0.15f;
        p->reverbSend = 0.5f;
        break;
    case SYNTH_PRESET_BELL:
        p->osc[0] = Osc(SYNTH_WAVE_SINE, 0.8f);
        p->osc[1] = Osc(SYNTH_WAVE_SINE, 0.45f, 19.0f, 4.0f);  // inharmonic partial near 2.8x
        p->filterMode = SYNTH_FILTER_OFF;
        p->ampEnv = Env(0.001f, 1.2f, 0.0f, 1.0f);
        p->lfoRate = 5.5f;
        p->lfoAmp = 0.08f;
        p->velocitySens = 0.8f;
        p->volume = 0.7f;
        p->delaySend = 0.3f;
        p->reverbSend = 0.45f;
        break;
    case SYNTH_PRESET_LEAD:
        p->osc[0] = Osc(SYNTH_WAVE_SAW, 0.7f);
        p->osc[1] = Osc(SYNTH_WAVE_PULSE, 0.5f, 12.0f, 5.0f, 0.3f);
        p->cutoff = 1800.0f;
        p->resonance = 0.3f;
        p->filterEnvAmount = 18.0f;
        p->keyTrack = 0.7f;
        p->ampEnv = Env(0.01f, 0.3f, 0.75f, 0.3f);
        p->modEnv = Env(0.01f, 0.5f, 0.4f, 0.4f);
        p->lfoRate = 5.5f;
        p->lfoPitch = 0.1f;
        p->volume = 0.6f;
        p->delaySend = 0.25f;
        p->reverbSend = 0.25f;
        break;
    case SYNTH_PRESET_ARP:
        p->osc[0] = Osc(SYNTH_WAVE_PULSE, 0.7f, 0.0f, 0.0f, 0.25f);
        p->osc[1] = Osc(SYNTH_WAVE_SAW, 0.4f, 12.0f, -6.0f);
        p->cutoff = 900.0f;
        p->resonance = 0.5f;
        p->filterEnvAmount = 30.0f;
        p->keyTrack = 0.5f;
        p->ampEnv = Env(0.001f, 0.18f, 0.0f, 0.12f);
        p->modEnv = Env(0.001f, 0.12f, 0.0f, 0.1f);
        p->volume = 0.55f;
        p->pan = -0.2f;
        p->delaySend = 0.35f;
        p->reverbSend = 0.2f;
        break;
    default:
        return 0;
    }
    // Any preset value outside a field's range ends up at its bound before the caller sees it.
    SynthClampPatch(p);
    return 1;
}

void SynthDefaultGlobals(SynthGlobals* g)
{
    g->delayTimeLeft = 0.3214f;   // a dotted eighth at 140 beats per minute
    g->delayTimeRight = 0.4286f;  // a quarter at 140 beats per minute
    g->delayFeedback = 0.35f;
    g->delayCross = 0.5f;
    g->delayDamping = 0.4f;
    g->delayLevel = 0.5f;
    g->reverbSize = 0.6f;
    g->reverbDamping = 0.5f;
    g->reverbLevel = 0.35f;
    g->compThreshold = -12.0f;
    g->compRatio = 4.0f;
    g->compAttack = 0.005f;
    g->compRelease = 0.2f;
    g->masterVolume = 1.0f;
}

void SynthClampPatch(SynthPatch* patch)
{
    // The defaults are built fresh on each call. They are used only as the fallback for NaN
    // fields.
    SynthPatch defaults;
    SynthDefaultPatch(&defaults);
    ClampRecord(patch, &defaults, PatchFields, PatchFieldCount);
}

void SynthClampGlobals(SynthGlobals* globals)
{
    SynthGlobals defaults;
    SynthDefaultGlobals(&defaults);
    ClampRecord(globals, &defaults, GlobalFields, GlobalFieldCount);
}

// Counts outside 1..SYNTH_MAX_PATCHES give 0, which the writer treats as failure. For example, 4
// patches take 12 + 4 × 39 × 4 = 636 bytes.
size_t SynthPatchMapSize(int count)
{
    if (count < 1 || count > SYNTH_MAX_PATCHES) return 0;
    return HeaderSize + size_t(count) * PatchFieldCount * 4;
}

// Returns the number of bytes written, or 0 with nothing written when an argument is null, the
// count is out of range or the capacity is too small.
size_t SynthWritePatchMap(const SynthPatch* patches, int count, uint8_t* out, size_t capacity)
{
    size_t size = SynthPatchMapSize(count);
    if (!patches || !out || size == 0 || capacity < size) return 0;
    SynthPatch defaults;
    SynthDefaultPatch(&defaults);
    WriteHeader(out, PatchMagic, PatchMapVersion, PatchFieldCount, count);
    for (int i = 0; i < count; ++i)
        WriteRecord(out + HeaderSize + size_t(i) * PatchFieldCount * 4, &patches[i], &defaults,
                    PatchFields, PatchFieldCount);
    return size;
}

// patches must hold SYNTH_MAX_PATCHES entries. All of them are reset to the default patch first,
// so a refused file leaves a full map of defaults and returns 0.
int SynthReadPatchMap(const uint8_t* data, size_t size, SynthPatch* patches)
{
    SynthPatch defaults;
    SynthDefaultPatch(&defaults);
    for (int i = 0; i < SYNTH_MAX_PATCHES; ++i) patches[i] = defaults;
    int fileFields = 0;
    int count = ReadHeader(data, size, PatchMagic, PatchMapVersion, SYNTH_MAX_PATCHES, &fileFields);
    // Records are stepped by the file's own field count, not by PatchFieldCount. This way the
    // extra fields of a wider file are skipped and a narrower file is not misread.
    for (int i = 0; i < count; ++i)
        ReadRecord(data + HeaderSize + size_t(i) * fileFields * 4, fileFields, &patches[i], &defaults,
                   PatchFields, PatchFieldCount);
    return count;
}

// 12 + 14 × 4 = 68 bytes, one header and one record of fourteen fields.
size_t SynthGlobalsSize() { return HeaderSize + GlobalFieldCount * 4; }

size_t SynthWriteGlobals(const SynthGlobals* globals, uint8_t* out, size_t capacity)
{
    size_t size = SynthGlobalsSize();
    if (!globals || !out || capacity < size) return 0;
    SynthGlobals defaults;
    SynthDefaultGlobals(&defaults);
    WriteHeader(out, GlobalsMagic, GlobalsVersion, GlobalFieldCount, 1);
    WriteRecord(out + HeaderSize, globals, &defaults, GlobalFields, GlobalFieldCount);
    return size;
}

int SynthReadGlobals(const uint8_t* data, size_t size, SynthGlobals* globals)
{
    SynthGlobals defaults;
    SynthDefaultGlobals(&defaults);
    *globals = defaults;
    int fileFields = 0;
    // Anything but a single valid record leaves *globals at the defaults set just above and
    // returns 0.
    if (ReadHeader(data, size, GlobalsMagic, GlobalsVersion, 1, &fileFields) != 1) return 0;
    ReadRecord(data + HeaderSize, fileFields, globals, &defaults, GlobalFields, GlobalFieldCount);
    return 1;
}
