/*
 * Checks the media query parser by turning its result into a short text and comparing that text
 * with a table of expected strings. The fixture's parse() preprocesses and tokenizes the input,
 * parses it against a fixed environment and passes the list to the dump() overloads, which descend
 * from list to condition to parenthesised item. In that text "!" marks a negated query, the number
 * after it is the media type, and "?" stands for a general enclosed item. A change to the dump
 * format therefore means changing the expected strings as well.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "brindle/css/css_tokenizer.h"
#include "brindle/media_query/media_query.h"
#include "brindle/string_id/document_names.h"

namespace brindle::media_query {
namespace {

// Declared ahead because items and conditions contain each other, so the two overloads call one
// another.
std::string dump(MediaCondition const& condition);

std::string dump(MediaInParens const& item)
{
    switch (item.kind) {
    case MediaInParensKind::GeneralEnclosed:
        return "?";
    case MediaInParensKind::NestedCondition: {
        std::string out(1, '(');
        // The nested condition is element 0 of a sequence, and the recursion ends at a feature or
        // a general enclosed item.
        out += dump(item.condition.at(0));
        out += ')';
        return out;
    }
    case MediaInParensKind::Feature: {
        auto const& f = item.feature;
        char buffer[128];
        // A zero op2 marks a one-sided test, written name first. A range such as (100px < width <=
        // 200px) has both operators and reads "100 60 width 10877 200".
        if (f.op2 == 0) {
            // %g keeps six significant digits, which is why 16/9 is expected as 1.77778 and an
            // infinite resolution as "inf".
            std::snprintf(buffer, sizeof buffer, "%s %u %g", f.name.c_str(), unsigned(f.op), double(f.value));
        } else {
            std::snprintf(buffer, sizeof buffer, "%g %u %s %u %g", double(f.value), unsigned(f.op), f.name.c_str(),
                unsigned(f.op2), double(f.value2));
        }
        return buffer;
    }
    }
    return "";
}

std::string dump(MediaCondition const& condition)
{
    // An operator that is neither op_and nor op_or is written as "not".
    std::string out = condition.op == op_and ? "and" : (condition.op == op_or ? "or" : "not");
    out += '[';
    for (std::size_t i = 0; i < condition.items.size(); ++i) {
        if (i) {
            out += ", ";
        }
        out += dump(condition.items[i]);
    }
    return out + ']';
}

std::string dump(MediaQueryList const& list)
{
    std::string out;
    for (auto const& query : list) {
        // Testing for an empty string is enough to find the first query, since a query writes at
        // least its media type number.
        if (!out.empty()) {
            out += " | ";
        }
        if (query.negated) {
            out += '!';
        }
        out += std::to_string(query.media_type);
        for (auto const& condition : query.conditions) {
            out += ' ';
            out += dump(condition);
        }
    }
    return out;
}

class MediaQueryListTest : public ::testing::Test {
protected:
    std::string parse(std::string_view text)
    {
        auto tokens = css::CssTokenizer(css::preprocess_css_text(text)).run();
        // These numbers decide the relative units: 10vw of 800 gives 80 and 2rem at 20 gives 40,
        // while the em row expects 2em to be 32, so em does not follow the 20.
        MediaParseContext context { names, { &container, 800, 600, 20 } };
        return dump(parse_media_query_list(tokens, context));
    }
    // Must stay ahead of names, which is built from *table; members are initialised in declaration
    // order.
    std::shared_ptr<string_id::StringIdTable> table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names { *table };
    css::DefaultDocumentContainer container;
};

struct Case {
    std::string_view input;
    std::string_view expected;
};

// The rows fix the outcome for bad input: a query that cannot be parsed becomes "!1" without
// harming its neighbours, so "screen," gives "3 | !1". An unknown type is different and keeps
// number 0, and mixing "and" with "or" at one level fails unless parentheses separate them.
TEST_F(MediaQueryListTest, parses_types_modifiers_and_connectives)
{
    Case const cases[] = {
        { "", "" },
        { "   ", "" },
        { ",", "!1 | !1" },
        { "screen,", "3 | !1" },
        { "screen", "3" },
        { "SCREEN", "3" },
        { "not print", "!2" },
        { "only screen", "3" },
        { "only", "!1" },
        { "not", "!1" },
        { "(min-width: 100px)", "1 and[width 10878 100]" },
        { "not (color)", "1 not[color 8800 0]" },
        { "screen and (color) and (min-width: 1px)", "3 and[color 8800 0, width 10878 1]" },
        { "screen and (color) or (monochrome)", "!1" },
        { "(color) or (monochrome)", "1 or[color 8800 0, monochrome 8800 0]" },
        { "(color) and (monochrome) or (grid)", "!1" },
        { "((color) and (monochrome)) or (grid)", "1 or[(and[color 8800 0, monochrome 8800 0]), ?]" },
        { "(min-width: 1px) and (max-width: 2px) and screen", "!1" },
        { "foo", "0" },
        { "not foo", "!0" },
        { "screen and", "!1" },
        { "screen (color)", "!1" },
        { "(width < = 100px)", "1 and[?]" },
        { "layer", "!1" },
        { "print, not screen and (color)", "2 | !3 and[color 8800 0]" },
        { "not (color) and (monochrome)", "!1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parse(c.input), c.expected);
    }
}

// A well-formed block that is no known feature or has an unusable value becomes "?", whereas
// mismatched brackets as in "(a ] b)" spoil the whole query. With the value on the left the
// operator is mirrored, so (100px < width) reads like (width > 100px).
TEST_F(MediaQueryListTest, reads_features_values_and_ranges)
{
    Case const cases[] = {
        { "(color)", "1 and[color 8800 0]" },
        { "(orientation)", "1 and[orientation 8800 349]" },
        { "(MAX-WIDTH: 2em)", "1 and[width 10877 32]" },
        { "(width: 100px)", "1 and[width 61 100]" },
        { "(width: 0)", "1 and[width 61 0]" },
        { "(width: 100)", "1 and[?]" },
        { "(width: 50%)", "1 and[?]" },
        { "(width: calc(10px))", "1 and[?]" },
        { "(width: 10vw)", "1 and[width 61 80]" },
        { "(width: 2rem)", "1 and[width 61 40]" },
        { "(min-width)", "1 and[?]" },
        { "(orientation: portrait)", "1 and[orientation 61 373]" },
        { "(orientation: square)", "1 and[?]" },
        { "(min-orientation: portrait)", "1 and[?]" },
        { "(orientation = portrait)", "1 and[?]" },
        { "(width > 100px)", "1 and[width 62 100]" },
        { "(100px < width)", "1 and[width 62 100]" },
        { "(100px <= width)", "1 and[width 10878 100]" },
        { "(100px < width <= 200px)", "1 and[100 60 width 10877 200]" },
        { "(300px > width >= 200px)", "1 and[300 62 width 10878 200]" },
        { "(100px < width > 50px)", "1 and[?]" },
        { "(aspect-ratio: 16/9)", "1 and[aspect-ratio 61 1.77778]" },
        { "(aspect-ratio: 16 / 9)", "1 and[aspect-ratio 61 1.77778]" },
        { "(aspect-ratio: 2)", "1 and[aspect-ratio 61 2]" },
        { "(aspect-ratio: -1/2)", "1 and[?]" },
        { "(resolution: 2dppx)", "1 and[resolution 61 192]" },
        { "(resolution: 2x)", "1 and[resolution 61 192]" },
        { "(resolution: 96DPI)", "1 and[resolution 61 96]" },
        { "(resolution: 1dpcm)", "1 and[resolution 61 2.54]" },
        { "(resolution: 2)", "1 and[?]" },
        { "(resolution: 2dpx)", "1 and[?]" },
        { "(resolution: infinite)", "1 and[resolution 61 inf]" },
        { "(color: 8)", "1 and[color 61 8]" },
        { "(color: 8.0)", "1 and[?]" },
        { "(color: -1)", "1 and[color 61 -1]" },
        { "(hover: hover)", "1 and[?]" },
        { "(prefers-color-scheme: dark)", "1 and[?]" },
        { "foo(bar)", "1 and[?]" },
        { "foo()", "1 and[?]" },
        { "()", "1 and[?]" },
        { "(5)", "1 and[?]" },
        { "(a ] b)", "!1" },
        { "(a () b)", "!1" },
        { "((color) or (monochrome))", "1 and[(or[color 8800 0, monochrome 8800 0])]" },
        { "(infinite < width)", "1 and[?]" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parse(c.input), c.expected);
    }
}

TEST_F(MediaQueryListTest, survives_deep_nesting)
{
    // The innermost block that survives the nesting cut is "()": general enclosed.
    std::string deep(100000, '(');
    // The blocks are never closed, yet the query must still parse. Twelve characters cover the
    // first two levels.
    EXPECT_EQ(parse(deep).substr(0, 12), "1 and[(and[(");
    std::string nested;
    for (int i = 0; i < 120; ++i) {
        nested += '(';
    }
    nested += "color";
    nested += std::string(120, ')');
    // Asks just that 120 closed levels are not a parse error, leaving open how the inner levels
    // are represented.
    EXPECT_NE(parse(nested), "!1");
}

}
}
