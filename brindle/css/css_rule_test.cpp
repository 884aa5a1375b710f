#include <gtest/gtest.h>

#include "brindle/css/css_rule.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/string_id/document_names.h"

namespace brindle::css {
namespace {

CssTokenList tokenize(std::string_view text) { return CssTokenizer(preprocess_css_text(text)).run(); }

std::vector<CssRule> rules_of(std::string_view text, TopLevel top_level = TopLevel::Yes)
{
    auto tokens = tokenize(text);
    CssTokenCursor cursor(tokens);
    return consume_rule_list(cursor, top_level);
}

TEST(CssRules, split_lists_into_at_rules_and_qualified_rules)
{
    auto media = rules_of("@media screen { a { } }");
    ASSERT_EQ(media.size(), 1u);
    EXPECT_TRUE(media[0].is_at_rule);
    EXPECT_EQ(media[0].name, "media");
    EXPECT_EQ(serialize_css_tokens(media[0].prelude), " screen ");
    EXPECT_EQ(media[0].prelude.size(), 3u);
    EXPECT_EQ(media[0].block.kind, kind_brace_block);

    auto charset = rules_of("@charset 'x';");
    ASSERT_EQ(charset.size(), 1u);
    EXPECT_EQ(charset[0].block.kind, kind_none);

    auto bare = rules_of("@foo");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_TRUE(bare[0].prelude.empty());
    EXPECT_EQ(bare[0].block.kind, kind_none);

    auto qualified = rules_of("a, b { x: y }");
    ASSERT_EQ(qualified.size(), 1u);
    EXPECT_FALSE(qualified[0].is_at_rule);
    EXPECT_EQ(serialize_css_tokens(qualified[0].prelude), "a, b ");
    EXPECT_EQ(qualified[0].block.kind, kind_brace_block);

    EXPECT_TRUE(rules_of("a, b").empty());
    EXPECT_EQ(rules_of("<!-- a {} -->").size(), 1u);
    auto nested = rules_of("<!-- a {} -->", TopLevel::No);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].prelude[0].kind, kind_cdo);
    EXPECT_EQ(rules_of("a;b{}").size(), 1u); // ";" does not end a qualified rule
}

TEST(CssRules, reparse_the_component_values_of_a_block)
{
    auto outer = rules_of("@media print { a {} @x; b {} }");
    ASSERT_EQ(outer.size(), 1u);
    CssTokenCursor cursor(outer[0].block.children);
    auto inner = consume_rule_list(cursor, TopLevel::No);
    ASSERT_EQ(inner.size(), 3u);
    EXPECT_EQ(inner[1].name, "x");
}

std::string dump(std::vector<CssDeclaration> const& declarations)
{
    std::string out;
    for (auto const& d : declarations) {
        if (!out.empty()) {
            out += "; ";
        }
        out += d.name + '=' + serialize_css_tokens(d.value);
        if (d.important) {
            out += " !";
        }
    }
    return out;
}

TEST(CssDeclarations, collect_declarations_with_recovery)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    Case const cases[] = {
        { "color: red !important", "color=red !" },
        { "color: red ! important", "color=red ! important" },
        { "color: red !IMPORTANT", "color=red !" },
        { "color red; width: 1px", "width=1px" },
        { "{x} ; width: 1px", "width=1px" },
        { "& .x; width: 1px", "" },
        { "@foo; width: 1px", "width=1px" },
        { "a : b c ; ; d:e", "a=b c; d=e" },
        { "x: (a;b); y: z", "x=(a;b); y=z" },
        { "x:", "x=" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(dump(consume_declaration_list(tokenize(c.input))), c.expected);
    }
}

// Records every declaration the filter sees, and refuses "position".
class RecordingContainer : public DefaultDocumentContainer {
public:
    bool filter_declaration(std::string_view name, std::span<CssToken const>) override
    {
        seen.emplace_back(name);
        return name != "position";
    }
    std::vector<std::string> seen;
};

// Keeps every declaration it is given, as the property parser of a style would.
class RecordingTarget final : public DeclarationTarget {
public:
    struct Declaration {
        std::uint32_t property;
        CssTokenList value;
        bool important;
    };
    std::uint8_t& skip_raw_copies() override { return skip; }
    void add_declaration(std::uint32_t property, CssTokenList&& value, std::string_view, bool important,
        DocumentContainer*, AnyValue, TokenSource const*) override
    {
        declarations.push_back(Declaration { property, std::move(value), important });
        skipped.push_back(skip);
    }

    std::uint8_t skip { 0 };
    std::vector<Declaration> declarations;
    // `skip` as each declaration arrived.
    std::vector<std::uint8_t> skipped;
};

TEST(CssDeclarations, reach_the_property_parser_lowercased_and_filtered)
{
    auto table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*table);
    RecordingContainer container;
    RecordingTarget style;
    parse_declaration_block(style, names, tokenize("COLOR: Red; --My-Var: A ( b ); position: sticky"), "", &container);
    ASSERT_EQ(style.declarations.size(), 2u);
    EXPECT_EQ(style.declarations[0].property, string_id::builtin_id("color"));
    EXPECT_EQ(serialize_css_tokens(style.declarations[0].value), "Red");
    EXPECT_EQ(*names.name_of(style.declarations[1].property), "--My-Var");
    // Whitespace is gone at every depth.
    EXPECT_EQ(serialize_css_tokens(style.declarations[1].value), "A(b)");
    EXPECT_EQ(container.seen, (std::vector<std::string> { "color", "--My-Var", "position" }));
}

TEST(CssDeclarations, scope_the_animation_marker_to_its_block)
{
    auto table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*table);
    RecordingTarget style;
    parse_declaration_block(style, names, tokenize("color: red; -bn-anim: 1; color: red"), "", nullptr);
    EXPECT_EQ(style.skip, 0);
    EXPECT_EQ(style.skipped, (std::vector<std::uint8_t> { 0, 1, 1 }));
    style.skip = 1;
    parse_declaration_block(style, names, tokenize("color: red"), "", nullptr);
    EXPECT_EQ(style.skip, 1);
}

}
}
