/*
 * Runs a widget container over a fake messenger and checks two things together: the answers the
 * container gives and how often it had to ask for them. The expected widths rest on the fake
 * making a plain letter one em wide, so at font size 10 the text "abc" measures 30. The
 * messenger's counters add up over a test, so tests that count requests start from a new widget
 * and depend on the order of their calls. The closing tests put the widget container and the
 * default container through the same word-splitting comparison, then pin the default container's
 * simple answers.
 */
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/document/testing/built_words.h"
#include "document/default_container.h"
#include "document/testing/fake_messenger.h"
#include "document/widget_container.h"

namespace document {
namespace {

using testing::FakeMessenger;

// Keeps the messenger and the client next to the container, so a test can change the fake's
// behaviour and read its counters. Members are destroyed in reverse order, so the container goes
// first, and the messenger can still be read after a test resets the container itself.
struct Widget {
    Widget()
    {
        auto [m, c] = FakeMessenger::make();
        messenger = m;
        client = c;
        container = std::make_unique<WidgetContainer>(client);
    }
    std::shared_ptr<FakeMessenger> messenger;
    std::shared_ptr<widget_sandbox::remote::RemoteClient> client;
    std::unique_ptr<WidgetContainer> container;
};

// Only the family, size and decoration lines are set; the other key fields keep their defaults,
// and tests that need spacing set it on the returned key.
brindle::document::FontKey font_key(std::string family, float size, std::uint32_t lines = 0)
{
    brindle::document::FontKey key;
    key.family = std::move(family);
    key.size = size;
    key.decoration_line = lines;
    return key;
}

TEST(WidgetContainer, DeclarationPolicyRefusesListItemsInlineTextAndSticky)
{
    struct Case {
        std::string name;
        std::string value;
        bool accept_all;
        bool allowed;
    };
    // The policy judges name and value as a pair: "sticky" is refused for position but passes for
    // color. With accept_all set, the same refused pairs pass.
    std::vector<Case> const cases {
        { "display", "list-item", false, false },
        { "display", "inline-text", false, false },
        { "display", "block", false, true },
        { "position", "sticky", false, false },
        { "position", "relative", false, true },
        { "color", "sticky", false, true },
        // The built-in sheet keeps them.
        { "display", "list-item", true, true },
        { "position", "sticky", true, true },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(widget_declaration_allowed(c.name, c.value, c.accept_all), c.allowed) << c.name << ": " << c.value;
    }
}

TEST(WidgetContainer, DeclarationPolicyReadsOneComponentValue)
{
    Widget widget;
    // The tokens stay in a local because the span only points into them; they must live until
    // filter_declaration returns.
    auto check = [&](std::string_view name, std::string_view value) {
        auto tokens = brindle::css::parse_css_text(value, brindle::css::parse_component_values);
        return widget.container->filter_declaration(
            name, std::span<brindle::css::CssToken const>(tokens.begin(), tokens.size()));
    };
    // The name arrives already lowered, but the value does not: its case and the spaces around it
    // must make no difference to the refusal.
    EXPECT_FALSE(check("display", "LIST-ITEM"));
    EXPECT_FALSE(check("position", " Sticky "));
    // Two component values pass: the policy looks at single keywords only.
    EXPECT_TRUE(check("display", "block list-item"));
    widget.container->set_master_sheet_mode(true);
    EXPECT_TRUE(check("display", "list-item"));
    // The mode is a plain switch, so turning it off must bring the refusal back; a mode left on
    // would let later widget CSS through.
    widget.container->set_master_sheet_mode(false);
    EXPECT_FALSE(check("display", "list-item"));
}

TEST(WidgetContainer, TransformTextOnAsciiOnly)
{
    struct Case {
        std::string text;
        int mode;
        std::string result;
    };
    // Only a space starts a new word, so the letter after a tab stays small. Bytes above ASCII
    // pass unchanged and do not start a word either: the "t" after the two bytes of an accented
    // letter stays small, while "ok" after a space becomes "Ok". Modes 0 and 7 stand for the
    // values that leave the text alone.
    std::vector<Case> const cases {
        { "hello world", 1, "Hello World" },
        { "hello\tworld", 1, "Hello\tworld" },
        { "\xC3\xA9t\xC3\xA9 ok", 1, "\xC3\xA9t\xC3\xA9 Ok" },
        { "Mixed Case", 2, "MIXED CASE" },
        { "Mixed \xC3\x89", 3, "mixed \xC3\x89" },
        { "Keep", 0, "Keep" },
        { "Keep", 7, "Keep" },
    };
    // Each case is copied, since the transform writes into the text and the table is const.
    for (auto c : cases) {
        transform_text(c.text, c.mode);
        EXPECT_EQ(c.text, c.result);
    }
}

TEST(WidgetContainer, MediaFeaturesAndViewportFollowTheWidget)
{
    Widget widget;
    WidgetContainer& container = *widget.container;
    EXPECT_TRUE(container.set_platform_width(360.5, 2));
    container.viewport_height = 600;
    brindle::media_query::MediaFeatures features;
    container.get_media_features(features);
    EXPECT_EQ(features.media_type, 3);
    EXPECT_EQ(features.width, 360.5f);
    EXPECT_EQ(features.device_width, 360.5f);
    EXPECT_EQ(features.height, 600.0f);
    EXPECT_EQ(features.color, 8);
    EXPECT_EQ(features.color_index, 256);
    // The resolution is the device pixel ratio in dots per inch: 2 * 96 = 192.
    EXPECT_EQ(features.resolution, 192.0f);
    // The draw rectangle is the widget height stored last, not a screen.
    container.viewport_height = 120;
    // The 800 by 600 passed in must not come back; both sides of the answer are the widget's own.
    auto rect = container.viewport_rect({ 0, 0, 800, 600 });
    EXPECT_EQ(rect.width, 360.5f);
    EXPECT_EQ(rect.height, 120.0f);

    struct Case {
        double width;
        bool stored;
        double result;
    };
    // The cases run in order on one container, each starting from the width the last one left.
    // 360.505 is only 0.005 away from 360.5, under the 0.01 step, so nothing is stored. 2000000 is
    // clamped to 1048576 and -5 to 0. NaN also counts as 0, which equals the 0 already there, so
    // it reports false; after a different width it would have been stored.
    std::vector<Case> const cases {
        { 360.505, false, 360.5 },
        { 2000000, true, 1048576 },
        { -5, true, 0 },
        { std::numeric_limits<double>::quiet_NaN(), false, 0 },
        { 10, true, 10 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(container.set_platform_width(c.width, 3), c.stored) << c.width;
        EXPECT_EQ(container.viewport_width, c.result) << c.width;
    }
}

TEST(WidgetContainer, CursorStopsAtNul)
{
    Widget widget;
    // The length is given because a view made from the bare literal would already end at the NUL:
    // 7 bytes of "pointer", the NUL and 4 bytes of "more" make 12.
    widget.container->set_cursor(std::string_view("pointer\0more", 12));
    EXPECT_EQ(widget.container->cursor_text(), "pointer");
    widget.container->set_cursor("");
    EXPECT_EQ(widget.container->cursor_text(), "");
}

TEST(WidgetContainer, EqualDescriptionsShareOnePlatformFont)
{
    Widget widget;
    auto first = widget.container->create_font(font_key("serif", 16));
    // Only the decoration differs, and it is not part of what the messenger is asked. The second
    // call therefore gets its own handle but shares the platform font, which counts two references
    // after a single request.
    auto second = widget.container->create_font(font_key("serif", 16, 1));
    EXPECT_EQ(first.handle, 1u);
    EXPECT_EQ(second.handle, 2u);
    EXPECT_EQ(widget.messenger->font_requests, 1u);
    auto const& fonts = widget.container->font_state_for_testing();
    ASSERT_EQ(fonts.platform_fonts.size(), 1u);
    EXPECT_EQ(fonts.platform_fonts.begin()->second.references, 2);
    ASSERT_TRUE(first.metrics && second.metrics);
    EXPECT_EQ(first.metrics->ascent, 12.8f);
    EXPECT_EQ(first.metrics->descent, 3.2f);
    EXPECT_EQ(first.metrics->height, 16.0f);
    EXPECT_EQ(first.metrics->sub_shift, 16.0f / 5);
    EXPECT_EQ(first.metrics->super_shift, 16.0f / 3);
    // Whether spaces are drawn belongs to the handle, not to the shared platform font: the
    // undecorated handle says 0 and the decorated one 1.
    EXPECT_EQ(first.metrics->draws_spaces, 0);
    EXPECT_EQ(second.metrics->draws_spaces, 1);
}

// A size that is not finite, or is too small, gives handle 0 and no metrics, and must be turned
// away before the messenger is asked.
TEST(WidgetContainer, SizesWithoutAFontAskNothing)
{
    Widget widget;
    for (float size : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity(), 0.00001f }) {
        auto entry = widget.container->create_font(font_key("serif", size));
        EXPECT_EQ(entry.handle, 0u);
        EXPECT_FALSE(entry.metrics.has_value());
    }
    EXPECT_EQ(widget.messenger->font_requests, 0u);
}

TEST(WidgetContainer, RefusedFontHasZeroMetricsAndHalfAscentXHeight)
{
    Widget widget;
    widget.messenger->refuse_fonts = true;
    auto entry = widget.container->create_font(font_key("serif", 10));
    // A refusal still yields a usable handle with metrics of zero, unlike an unusable size, which
    // yields handle 0. Measuring with it gives 0.
    EXPECT_EQ(entry.handle, 1u);
    ASSERT_TRUE(entry.metrics);
    EXPECT_EQ(entry.metrics->ascent, 0);
    EXPECT_EQ(entry.metrics->x_height, 0);
    EXPECT_EQ(widget.container->measure_text_width(entry.handle, "abc"), 0);
    // The refusal is remembered like an answer.
    widget.container->create_font(font_key("serif", 10));
    EXPECT_EQ(widget.messenger->font_requests, 1u);
}

TEST(WidgetContainer, EvictionReleasesTheLeastRecentlyUsedIdleFonts)
{
    Widget widget;
    WidgetContainer& container = *widget.container;
    // Each font is released at once, so all 256 sit idle in the cache. Their platform ids run from
    // 1 to 256 in order of creation, which the released ids below rely on.
    for (int i = 0; i < 256; ++i) {
        auto entry = container.create_font(font_key("f" + std::to_string(1000 + i), 12));
        container.release_font(entry.handle);
    }
    // A use stamps the font: family f1000 is now the most recent.
    container.release_font(container.create_font(font_key("f1000", 12)).handle);
    EXPECT_TRUE(widget.messenger->released_fonts.empty());
    container.create_font(font_key("new", 12));
    // The 257th font sets off the eviction, which goes well below the limit instead of dropping
    // one font: 256 - 129 leaves 127, and the new font makes 128.
    EXPECT_EQ(widget.messenger->released_fonts.size(), 129u);
    auto const& fonts = container.font_state_for_testing();
    EXPECT_EQ(fonts.font_registry.size(), 128u);
    // The released ones were the oldest: fonts 2 to 130 (font 1 was used again).
    EXPECT_EQ(widget.messenger->released_fonts.front(), 2u);
    EXPECT_EQ(widget.messenger->released_fonts.back(), 130u);
}

TEST(WidgetContainer, FontsInUseAreNeverEvicted)
{
    Widget widget;
    // The handles are never released, so the registry has to grow past the 256 at which idle fonts
    // would be evicted.
    for (int i = 0; i < 300; ++i) {
        widget.container->create_font(font_key("held" + std::to_string(i), 12));
    }
    EXPECT_TRUE(widget.messenger->released_fonts.empty());
    EXPECT_EQ(widget.container->font_state_for_testing().font_registry.size(), 300u);
    // The engine's end releases every platform font.
    widget.container.reset();
    EXPECT_EQ(widget.messenger->released_fonts.size(), 300u);
}

TEST(WidgetContainer, WidthCacheAndSpacing)
{
    Widget widget;
    WidgetContainer& container = *widget.container;
    auto plain = container.create_font(font_key("serif", 10)).handle;
    EXPECT_EQ(container.measure_text_width(plain, "abc"), 30);
    EXPECT_EQ(container.measure_text_width(plain, "abc"), 30);
    // The second measurement of "abc" comes from the cache, so two calls make one request.
    EXPECT_EQ(widget.messenger->width_requests, 1u);
    // Cut at the first NUL.
    EXPECT_EQ(container.text_width(std::string_view("ab\0cd", 5), plain, {}), 20);
    // Texts over 256 bytes are asked every time.
    std::string const long_text(257, 'x');
    container.measure_text_width(plain, long_text);
    container.measure_text_width(plain, long_text);
    // One request for "abc", one for "ab" and two for the 257-byte text, which is not kept, make
    // 4.
    EXPECT_EQ(widget.messenger->width_requests, 4u);
    EXPECT_EQ(container.measure_text_width(99, "abc"), 0);

    auto letters = font_key("serif", 10);
    letters.letter_spacing = 2;
    auto spaced = container.create_font(letters).handle;
    // Letter spacing is added after each letter, the last one included: 30 + 3 * 2 = 36.
    EXPECT_EQ(container.measure_text_width(spaced, "abc"), 36);
    auto words = font_key("serif", 10);
    words.word_spacing = 4;
    auto worded = container.create_font(words).handle;
    // Word spacing counts the no-break space as well as the plain one: five characters are 50, and
    // two spaces add 2 * 4. The literal is split because "c" is a hex digit and would otherwise be
    // read as part of the escape before it.
    EXPECT_EQ(container.measure_text_width(worded,
                  "a b\xC2\xA0"
                  "c"),
        50 + 8);
}

TEST(WidgetContainer, FullWidthCacheIsEmptiedWhole)
{
    Widget widget;
    WidgetContainer& container = *widget.container;
    auto font = container.create_font(font_key("serif", 1)).handle;
    for (int i = 0; i < 4096; ++i) {
        container.measure_text_width(font, "t" + std::to_string(i));
    }
    EXPECT_EQ(widget.messenger->width_requests, 4096u);
    // A cache of exactly 4096 texts is full but still answers, so "t0" costs no request.
    container.measure_text_width(font, "t0");
    EXPECT_EQ(widget.messenger->width_requests, 4096u);
    // The 4097th text empties the cache before it is stored. "t1" was cached until then and has to
    // be asked again, which makes 4098 requests and leaves just these two texts.
    container.measure_text_width(font, "t4096");
    container.measure_text_width(font, "t1");
    EXPECT_EQ(widget.messenger->width_requests, 4098u);
    EXPECT_EQ(container.font_state_for_testing().platform_fonts.begin()->second.width_cache.size(), 2u);
}

TEST(WidgetContainer, TextRunsBreakAtClusterBoundaries)
{
    Widget widget;
    WidgetContainer& container = *widget.container;
    auto font = container.create_font(font_key("serif", 10)).handle;
    // A run needs a known font handle; with an unknown one nothing is registered and the answer is
    // 0.
    EXPECT_EQ(container.register_text_run("abc", 77), 0u);
    auto run = container.register_text_run("abcdefghij", font);
    ASSERT_NE(run, 0u);
    struct Case {
        std::uint64_t start;
        float width;
        std::uint64_t end;
    };
    // With letters 10 wide, 35 holds three and 40 holds exactly four, so a text that just fits is
    // kept whole. A width that holds nothing, or NaN, still takes one cluster, so a caller always
    // moves forward. Only a start at the end of the text returns itself.
    std::vector<Case> const cases {
        { 0, 0, 1 },
        { 0, 5, 1 },
        { 0, 35, 3 },
        { 0, 40, 4 },
        { 2, 1000, 10 },
        { 10, 50, 10 },
        { 0, std::numeric_limits<float>::quiet_NaN(), 1 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(container.text_run_break(run, c.start, c.width), c.end) << c.start << " " << c.width;
    }
    // An unknown run answers with the start it was given.
    EXPECT_EQ(container.text_run_break(999, 4, 10), 4u);
    // The layout's own search ends at the first NUL byte.
    EXPECT_EQ(container.text_break(std::string_view("abc\0def", 7), font, {}, 0, 1000), 3u);
    EXPECT_EQ(container.text_break(std::string_view("abc\0def", 7), font, {}, 3, 1000), 3u);
    // The result is an offset in the whole text, not a length: from 2, a width of 25 holds two
    // letters, so the line ends at 4.
    EXPECT_EQ(container.text_break("abcdef", font, {}, 2, 25), 4u);
    // The widest piece is the widest single cluster, here one letter, not the whole run.
    EXPECT_EQ(container.text_run_widest_piece(run), 10);
    auto empty = container.register_text_run("", font);
    // An empty run has no pieces to measure, so it must answer 0 without asking, on the first call
    // as well as later ones.
    std::size_t const before = widget.messenger->width_requests;
    EXPECT_EQ(container.text_run_widest_piece(empty), 0);
    EXPECT_EQ(container.text_run_widest_piece(empty), 0);
    EXPECT_EQ(widget.messenger->width_requests, before);
    container.release_text_run(run);
    EXPECT_EQ(container.text_run_widest_piece(run), 0);
}

TEST(WidgetContainer, PendingRunsArePrefetchedInOneBatch)
{
    Widget widget;
    WidgetContainer& container = *widget.container;
    auto font = container.create_font(font_key("serif", 10)).handle;
    container.add_pending_text_run(font, "hello");
    container.add_pending_text_run(font, "   ");
    container.add_pending_text_run(font, "    ");
    container.add_pending_text_run(font, "");
    container.add_pending_text_run(42, "unknown");
    auto run = container.register_text_run("hello", font);
    // This first search misses the cache and so sends the queued texts off as one batch before it
    // measures: 30 holds "hel".
    EXPECT_EQ(container.text_run_break(run, 0, 30), 3u);
    EXPECT_EQ(widget.messenger->batch_requests, 1u);
    // h, e, l, o and one " ": each text once.
    EXPECT_EQ(widget.messenger->batched_texts, 5u);
    // Prefixes are asked one by one; the pending list is gone.
    container.add_pending_text_run(font, "zz");
    container.clear_pending_text_runs();
    container.text_run_break(container.register_text_run("qq", font), 0, 30);
    EXPECT_EQ(widget.messenger->batch_requests, 1u);
}

TEST(WidgetContainer, FailedBatchCachesZeros)
{
    Widget widget;
    WidgetContainer& container = *widget.container;
    auto font = container.create_font(font_key("serif", 10)).handle;
    // The fake now leaves batches unanswered.
    widget.messenger->drop_batches = true;
    container.add_pending_text_run(font, "ab");
    container.text_min_width("ab", font, {});
    EXPECT_EQ(widget.messenger->batch_requests, 1u);
    auto const& cache = container.font_state_for_testing().platform_fonts.begin()->second.width_cache;
    // The pieces of a failed batch are stored with width 0, so the same texts are not asked for
    // again at each miss. The cache holds the bits of a float, hence the cast below.
    ASSERT_TRUE(cache.contains("a") && cache.contains("b"));
    EXPECT_EQ(std::bit_cast<float>(cache.at("a")), 0);
}

TEST(WidgetContainer, LongTextsBreakALineAtATime)
{
    struct Case {
        std::string name;
        std::string text;
        std::size_t lines;
    };
    // One "a" followed by combining accents is a single cluster a million bytes long, which may
    // not be cut, so it has to come out as one line.
    std::string marks = "a";
    for (int i = 0; i < 500000; ++i) {
        marks += "\xCC\x81";
    }
    std::string flags;
    for (int i = 0; i < 250000; ++i) {
        flags += "\xF0\x9F\x87\xA6";
    }
    std::vector<Case> const cases {
        { "a million letters", std::string(1000000, 'a'), 100000 },
        { "one letter with half a million marks", marks, 1 },
        // Pairs of regional indicators are one cluster each: 125,000 flags of two em, 5 a line.
        { "a quarter million indicators", flags, 25000 },
    };
    for (auto const& c : cases) {
        // A new widget for each case keeps widths cached by one text from helping the next.
        Widget widget;
        auto font = widget.container->create_font(font_key("serif", 10)).handle;
        std::size_t lines = 0;
        for (std::size_t start = 0; start < c.text.size();) {
            std::size_t const end = widget.container->text_break(c.text, font, {}, start, 100);
            // Stops the test at the first break that does not advance; without it the loop would
            // never end.
            ASSERT_GT(end, start) << c.name;
            start = end;
            ++lines;
        }
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

// Hands a build the answers of `inner` from a derived class that does not answer for itself,
// so that the build makes its word records from the listed pieces.
class ListsPiecesOf final : public brindle::document::DocumentContainer {
public:
    // Only a reference is kept, so the wrapped container must outlive this one.
    explicit ListsPiecesOf(brindle::document::DocumentContainer& inner)
        : inner(inner)
    {
    }
    std::uint8_t accept_element(
        std::string_view tag_name, bool is_svg, brindle::element::AttributeMap const& attributes) override
    {
        return inner.accept_element(tag_name, is_svg, attributes);
    }
    void split_text(std::string_view text, brindle::document::TextPieces& out) override { inner.split_text(text, out); }
    brindle::document::DocumentContainer& inner;
};

// Writes the pieces as one string, so that a failure shows the differing piece and its kind: the
// word "ab" and a space read "[w:ab][s: ]".
std::string pieces_of(brindle::document::TextPieces const& pieces)
{
    std::string text;
    for (auto const& piece : pieces.pieces) {
        text += (piece.is_space ? "[s:" : "[w:") + std::string(piece.text) + "]";
    }
    return text;
}

// A product container that says it splits words by default must split as
// `split_text_words` does, and its page builds must make by the one-pass road the records
// that its listed pieces make.
void expect_default_word_road(brindle::document::DocumentContainer& container)
{
    ASSERT_TRUE(container.splits_words_by_default());
    ListsPiecesOf listing(container);
    // If the wrapper also claimed the default split, both sides of the comparison below would be
    // built the same way and would prove nothing.
    ASSERT_FALSE(listing.splits_words_by_default());
    for (std::string const& body : brindle::document::testing::word_road_bodies()) {
        SCOPED_TRACE(body.substr(0, 60));
        brindle::document::TextPieces split;
        brindle::document::TextPieces expected;
        // Over the page's source as one text, and over an earlier text's reused pieces.
        container.split_text("x \xE4\xB8\x80 y", split);
        // The same output object is filled twice; pieces left over from the first text would show
        // up in the comparison.
        container.split_text(body, split);
        brindle::document::split_text_words(body, expected);
        EXPECT_EQ(pieces_of(split), pieces_of(expected));
        for (std::size_t candidates : { 0u, 4090u, 4101u, 4108u, 4115u, 4130u }) {
            SCOPED_TRACE(candidates);
            EXPECT_EQ(brindle::document::testing::built_words(container, body, candidates),
                brindle::document::testing::built_words(listing, body, candidates));
        }
    }
}

TEST(WidgetContainer, SplitsWordsAsTheDefaultSplitterInOnePass)
{
    Widget widget;
    expect_default_word_road(*widget.container);
}

TEST(DefaultContainer, SplitsWordsAsTheDefaultSplitterInOnePass)
{
    // The arguments are the pixel ratio, the width and the height, as the media features in the
    // next test show.
    DefaultContainer container(2, 320, 200);
    expect_default_word_road(container);
}

TEST(DefaultContainer, PlainAnswers)
{
    DefaultContainer container(2, 320, 200);
    brindle::media_query::MediaFeatures features;
    container.get_media_features(features);
    EXPECT_EQ(features.resolution, 192.0f);
    EXPECT_EQ(features.width, 320.0f);
    EXPECT_EQ(features.height, 200.0f);
    // Points become pixels at 96 to 72: 12 * 96 / 72 = 16.
    EXPECT_EQ(container.pt_to_px(12), 16.0f);
    EXPECT_EQ(container.pt_to_px(0.75f), 1.0f);
    auto font = container.create_font(font_key("x", 20));
    EXPECT_EQ(font.handle, 1u);
    EXPECT_EQ(font.metrics->ascent, 20);
    EXPECT_EQ(font.metrics->descent, 0);
    EXPECT_EQ(font.metrics->x_height, 10);
    // Fonts are not told apart here: another family and size gets the same handle 1.
    EXPECT_EQ(container.create_font(font_key("y", 9)).handle, 1u);
    EXPECT_EQ(container.text_width("abc", 1, {}), 0);
    // Text has no width in this container and the break returns its start, so a loop that waits
    // for the break to advance would not end here.
    EXPECT_EQ(container.text_break("abc", 1, {}, 1, 100), 1u);
    EXPECT_FALSE(container.has_text_runs());
}

}
}
