/*
 * Tests the keyframes parser from text to stored lists: which rules are found and under what
 * names, how a body becomes sorted keyframes, how a later rule replaces an earlier one, and how
 * very large input stays within the declaration budget. The table cases parse into a fresh cache
 * and map, while the later tests keep one map over several calls to see rules replaced or left
 * alone. describe() flattens a list to strings so that whole lists compare at once.
 */
#include <string>

#include <gtest/gtest.h>

#include "animations/keyframes.h"

namespace animations {
namespace {

// Each keyframe as "offset:name=value;name=value", and its timing text when it has one.
std::vector<std::string> describe(KeyframeList const& list)
{
    std::vector<std::string> out;
    for (auto const& keyframe : list.keyframes) {
        // Six decimals cut to four characters: 0.5 reads "0.50", but -0.1 reads "-0.1" as the sign
        // takes a place.
        std::string text = std::to_string(keyframe.offset).substr(0, 4) + ":";
        for (auto const& declaration : *keyframe.declarations) {
            text += declaration.name + "=" + declaration.value + ";";
        }
        if (keyframe.timing) {
            text += " @" + keyframe.timing->text;
        }
        out.push_back(text);
    }
    return out;
}

TEST(Keyframes, RulesAndTheirNames)
{
    struct Case {
        std::string_view sheet;
        std::vector<std::string> names;
    };
    // The upper-case -WEBKIT- prefix is refused though the keyword's own case is ignored. In the
    // "a {{}} x" case the depth count carries the scan past the inner braces to reach b.
    Case const cases[] = {
        { "@KEYFRAMES Spin{to{opacity:1}}", { "Spin" } },
        { "@-webkit-keyframes w {to{opacity:1}}", { "w" } },
        { "@-WEBKIT-keyframes w {to{opacity:1}}", {} },
        { "keyframes a {to{opacity:1}}", {} },
        { "div { content: keyframes x {} }", {} },
        { "@keyframes 'quoted' {} @keyframes \"dq\" {}", { "quoted", "dq" } },
        { "@keyframes '\"' {}", { "" } },
        { "@keyframes {}", { "" } },
        { "@keyframes a {to{opacity:1}} @keyframes b {to{", { "a" } },
        { "@keyframes a", {} },
        { "@keyframes a {{}} x @keyframes b {}", { "a", "b" } },
    };
    for (auto const& c : cases) {
        TimingFunctionCache cache;
        KeyframesMap map;
        parse_keyframes_rules(c.sheet, cache, map);
        std::vector<std::string> names;
        for (auto const& [name, list] : map) {
            names.push_back(name);
        }
        // The map has no set order, so both sides are sorted.
        std::sort(names.begin(), names.end());
        auto expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.sheet;
    }
}

TEST(Keyframes, KeyframesOfARule)
{
    struct Case {
        std::string_view body;
        std::vector<std::string> keyframes;
    };
    // Offsets outside 0 to 1 are kept and sorted: 150%, -10% and 50 % come out as -0.1, 0.5, 1.5.
    // In the nested case the block ends at the first "}", and c: 3 is lost as no "{" follows it.
    Case const cases[] = {
        { "from, 50% { opacity: 0; color: red !important }",
            { "0.00:opacity=0;color=red;", "0.50:opacity=0;color=red;" } },
        { "10%, TO, middle { left: 1px }", { "0.10:left=1px;", "1.00:left=1px;" } },
        { "150% { a: 1 } -10% { a: 2 } 50 % { a: 3 }", { "-0.1:a=2;", "0.50:a=3;", "1.50:a=1;" } },
        { "to { a: 1 } 0% { a: 2 } 50% { a: 3 } 50% { a: 4 }", { "0.00:a=2;", "0.50:a=3;", "0.50:a=4;", "1.00:a=1;" } },
        { "to { animation-timing-function: steps(2); a: 1; Animation-Timing-Function: ease-in }",
            { "1.00:a=1; @ease-in" } },
        { "to { animation-timing-function: bogus; a: 1 }", { "1.00:a=1;" } },
        { "to { a: 1; { b: 2 } c: 3 }", { "1.00:a=1;" } },
        { "nothing here", {} },
    };
    for (auto const& c : cases) {
        TimingFunctionCache cache;
        KeyframesMap map;
        parse_keyframes_rules("@keyframes k {" + std::string(c.body) + "}", cache, map);
        // Checked before map["k"], which would add a missing rule. Even a body without blocks
        // enters the rule, with no keyframes.
        ASSERT_EQ(map.count("k"), 1u) << c.body;
        EXPECT_EQ(describe(map["k"]), c.keyframes) << c.body;
    }

    // One selector list shares one declaration list.
    TimingFunctionCache cache;
    KeyframesMap map;
    parse_keyframes_rules("@keyframes k { 0%, 100% { a: 1 } }", cache, map);
    ASSERT_EQ(map["k"].keyframes.size(), 2u);
    // Compares the pointers, not the contents.
    EXPECT_EQ(map["k"].keyframes[0].declarations, map["k"].keyframes[1].declarations);
    ASSERT_EQ(map["k"].by_property.at("a").size(), 2u);
    EXPECT_EQ(map["k"].value_at(map["k"].by_property.at("a")[1]), "1");
}

TEST(Keyframes, LaterRulesWin)
{
    TimingFunctionCache cache;
    KeyframesMap map;
    parse_keyframes_rules("@keyframes k { to { a: 1 } } @keyframes k { to { a: 2 } }", cache, map);
    EXPECT_EQ(describe(map["k"]), (std::vector<std::string> { "1.00:a=2;" }));
    // An empty rule still replaces: k stays in the map with no keyframes.
    parse_keyframes_rules("@keyframes k { }", cache, map);
    EXPECT_TRUE(map["k"].keyframes.empty());
    // An unclosed rule ends this text only.
    parse_keyframes_rules("@keyframes x { to { a: 1 } ", cache, map);
    parse_keyframes_rules("@keyframes y { to { a: 1 } }", cache, map);
    EXPECT_EQ(map.count("x"), 0u);
    EXPECT_EQ(map.count("y"), 1u);
}

TEST(Keyframes, LongAndNestedSheets)
{
    TimingFunctionCache cache;
    KeyframesMap map;
    // A million keyframes in one selector list share their declarations, within the budget.
    std::string selectors;
    for (int i = 0; i < 1000000; ++i) {
        selectors += "50%,";
    }
    // Two declarations each, so the first 65536 / 2 = 32768 keyframes use the whole budget. "from"
    // is last in the source and gets none, then sorts to index 0.
    parse_keyframes_rules("@keyframes many {" + selectors + "to { a: 1; b: 2 } from { c: 3 } }", cache, map);
    auto const& many = map["many"];
    ASSERT_EQ(many.keyframes.size(), 1000002u);
    EXPECT_EQ(many.keyframes[0].offset, 0);
    EXPECT_TRUE(many.keyframes[0].declarations->empty()) << "past the budget";
    size_t pairs = 0;
    for (auto const& [name, entries] : many.by_property) {
        pairs += entries.size();
    }
    EXPECT_EQ(pairs, max_keyframe_declarations);

    // A million declarations in one block: the first 65,536 are kept.
    std::string block;
    for (int i = 0; i < 1000000; ++i) {
        block += "a" + std::to_string(i % 100) + ":1;";
    }
    // "to" comes first in the source and takes the whole budget, so "from", which sorts ahead of
    // it, has an empty list.
    parse_keyframes_rules("@keyframes wide { to {" + block + "} from {x:1} }", cache, map);
    EXPECT_EQ(map["wide"].keyframes.size(), 2u);
    EXPECT_EQ(map["wide"].keyframes[1].declarations->size(), max_keyframe_declarations);
    EXPECT_TRUE(map["wide"].keyframes[0].declarations->empty());

    // A million at-keywords without a brace, a million nested braces, many rules.
    std::string words;
    for (int i = 0; i < 1000000; ++i) {
        words += "@keyframes ";
    }
    parse_keyframes_rules(words, cache, map);
    // The outer braces match by depth; the body is then one block with an empty selector, which
    // adds no keyframe.
    parse_keyframes_rules("@keyframes deep " + std::string(1000000, '{') + std::string(1000000, '}'), cache, map);
    EXPECT_EQ(map.count("deep"), 1u);
    std::string rules;
    for (int i = 0; i < 100000; ++i) {
        rules += "@keyframes r{to{a:1}}";
    }
    parse_keyframes_rules(rules, cache, map);
    // One keyframe, not 100000: each rule replaces the list and does not add to it.
    EXPECT_EQ(map["r"].keyframes.size(), 1u);
}

}
}
