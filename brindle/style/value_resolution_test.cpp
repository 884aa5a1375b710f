/*
 * Checks the token rewriting by its visible result: a value is parsed, rewritten against a
 * container with a chosen viewport, serialized again and compared as text together with the
 * reported change flag. Tables of cases cover what folds and what has to stay as written, and
 * separate tests cover the missing container, the scan that says whether a value needs rewriting,
 * the integer marks, the depth limits and the channel arithmetic. The texts show only serialized
 * output, so the integer marks are read from the tokens themselves.
 */
#include <string>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/media_query/media_features.h"
#include "brindle/string_id/document_names.h"
#include "brindle/style/value_resolution.h"

namespace brindle::style {
namespace {

// Supplies the viewport size that the rewriting reads through the media features. At 400 x 300,
// 1vw is 4px and 1vh is 3px, while vmin follows the 300 and vmax the 400.
class ViewportContainer final : public css::DefaultDocumentContainer {
public:
    ViewportContainer(float width, float height)
        : m_width(width)
        , m_height(height)
    {
    }
    void get_media_features(media_query::MediaFeatures& features) override
    {
        features.media_type = 3;
        features.width = m_width;
        features.height = m_height;
    }

private:
    float m_width;
    float m_height;
};

// Asks for component values, so a function arrives as one token with its arguments inside, and for
// no whitespace tokens. The spaces in the expected texts therefore come from the serializer, not
// from the input.
css::CssTokenList values_of(std::string_view text)
{
    return css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
}

// Keeps the reported flag beside the text, so a rewrite that goes unreported fails a case just as
// a wrong value does.
struct Resolved {
    bool changed;
    std::string text;
};

// Runs one value through parsing, rewriting and serializing. Each call builds its own name table,
// so no case depends on names met by an earlier one; `container` may be null.
Resolved resolve(std::string_view text, css::DocumentContainer* container)
{
    auto shared = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*shared);
    auto tokens = values_of(text);
    bool changed = resolve_dynamic_tokens(names, tokens, container, 0);
    auto written = css::serialize_css_tokens(tokens, -1, css::Spaced::Yes);
    // Spaced text puts a space before each comma too.
    for (auto at = written.find(" ,"); at != std::string::npos; at = written.find(" ,", at)) {
        // The comma moves to `at`, where the next search resumes: "1px , 2px" becomes "1px, 2px".
        written.erase(at, 1);
    }
    return { changed, written };
}

// A value that cannot be folded has to come back with its text unchanged and the flag false, which
// is why many cases repeat the input as the expected text.
TEST(ValueResolution, rewrites_what_can_be_computed_and_leaves_the_rest)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
        bool changed;
    };
    // Some results need working out. "red 20%, blue 20%" sums to 40%, so each colour weighs one
    // half and the alpha becomes 0.4 * 255 = 102, or 66 in hex. "25% red" leaves 75% for blue,
    // giving 63.75 and 191.25, rounded to 40 and bf. A negative percentage counts as absent, so
    // "red -10%" mixes evenly. In "clamp(30px, 5px, 20px)" the minimum wins over the maximum. 1e39
    // fits a double but not a 32-bit float, so that calc() stays.
    Case const cases[] = {
        // Viewport units against 400 x 300, also inside functions, in every form.
        { "50vw", "200px", true },
        { "10vmax", "40px", true },
        { "10vmin", "30px", true },
        { "10VH", "30px", true },
        { "10dvw 10svh 10lvmin", "40px 30px 30px", true },
        { "translate(25vw)", "translate(100px)", true },
        { "calc(10vw + 5px)", "45px", true },
        // Folding: one unit, or zeros of any unit.
        { "calc(100% - 10px)", "calc(100% - 10px)", false },
        { "calc(2 * 3px)", "6px", true },
        { "calc(3px * 2)", "6px", true },
        { "calc(3px * 2px)", "calc(3px * 2px)", false },
        { "calc(3px / 0)", "calc(3px / 0)", false },
        { "calc(6px / 4)", "1.5px", true },
        { "calc(6px / 2px)", "calc(6px / 2px)", false },
        { "min(1px, 2em)", "min(1px, 2em)", false },
        { "min(3px, 2px, 0)", "0px", true },
        { "max(0, 2em)", "2em", true },
        { "max(1, 2em)", "max(1, 2em)", false },
        { "clamp(10px, 5px, 20px)", "10px", true },
        { "clamp(10px, 30px, 20px)", "20px", true },
        { "clamp(30px, 5px, 20px)", "30px", true },
        { "clamp(1px, 2px)", "clamp(1px, 2px)", false },
        { "calc(0px + 1em)", "1em", true },
        { "calc(0 + 5px)", "5px", true },
        { "calc(5px - 0em)", "5px", true },
        { "calc(1 + 2)", "3", true },
        { "calc(50% + 25%)", "75%", true },
        { "calc((1px + 2px) * 3)", "9px", true },
        { "calc(1PX + 2px)", "3px", true },
        { "calc(1px + foo)", "calc(1px + foo)", false },
        { "calc(1px +)", "calc(1px +)", false },
        { "calc()", "calc()", false },
        { "calc(1e38px * 10)", "calc(1e38px * 10)", false },
        { "rgb(calc(100 + 155), 0, 0)", "rgb(255, 0, 0)", true },
        // env(): a one-token fallback always wins; the inset names read 0px.
        { "env(safe-area-inset-top)", "0px", true },
        { "env(keyboard-inset-width)", "0px", true },
        { "env(SAFE-AREA-MAX-INSET-LEFT)", "0px", true },
        { "env(some-name)", "env(some-name)", false },
        { "env(some-name, 8px)", "8px", true },
        { "env(safe-area-inset-top, 8px)", "8px", true },
        { "env(some-name, 1px 2px)", "env(some-name, 1px 2px)", false },
        { "env(some-name, calc(1px + 2px))", "3px", true },
        { "env(1px)", "env(1px)", false },
        { "env(a b)", "env(a b)", false },
        // color-mix() in sRGB.
        { "color-mix(in srgb, red, blue)", "#800080ff", true },
        { "color-mix(in srgb, red 20%, blue 20%)", "#80008066", true },
        { "color-mix(in srgb, 25% red, blue)", "#4000bfff", true },
        { "color-mix(in srgb, red, blue 75%)", "#4000bfff", true },
        { "color-mix(in srgb, #ff000000, blue)", "#0000ff80", true },
        { "color-mix(in srgb, transparent, transparent)", "#00000000", true },
        { "color-mix(in srgb, red -10%, blue)", "#800080ff", true },
        { "color-mix(in SRGB, red, blue)", "#800080ff", true },
        { "color-mix(in srgb, black, white)", "#808080ff", true },
        { "color-mix(in hsl, red, blue)", "color-mix(in hsl, red, blue)", false },
        { "color-mix(in srgb, red 101%, blue)", "color-mix(in srgb, red 101%, blue)", false },
        { "color-mix(in srgb, red 10% 20%, blue)", "color-mix(in srgb, red 10% 20%, blue)", false },
        { "color-mix(in srgb, red 0%, blue 0%)", "color-mix(in srgb, red 0%, blue 0%)", false },
        { "color-mix(in srgb, red blue, blue)", "color-mix(in srgb, red blue, blue)", false },
        { "color-mix(in srgb, currentcolor, blue)", "color-mix(in srgb, currentcolor, blue)", false },
        { "color-mix(in srgb, red)", "color-mix(in srgb, red)", false },
        { "color-mix(in srgb, 10%, blue)", "color-mix(in srgb, 10%, blue)", false },
    };
    ViewportContainer container(400, 300);
    for (auto const& c : cases) {
        // Adds the input to failure messages; the checks below do not stop the loop, so one run
        // reports every failing case.
        SCOPED_TRACE(c.input);
        auto result = resolve(c.input, &container);
        EXPECT_EQ(result.text, c.expected);
        EXPECT_EQ(result.changed, c.changed);
    }
}

