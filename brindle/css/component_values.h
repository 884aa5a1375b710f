#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "brindle/css/css_token.h"
#include "brindle/css/css_tokenizer.h"

namespace brindle::css {

// Component values nest at most this deep; a block or function that opens while this
// many are open comes out empty.
constexpr std::int32_t max_open_blocks = 128;

namespace detail {

// What the low byte of a token's kind says of it: `refused_kind_flag` for the kinds that
// `css_is_any_value` refuses in a list (bad strings, bad URLs, ")", "]" and "}"),
// `opening_kind_flag` for those that open a block or function ("(", "[", "{" and function
// tokens). No other kind shares those low bytes (kinds run from -223 to 127), so one load
// tells them apart.
constexpr std::uint8_t refused_kind_flag = 1;
constexpr std::uint8_t opening_kind_flag = 2;
inline constexpr auto kind_flags = [] {
    std::array<std::uint8_t, 256> table {};
    for (auto kind : { kind_bad_string, kind_bad_url, delim_close_paren, delim_close_bracket, delim_close_brace }) {
        table[static_cast<std::uint8_t>(kind)] = refused_kind_flag;
    }
    for (auto kind : { delim_open_paren, delim_open_bracket, delim_open_brace, kind_function_token }) {
        table[static_cast<std::uint8_t>(kind)] = opening_kind_flag;
    }
    return table;
}();

}

// The flags of `detail::kind_flags` for a token of this kind.
inline std::uint8_t kind_flags_of(std::int32_t kind) { return detail::kind_flags[static_cast<std::uint8_t>(kind)]; }

// 1 when `css_is_any_value` refuses a list holding a token of this kind at its level.
inline std::uint8_t refused_value_kind(std::int32_t kind) { return kind_flags_of(kind) & detail::refused_kind_flag; }

// True for the kinds that open a block or a function.
inline bool opens_block(std::int32_t kind) { return (kind_flags_of(kind) & detail::opening_kind_flag) != 0; }

// Hands the tokens of a list out one by one, moving them out of the list. A cursor can
// also read straight from a tokenizer, which gives the same tokens without storing the
// flat list first.
class CssTokenCursor {
public:
    explicit CssTokenCursor(CssTokenList& tokens)
        : m_tokens(&tokens)
    {
    }
    explicit CssTokenCursor(CssTokenizer& tokenizer)
        : m_tokenizer(&tokenizer)
    {
    }

    bool at_end() const
    {
        if (m_tokens) {
            return m_index >= m_tokens->size() || at_fence((*m_tokens)[m_index]);
        }
        fill();
        return !has_lookahead() || at_fence(m_lookahead);
    }
    // Makes a "}" read as the end of the list while `open_blocks` is `depth`, so that the
    // contents of a {}-block can be parsed as a list straight from the cursor; -1 lifts it.
    // Consuming nested blocks and functions is unaffected (they run deeper).
    void set_fence(std::int32_t depth) { m_fence_depth = depth; }
    std::int32_t fence() const { return m_fence_depth; }
    // The next token without taking it; `empty_css_token()` at the end.
    CssToken const& peek() const
    {
        if (at_end()) {
            return empty_css_token();
        }
        return m_tokens ? (*m_tokens)[m_index] : m_lookahead;
    }
    // Takes the next token; the end marker (kind -1) at the end.
    CssToken take();
    void skip();
    // Takes the next token onto the end of `out`; false, with nothing added, at the end.
    // OPTIMIZATION: with nothing looked ahead, a tokenizer writes the token in place.
    bool take_next_into(CssTokenList& out)
    {
        if (m_tokens) {
            if (m_index >= m_tokens->size()) {
                return false;
            }
            out.push_back(std::move((*m_tokens)[m_index++]));
            return true;
        }
        if (has_lookahead()) {
            out.push_back(std::move(m_lookahead));
            set_lookahead(false);
            return true;
        }
        if (exhausted()) {
            return false;
        }
        if (m_tokenizer->next_token_into_fresh(out.emplace_back())) {
            return true;
        }
        out.pop_back();
        set_exhausted();
        return false;
    }
    // Takes the next token onto the end of `out` unless its kind is `stop` or `also_stop`,
    // it is the end marker or it is at the fence: such a token stays next. False, with
    // nothing added, then and at the end.
    // OPTIMIZATION: with nothing looked ahead, a tokenizer writes the token in place.
    bool take_next_into_unless(CssTokenList& out, std::int32_t stop, std::int32_t also_stop)
    {
        auto stops = [&](CssToken const& next) {
            return next.kind == stop || next.kind == also_stop || next.kind == kind_end || at_fence(next);
        };
        if (m_tokens) {
            if (m_index >= m_tokens->size() || stops((*m_tokens)[m_index])) {
                return false;
            }
            out.push_back(std::move((*m_tokens)[m_index++]));
            return true;
        }
        if (has_lookahead()) {
            if (stops(m_lookahead)) {
                return false;
            }
            out.push_back(std::move(m_lookahead));
            set_lookahead(false);
            return true;
        }
        if (exhausted()) {
            return false;
        }
        auto& slot = out.emplace_back();
        if (!m_tokenizer->next_token_into_fresh(slot)) {
            out.pop_back();
            set_exhausted();
            return false;
        }
        if (stops(slot)) {
            m_lookahead = std::move(slot);
            set_lookahead(true);
            out.pop_back();
            return false;
        }
        return true;
    }
    // For a cursor over a list: the number of tokens from the next one up to the first
    // ";" or end marker (or the end of the list) when none of them opens a block or a
    // function, so that each is a component value as it stands; nothing otherwise.
    std::optional<std::size_t> plain_run_to_semicolon() const;
    // Takes the next `count` tokens of a list cursor and gives them where they lie, for
    // the caller to move from.
    std::span<CssToken> take_run(std::size_t count);

