#include "brindle/css/css_rule.h"

#include <utility>

#include "brindle/string_id/string_id_table.h"
#include "brindle/style/style.h"

namespace brindle::css {

namespace {

// Appends the next component value to the prelude being built on the cursor's value
// stack, folding blocks and functions.
void append_prelude_value(CssTokenCursor& cursor) { cursor.value_stack.push_back(consume_component_value(cursor)); }

// Drops component values up to the next ";" or end marker (neither consumed).
void skip_to_semicolon(CssTokenCursor& cursor)
{
    while (!cursor.at_end()) {
        auto kind = cursor.peek().kind;
        if (kind == delim_semicolon || kind == kind_end) {
            return;
        }
        consume_component_value(cursor);
    }
}

void skip_whitespace(CssTokenCursor& cursor)
{
    while (!cursor.at_end() && cursor.peek().kind == kind_whitespace) {
        cursor.skip();
    }
}

void trim_trailing_whitespace(CssTokenList& value)
{
    while (!value.empty() && value.back().kind == kind_whitespace) {
        value.pop_back();
    }
}

}

std::optional<CssRule> consume_next_rule(CssTokenCursor& cursor, TopLevel top_level)
{
    for (;;) {
        // 1. The end.
        if (cursor.at_end() || cursor.peek().kind == kind_end) {
            return std::nullopt;
        }
        auto kind = cursor.peek().kind;
        // 2. Whitespace.
        if (kind == kind_whitespace) {
            cursor.skip();
            continue;
        }
        // 3. At-rules.
        if (kind == kind_at_keyword) {
            return consume_at_rule(cursor);
        }
        // 4. CDO and CDC at the top level.
        if ((kind == kind_cdo || kind == kind_cdc) && top_level == TopLevel::Yes) {
            cursor.skip();
            continue;
        }
        // 5. Qualified rules; one without a block is dropped.
        if (auto rule = consume_qualified_rule(cursor)) {
            return rule;
        }
    }
}

std::vector<CssRule> consume_rule_list(CssTokenCursor& cursor, TopLevel top_level)
{
    std::vector<CssRule> rules;
    while (auto rule = consume_next_rule(cursor, top_level)) {
        rules.push_back(std::move(*rule));
    }
    return rules;
}

CssRule consume_at_rule(CssTokenCursor& cursor)
{
    CssRule rule;
    rule.is_at_rule = true;
    rule.name = cursor.take().text.view();
    auto base = cursor.value_stack.size();
    for (;;) {
        if (cursor.at_end()) {
            break;
        }
        auto kind = cursor.peek().kind;
        if (kind == kind_end) {
            break;
        }
        if (kind == delim_semicolon) {
            cursor.skip();
            break;
        }
        if (kind == delim_open_brace) {
            cursor.skip();
            move_values_from_stack(cursor.value_stack, base, rule.prelude);
            rule.block = consume_simple_block(cursor, delim_open_brace);
            return rule;
        }
        if (kind == kind_brace_block) {
            rule.block = cursor.take();
            break;
        }
        append_prelude_value(cursor);
    }
    move_values_from_stack(cursor.value_stack, base, rule.prelude);
    return rule;
}

std::optional<CssRule> consume_qualified_rule(CssTokenCursor& cursor)
{
    CssRule rule;
    auto base = cursor.value_stack.size();
    for (;;) {
        if (cursor.at_end() || cursor.peek().kind == kind_end) {
            cursor.value_stack.erase(
                cursor.value_stack.begin() + static_cast<std::ptrdiff_t>(base), cursor.value_stack.end());
            return std::nullopt;
        }
        auto kind = cursor.peek().kind;
        if (kind == delim_open_brace) {
            cursor.skip();
            move_values_from_stack(cursor.value_stack, base, rule.prelude);
            rule.block = consume_simple_block(cursor, delim_open_brace);
            return rule;
        }
        if (kind == kind_brace_block) {
            move_values_from_stack(cursor.value_stack, base, rule.prelude);
            rule.block = cursor.take();
            return rule;
        }
        append_prelude_value(cursor);
    }
}

std::vector<CssDeclaration> consume_declaration_list(CssTokenList tokens)
{
    CssTokenCursor cursor(tokens);
    std::vector<CssDeclaration> declarations;
    // A declaration ends at a top-level ";" or at the end, so this bounds their number.
    std::size_t semicolons = 0;
    for (auto const& token : tokens) {
        semicolons += token.kind == delim_semicolon ? 1 : 0;
    }
    declarations.reserve(semicolons + 1);
    for (;;) {
        // 1. The end.
        if (cursor.at_end() || cursor.peek().kind == kind_end) {
            return declarations;
        }
        auto kind = cursor.peek().kind;
        // 2. Whitespace and semicolons.
        if (kind == kind_whitespace || kind == delim_semicolon) {
            cursor.skip();
            continue;
        }
        // 3. Nested rules are parsed and thrown away.
        if (kind == '&') {
            (void)consume_qualified_rule(cursor);
            continue;
        }
        if (kind == kind_at_keyword) {
            (void)consume_at_rule(cursor);
            continue;
        }
        // 4. A declaration.
        if (kind == kind_ident) {
            CssDeclaration declaration;
            declaration.name = std::move(cursor.take().text);
            skip_whitespace(cursor);
            if (cursor.peek().kind != delim_colon) {
                skip_to_semicolon(cursor);
                continue;
            }
            cursor.skip();
            skip_whitespace(cursor);
            // OPTIMIZATION: a value of component values as they stand (the contents of a
            // block parsed before) is moved over in one piece.
            if (auto run = cursor.plain_run_to_semicolon()) {
                cursor.take_run(*run, declaration.value);
            } else {
                auto base = cursor.value_stack.size();
                while (!cursor.at_end() && cursor.peek().kind != delim_semicolon && cursor.peek().kind != kind_end) {
                    cursor.value_stack.push_back(consume_component_value(cursor));
                }
                move_values_from_stack(cursor.value_stack, base, declaration.value);
            }
            auto& value = declaration.value;
            trim_trailing_whitespace(value);
            // DEVIATION: "!important" counts only with "!" directly before "important".
            if (value.size() >= 2 && value.back().ident_lower() == "important"
                && value[value.size() - 2].kind == delim_bang) {
                value.resize(value.size() - 2);
                declaration.important = true;
                trim_trailing_whitespace(value);
            }
            std::size_t leading = 0;
            while (leading < value.size() && value[leading].kind == kind_whitespace) {
                ++leading;
            }
            value.erase(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(leading));
            declarations.push_back(std::move(declaration));
            continue;
        }
        // 5. Error recovery.
        skip_to_semicolon(cursor);
    }
}

namespace {

template<typename Intern>
void parse_declarations_with(style::Style& style, string_id::StringIdTable& table, Intern const& intern,
    CssTokenList tokens, std::string_view base_url, DocumentContainer* filter_context)
{
    auto declarations = consume_declaration_list(std::move(tokens));
    auto saved_skip_raw_copies = style.skip_raw_copies;
    style.declarations.reserve(style.declarations.size() + declarations.size());
    for (auto& declaration : declarations) {
        // 1. The animation marker holds for the rest of this block.
        if (declaration.name == "-bn-anim") {
            style.skip_raw_copies = 1;
        }
        // 2. Whitespace at every depth.
        drop_whitespace_tokens(declaration.value);
        // 3. Lowercase, except custom properties.
        auto& name = declaration.name;
        if (!(name.size() >= 2 && name[0] == '-' && name[1] == '-')) {
            auto* bytes = name.data();
            for (std::size_t i = 0; i < name.size(); ++i) {
                bytes[i] = ascii_lower(bytes[i]);
            }
        }
        // 4. The container's filter.
        if (filter_context && !filter_context->filter_declaration(name, declaration.value)) {
            continue;
        }
        // 5. and 6. Intern and hand to the property parser.
        auto id = intern(name.view());
        style::parse_css_declarations(
            style, table, id, std::move(declaration.value), base_url, declaration.important, filter_context);
    }
    style.skip_raw_copies = saved_skip_raw_copies;
}

}

void parse_declaration_block(style::Style& style, string_id::StringIdTable& table, CssTokenList tokens,
    std::string_view base_url, DocumentContainer* filter_context)
{
    parse_declarations_with(
        style, table, [&](std::string_view name) { return table.intern(name); }, std::move(tokens), base_url,
        filter_context);
}

void parse_declaration_block(style::Style& style, InternedNames& names, CssTokenList tokens, std::string_view base_url,
    DocumentContainer* filter_context)
{
    parse_declarations_with(
        style, names.table(), [&](std::string_view name) { return names.intern(name); }, std::move(tokens), base_url,
        filter_context);
}

}