TEST(ValueResolution, viewport_units_stay_without_a_container)
{
    // The scan looks at tokens only and knows nothing of the container, so it may answer true for
    // a value that then stays as it is.
    EXPECT_TRUE(tokens_need_resolution(values_of("x(y(50vw))")));
    auto result = resolve("x(y(50vw))", nullptr);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.text, "x(y(50vw))");
    // A calc() still folds.
    result = resolve("calc(50vw + 1px) calc(1px + 1px)", nullptr);
    // One folded value is enough for the flag, although the first calc() mixes vw with px and
    // stays.
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.text, "calc(50vw + 1px) 2px");
}

// The scan has to look inside functions and brackets and ignore ASCII case. A unit must match as a
// whole, so "10vwx" does not count, and neither does "vw" inside a URL.
TEST(ValueResolution, tells_which_values_need_it)
{
    struct Case {
        std::string_view input;
        bool needed;
    };
    Case const cases[] = {
        { "10px red", false },
        { "10vw", true },
        { "10svmax", true },
        { "10vwx", false },
        { "10", false },
        { "a(b(c(CALC(1px))))", true },
        { "[x env(a)]", true },
        { "Color-Mix(in srgb, red, blue)", true },
        { "var(--x)", false },
        { "url(vw.png)", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(tokens_need_resolution(values_of(c.input)), c.needed);
    }
}

// The marks are read from the tokens because the serialized text would not tell "3" as an integer
// from "3" as a folded number.
TEST(ValueResolution, folded_tokens_are_not_integers_and_env_zero_is)
{
    ViewportContainer container(400, 300);
    auto shared = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*shared);
    auto tokens = values_of("calc(1 + 2) env(safe-area-inset-top) 1vw");
    ASSERT_TRUE(resolve_dynamic_tokens(names, tokens, &container, 0));
    // Stops the test here on a wrong count, since the checks below index the list.
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].kind, css::kind_number);
    // The sum is the whole number 3 and still is marked as no integer; the same holds below for
    // 1vw, which becomes 4px. The 0px that stands for env() keeps the integer mark.
    EXPECT_EQ(tokens[0].non_integer, 1);
    EXPECT_EQ(tokens[1].kind, css::kind_dimension);
    EXPECT_EQ(tokens[1].non_integer, 0);
    EXPECT_EQ(tokens[2].non_integer, 1);
    EXPECT_EQ(std::string_view(tokens[2].text), "px");
    EXPECT_FLOAT_EQ(tokens[2].number, 4);
}

