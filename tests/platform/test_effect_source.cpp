/*
 * Checks that ParseEffectSource splits an effect text into a common block, techniques and passes,
 * along with their render states, point-sampler names and the source line where each GLSL block
 * starts. It also checks that each malformed text is refused with an "effect(N):" message naming
 * the line, and that a refused parse leaves no technique behind. Bodies such as "v" are accepted,
 * so the parser does not check GLSL.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/effect_source.h"

namespace {

// The leading // comment sits outside any section and is accepted there, unlike bare GLSL text,
// which is refused with "GLSL text outside".
const char* const Good = R"(// two techniques
@common
uniform sampler2D texture0;
@point texture0 texture1
@technique PostProcess
@pass First
@state ZENABLE 0
@state SRCBLEND 0x5
@vertex
void main() { gl_Position = vec4(0.0); }
@fragment
out vec4 c;
void main() { c = vec4(1.0); }
@pass
@vertex
void main() { gl_Position = vec4(1.0); }
@fragment
out vec4 c;
void main() { c = vec4(0.0); }
@technique Other
@pass
@vertex
v
@fragment
f
)";

} // namespace

TEST(EffectSource, ParsesTechniquesPassesStatesAndLines)
{
    EffectSource e;
    std::string error;
    // The length is passed explicitly rather than found by a terminator, which is how the
    // zero-byte case below gets an embedded \0 to the parser.
    ASSERT_TRUE(ParseEffectSource(Good, std::string(Good).size(), &e, &error)) << error;
    ASSERT_EQ(e.techniques.size(), 2u);
    EXPECT_EQ(e.techniques[0].name, "PostProcess");
    ASSERT_EQ(e.techniques[0].passes.size(), 2u);
    const EffectPassSource& first = e.techniques[0].passes[0];
    EXPECT_EQ(first.name, "First");
    // An unnamed pass is named P followed by its index in the technique, so the second pass here
    // is P1.
    EXPECT_EQ(e.techniques[0].passes[1].name, "P1");
    ASSERT_EQ(first.states.size(), 2u);
    // State names map to Direct3D 9 render-state numbers (SRCBLEND is 19), and values may be
    // written in hex, so 0x5 gives 5.
    EXPECT_EQ(first.states[1].state, 19u); // SRCBLEND
    EXPECT_EQ(first.states[1].value, 5u);
    EXPECT_EQ(e.common.firstLine, 3);
    EXPECT_EQ(e.common.text, "uniform sampler2D texture0;\n");
    EXPECT_EQ(first.vertex.firstLine, 10);
    EXPECT_EQ(e.pointSamplers, (std::vector<std::string>{"texture0", "texture1"}));
    EXPECT_EQ(first.fragment.text, "out vec4 c;\nvoid main() { c = vec4(1.0); }\n");
}

TEST(EffectSource, ErrorsNameTheLine)
{
    const std::string pass = "@pass\n@vertex\nv\n@fragment\nf\n";
    struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "effect(0): no technique"},
        {"float x;\n@technique T\n" + pass, "effect(1): GLSL text outside"},
        {"@technique T\n", "effect(1): technique \"T\" has no pass"},
        {"@technique T\n@pass\n@vertex\nv\n", "effect(4): pass \"P0\" lacks"},
        {"@technique T\n" + pass + "@technique T\n" + pass, "effect(7): technique \"T\" defined twice"},
        {"@pass\n", "effect(1): @pass outside a technique"},
        {"@technique T\n@pass\n@state FOG 1\n", "effect(3): unknown render state \"FOG\""},
        {"@technique T\n@pass\n@state ZENABLE x\n", "effect(3): bad value"},
        {"@technique T\n@pass\n@vertex\n@state ZENABLE 0\n", "effect(4): @state belongs"},
        {"@technique T\n@pass\n@vertex\n@vertex\n", "effect(4): pass \"P0\" has two @vertex"},
        {"@technique T\n" + pass + "@common\n", "effect(7): @common must come once"},
        {"@technique bad-name\n", "effect(1): @technique needs one name"},
        {"@include x\n", "effect(1): unknown directive \"@include\""},
        {"@point\n@technique T\n" + pass, "effect(1): @point needs the names"},
        {"@point a-b\n@technique T\n" + pass, "effect(1): @point: \"a-b\" is no name"},
        {"@technique T\n" + pass + "@point t\n", "effect(7): @point belongs before"},
        {std::string("@technique T\n@pass\n@vertex\n\0\n", 29), "effect(4): zero byte"},
    };
    for (const auto& c : cases) {
        EffectSource e;
        std::string error;
        EXPECT_FALSE(ParseEffectSource(c.text.data(), c.text.size(), &e, &error)) << c.text;
        // rfind at position 0 can only match a prefix, so each case pins down just the start of
        // the message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error;
        // A failed parse must leave the output with no techniques, even when techniques before the
        // faulty line parsed.
        EXPECT_TRUE(e.techniques.empty());
    }
}
