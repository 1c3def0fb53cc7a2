// Line-based parser of the effect container.
#include "platform/effect_source.h"

#include <cstdlib>

#include "platform/d3d9.h"

namespace {

// Pairs each name accepted by "@state" with its render state. EffectStateByName returns 0 for a
// name not in the list, so that return means "unknown" only while no listed state has the value 0.
struct StateName {
    const char* name;
    uint32_t state;
};
const StateName StateNames[] = {
    {"ZENABLE", D3DRS_ZENABLE},
    {"ZWRITEENABLE", D3DRS_ZWRITEENABLE},
    {"ZFUNC", D3DRS_ZFUNC},
    {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE},
    {"SRCBLEND", D3DRS_SRCBLEND},
    {"DESTBLEND", D3DRS_DESTBLEND},
    {"BLENDOP", D3DRS_BLENDOP},
    {"CULLMODE", D3DRS_CULLMODE},
    {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE},
};

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Accepts 1 to 64 letters, digits and underscores in any order, so a leading digit such as "2x"
// still counts as a name.
bool IsName(const std::string& s)
{
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!IsNameChar(c)) return false;
    return true;
}

// Strips blanks, tabs and carriage returns from both ends. A line of only these makes both finds
// return npos, which gives the empty string.
std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Splits "word rest..." at blanks.
std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    // Runs of blanks are skipped before each word, so leading, trailing or doubled blanks never
    // produce an empty word.
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
        size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') ++i;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

// Base 0 lets strtoul read "0x1F" as hex, "017" as octal and anything else as decimal. The
// ten-character limit still admits "0xFFFFFFFF". A nonzero *end rejects trailing characters, as in
// "5x".
bool ParseNumber(const std::string& s, uint32_t* value)
{
    if (s.empty() || s.size() > 10) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (*end || v > 0xFFFFFFFFul) return false;
    *value = uint32_t(v);
    return true;
}

} // namespace

uint32_t EffectStateByName(const std::string& name)
{
    for (const StateName& s : StateNames)
        if (name == s.name) return s.state;
    return 0;
}

