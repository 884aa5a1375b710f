/*
 * Checks the cursor's decoding, positions, errors, skips and rewinds, then the tag name lookups,
 * the saturating counters and the error list's limit. Most tests run a table of cases in a loop,
 * with SCOPED_TRACE or a streamed message naming the case that failed. The cursor tests compare
 * whole walks with expected code points, or two cursors over the same input with each other. Each
 * case gets fresh error lists where the number of errors matters, since a cursor records into the
 * list it was given.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/tamsin/source_cursor.h"
#include "brindle/tamsin/tag_id.h"

namespace brindle::tamsin {
namespace {

struct Step {
    std::int32_t code_point;
    TextPosition pos;
};

// Collects every code point with the position it starts at, then one last step of -1 with the end
// position, so the result is never empty. The position is taken before advance, which would
// already move it to the next code point.
std::vector<Step> walk(std::string_view input, ErrorList& errors)
{
    SourceCursor cursor(input, errors);
    std::vector<Step> steps;
    while (cursor.current() != -1) {
        steps.push_back({ cursor.current(), cursor.pos() });
        cursor.advance();
    }
    steps.push_back({ -1, cursor.pos() });
    return steps;
}

TEST(SourceCursor, decodes_code_points_with_positions)
{
    struct Case {
        std::string_view name;
        // An owning string built with an explicit length lets the NUL case keep its middle byte; a
        // plain literal would end at the NUL.
        std::string input;
        std::vector<std::int32_t> code_points; // ending in -1
        TextPosition last; // position of the last code point before the end
        std::size_t errors;
    };
    // The error count follows how far a bad sequence reaches. C0 and AF can both not lead, so the
    // overlong form gives two errors; F4 allows a second byte up to 8F, so F4 90 80 80 fails at 90
    // and each of the four bytes is replaced alone. A cut sequence such as E2 82 is replaced once
    // as a whole.
    Case const cases[] = {
        { "empty", "", { -1 }, { 1, 1, 0 }, 0 },
        { "crlf counts once", "a\r\nb", { 'a', '\n', 'b', -1 }, { 2, 1, 3 }, 0 },
        { "lone cr is a line break", "a\rb", { 'a', '\n', 'b', -1 }, { 2, 1, 2 }, 0 },
        { "tab at column 1", "\tx", { '\t', 'x', -1 }, { 1, 8, 1 }, 0 },
        { "bad continuation", "\xC3(", { 0xFFFD, '(', -1 }, { 1, 2, 1 }, 1 },
        { "cut at the end", "\xE2\x82", { 0xFFFD, -1 }, { 1, 1, 0 }, 1 },
        { "encoded surrogate", "\xED\xA0\x80", { 0xFFFD, 0xFFFD, 0xFFFD, -1 }, { 1, 3, 2 }, 3 },
        { "noncharacter", "\xEF\xBF\xBE", { 0xFFFD, -1 }, { 1, 1, 0 }, 1 },
        { "vertical tab refused", "\x0B", { 0xFFFD, -1 }, { 1, 1, 0 }, 1 },
        { "form feed passes", "\x0C", { 0x0C, -1 }, { 1, 1, 0 }, 0 },
        { "four bytes", "\xF0\x9F\x98\x80!", { 0x1F600, '!', -1 }, { 1, 2, 4 }, 0 },
        { "overlong", "\xC0\xAF", { 0xFFFD, 0xFFFD, -1 }, { 1, 2, 1 }, 2 },
        { "above U+10FFFF", "\xF4\x90\x80\x80", { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, -1 }, { 1, 4, 3 }, 4 },
        { "nul passes", std::string("a\0b", 3), { 'a', 0, 'b', -1 }, { 1, 3, 2 }, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorList errors;
        auto steps = walk(c.input, errors);
        std::vector<std::int32_t> code_points;
        for (auto const& s : steps) {
            code_points.push_back(s.code_point);
        }
        EXPECT_EQ(code_points, c.code_points);
        ASSERT_GE(steps.size(), 1u);
        // The last step is the end marker, so the last code point is one before it; empty input
        // has just the marker, whose position is used instead.
        auto const& last = steps.size() >= 2 ? steps[steps.size() - 2].pos : steps.back().pos;
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(errors.entries.size(), c.errors);
    }
}

// No advance is needed: the constructor reads the first code point and records its error.
TEST(SourceCursor, records_the_bytes_of_a_bad_sequence)
{
    struct Case {
        std::string_view input;
        ParseErrorKind kind;
        // The offending bytes with the first one highest. In the first case the parenthesis is not
        // among them, as it starts the next code point.
        std::uint64_t detail;
        std::uint32_t width;
    };
    Case const cases[] = {
        { "\xC3(", ParseErrorKind::InvalidUtf8, 0xC3, 1 },
        { "\xE2\x82", ParseErrorKind::TruncatedUtf8, 0xE282, 2 },
        { "\xEF\xBF\xBE", ParseErrorKind::InvalidUtf8, 0xEFBFBE, 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        ErrorList errors;
        SourceCursor cursor(c.input, errors);
        EXPECT_EQ(cursor.width(), c.width);
        // Stops the test here on failure, because the lines below index the first entry.
        ASSERT_EQ(errors.entries.size(), 1u);
        EXPECT_EQ(errors.entries[0].kind, c.kind);
        EXPECT_EQ(errors.entries[0].source_offset, std::optional<std::size_t>(0));
        EXPECT_EQ(std::get<std::uint64_t>(errors.entries[0].detail), c.detail);
    }
}

TEST(SourceCursor, tab_stops_are_at_multiples_of_eight)
{
    struct Case {
        std::string_view input;
        std::uint32_t column_of_x;
    };
    // A tab moves to 8 * (column / 8 + 1) in whole numbers: from column 1 that is 8, from column 8
    // it is 16, and from column 9 it is 16 again. The second and third cases therefore end in the
    // same column.
    Case const cases[] = { { "\tx", 8 }, { "1234567\tx", 16 }, { "12345678\tx", 16 }, { "\t\tx", 16 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        ErrorList errors;
        SourceCursor cursor(c.input, errors);
        // Each input must contain an x: at the end of input advance does nothing, and this loop
        // would not finish.
        while (cursor.current() != 'x') {
            cursor.advance();
        }
        EXPECT_EQ(cursor.pos().column, c.column_of_x);
    }
}

// The one-line skip writes line and column as one word: it must leave what single
// steps over the same bytes leave, after lines and tabs and up to any next byte.
TEST(SourceCursor, skipping_bytes_on_one_line_moves_as_single_steps_do)
{
    struct Case {
        std::string_view input;
        // Single steps before the skip, then the bytes skipped.
        std::size_t before;
        // Also the number of single steps to compare with, which holds because the skipped bytes
        // are all ASCII.
        std::size_t skipped;
    };
    // The byte after the skip matters too, since the skip decodes it: a CR LF makes both cursors
    // stand on the LF, and a lone FF byte makes both record an error. A skip of 0 must leave
    // everything as it was.
    Case const cases[] = {
        { "abc", 0, 3 },
        { "abc", 0, 0 },
        { "ab\ncd\nefgh<", 6, 4 },
        { "\n\n\n\nword", 4, 4 },
        { "\tab cd", 1, 5 },
        { "x\ty z\u00e9", 2, 3 },
        { "line\n  two words\r\n", 5, 11 },
        { "<p>text</p>", 3, 4 },
        { "a\xff", 0, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.input << "\" " << c.before << " " << c.skipped);
        ErrorList skip_errors;
        // Separate lists, so that an error recorded by one cursor only would show in the counts.
        ErrorList step_errors;
        SourceCursor skipping(c.input, skip_errors);
        SourceCursor stepping(c.input, step_errors);
        for (std::size_t i = 0; i < c.before; ++i) {
            skipping.advance();
            stepping.advance();
        }
        skipping.skip_plain_ascii_on_line(c.skipped);
        for (std::size_t i = 0; i < c.skipped; ++i) {
            stepping.advance();
        }
        EXPECT_EQ(skipping.pos(), stepping.pos());
        EXPECT_EQ(skipping.position(), stepping.position());
        EXPECT_EQ(skipping.current(), stepping.current());
        EXPECT_EQ(skipping.width(), stepping.width());
        EXPECT_EQ(skip_errors.entries.size(), step_errors.entries.size());
    }
}

TEST(SourceCursor, matches_literals_and_rewinds_to_the_mark)
{
    ErrorList errors;
    for (std::string_view input : { "doctype", "DocType", "DOCTYPE" }) {
        SCOPED_TRACE(input);
        SourceCursor cursor(input, errors);
        EXPECT_TRUE(cursor.consume_if_match("DOCTYPE", false));
        EXPECT_EQ(cursor.current(), -1);
    }
    // One byte short of the literal: the length check fails before anything is compared, and the
    // cursor stays at 0.
    SourceCursor short_input("DOCTYP", errors);
    EXPECT_FALSE(short_input.consume_if_match("DOCTYPE", false));
    EXPECT_EQ(short_input.position(), 0u);
    SourceCursor exact("doctype", errors);
    EXPECT_FALSE(exact.consume_if_match("DOCTYPE", true));

    SourceCursor cursor("ab\ncd", errors);
    cursor.advance();
    cursor.mark();
    cursor.advance_by(3);
    EXPECT_EQ(cursor.current(), 'd');
    EXPECT_EQ(cursor.pos(), (TextPosition { 2, 2, 4 }));
    cursor.reset_to_mark();
    EXPECT_EQ(cursor.current(), 'b');
    EXPECT_EQ(cursor.pos(), (TextPosition { 1, 2, 1 }));
    // Position 1 plus 10 is beyond the 5 bytes of input, so the call is refused as a whole instead
    // of going as far as it can.
    cursor.advance_by(10); // past the end: nothing moves
    EXPECT_EQ(cursor.current(), 'b');
    EXPECT_TRUE(errors.entries.empty());
}

TEST(TagId, known_names_map_to_their_ids)
{
    struct Case {
        std::string_view name;
        TagId id;
    };
    // Names that are not known give 153. Among them are known names in capitals, as this lookup
    // does not fold case, names one letter too long or too short, and names followed by NUL bytes,
    // which count as part of the name because the length is given.
    Case const cases[] = { { "html", 0 }, { "template", 9 }, { "body", 10 }, { "p", 25 }, { "br", 66 },
        { "picture", 72 }, { "svg", 93 }, { "table", 96 }, { "td", 104 }, { "form", 106 }, { "input", 110 },
        { "select", 112 }, { "font", 144 }, { "dialog", 149 }, { "search", 150 }, { "rtc", 152 }, { "title", 2 },
        { "foreignobject", 94 }, { "annotation-xml", 92 }, { "titles", 153 }, { "", 153 }, { "TITLE", 153 },
        { "foreignObject", 153 }, { "x", 153 }, { std::string_view("a\0", 2), 153 },
        { std::string_view("div\0\0", 5), 153 }, { "annotation-xmls", 153 }, { "annotation-xm", 153 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tag_id_of(c.name), c.id);
    }
    // Every id must lead to its name and back, and both name tables must agree on the index.
    for (TagId id = 0; id < tag_names.size(); ++id) {
        EXPECT_EQ(tag_id_of(tag_names[id]), id) << tag_names[id];
        EXPECT_EQ(html_tag_names[id], tag_names[id]);
    }
    // html_tag_names can also be indexed with these two ids, which have empty names.
    EXPECT_EQ(html_tag_names[tag_unknown], "");
    EXPECT_EQ(html_tag_names[tag_none], "");
}

// The word-at-a-time lookup of written names gives what lowering and `tag_id_of` give,
// whatever follows the name in memory and however much of it may be read.
TEST(TagId, written_names_map_as_their_lowered_form)
{
    std::vector<std::string> names(tag_names.begin(), tag_names.end());
    // The signs @, [, ` and { sit right beside the letter ranges in ASCII, so folding case by a
    // bit alone would confuse them. Names of eight and nine letters lie on either side of an
    // 8-byte word, and bytes from 80 up must not be taken for letters.
    for (std::string_view extra : { "TITLE", "DiV", "tBoDy", "H1", "SVG", "foreignObject", "Annotation-XML", "x", "@a",
             "[z", "`b", "{c", "a\xC3\xA9", "\xC3\x89M", "divs", "tablex", "", "abcdefgh", "ABCDEFGHI", "o\x80" }) {
        names.emplace_back(extra);
    }
    for (auto const& name : names) {
        SCOPED_TRACE(name);
        std::string lowered = name;
        for (auto& c : lowered) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
        auto expected = tag_id_of(lowered);
        // What follows the name must not change the result, even when it looks like more letters.
        // The empty string leaves no byte to read after the name, and the total size passed below
        // tells the lookup so.
        for (std::string_view after :
            { "", ">", " x=\"1\">", "ABCDEFGHIJKLMNOP", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF" }) {
            auto bytes = name + std::string(after);
            auto const* data = reinterpret_cast<unsigned char const*>(bytes.data());
            EXPECT_EQ(tag_id_of_written(data, name.size(), bytes.size()), expected) << after;
        }
    }
}

TEST(ParseCounters, saturate_instead_of_wrapping)
{
    ParseCounters counters;
    // One below the maximum: the first bump reaches it, the second must stay there and not wrap to
    // 0.
    counters.values[5] = UINT32_MAX - 1;
    counters.bump(5);
    EXPECT_EQ(counters.values[5], UINT32_MAX);
    counters.bump(5);
    EXPECT_EQ(counters.values[5], UINT32_MAX);
    counters.bump(6, UINT32_MAX);
    counters.bump(6, 7);
    EXPECT_EQ(counters.values[6], UINT32_MAX);
    // A gathered sum, as bumps by its parts would give, up to sums past 32 bits.
    struct Case {
        std::uint32_t before;
        std::uint64_t sum;
        std::uint32_t after;
    };
    // The sums around UINT32_MAX - 5 land one below the limit, exactly on it and one past it. The
    // sums of 2^32 and 2^40 have 32 low bits of zero, so cutting them to 32 bits would add nothing
    // instead of saturating.
    Case const cases[]
        = { { 0, 0, 0 }, { 7, 5, 12 }, { UINT32_MAX - 5, 5, UINT32_MAX }, { UINT32_MAX - 5, 6, UINT32_MAX },
              { UINT32_MAX - 5, 4, UINT32_MAX - 1 }, { 0, std::uint64_t { UINT32_MAX } + 1, UINT32_MAX },
              { 3, std::uint64_t { 1 } << 40, UINT32_MAX }, { UINT32_MAX, 0, UINT32_MAX } };
    for (auto const& c : cases) {
        counters.values[7] = c.before;
        counters.add(7, c.sum);
        EXPECT_EQ(counters.values[7], c.after) << c.before << " + " << c.sum;
    }
}

TEST(ErrorList, keeps_every_error_without_a_limit_and_drops_past_one)
{
    ErrorList unlimited;
    // With limit left at its default, record accepts every entry.
    for (int i = 0; i < 10000; ++i) {
        EXPECT_TRUE(unlimited.record(ParseError {}));
    }
    EXPECT_EQ(unlimited.entries.size(), 10000u);
    ErrorList limited;
    limited.limit = 2;
    EXPECT_TRUE(limited.record(ParseError {}));
    EXPECT_TRUE(limited.record(ParseError {}));
    // The third entry is refused: record returns false and the size stays at 2.
    EXPECT_FALSE(limited.record(ParseError {}));
    EXPECT_EQ(limited.entries.size(), 2u);
}

}
}
