/*
 * Checks the syntax-tree helpers with tables of cases, using SCOPED_TRACE to name the failing
 * entry. Some tests parse short scripts through parse_script and walk to the node of interest by
 * fixed positions, so a source must keep the shape that walk expects. Others build nodes directly
 * in a NodeArena, which has to live as long as the nodes are used. The last two cover the capacity
 * limit of InlineString and the placeholder builders.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_ast/ast_utilities.h"
#include "ozmin-safe/vellum/vellum_ast/make_node.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"

namespace vellum::ast {

namespace {

// One parsed script; the result owns the tree.
struct Parsed {
    // Declared before result, as strings is, so both are destroyed after the tree that may refer
    // to them.
    std::string source;
    StringArena strings;
    ParseResult result;
};

// Parsed sits on the heap so that source and strings keep their addresses when it is returned.
// parse is given the member, not the argument, which dies with this call.
std::unique_ptr<Parsed> parse_script(std::string source)
{
    auto parsed = std::make_unique<Parsed>();
    parsed->source = std::move(source);
    parsed->result = parse(parsed->source, parsed->strings, {}, SourceType::Script);
    // The message is built only on failure, when there is a first diagnostic to read. EXPECT is
    // used because ASSERT cannot return from a non-void function.
    EXPECT_TRUE(parsed->result.diagnostics.empty())
        << parsed->source << ": " << parsed->result.diagnostics.front().message;
    return parsed;
}

// The first property of the object literal in `({ ... })`.
Node const* first_property(Parsed const& parsed) { return parsed.result.program->list[0]->a->a->list[0]; }

}

// Each source is asked both ways, through the directive list and through the function body, and
// for body kind 1 the answers must agree.
TEST(AstUtilities, use_strict_directives)
{
    struct Case {
        char const* source;
        bool strict;
    };
    // The comparison is on raw text: the \x20 case would evaluate to use strict yet counts as
    // different. In the last case the statement x ends the prologue before the string is reached.
    Case const cases[] = {
        { "function f() { 'use strict'; }", true },
        { "function f() { \"use strict\"; }", true },
        { "function f() { 'a'; 'use strict'; }", true },
        { "function f() { 'use  strict'; }", false },
        { "function f() { 'use\\x20strict'; }", false },
        { "function f() { 'USE STRICT'; }", false },
        { "function f() { }", false },
        { "function f() { x; 'use strict'; }", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const parsed = parse_script(c.source);
        Node const* body = parsed->result.program->list[0]->c;
        EXPECT_EQ(directives_contain_use_strict(body->list.items, body->list.size), c.strict);
        EXPECT_EQ(function_body_has_use_strict(1, body), c.strict);
        // Only body kind 1 holds a prologue.
        for (std::uint8_t kind : { 0, 2, 255 }) {
            // Holds even for bodies that do contain use strict.
            EXPECT_FALSE(function_body_has_use_strict(kind, body));
        }
    }
    // Null pointers are accepted here: a zero count leaves the array unread, and an absent body
    // answers false.
    EXPECT_FALSE(directives_contain_use_strict(nullptr, 0));
    EXPECT_FALSE(function_body_has_use_strict(1, nullptr));
}

TEST(AstUtilities, static_names_of_property_keys)
{
    struct Case {
        char const* source;
        // Empty where the key must have no static name.
        std::optional<std::string> name;
        // True where the text had to be built, as for numbers; a string with a decoded escape is
        // still borrowed from the tree.
        bool owned;
    };
    // Numbers are named by value, not spelling: 0x10 gives 16 and 1.50 gives 1.5. 1e21 and 1e-7
    // pin the positional form, and 1e400 overflows to Infinity.
    Case const cases[] = {
        { "({ a: 1 })", "a", false },
        { "({ 'b c': 1 })", "b c", false },
        { "({ \"d\\u0065\": 1 })", "de", false },
        { "({ 1e21: 1 })", "1000000000000000000000", true },
        { "({ 0.5: 1 })", "0.5", true },
        { "({ 0x10: 1 })", "16", true },
        { "({ 1.50: 1 })", "1.5", true },
        { "({ 0: 1 })", "0", true },
        { "({ 1e-7: 1 })", "0.0000001", true },
        { "({ 1e400: 1 })", "Infinity", true },
        { "({ 10n: 1 })", "10", false },
        { "({ [x]: 1 })", std::nullopt, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const parsed = parse_script(c.source);
        auto const name = property_key_static_name(first_property(*parsed)->a);
        // Fatal, because on a mismatch the block below could read an empty c.name.
        ASSERT_EQ(name.has_value(), c.name.has_value());
        if (name) {
            EXPECT_EQ(name->view(), *c.name);
            EXPECT_EQ(name->is_owned(), c.owned);
        }
    }
    // A private name has none.
    auto const in_class = parse_script("class C { #p = 1; }");
    EXPECT_EQ(property_key_static_name(in_class->result.program->list[0]->list[0]->a), std::nullopt);
}

// Builds the keys node by node to reach the null, regular expression and template branches without
// the parser.
TEST(AstUtilities, static_names_of_literal_keys_built_by_hand)
{
    NodeArena arena;
    Node* null_key = make_node(arena, NodeKind::NullLiteral, { 0, 4 });
    Node* regexp = make_node(arena, NodeKind::RegExpLiteral, { 0, 8 });
    regexp->text = { "a+b", 3 };
    // Three bits named out of canonical order; the name must still end in gmy.
    regexp->flags = RegExpFlags::Y | RegExpFlags::M | RegExpFlags::G;
    Node* part = make_node(arena, NodeKind::TemplateElement, { 1, 3 });
    part->text = { "ok", 2 };
    // The template's list refers to this local array, so the array has to stay alive until the
    // last lookup.
    Node* parts[] = { part };
    Node* plain_template = make_node(arena, NodeKind::TemplateLiteral, { 0, 4 });
    plain_template->list = { parts, 1 };
    Node* bad_part = make_node(arena, NodeKind::TemplateElement, { 1, 3 });
    // The text stays empty, so without the flag test the name would be an empty string instead of
    // none.
    bad_part->flags = NodeFlags::InvalidCooked;
    Node* bad_parts[] = { bad_part };
    Node* bad_template = make_node(arena, NodeKind::TemplateLiteral, { 0, 4 });
    bad_template->list = { bad_parts, 1 };
    // Text, expression, text: three entries, which the single-element test rejects.
    Node* spliced[] = { part, null_key, part };
    Node* spliced_template = make_node(arena, NodeKind::TemplateLiteral, { 0, 9 });
    spliced_template->list = { spliced, 3 };

    struct Case {
        char const* label;
        Node const* key;
        std::optional<std::string> name;
    };
    Case const cases[] = {
        { "null", null_key, "null" },
        { "regular expression", regexp, "/a+b/gmy" },
        { "template", plain_template, "ok" },
        { "template with an invalid escape", bad_template, std::nullopt },
        { "template with a substitution", spliced_template, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const name = property_key_static_name(c.key);
        ASSERT_EQ(name.has_value(), c.name.has_value());
        if (name) {
            EXPECT_EQ(name->view(), *c.name);
        }
    }
}

TEST(AstUtilities, proto_keys)
{
    struct Case {
        char const* source;
        bool proto;
    };
    // The near misses, one shorter and one longer than __proto__, show that the whole name is
    // compared and not a prefix.
    Case const cases[] = {
        { "({ __proto__: 1 })", true },
        { "({ '__proto__': 1 })", true },
        { "({ \"__proto__\": 1 })", true },
        { "({ __proto: 1 })", false },
        { "({ __proto__x: 1 })", false },
        { "({ ['__proto__']: 1 })", true }, // The key expression alone; computedness is the caller's.
        { "({ 5: 1 })", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const parsed = parse_script(c.source);
        EXPECT_EQ(property_key_is_proto(first_property(*parsed)->a), c.proto);
    }
}

TEST(AstUtilities, canonical_regexp_flags)
{
    struct Case {
        std::uint16_t flags;
        char const* text;
    };
    // The flags are combined in mixed order to show that the output follows the letter table. The
    // last case sets all eight, which fills InlineString to its capacity.
    Case const cases[] = {
        { 0, "" },
        { RegExpFlags::Y | RegExpFlags::M | RegExpFlags::G, "gmy" },
        { RegExpFlags::V | RegExpFlags::D, "dv" },
        { RegExpFlags::G | RegExpFlags::I | RegExpFlags::M | RegExpFlags::S | RegExpFlags::U | RegExpFlags::Y
                | RegExpFlags::D | RegExpFlags::V,
            "dgimsuvy" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(regexp_flags_to_inline_string(c.flags).view(), c.text);
        // Starting from a non-empty string shows that the letters are added after what is already
        // there.
        std::string out = "/x/";
        append_regexp_flags(out, c.flags);
        EXPECT_EQ(out, std::string("/x/") + c.text);
    }
    // A literal written with the flags ymg.
    auto const parsed = parse_script("/a/ymg");
    Node const* literal = parsed->result.program->list[0]->a;
    EXPECT_EQ(regexp_flags_to_inline_string(literal->flags).view(), "gmy");
}

TEST(AstUtilities, inline_string_holds_eight_bytes_and_stops_at_nine)
{
    InlineString text;
    // The string_view leaves out the literal's terminating zero; looping over the literal itself
    // would push nine characters and stop the process.
    for (char c : std::string_view("abcdefgh")) {
        text.push(c);
    }
    EXPECT_EQ(text.view(), "abcdefgh");
    EXPECT_EQ(text.size(), InlineString::capacity);
    // The push runs in a child process, which must die with this message on stderr; text in this
    // process keeps its eight bytes.
    EXPECT_DEATH(text.push('i'), "InlineString is full");
}

TEST(AstUtilities, placeholders_are_empty_nodes)
{
    NodeArena arena;
    struct Case {
        char const* label;
        Node* node;
        NodeKind kind;
    };
    // Entries 4, 7, 8 and 9 are read by position after the loop, so new cases belong at the end.
    Case const cases[] = {
        { "tagged", ast_box_empty_id_tagged(arena), NodeKind::NullLiteral },
        { "id", ast_box_empty_id(arena, NodeKind::IdentifierName), NodeKind::IdentifierName },
        { "variant 3", ast_box_empty_id_variant3(arena, NodeKind::EmptyStatement), NodeKind::EmptyStatement },
        { "identifier", ast_box_empty_identifier(arena, NodeKind::IdentifierReference), NodeKind::IdentifierReference },
        { "rest target", ast_box_empty_rest_target(arena, NodeKind::RestElement, NodeKind::BindingIdentifier),
            NodeKind::RestElement },
        { "static block", ast_box_empty_static_block(arena), NodeKind::StaticBlock },
        { "list", ast_box_empty_list(arena, NodeKind::VariableDeclaration), NodeKind::VariableDeclaration },
        { "keyed", ast_box_empty_keyed(arena, NodeKind::StaticMemberExpression), NodeKind::StaticMemberExpression },
        { "target pair", ast_box_empty_target_pair(arena, NodeKind::AssignmentExpression, NodeKind::NullLiteral),
            NodeKind::AssignmentExpression },
        { "wide", ast_box_empty_wide(arena, NodeKind::Property), NodeKind::Property },
    };
    std::vector<Node const*> seen;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        Node const* node = c.node;
        EXPECT_EQ(node->kind, c.kind);
        EXPECT_EQ(node->span, (Span { 0, 0 }));
        EXPECT_EQ(node->node_id, no_node_id);
        EXPECT_EQ(node->flags, 0);
        EXPECT_EQ(node->op, 0);
        // The text or list size is read only where the kind has that payload.
        switch (node_payload(node->kind)) {
        case Payload::Text:
            EXPECT_EQ(node->text.size, 0u);
            break;
        case Payload::List:
            EXPECT_EQ(node->list.size, 0u);
            break;
        default:
            break;
        }
        for (Node const* other : seen) {
            EXPECT_NE(node, other); // Every placeholder is a fresh node.
        }
        seen.push_back(node);
    }
    // The two nested shapes.
    Node const* rest = cases[4].node;
    // Fatal, so that a null target is not dereferenced below.
    ASSERT_NE(rest->a, nullptr);
    EXPECT_EQ(rest->a->kind, NodeKind::BindingIdentifier);
    EXPECT_EQ(rest->a->text.size, 0u);
    EXPECT_EQ(rest->a->node_id, no_node_id);
    Node const* pair = cases[8].node;
    ASSERT_NE(pair->a, nullptr);
    EXPECT_EQ(pair->a->kind, NodeKind::NullLiteral);
    // Only the first child of the pair is filled.
    EXPECT_EQ(pair->b, nullptr);
    // Keyed and wide nodes must have room for a first child, yet it is left null.
    EXPECT_EQ(cases[7].node->a, nullptr);
    EXPECT_EQ(cases[9].node->a, nullptr);
    EXPECT_EQ(cases[9].node->b, nullptr);
}

}