    // The tokenizer, when the cursor reads from one and has nothing looked ahead: its next
    // token is the cursor's next. Readers may read from it directly.
    CssTokenizer* direct_tokenizer() const
    {
        // OPTIMIZATION: one test of both marks (the tokenizer is null for a list cursor).
        return m_marks == 0 ? m_tokenizer : nullptr;
    }
    // Makes `token`, read from the direct tokenizer, the cursor's next token again.
    void put_back(CssToken&& token)
    {
        m_lookahead = std::move(token);
        set_lookahead(true);
    }
    // True when a "}" now reads as the end of the list.
    bool at_fence_depth() const { return m_fence_depth >= 0 && open_blocks == m_fence_depth; }

    // Blocks and functions being consumed at the moment.
    std::int32_t open_blocks { 0 };
    // Blocks and functions consumed so far that `css_is_any_value` refuses at their own
    // level (empty ones, those cut at the nesting limit, those holding a refused kind), so
    // that a reader tells whether a value it built passes without walking it again.
    std::uint64_t refused_blocks { 0 };
    // While set, blocks and functions consumed leave out whitespace tokens at every depth,
    // as `drop_whitespace_tokens` would remove them afterwards (for values whose
    // whitespace goes; the tokens at the cursor's own level are not affected).
    bool drop_whitespace_in_blocks { false };
    // Where the general declaration reader and `consume_component_values` collect values
    // before moving them into an exact-size list. (Blocks, functions, preludes and the
    // values read straight from a tokenizer are written into their own lists instead.)
    CssTokenList value_stack = new_css_token_list();
    // The storage of the last declaration value read straight from the tokenizer, when the
    // declaration's target left it (emptied): the next value is read into it.
    // OPTIMIZATION: most targets keep a value in a form of their own, so one list serves.
    CssTokenList spare_value;

private:
    bool at_fence(CssToken const& next) const
    {
        return m_fence_depth >= 0 && open_blocks == m_fence_depth && next.kind == delim_close_brace;
    }
    void fill() const
    {
        if (!has_lookahead() && !exhausted()) {
            read_lookahead();
        }
    }
    void read_lookahead() const;

    CssTokenList* m_tokens { nullptr };
    std::size_t m_index { 0 };
    CssTokenizer* m_tokenizer { nullptr };
    mutable CssToken m_lookahead;
    // `lookahead_mark` while `m_lookahead` holds the next token, `exhausted_mark` once the
    // tokenizer gave its last token.
    static constexpr std::uint8_t lookahead_mark = 1;
    static constexpr std::uint8_t exhausted_mark = 2;
    bool has_lookahead() const { return (m_marks & lookahead_mark) != 0; }
    bool exhausted() const { return (m_marks & exhausted_mark) != 0; }
    void set_lookahead(bool on) const
    {
        m_marks = static_cast<std::uint8_t>(on ? m_marks | lookahead_mark : m_marks & ~lookahead_mark);
    }
    void set_exhausted() const { m_marks |= exhausted_mark; }
    mutable std::uint8_t m_marks { 0 };
    std::int32_t m_fence_depth { -1 };
};

// The room a list filled in place starts with; what is left unused goes back to the
// arena when the list ends last (`CssTokenList::trim_in_place`), as it does whenever the
// lists filled meanwhile (those of its blocks and functions) lie in other regions.
// OPTIMIZATION: most values, preludes and function arguments need no more, so they never
// grow.
constexpr std::size_t initial_filled_capacity = 8;

// The arena region of the lists of blocks and functions consumed while `depth` are open
// (counting themselves): never 0, the region of values and preludes, and different for
// neighbouring depths, so that lists filled at the same time grow in place.
inline std::size_t region_of_depth(std::int32_t depth)
{
    constexpr auto cycle = static_cast<std::int32_t>(TokenArena::regions - 1);
    return depth <= 0 ? 1 : 1 + static_cast<std::size_t>((depth - 1) % cycle);
}

// A fresh token (as its default constructor leaves it) at the end of `list`.
inline CssToken& append_fresh_token(CssTokenList& list) { return list.emplace_back(); }

// Turns `token`, an opening "(", "[" or "{" or a function token just taken from the
// cursor, into the block or function it starts, in place: what `consume_simple_block`
// or `consume_function` would give.
void consume_block_in_place(CssTokenCursor& cursor, CssToken& token);

// Moves the values above `base` of a cursor's `value_stack` into `out` (replacing what
// it held) and takes them off the stack.
void move_values_from_stack(CssTokenList& stack, std::size_t base, CssTokenList& out);

// CSS Syntax, consume a list of component values: replaces the flat tokens by their
// component values.
void consume_component_values(CssTokenList& tokens);

// CSS Syntax, consume a component value: the next component value, or the end marker.
CssToken consume_component_value(CssTokenCursor& cursor);

// CSS Syntax, consume a simple block; the opening token (code 40, 91 or 123) is taken.
CssToken consume_simple_block(CssTokenCursor& cursor, std::int32_t opening);

// CSS Syntax, consume a function; the function token is taken.
CssToken consume_function(CssTokenCursor& cursor, CssText name);

// Whether a whitespace token survives between "<"/">" and "=" (for the media range syntax).
enum class KeepComparisonSpaces { No, Yes };

// Removes whitespace tokens in place at every depth.
void drop_whitespace_tokens(CssTokenList& tokens, KeepComparisonSpaces keep = KeepComparisonSpaces::No);

}