bool ParseEffectSource(const char* text, size_t length, EffectSource* out, std::string* error)
{
    *out = EffectSource{};
    // The result is built in a local and moved into `out` only after every check passes. Clearing
    // `out` first means that any failure leaves it empty.
    EffectSource e;
    int line = 0;
    // Every error message carries the number of the line being parsed. When `error` is null, the
    // failure is reported by the return value alone.
    auto fail = [&](const std::string& message) {
        if (error) *error = "effect(" + std::to_string(line) + "): " + message;
        return false;
    };
    if (!text) return fail("no source");

    enum Section { TOP, COMMON, PASS_HEAD, VERTEX, FRAGMENT } section = TOP;
    bool seenCommon = false;
    // While a stage is open, every line that is not a directive is appended untouched: blanks,
    // "\r" and comments are kept, and the newline is restored. Outside a stage, only blank lines
    // and "//" lines are allowed.
    EffectStageText* stage = nullptr; // where stage lines go
    size_t pos = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n') ++end;
        std::string raw(text + pos, end - pos);
        // A final line without '\n' is still parsed. Setting pos to end + 1 then moves past
        // `length` and ends the loop.
        pos = end + 1;
        ++line;
        if (raw.find('\0') != std::string::npos) return fail("zero byte in the source");
        std::string t = Trim(raw);

        // A line whose first non-blank character is '@' is always taken as a directive, even
        // inside a stage. Stage text therefore cannot contain such a line.
        if (t.empty() || t[0] != '@') {
            if (stage) {
                stage->text += raw;
                stage->text += '\n';
            } else if (!t.empty() && t.compare(0, 2, "//") != 0) {
                return fail(section == PASS_HEAD ? "GLSL text before @vertex or @fragment"
                                                 : "GLSL text outside @common, @vertex or @fragment");
            }
            continue;
        }
        std::vector<std::string> w = Words(t.substr(1));
        std::string directive = w.empty() ? std::string() : w[0];
        // These point at the latest technique and pass as they stood before this line. The checks
        // below use them to validate the pass or technique being closed.
        EffectTechniqueSource* tech = e.techniques.empty() ? nullptr : &e.techniques.back();
        EffectPassSource* pass = tech && !tech->passes.empty() ? &tech->passes.back() : nullptr;
        auto startStage = [&](EffectStageText* s) {
            stage = s;
            s->firstLine = line + 1;
        };

        if (directive == "common") {
            if (w.size() != 1) return fail("@common takes no name");
            if (seenCommon || !e.techniques.empty()) return fail("@common must come once, before the first @technique");
            seenCommon = true;
            section = COMMON;
            startStage(&e.common);
        } else if (directive == "point") {
            if (!e.techniques.empty()) return fail("@point belongs before the first @technique");
            if (w.size() < 2) return fail("@point needs the names of samplers");
            for (size_t i = 1; i < w.size(); ++i) {
                if (!IsName(w[i])) return fail("@point: \"" + w[i] + "\" is no name");
                e.pointSamplers.push_back(w[i]);
            }
            // Several @point lines add to the same list, and repeated names are kept. The
            // directive also closes any open @common text.
            section = TOP;
            stage = nullptr;
        } else if (directive == "technique") {
            if (w.size() != 2 || !IsName(w[1])) return fail("@technique needs one name of letters, digits and _");
            for (const EffectTechniqueSource& other : e.techniques)
                if (other.name == w[1]) return fail("technique \"" + w[1] + "\" defined twice");
            // A new technique first checks that the previous technique's last pass has both stages
            // and that the technique has a pass. The final technique gets the same checks after
            // the loop.
            if (pass && (!pass->hasVertex || !pass->hasFragment))
                return fail("pass \"" + pass->name + "\" lacks @vertex or @fragment");
            if (tech && tech->passes.empty()) return fail("technique \"" + tech->name + "\" has no pass");
            e.techniques.push_back(EffectTechniqueSource{w[1], {}});
            section = TOP;
            stage = nullptr;
        } else if (directive == "pass") {
            if (!tech) return fail("@pass outside a technique");
            if (w.size() > 2 || (w.size() == 2 && !IsName(w[1]))) return fail("@pass takes at most one name");
            if (pass && (!pass->hasVertex || !pass->hasFragment))
                return fail("pass \"" + pass->name + "\" lacks @vertex or @fragment");
            EffectPassSource p;
            // An unnamed pass is named after its index, so the third pass of a technique becomes
            // "P2".
            p.name = w.size() == 2 ? w[1] : "P" + std::to_string(tech->passes.size());
            tech->passes.push_back(std::move(p));
            section = PASS_HEAD;
            stage = nullptr;
        } else if (directive == "state") {
            // Only PASS_HEAD allows states, so @state must follow @pass before the first stage.
            // After @vertex or @fragment the section is VERTEX or FRAGMENT, and a later @state
            // fails.
            if (section != PASS_HEAD || !pass) return fail("@state belongs after @pass, before the stages");
            // The lookup runs only when there are three words, so w[1] exists whenever the state
            // is read.
            uint32_t value = 0, state = w.size() == 3 ? EffectStateByName(w[1]) : 0;
            if (w.size() != 3) return fail("@state needs a name and a value");
            if (!state) return fail("unknown render state \"" + w[1] + "\"");
            if (!ParseNumber(w[2], &value)) return fail("bad value \"" + w[2] + "\" for " + w[1]);
            pass->states.push_back(EffectPassState{state, value});
        } else if (directive == "vertex" || directive == "fragment") {
            if (!pass) return fail("@" + directive + " outside a pass");
            if (w.size() != 1) return fail("@" + directive + " takes no name");
            bool vertex = directive == "vertex";
            // Each stage may appear once per pass, in either order. A second @vertex or @fragment
            // in the same pass fails.
            bool& has = vertex ? pass->hasVertex : pass->hasFragment;
            if (has) return fail("pass \"" + pass->name + "\" has two @" + directive + " stages");
            has = true;
            section = vertex ? VERTEX : FRAGMENT;
            startStage(vertex ? &pass->vertex : &pass->fragment);
        } else {
            // A line of just "@" gives an empty directive and lands here.
            return fail("unknown directive \"@" + directive + "\"");
        }
    }
    if (e.techniques.empty()) return fail("no technique");
    const EffectTechniqueSource& last = e.techniques.back();
    if (last.passes.empty()) return fail("technique \"" + last.name + "\" has no pass");
    const EffectPassSource& lastPass = last.passes.back();
    if (!lastPass.hasVertex || !lastPass.hasFragment)
        return fail("pass \"" + lastPass.name + "\" lacks @vertex or @fragment");
    *out = std::move(e);
    return true;
}
