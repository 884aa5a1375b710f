/*
 * Checks parse_supports_condition from raw text to answer. Each input is tokenized, grouped into
 * component values and parsed, and the test then plays the caller by requiring that only
 * whitespace remains. Acceptance and truth are compared separately, because a condition can be
 * well formed and still false.
 */
#include <gtest/gtest.h>

#include "brindle/css/component_values.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/string_id/document_names.h"
#include "brindle/stylesheet/style_sheet.h"

namespace brindle::stylesheet {
namespace {

// Refuses "position" declarations, so that they test false.
class FilteringContainer : public css::DefaultDocumentContainer {
public:
    // Returning false drops the declaration, so the style stays empty and "(position: sticky)" is
    // accepted but false, which shows that the container takes part in the decision.
    bool filter_declaration(std::string_view name, std::span<css::CssToken const>) override
    {
        return name != "position";
    }
};

TEST(SupportsCondition, decides_conditions_at_parse_time)
{
    // G: a kept declaration; B: one the declaration parser drops.
    struct Case {
        std::string_view input;
        bool accepted;
        // Compared only for accepted inputs; in rejected rows it is a filler.
        bool result;
    };
    Case const cases[] = {
        { "(color: red)", true, true },
        { "(color:)", true, false },
        // Only what the property's parser takes counts: well-formed values it refuses do not.
        { "(display: flex)", true, true },
        { "(display: flexx)", true, false },
        { "(colour: red)", true, false },
        { "(--any: 1 [2] {3})", true, true },
        { "(width: calc(1px + 2%))", true, true },
        { "(position: sticky)", true, false },
        { "()", true, false },
        { "not (color: red)", true, false },
        { "NOT (color:)", true, true },
        { "(color: red) and (width: 1px)", true, true },
        { "(color:) or (color: red)", true, true },
        { "(color:) and (color: red)", true, false },
        { "(color: red) and (color: red) or (color:)", false, false },
        { "((color: red) and (color: red)) or (color:)", true, true },
        { "not (color: red) and (color: red)", false, false },
        { "(color: red; width: 1px)", true, false },
        { "selector(div)", true, false },
        { "color: red", false, false },
        { "  (color: red)  ", true, true },
        { "(color: red) or(width: 1px)", false, false },
        { "(not (color:))", true, true },
        { "", false, false },
    };
    // Declared before the names and the context that are built on it, so it is destroyed after
    // them.
    auto table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*table);
    FilteringContainer container;
    StyleSheetContext context { names, container, std::nullopt, css::DocumentMode::NoQuirks, 0, 0, {} };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto tokens = css::CssTokenizer(css::preprocess_css_text(c.input)).run();
        // Groups the flat tokens in place. The parser looks for parenthesis blocks with children,
        // so it has to run after this step.
        css::consume_component_values(tokens);
        std::size_t position = 0;
        bool result = false;
        bool parsed = parse_supports_condition(tokens, position, result, context);
        // The caller requires that only whitespace follows.
        for (; parsed && position < tokens.size(); ++position) {
            // A leftover token clears parsed, which also ends the loop. In "(color: red) or(width:
            // 1px)" the "or(" is a function token, not a connective, so it is left over and the
            // input is refused.
            parsed = tokens[position].kind == css::kind_whitespace;
        }
        EXPECT_EQ(parsed, c.accepted);
        // A rejected input may leave any value in result: "(color: red) and (color: red) or
        // (color:)" has already set it to true when the leftover "or" is found.
        if (parsed) {
            EXPECT_EQ(result, c.result);
        }
    }
}

}
}
