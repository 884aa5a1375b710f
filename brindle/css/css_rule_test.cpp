/*
 * Checks the path from CSS text to rules and declarations. The rule tests tokenize a whole text
 * and split it into rules, or reparse the children of a block already built. The declaration tests
 * give a token list to the declaration parser and record what reaches the filter and the target.
 * The last test reads blocks straight from a tokenizer, with a target that logs what it takes, so
 * that the order of events can be compared as one string.
 */
#include <gtest/gtest.h>

#include "brindle/css/css_rule.h"
#include "brindle/css/css_tokenizer.h"
#include "brindle/css/interned_names.h"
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
    // Whitespace counts as a token: one space, `screen`, one space.
    EXPECT_EQ(media[0].prelude.size(), 3u);
    EXPECT_EQ(media[0].block.kind, kind_brace_block);

    auto charset = rules_of("@charset 'x';");
    ASSERT_EQ(charset.size(), 1u);
    EXPECT_EQ(charset[0].block.kind, kind_none);

    // The end of the input ends an at-rule too, so a lone "@foo" is still a rule, with neither
    // prelude nor block.
    auto bare = rules_of("@foo");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_TRUE(bare[0].prelude.empty());
    EXPECT_EQ(bare[0].block.kind, kind_none);

    auto qualified = rules_of("a, b { x: y }");
    ASSERT_EQ(qualified.size(), 1u);
    EXPECT_FALSE(qualified[0].is_at_rule);
    EXPECT_EQ(serialize_css_tokens(qualified[0].prelude), "a, b ");
    EXPECT_EQ(qualified[0].block.kind, kind_brace_block);

    // Unlike an at-rule, a qualified rule that meets the end of the input before its block is
    // dropped.
    EXPECT_TRUE(rules_of("a, b").empty());
    EXPECT_EQ(rules_of("<!-- a {} -->").size(), 1u);
    // Below the top level "<!--" opens the prelude of the first rule. The "-->" at the end starts
    // a second qualified rule, which has no block and so vanishes; the count stays 1.
    auto nested = rules_of("<!-- a {} -->", TopLevel::No);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].prelude[0].kind, kind_cdo);
    EXPECT_EQ(rules_of("a;b{}").size(), 1u); // ";" does not end a qualified rule
}

TEST(CssRules, reparse_the_component_values_of_a_block)
{
    auto outer = rules_of("@media print { a {} @x; b {} }");
    ASSERT_EQ(outer.size(), 1u);
    // The block's children are component values already, and the same function reads them as it
    // reads a fresh token list.
    CssTokenCursor cursor(outer[0].block.children);
    auto inner = consume_rule_list(cursor, TopLevel::No);
    ASSERT_EQ(inner.size(), 3u);
    EXPECT_EQ(inner[1].name, "x");
}

// Writes the declarations as "name=value" joined by "; ", with " !" after an important one. An
// empty list gives an empty string.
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
    // A space between "!" and "important" leaves both in the value. A bad start is skipped up to
    // the next ";", except that "& .x" takes the rest of the list with it. The ";" in "(a;b)" lies
    // inside a block and ends nothing, and "x:" is kept with an empty value.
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
        // Noted before the answer is given, so a refused name is in `seen` as well.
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
        // The parser changes `skip` through the reference it was given, so its value has to be
        // copied at each arrival.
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
    // The refused `position` reaches the filter but not the target, which leaves two of the three.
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
    // The marker is set before its own declaration arrives: the first `color` sees 0, `-bn-anim`
    // and the `color` after it see 1.
    EXPECT_EQ(style.skipped, (std::vector<std::uint8_t> { 0, 1, 1 }));
    // A marker set before the block must survive it: the parser puts back the value it found and
    // does not simply clear it.
    style.skip = 1;
    parse_declaration_block(style, names, tokenize("color: red"), "", nullptr);
    EXPECT_EQ(style.skip, 1);
}

