/*
 * Tests character references at two levels: match_named_ref on the bytes after "&", and
 * consume_char_ref on a cursor that stands on "&". The second goes through run, which gathers the
 * code points, the final cursor offset and the error kinds so that a table row can state all
 * three. A last test looks at the place and detail stored in an error, which run leaves out.
 */
#include <string>

#include <gtest/gtest.h>

#include "brindle/tamsin/char_ref.h"

namespace brindle::tamsin {
namespace {

struct Outcome {
    CharRefResult result;
    // Since run starts on the "&" at offset 0, a 0 here means that the cursor went back and
    // nothing was consumed.
    std::size_t position; // where the cursor stands afterwards
    std::vector<ParseErrorKind> errors;
};

// The default additional character is a space, which ends a reference anyway, so it adds no stop
// of its own.
Outcome run(std::string_view input, std::int32_t additional = ' ', bool in_attribute = false)
{
    ErrorList errors;
    SourceCursor cursor(input, errors);
    auto result = consume_char_ref(cursor, errors, additional, in_attribute);
    Outcome outcome { result, cursor.position(), {} };
    for (auto const& e : errors.entries) {
        outcome.errors.push_back(e.kind);
    }
    return outcome;
}

TEST(CharRef, the_table_holds_every_named_reference)
{
    EXPECT_EQ(named_ref_count_for_testing(), 2231u);
    // One of the names that stand for two code points; a single code point leaves second at -1.
    auto two = match_named_ref("NotEqualTilde;");
    EXPECT_EQ(two.length, 14u);
    EXPECT_EQ(two.first, 0x2242);
    EXPECT_EQ(two.second, 0x0338);
    auto fj = match_named_ref("fjlig;");
    EXPECT_EQ(fj.first, 'f');
    EXPECT_EQ(fj.second, 'j');
    EXPECT_EQ(match_named_ref("zzz").length, 0u);
    // The common names taken without the trie give what the trie gives.
    struct Case {
        std::string_view text;
        std::size_t length;
        std::int32_t first;
    };
    // Rows come in pairs around the shortcut. "amp;" is taken by it, while "ampx" fails its test
    // for the ";" and falls to the trie, which finds the legacy name "amp" of 3 bytes. "ltimes;"
    // shares its first letter with "lt;" and must still reach the trie. "mdash" gives 0 because
    // that name exists only with its ";".
    Case const cases[] = { { "amp;", 4, '&' }, { "amp;lt;", 4, '&' }, { "ampx", 3, '&' }, { "am", 0, -1 },
        { "lt;", 3, '<' }, { "ltimes;", 7, 0x22C9 }, { "gt;", 3, '>' }, { "quot;", 5, '"' }, { "quo", 0, -1 },
        { "nbsp;", 5, 0xA0 }, { "nbspx", 4, 0xA0 }, { "copy;", 5, 0xA9 }, { "mdash;", 6, 0x2014 }, { "mdash", 0, -1 },
        { "micro;", 6, 0xB5 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto match = match_named_ref(c.text);
        EXPECT_EQ(match.length, c.length);
        EXPECT_EQ(match.first, c.first);
    }
}

TEST(CharRef, resolves_references_by_the_longest_name)
{
    using K = ParseErrorKind;
    struct Case {
        std::string_view input;
        std::int32_t additional;
        bool in_attribute;
        std::int32_t first;
        std::int32_t second;
        std::size_t position;
        std::vector<K> errors;
    };
    // Some rows guard a particular step. "&notit;" follows the path of "notin;" for one more
    // letter, then falls back to "not", so the cursor ends at 4. 4294967361 is 2^32 + 65 and would
    // turn into "A" if the sum wrapped at 32 bits. "&#1;" keeps its value although an error is
    // recorded. "&;" has a run of zero letters before the ";" and still counts as an unknown name.
    Case const cases[] = {
        { "&amp;", ' ', false, '&', -1, 5, {} },
        { "&amp", ' ', false, '&', -1, 4, { K::NamedRefWithoutSemicolon } },
        { "&amp=1", '"', true, -1, -1, 0, {} },
        { "&ampx", '"', true, -1, -1, 0, {} },
        { "&amp ", '"', true, '&', -1, 4, { K::NamedRefWithoutSemicolon } },
        { "&notin;", ' ', false, 0x2209, -1, 7, {} },
        { "&notit;", ' ', false, 0xAC, -1, 4, { K::NamedRefWithoutSemicolon } },
        { "&NotEqualTilde;", ' ', false, 0x2242, 0x0338, 15, {} },
        { "&#x41;", ' ', false, 'A', -1, 6, {} },
        { "&#65;", ' ', false, 'A', -1, 5, {} },
        { "&#65", ' ', false, 'A', -1, 4, { K::NumericRefWithoutSemicolon } },
        { "&#0;", ' ', false, 0xFFFD, -1, 4, { K::NumericRefReplaced } },
        { "&#128;", ' ', false, 0x20AC, -1, 6, { K::NumericRefReplaced } },
        { "&#x81;", ' ', false, 0x81, -1, 6, { K::NumericRefReplaced } },
        { "&#13;", ' ', false, 0x0D, -1, 5, { K::NumericRefReplaced } },
        { "&#xD800;", ' ', false, 0xFFFD, -1, 8, { K::NumericRefReplaced } },
        { "&#x110000;", ' ', false, 0xFFFD, -1, 10, { K::NumericRefReplaced } },
        { "&#4294967361;", ' ', false, 0xFFFD, -1, 13, { K::NumericRefReplaced } },
        { "&#1;", ' ', false, 1, -1, 4, { K::NumericRefReplaced } },
        { "&#;", ' ', false, -1, -1, 0, { K::NumericRefWithoutDigits } },
        { "&#x;", ' ', false, -1, -1, 0, { K::NumericRefWithoutDigits } },
        { "&foo;", ' ', false, -1, -1, 0, { K::UnknownNamedRef } },
        { "&foo", ' ', false, -1, -1, 0, {} },
        { "&;", ' ', false, -1, -1, 0, { K::UnknownNamedRef } },
        { "& ", ' ', false, -1, -1, 0, {} },
        { "&<", ' ', false, -1, -1, 0, {} },
        { "&", ' ', false, -1, -1, 0, {} },
        { "&\"", '"', true, -1, -1, 0, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto outcome = run(c.input, c.additional, c.in_attribute);
        EXPECT_EQ(outcome.result.first, c.first);
        EXPECT_EQ(outcome.result.second, c.second);
        EXPECT_EQ(outcome.position, c.position);
        EXPECT_EQ(outcome.errors, c.errors);
    }
}

TEST(CharRef, errors_point_at_the_ampersand_and_name_the_reference)
{
    ErrorList errors;
    std::string_view input = "ab&amp";
    SourceCursor cursor(input, errors);
    // Two steps over "ab" put the cursor on the "&" at offset 2, where consume_char_ref expects
    // it.
    cursor.advance();
    cursor.advance();
    auto result = consume_char_ref(cursor, errors, ' ', false);
    EXPECT_EQ(result.first, '&');
    // Fatal on mismatch, because the lines below index the first entry.
    ASSERT_EQ(errors.entries.size(), 1u);
    EXPECT_EQ(errors.entries[0].source_offset, std::optional<std::size_t>(2));
    EXPECT_EQ(errors.entries[0].position, (TextPosition { 1, 3, 2 }));
    // The span covers "amp" without the "&": it starts at 3 and is 3 bytes long.
    EXPECT_EQ(std::get<SourceSpan>(errors.entries[0].detail), (SourceSpan { 3, 3 }));
}

}
}
