#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_case.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_case_tables.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

std::string mapped(Agent& agent, std::string_view text, CaseMapping mapping)
{
    Value s = agent.heap.string_from_str(text);
    auto result = map_case(agent, s, mapping);
    EXPECT_FALSE(result.is_error());
    Value value = result.value();
    return std::string(string_bytes(agent.heap, value));
}

}

TEST(StringCase, tables_are_of_one_unicode_version)
{
    EXPECT_EQ(case_tables::unicode_version, "15.0.0");
    EXPECT_GT(case_tables::lower_case.entries.size(), 1400u);
    EXPECT_GT(case_tables::upper_case.entries.size(), 1400u);
}

// Full mappings: SpecialCasing's unconditional entries, the simple ones, Final_Sigma, and
// lone surrogates kept.
TEST(StringCase, full_default_mappings_with_special_casing_and_final_sigma)
{
    Agent agent;
    testing::TestRealm realm(agent);
    struct Case {
        std::string_view input;
        CaseMapping mapping;
        std::string_view expected;
    };
    Case const cases[] = {
        { "Stra\xC3\x9F"
          "e",
            CaseMapping::Upper, "STRASSE" },
        { "\xEF\xAC\x83", CaseMapping::Upper, "FFI" }, // U+FB03 LATIN SMALL LIGATURE FFI
        { "\xC5\x89", CaseMapping::Upper, "\xCA\xBCN" }, // U+0149 gives two code points
        { "\xC4\xB0", CaseMapping::Lower, "i\xCC\x87" }, // U+0130 unconditional: i + U+0307
        { "\xCE\x90", CaseMapping::Upper, "\xCE\x99\xCC\x88\xCC\x81" }, // U+0390: three code points
        { "\xE1\xBE\x80", CaseMapping::Upper, "\xE1\xBC\x88\xCE\x99" }, // U+1F80 to U+1F08 U+0399
        // Final sigma at a word end, not alone and not before a letter.
        { "\xCE\x9F\xCE\xA3", CaseMapping::Lower, "\xCE\xBF\xCF\x82" },
        { "\xCE\xA3", CaseMapping::Lower, "\xCF\x83" },
        { "\xCE\x9F\xCE\xA3\xCE\x9F", CaseMapping::Lower, "\xCE\xBF\xCF\x83\xCE\xBF" },
        { "\xCE\x9F\xCE\xA3.", CaseMapping::Lower, "\xCE\xBF\xCF\x82." },
        // A case-ignorable apostrophe between the letter and the sigma.
        { "A'\xCE\xA3", CaseMapping::Lower, "a'\xCF\x82" },
        { "\xCE\x9F\xCE\xA3'A", CaseMapping::Lower, "\xCE\xBF\xCF\x83'a" },
        // Deseret (4-byte) letters map too.
        { "\xF0\x90\x90\x80", CaseMapping::Lower, "\xF0\x90\x90\xA8" },
        // A lone surrogate stays as it is.
        { "a\xED\xA0\x80"
          "B",
            CaseMapping::Upper,
            "A\xED\xA0\x80"
            "B" },
        { "a\xED\xA0\x80"
          "B",
            CaseMapping::Lower,
            "a\xED\xA0\x80"
            "b" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(mapped(agent, c.input, c.mapping), c.expected);
    }
}

TEST(StringCase, an_unchanged_text_is_the_same_string)
{
    Agent agent;
    testing::TestRealm realm(agent);
    Value s = agent.heap.string_from_str("already lower case text");
    auto result = map_case(agent, s, CaseMapping::Lower);
    ASSERT_FALSE(result.is_error());
    EXPECT_EQ(result.value().bits(), s.bits());
}

TEST(StringCase, normalisation_runs_between_lone_surrogates)
{
    Agent agent;
    testing::TestRealm realm(agent);
    struct Case {
        std::string_view input;
        NormalForm form;
        std::string_view expected;
    };
    Case const cases[] = {
        { "e\xCC\x81", NormalForm::Nfc, "\xC3\xA9" },
        { "\xC3\xA9", NormalForm::Nfd, "e\xCC\x81" },
        { "\xEF\xAC\x81", NormalForm::Nfkc, "fi" },
        { "\xEF\xAC\x81", NormalForm::Nfc, "\xEF\xAC\x81" },
        // The combining accent after a lone surrogate does not compose with anything.
        { "e\xED\xA0\x80\xCC\x81", NormalForm::Nfc, "e\xED\xA0\x80\xCC\x81" },
        { "e\xCC\x81\xED\xB0\x80"
          "e\xCC\x81",
            NormalForm::Nfc, "\xC3\xA9\xED\xB0\x80\xC3\xA9" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        Value s = agent.heap.string_from_str(c.input);
        auto result = normalize_string(agent, s, c.form);
        ASSERT_FALSE(result.is_error());
        Value value = result.value();
        EXPECT_EQ(string_bytes(agent.heap, value), c.expected);
    }
    EXPECT_EQ(compare_canonical(agent, agent.heap.string_from_str("e\xCC\x81"), Value::small_string("\xC3\xA9")), 0);
    EXPECT_EQ(compare_canonical(agent, Value::small_string("a"), Value::small_string("b")), -1);
    // Code-point order: U+FF21 below U+1F600.
    EXPECT_EQ(
        compare_canonical(agent, Value::small_string("\xEF\xBC\xA1"), Value::small_string("\xF0\x9F\x98\x80")), -1);
}

}
