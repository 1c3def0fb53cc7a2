// velunar-soundmatch's reading of a recording against its render: a recording
// that starts late and holds the render whole, one with a gap (a break: every
// later block out of place), one that stops early, and ones that do not match.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/soundcheck/sound_match.h"

namespace {

constexpr int Rate = 8000;
constexpr int Block = 400; // 50 ms

// Seconds of a sound that never repeats within them (a rising chirp, both channels).
std::vector<float> Render(double seconds)
{
    std::vector<float> s;
    for (int i = 0; i < int(seconds * Rate); ++i) {
        double t = double(i) / Rate;
        float v = float(0.5 * std::sin(2.0 * 3.14159265358979 * (200.0 * t + 40.0 * t * t)));
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

// `lead` seconds of silence, then the render from `from` to `to` seconds with a
// silent gap of `gap` seconds at `at` (0 = none).
std::vector<float> Record(const std::vector<float>& render, double lead, double to, double at = 0.0, double gap = 0.0)
{
    std::vector<float> r(size_t(lead * Rate) * 2, 0.0f);
    for (size_t i = 0; i < size_t(to * Rate) && i < render.size() / 2; ++i) {
        if (at > 0.0 && i == size_t(at * Rate)) r.insert(r.end(), size_t(gap * Rate) * 2, 0.0f);
        r.push_back(render[2 * i]);
        r.push_back(render[2 * i + 1]);
    }
    return r;
}

} // namespace

TEST(SoundMatch, CountsTheBlocksInPlaceAgainstOneAlignment)
{
    const std::vector<float> render = Render(6.0);
    struct Case {
        const char* Name;
        std::vector<float> Recording;
        double Seconds;
        int Blocks, InPlace, Breaks, Silent;
    } cases[] = {
        {"whole, 0.7 s late", Record(render, 0.7, 6.0), 4.0, 80, 80, 0, 0},
        {"a 0.2 s gap at 1 s: all later blocks out", Record(render, 0.3, 6.0, 1.0, 0.2), 4.0, 80, 20, 1, 4},
        {"stops at 3 s, 4 s asked: the rest is silent", Record(render, 0.3, 3.0), 4.0, 80, 60, 1, 20},
        {"to the end of the recording's sound", Record(render, 0.3, 3.0), 0.0, 60, 60, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SoundMatch m;
        ASSERT_EQ(MatchSound(c.Recording.data(), c.Recording.size() / 2, render.data(), render.size() / 2, Rate, Block,
                             c.Seconds, 0.5, &m), 1);
        EXPECT_GT(m.Correlation, 0.99);
        EXPECT_EQ(m.Blocks, c.Blocks);
        EXPECT_EQ(m.InPlace, c.InPlace);
        EXPECT_EQ(m.Breaks, c.Breaks);
        EXPECT_EQ(m.Silent, c.Silent);
    }
}

TEST(SoundMatch, RefusesWhatDoesNotMatch)
{
    const std::vector<float> render = Render(3.0);
    const std::vector<float> silence(2 * 3 * Rate, 0.0f), other = Render(6.0);
    // The render's later part: another stretch of sound than its start.
    const std::vector<float> elsewhere(other.begin() + 2 * 3 * Rate, other.end());
    SoundMatch m;
    EXPECT_EQ(MatchSound(silence.data(), silence.size() / 2, render.data(), render.size() / 2, Rate, Block, 0.0, 0.5, &m), 0);
    EXPECT_EQ(MatchSound(elsewhere.data(), elsewhere.size() / 2, render.data(), render.size() / 2, Rate, Block, 0.0, 0.5, &m), 0);
    EXPECT_LT(m.Correlation, 0.5);
}