// Takes every declaration whose value holds no "(" or "{" by how it is written, and every block
// met again as it was noted; logs what it is offered and does.
class WrittenTarget final : public DeclarationTarget {
public:
    std::uint8_t& skip_raw_copies() override { return skip; }
    void add_declaration(std::uint32_t, CssTokenList&& value, std::string_view, bool, DocumentContainer*, AnyValue,
        TokenSource const*) override
    {
        log += "add " + serialize_css_tokens(value) + ";";
    }
    // Returns how many bytes of `text` it took; 0 refuses, and the declaration then arrives
    // through `add_declaration`. For "1;c:2}" the value is "1" and the result 1.
    std::size_t take_written(std::string_view name, std::string_view text, std::int32_t, DocumentContainer*) override
    {
        auto value = text.substr(0, text.find_first_of(";}"));
        if (value.empty() || value.find_first_of("({") != std::string_view::npos) {
            return 0;
        }
        log += "take " + std::string(name) + "=" + std::string(value) + ";";
        return value.size();
    }
    std::size_t take_written_block(std::string_view text, std::int32_t open_blocks, DocumentContainer*) override
    {
        auto end = text.find('}');
        // With empty contents the length would be 0, which already means a refusal, so "a{}" is
        // never taken whole.
        if (end == std::string_view::npos || end == 0) {
            return 0;
        }
        // The depth is part of the key, so the same bytes met at another depth do not match.
        auto contents = std::string(text.substr(0, end)) + "@" + std::to_string(open_blocks);
        for (auto const& noted : blocks) {
            if (noted == contents) {
                log += "block [" + contents + "];";
                return end;
            }
        }
        return 0;
    }
    void note_written_block(std::string_view contents, std::int32_t open_blocks) override
    {
        blocks.push_back(std::string(contents) + "@" + std::to_string(open_blocks));
        log += "note [" + blocks.back() + "];";
    }

    std::uint8_t skip { 0 };
    std::vector<std::string> blocks;
    std::string log;
};

// A block is offered whole before it is read; once read, it is noted when every one of its
// declarations was taken by how it is written and a "}" closes it; a block taken whole is
// skipped up to its "}", and the rules after it read on as before.
TEST(CssDeclarations, offer_blocks_read_straight_from_the_text_whole)
{
    auto table = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*table);
    InternedNames interned(names);
    struct Case {
        std::string_view text;
        std::string_view log;
    };
    // In the first case block one is taken piece by piece and noted, and the next two match it;
    // the selector plays no part, as `z` shows. In the second, this target's plain search for "}"
    // stops inside the comment, so the offered contents differ from the noted ones and the block
    // is read again.
    Case const cases[] = {
        { "a{b:1;c:2}a{b:1;c:2}z{b:1;c:2}",
            "take b=1;take c=2;note [b:1;c:2@1];|block [b:1;c:2@1];|block [b:1;c:2@1];|" },
        // Whitespace, comments and bad declarations reach no target; they stay in the bytes.
        { "a{ b:1 ; bad; /* } */ c:2 }a{ b:1 ; bad; /* } */ c:2 }",
            "take b=1 ;take c=2 ;note [ b:1 ; bad; /* } */ c:2 @1];|take b=1 ;take c=2 ;note [ b:1 ; bad; /* } */ c:2 "
            "@1];|" },
        { "a{ b:1 ; bad; c:2 }a{ b:1 ; bad; c:2 }",
            "take b=1 ;take c=2 ;note [ b:1 ; bad; c:2 @1];|block [ b:1 ; bad; c:2 @1];|" },
        // A declaration read, not taken, keeps its block from being noted.
        { "a{b:1;c:f(x)}a{b:1;c:f(x)}", "take b=1;add f(x);|take b=1;add f(x);|" },
        { "a{b:1;c:{}}a{b:1;c:{}}", "take b=1;add {};|take b=1;add {};|" },
        // Empty contents, and contents that the end of the text closes.
        { "a{}a{}", "note [@1];|note [@1];|" },
        { "a{b:1}a{b:1", "take b=1;note [b:1@1];|take b=1;|" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        WrittenTarget target;
        CssTokenizer tokenizer(preprocess_css_text(c.text));
        CssTokenCursor cursor(tokenizer);
        bool block_pending = false;
        while (auto rule = consume_next_rule_head(cursor, TopLevel::Yes, block_pending)) {
            // The "{" is still the next token here, and parsing the block from the cursor consumes
            // it together with its "}".
            if (block_pending) {
                parse_declaration_block_at(target, interned, cursor, "", nullptr);
            }
            target.log += "|";
        }
        EXPECT_EQ(target.log, c.log);
        // The depth must return to 0 on each path, whether a block was read, taken whole or cut
        // off by the end of the text.
        EXPECT_EQ(cursor.open_blocks, 0);
    }
}

}
}