TEST(ValueResolution, stops_at_its_depth_limits)
{
    ViewportContainer container(400, 300);
    // Rewriting reaches 16 levels of functions below the value.
    auto nest = [](int levels, std::string_view inner) {
        std::string text;
        for (int i = 0; i < levels; ++i) {
            text += "f(";
        }
        text += inner;
        text.append(static_cast<std::size_t>(levels), ')');
        return text;
    };
    // The innermost token sits below 16 functions in the first call and is still reached; one more
    // function puts it out of reach.
    EXPECT_TRUE(resolve(nest(16, "1vw"), &container).changed);
    EXPECT_FALSE(resolve(nest(17, "1vw"), &container).changed);
    // Folding fails at 17 levels of nesting inside the calc().
    auto calc_nest = [](int levels) {
        std::string text = "calc(";
        for (int i = 0; i < levels; ++i) {
            text += "(";
        }
        text += "1px";
        text.append(static_cast<std::size_t>(levels), ')');
        return text + ")";
    };
    // With the calc() itself counted, 15 parentheses make 16 levels and fold, while 16 make 17 and
    // leave the whole value untouched.
    EXPECT_EQ(resolve(calc_nest(15), nullptr).text, "1px");
    EXPECT_FALSE(resolve(calc_nest(16), nullptr).changed);
    // At most 32 arguments to min().
    std::string arguments = "min(1px";
    // Starts at 1 because the string already holds one argument, so the loop brings it to 32. The
    // closing parenthesis is left off so that the last check can add a 33rd.
    for (int i = 1; i < 32; ++i) {
        arguments += ", 1px";
    }
    EXPECT_EQ(resolve(arguments + ")", nullptr).text, "1px");
    EXPECT_FALSE(resolve(arguments + ", 1px)", nullptr).changed);
}

// In the last case the sum is 100 * 1 * 0.5 + 200 * 0.5 * 0.5 = 100, and 100 / 0.75 = 133.3 gives
// 133. The fourth adds up to 510 and is held at 255. The third has a mixed alpha of 0 and must
// give 0 instead of dividing by it.
TEST(ValueResolution, mixes_channels_premultiplied)
{
    struct Case {
        double first, second, first_alpha, second_alpha, first_weight, second_weight, mixed_alpha;
        int expected;
    };
    Case const cases[] = {
        { 255, 0, 1, 1, 0.5, 0.5, 1, 128 },
        { 255, 0, 0, 1, 0.5, 0.5, 0.5, 0 },
        { 255, 255, 1, 1, 0.5, 0.5, 0, 0 },
        { 255, 255, 1, 1, 1, 1, 1, 255 },
        { 100, 200, 1, 0.5, 0.5, 0.5, 0.75, 133 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(mix_channel(
                      c.first, c.second, c.first_alpha, c.second_alpha, c.first_weight, c.second_weight, c.mixed_alpha),
            c.expected);
    }
}

TEST(ValueResolution, scans_and_rewrites_a_deep_nest_within_bounds)
{
    // The component-value parser cuts the nest; neither the scan nor the rewrite runs deep.
    std::string text(1'000'000, '(');
    // The parentheses are never closed, so the dimension lies at the bottom of the nest, if the
    // parser keeps it at all.
    text += "1vw";
    ViewportContainer container(400, 300);
    // The scan's answer is dropped because only its return matters here: recursion that followed
    // the full million levels could exhaust the stack.
    auto tokens = values_of(text);
    (void)tokens_need_resolution(tokens);
    auto shared = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*shared);
    // Nothing may change: a "1vw" that survived parsing would lie far below the 16 levels that are
    // rewritten.
    EXPECT_FALSE(resolve_dynamic_tokens(names, tokens, &container, 0));
}

}
}
