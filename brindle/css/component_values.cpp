#include "brindle/css/component_values.h"

#include <utility>
#include <vector>

#include "brindle/css/css_tokenizer.h"

namespace brindle::css {

namespace {

std::int32_t closer_of(std::int32_t opening)
{
    switch (opening) {
    case delim_open_paren:
        return delim_close_paren;
    case delim_open_bracket:
        return delim_close_bracket;
    default:
        return delim_close_brace;
    }
}

bool is_opener(std::int32_t kind)
{
    return kind == delim_open_paren || kind == delim_open_bracket || kind == delim_open_brace;
}

// Drops tokens up to the closer that matches, without building anything, so that
// arbitrarily deep input costs no native stack.
void skip_tokens_to_matching_closer(CssTokenCursor& cursor, std::int32_t closer)
{
    std::vector<std::int32_t> expected { closer };
    while (!expected.empty() && !cursor.at_end()) {
        auto kind = cursor.peek().kind;
        cursor.skip();
        if (kind == kind_end) {
            return;
        }
        if (kind == expected.back()) {
            expected.pop_back();
        } else if (is_opener(kind)) {
            expected.push_back(closer_of(kind));
        } else if (kind == kind_function_token) {
            expected.push_back(delim_close_paren);
        }
    }
}

void skip_to_matching_closer(CssTokenCursor& cursor, std::int32_t closer)
{
    // The tokens skipped lie inside the block, deeper than any fence: a "}" among them
    // is no end of a list, even when `open_blocks` (not raised here) equals the fence.
    auto fence = cursor.fence();
    cursor.set_fence(-1);
    skip_tokens_to_matching_closer(cursor, closer);
    cursor.set_fence(fence);
}

// Steps 3 and 4 of consuming blocks and functions: the contents up to `closer`.
// OPTIMIZATION: each token is written straight into the list it stays in, and a token
// that opens a block or function becomes that component value where it lies, so no
// token moves once read (but for the list's growth). From a tokenizer, whitespace that
// goes is skipped as bytes and never built.
void consume_block_contents(CssTokenCursor& cursor, CssToken& result, std::int32_t closer)
{
    if (cursor.open_blocks >= max_open_blocks) {
        skip_to_matching_closer(cursor, closer);
        // It comes out empty.
        ++cursor.refused_blocks;
        return;
    }
    ++cursor.open_blocks;
    auto& children = result.children;
    children = new_css_token_list();
    children.reserve_in_region(initial_filled_capacity, region_of_depth(cursor.open_blocks));
    auto drop_whitespace = cursor.drop_whitespace_in_blocks;
    std::uint8_t refused = 0;
    // OPTIMIZATION: whether the cursor reads straight from its tokenizer is asked again
    // only after steps that can change it (a nested block, a token taken the general way).
    auto* tokenizer = cursor.direct_tokenizer();
    for (;;) {
        CssToken* slot;
        if (tokenizer) {
            if (drop_whitespace) {
                tokenizer->skip_whitespace_and_comments();
            }
            // OPTIMIZATION: the closer is skipped as its byte, never built.
            if (tokenizer->next_byte() == static_cast<unsigned char>(closer)) {
                tokenizer->skip_delim_byte();
                break;
            }
            slot = &append_fresh_token(children);
            if (!tokenizer->read_token_inline(*slot)) {
                children.pop_back();
                break;
            }
        } else {
            if (!cursor.take_next_into(children)) {
                break;
            }
            slot = &children.back();
            tokenizer = cursor.direct_tokenizer();
        }
        auto kind = slot->kind;
        if (kind == closer || kind == kind_end) {
            children.pop_back();
            break;
        }
        if (kind == kind_whitespace && drop_whitespace) {
            children.pop_back();
            continue;
        }
        // OPTIMIZATION: one load says whether the kind is refused and whether it opens.
        auto flags = kind_flags_of(kind);
        refused |= flags & detail::refused_kind_flag;
        // Recursion is bounded: `open_blocks` never passes `max_open_blocks`. The list
        // does not change meanwhile, so `slot` stays valid.
        if ((flags & detail::opening_kind_flag) != 0) {
            consume_block_in_place(cursor, *slot);
            tokenizer = cursor.direct_tokenizer();
        }
    }
    if (refused != 0 || children.empty()) {
        ++cursor.refused_blocks;
    }
    children.trim_in_place();
    --cursor.open_blocks;
}

}

void consume_block_in_place(CssTokenCursor& cursor, CssToken& token)
{
    auto opening = token.kind;
    auto closer = delim_close_paren;
    if (opening == kind_function_token) {
        token.kind = kind_function;
    } else {
        token.kind = -100 - opening;
        closer = closer_of(opening);
    }
    // A component value built by consumption keeps no source text.
    token.source_text.clear();
    consume_block_contents(cursor, token, closer);
}

void move_values_from_stack(CssTokenList& stack, std::size_t base, CssTokenList& out)
{
    auto first = stack.begin() + static_cast<std::ptrdiff_t>(base);
    // The list is built in the parse's arena, then takes the place of `out` (its
    // allocator goes along).
    auto values = new_css_token_list();
    values.assign(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
    out = std::move(values);
    stack.erase(first, stack.end());
}

void CssTokenCursor::read_lookahead() const
{
    if (m_tokenizer->next_token(m_lookahead)) {
        set_lookahead(true);
    } else {
        set_exhausted();
    }
}

CssToken CssTokenCursor::take()
{
    if (at_end()) {
        CssToken end;
        end.kind = kind_end;
        return end;
    }
    if (m_tokens) {
        return std::move((*m_tokens)[m_index++]);
    }
    set_lookahead(false);
    return std::move(m_lookahead);
}

std::optional<std::size_t> CssTokenCursor::plain_run_to_semicolon() const
{
    if (!m_tokens || m_fence_depth >= 0) {
        return std::nullopt;
    }
    auto const& tokens = *m_tokens;
    auto end = m_index;
    while (end < tokens.size()) {
        auto kind = tokens[end].kind;
        if (kind == delim_semicolon || kind == kind_end) {
            break;
        }
        if (is_opener(kind) || kind == kind_function_token) {
            return std::nullopt;
        }
        ++end;
    }
    return end - m_index;
}

std::span<CssToken> CssTokenCursor::take_run(std::size_t count)
{
    std::span<CssToken> run(m_tokens->data() + m_index, count);
    m_index += count;
    return run;
}

void CssTokenCursor::skip()
{
    if (m_tokens) {
        ++m_index;
        return;
    }
    // OPTIMIZATION: a "{" or "}" read straight from the tokenizer is skipped as its byte,
    // without building the token.
    if (auto* tokenizer = direct_tokenizer()) {
        auto b = tokenizer->next_byte();
        if (b == '{' || b == '}') {
            tokenizer->skip_delim_byte();
            return;
        }
    }
    fill();
    set_lookahead(false);
}

void consume_component_values(CssTokenList& tokens)
{
    CssTokenCursor cursor(tokens);
    for (;;) {
        auto value = consume_component_value(cursor);
        if (value.kind == kind_end) {
            break;
        }
        cursor.value_stack.push_back(std::move(value));
    }
    CssTokenList values;
    move_values_from_stack(cursor.value_stack, 0, values);
    tokens = std::move(values);
}

CssToken consume_component_value(CssTokenCursor& cursor)
{
    auto token = cursor.take();
    if (is_opener(token.kind)) {
        return consume_simple_block(cursor, token.kind);
    }
    if (token.kind == kind_function_token) {
        return consume_function(cursor, std::move(token.text));
    }
    return token;
}

CssToken consume_simple_block(CssTokenCursor& cursor, std::int32_t opening)
{
    CssToken block;
    block.kind = -100 - opening;
    consume_block_contents(cursor, block, closer_of(opening));
    return block;
}

CssToken consume_function(CssTokenCursor& cursor, CssText name)
{
    CssToken function;
    function.kind = kind_function;
    function.text = std::move(name);
    consume_block_contents(cursor, function, delim_close_paren);
    return function;
}

void drop_whitespace_tokens(CssTokenList& tokens, KeepComparisonSpaces keep)
{
    auto kept_between = [&](CssToken const* before, std::size_t i) {
        if (keep == KeepComparisonSpaces::No || !before) {
            return false;
        }
        bool comparison_before = before->kind == '<' || before->kind == '>';
        bool equals_after = i + 1 < tokens.size() && tokens[i + 1].kind == '=';
        return comparison_before && equals_after;
    };
    constexpr std::size_t in_place_limit = 50;
    if (tokens.size() <= in_place_limit) {
        // In place: the preceding token is the nearest one still in the list.
        std::size_t write = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].kind == kind_whitespace && !kept_between(write > 0 ? &tokens[write - 1] : nullptr, i)) {
                continue;
            }
            if (write != i) {
                tokens[write] = std::move(tokens[i]);
            }
            ++write;
        }
        tokens.resize(write);
    } else {
        // Rebuild: the preceding token is the one before it in the list as it was.
        std::vector<std::size_t> keep_indexes;
        keep_indexes.reserve(tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].kind == kind_whitespace && !kept_between(i > 0 ? &tokens[i - 1] : nullptr, i)) {
                continue;
            }
            keep_indexes.push_back(i);
        }
        CssTokenList rebuilt;
        rebuilt.reserve(keep_indexes.size());
        for (auto i : keep_indexes) {
            rebuilt.push_back(std::move(tokens[i]));
        }
        tokens = std::move(rebuilt);
    }
    for (auto& token : tokens) {
        // Depth is bounded by the component-value nesting limit.
        if (token.has_children()) {
            drop_whitespace_tokens(token.children, keep);
        }
    }
}

}
