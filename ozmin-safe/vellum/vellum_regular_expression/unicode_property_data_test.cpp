/*
 * Checks the generated Unicode data through the public lookups, in three stages that build on each
 * other. The first test covers the name tables: their sizes, their order and exact name matching.
 * The second goes from names to set indices and probes single code points, including the
 * identifier helpers. The third walks the longer strings of two properties of strings. The
 * expected values belong to one Unicode version, so regenerating the tables from another can
 * require changes here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_regular_expression/unicode_property_data.h"

namespace vellum::regular_expression::unicode {
namespace {

// Binary search by name needs this order. The strict comparison also rejects duplicates, and
// starting at 1 lets tables of zero or one entry pass.
template<typename Entry> void expect_sorted_and_unique(std::span<Entry const> table)
{
    for (std::size_t i = 1; i < table.size(); ++i) {
        EXPECT_LT(table[i - 1].name, table[i].name);
    }
}

TEST(UnicodePropertyData, tables_are_sorted_and_hold_the_ecmascript_names)
{
    EXPECT_EQ(unicode_version(), "17.0.0");
    // These sizes count names, not distinct values: a short and a long form such as `L` and
    // `Letter` are separate entries, since lookup does no alias mapping.
    EXPECT_EQ(general_category_values().size(), 80u);
    EXPECT_EQ(binary_properties().size(), 98u);
    EXPECT_EQ(string_properties().size(), 7u);
    EXPECT_EQ(script_values().size(), 346u);
    expect_sorted_and_unique(general_category_values());
    expect_sorted_and_unique(script_values());
    expect_sorted_and_unique(binary_properties());
    expect_sorted_and_unique(string_properties());

    for (std::string_view name :
        { "L", "Letter", "LC", "Cased_Letter", "cntrl", "digit", "punct", "Combining_Mark", "Cn" }) {
        SCOPED_TRACE(name);
        EXPECT_NE(find_general_category_value(name), nullptr);
    }
    for (std::string_view name :
        { "Latin", "Latn", "Zyyy", "Qaai", "Qaac", "Kawi", "Nag_Mundari", "Thai", "Garay", "Gara", "Todhri", "Sunuwar",
            "Tulu_Tigalari", "Beria_Erfe", "Berf", "Sidetic", "Tai_Yo", "Tolong_Siki", "Tols" }) {
        SCOPED_TRACE(name);
        EXPECT_NE(find_script_value(name), nullptr);
    }
    for (std::string_view name : { "Any", "ASCII", "Assigned", "space", "White_Space", "AHex", "ExtPict", "XIDS" }) {
        SCOPED_TRACE(name);
        EXPECT_NE(find_binary_property(name), nullptr);
    }
    // Near misses that a looser matcher might accept: `letter` and `ascii` differ from real names
    // only in case. Each must be absent from all three tables, so a name cannot slip in through
    // the wrong one.
    for (std::string_view name : { "l", "letter", "Latin_1", "WSpace", "", "ascii", "InLatin" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find_general_category_value(name), nullptr);
        EXPECT_EQ(find_binary_property(name), nullptr);
        EXPECT_EQ(find_script_value(name), nullptr);
    }
}

TEST(UnicodePropertyData, sets_hold_the_code_points_of_each_value)
{
    auto set_of = [](PropertyValue const* value) {
        EXPECT_NE(value, nullptr);
        return value->set;
    };
    struct Case {
        SetIndex set;
        char32_t code_point;
        bool contained;
    };
    // Several rows sit in pairs on the edge of a range, where an off-by-one in the search would
    // show: 7F is in `ASCII` and 80 is not, 16EA0 is in `Beria_Erfe` and 16E9F is not. The
    // underscore rows record that it may continue an identifier but is not in `ID_Start`.
    Case const cases[] = {
        { set_of(find_general_category_value("Lu")), U'A', true },
        { set_of(find_general_category_value("Lu")), U'a', false },
        { set_of(find_general_category_value("L")), U'a', true },
        { set_of(find_general_category_value("LC")), U'a', true },
        { set_of(find_general_category_value("LC")), 0x4E00, false },
        { set_of(find_general_category_value("Cn")), 0x0378, true },
        { set_of(find_binary_property("Any")), 0x10FFFF, true },
        { set_of(find_binary_property("ASCII")), 0x7F, true },
        { set_of(find_binary_property("ASCII")), 0x80, false },
        { set_of(find_binary_property("Assigned")), 0x0378, false },
        { set_of(find_binary_property("Emoji")), 0x1F600, true },
        { set_of(find_binary_property("ID_Start")), U'_', false },
        { set_of(find_binary_property("ID_Continue")), U'_', true },
        { find_script_value("Greek")->script, 0x03B1, true },
        { find_script_value("Latin")->script, 0x03B1, false },
        // U+0951 is Inherited by Script but Devanagari, Latin and more by Script_Extensions.
        { find_script_value("Deva")->script, 0x0951, false },
        { find_script_value("Deva")->script_extensions, 0x0951, true },
        { find_script_value("Latn")->script_extensions, 0x0951, true },
        { find_script_value("Zinh")->script, 0x0951, true },
        { find_script_value("Zinh")->script_extensions, 0x0951, false },
        // Scripts of Unicode 16 and 17.
        { find_script_value("Garay")->script, 0x10D40, true },
        { find_script_value("Gara")->script_extensions, 0x10D8F, true },
        { find_script_value("Tolong_Siki")->script, 0x11DB0, true },
        { find_script_value("Sidetic")->script, 0x10940, true },
        { find_script_value("Beria_Erfe")->script, 0x16EA0, true },
        { find_script_value("Beria_Erfe")->script, 0x16E9F, false },
    };
    for (auto const& c : cases) {
        // The cast makes the trace print the code point as a decimal number, for example 128512
        // for 1F600.
        SCOPED_TRACE(static_cast<unsigned>(c.code_point));
        EXPECT_EQ(set_contains(c.set, c.code_point), c.contained);
    }
    // This letter lies above FFFF, so the lookup must work on whole code points, not on 16-bit
    // units.
    EXPECT_TRUE(is_id_start(0x1D49C));
    // Letters new in Unicode 16 (U+1C89) and 17 (U+088F); U+2E2F is a letter but Pattern_Syntax.
    EXPECT_TRUE(is_id_start(0x1C89));
    EXPECT_TRUE(is_id_start(0x088F));
    EXPECT_FALSE(is_id_start(0x2E2F));
    // A digit is rejected at the start of an identifier but accepted after it, which shows that
    // the two helpers use different sets.
    EXPECT_FALSE(is_id_start(U'1'));
    EXPECT_TRUE(is_id_continue(U'1'));
}

TEST(UnicodePropertyData, properties_of_strings_hold_their_sequences)
{
    auto const* keycaps = find_string_property("Emoji_Keycap_Sequence");
    // A fatal assertion, because the pointer is dereferenced below.
    ASSERT_NE(keycaps, nullptr);
    std::vector<std::u32string> sequences;
    // Each span covers only the code points of one string, without the length word stored before
    // it. Copying them into strings allows the search by value below.
    for_each_sequence(*keycaps,
        [&](std::span<char32_t const> sequence) { sequences.emplace_back(sequence.begin(), sequence.end()); });
    // Twelve keycaps: the ten digits, `#` and `*`. A wrong step from one length word to the next
    // would upset the contents checked below.
    EXPECT_EQ(sequences.size(), 12u);
    EXPECT_NE(std::find(sequences.begin(), sequences.end(), std::u32string { U'#', 0xFE0F, 0x20E3 }), sequences.end());

    auto const* rgi = find_string_property("RGI_Emoji");
    ASSERT_NE(rgi, nullptr);
    // A lone emoji is held in the property's set, not among its sequences, so a full match has to
    // consult both.
    EXPECT_TRUE(set_contains(rgi->single_code_points, 0x1F600));
    std::size_t count = 0;
    for_each_sequence(*rgi, [&](std::span<char32_t const>) { ++count; });
    // A lower bound, not an exact count, is enough to show that the walk covers a large table.
    EXPECT_GT(count, 2000u);
}

}
}
