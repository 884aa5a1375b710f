/*
 * Runs query text through tokenizer, parser and evaluator together, so a wrong answer may come
 * from any of the three. The fixture's helper uses one set of facts both to size the parse and to
 * judge the parsed list. The second test also hands the evaluator records built by hand, to reach
 * empty groups and operator codes directly.
 */
#include <gtest/gtest.h>

#include "brindle/css/css_tokenizer.h"
#include "brindle/media_query/media_evaluate.h"
#include "brindle/string_id/document_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::media_query {
namespace {

class MediaEvaluation : public ::testing::Test {
protected:
    // False can mean a failed parse as well as a false condition, because a query that does not
    // parse becomes "not all".
    bool matches(std::string_view text, MediaFeatures const& facts)
    {
        auto tokens = css::CssTokenizer(css::preprocess_css_text(text)).run();
        MediaParseContext context { names, { &container, facts.width, facts.height, 16 } };
        MediaQueryListList list;
        list.lists.push_back(parse_media_query_list(tokens, context));
        return media_list_matches(list, *table, facts);
    }

    static MediaFeatures screen(float width, float height)
    {
        // The values are positional and must follow the field order of `MediaFeatures`. The device
        // size repeats the viewport size.
        return MediaFeatures { media_type_screen, width, height, width, height, 8, 256, 0, 96 };
    }

    // The table must be declared before `names`, which is built from it; members are initialised
    // in declaration order.
    std::shared_ptr<string_id::StringIdTable> table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names { *table };
    css::DefaultDocumentContainer container;
};

TEST_F(MediaEvaluation, queries_against_an_800_by_600_screen)
{
    struct Case {
        std::string_view query;
        bool expected;
    };
    // Worked case: in "not screen and (max-width: 500px)" the type matches but 800 <= 500 is
    // false, so the rest is false and "not" turns it to true.
    Case const cases[] = {
        { "(min-width: 800px)", true },
        { "(min-width: 800.5px)", false },
        { "(width > 800px)", false },
        { "(width >= 800px)", true },
        { "(400px < width < 900px)", true },
        { "(900px < width < 1000px)", false },
        { "(orientation: landscape)", true },
        { "(orientation: portrait)", false },
        { "(aspect-ratio: 4/3)", true },
        { "(min-resolution: 96dpi)", true },
        { "(color)", true },
        { "(monochrome)", false },
        { "(min-color-index: 256)", true },
        { "screen", true },
        { "all", true },
        { "print", false },
        { "tv", false },
        { "not print", true },
        { "not screen", false },
        { "not tv", true },
        { "screen and (color)", true },
        { "screen and (max-width: 500px)", false },
        { "not screen and (max-width: 500px)", true },
        // Comma-separated queries: any one.
        { "print, (min-width: 100px)", true },
        // A construct the evaluator cannot read is unknown: no match, negated or not.
        { "(unknown-feature: 1)", false },
        { "(width: 800px) or (1 < 2)", true },
        { "(max-width: 10px) or (foo)", false },
        { "not all and ((max-width: 10px) or (foo))", false },
        { "(not (max-width: 10px))", true },
        { "((min-width: 100px) and (max-height: 700px))", true },
    };
    // 800 / 600 is the same quotient as 4 / 3, which the aspect-ratio case relies on.
    MediaFeatures facts = screen(800, 600);
    for (Case const& c : cases) {
        EXPECT_EQ(matches(c.query, facts), c.expected) << c.query;
    }
}

TEST_F(MediaEvaluation, edge_facts_and_lists)
{
    // A square viewport is portrait; a zero height refuses every ratio.
    EXPECT_TRUE(matches("(orientation: portrait)", screen(500, 500)));
    EXPECT_FALSE(matches("(aspect-ratio: 1/1)", screen(500, 0)));
    // The bound is 0, which every real ratio would reach, so only the zero height can make this
    // false.
    EXPECT_FALSE(matches("(min-aspect-ratio: 0/1)", screen(500, 0)));
    // Print features: only print and all match positively.
    MediaFeatures print = screen(800, 600);
    // The size stays 800 by 600; only the type differs from the screen facts.
    print.media_type = media_type_print;
    EXPECT_TRUE(matches("print", print));
    EXPECT_FALSE(matches("screen", print));

    // A list is in use when every group matches; an empty group and no group match.
    MediaQueryListList empty;
    EXPECT_TRUE(media_list_matches(empty, *table, screen(800, 600)));
    MediaQueryListList with_empty_group;
    with_empty_group.lists.emplace_back();
    EXPECT_TRUE(media_list_matches(with_empty_group, *table, screen(800, 600)));
    MediaQuery print_query;
    print_query.media_type = media_type_print;
    // The empty group before it still matches, but one failing group is enough to put the list out
    // of use.
    with_empty_group.lists.push_back({ print_query });
    EXPECT_FALSE(media_list_matches(with_empty_group, *table, screen(800, 600)));

    // An unknown connective is false; an unknown comparison is false.
    MediaCondition odd;
    // The condition has no items, so the connective alone settles the result.
    odd.op = 7;
    EXPECT_EQ(evaluate_media_condition(odd, *table, screen(800, 600)), media_false);
    // The width equals 800 exactly, so an operator that was read as "=", "<=" or ">=" would give
    // true here.
    MediaFeature strange { "width", 800, 0, 1, 0 };
    EXPECT_FALSE(evaluate_media_feature(strange, *table, screen(800, 600)));
}

}
}
