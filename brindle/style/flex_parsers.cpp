/*
 * Turns the component values of the flex, alignment and grid shorthands into typed declarations on
 * a `Style`. The free functions read tokens into plain values and report a misfit as nothing,
 * without touching a style. The `Style` methods check the whole value first and add properties
 * last, so a rejected value adds none of them. Keywords of the flex and alignment properties are
 * stored as indexes into the lists in `keywords`, which makes the order of those lists part of the
 * stored value.
 */
#include <cmath>
#include <optional>

#include "brindle/css_length/css_length.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/style/box_parsers.h"
#include "brindle/style/property_keywords.h"
#include "brindle/style/style.h"

namespace brindle::style {

using css::CssToken;
using css_length::CssLength;

namespace {

// An alignment value keeps the keyword's index in `keywords::alignment` in its low eight bits and
// at most one of these flags above it. `last baseline` is 0x200 | 3 = 0x203, and `safe center` is
// 0x800 | 4 = 0x804.
constexpr std::uint32_t alignment_first = 0x100;
constexpr std::uint32_t alignment_last = 0x200;
constexpr std::uint32_t alignment_unsafe = 0x400;
constexpr std::uint32_t alignment_safe = 0x800;
// These repeat positions in `keywords::alignment`: the entry at 3 takes `first` or `last`, those
// from 4 on take `safe` or `unsafe`. Reordering that list without changing them would attach the
// flags to the wrong words.
constexpr std::size_t alignment_baseline = 3;
constexpr std::size_t alignment_center = 4;

PropertyDeclaration declared(PropertyValue value, bool important)
{
    return PropertyDeclaration { std::move(value), 0, static_cast<std::uint8_t>(important ? 1 : 0), 0 };
}

// Reads a grow or shrink factor, a plain number of zero or more. The test is a negated `>=` rather
// than `<`, so that NaN is refused too.
std::optional<float> flex_count(CssToken const& token)
{
    if (token.kind != css::kind_number || !(token.number >= 0)) {
        return std::nullopt;
    }
    return token.number;
}

std::optional<CssLength> flex_basis(CssToken const& token)
{
    CssLength basis;
    if (!css_length::parse_css_length(basis, token,
            css_length::length_kind_length | css_length::length_kind_percentage | css_length::length_kind_non_negative,
            keywords::flex_basis)) {
        return std::nullopt;
    }
    return finite_length(std::move(basis));
}

CssLength zero_px()
{
    CssLength length;
    CssLength::set_value(length, 0, css_length::unit_px);
    return length;
}

CssLength auto_basis()
{
    CssLength length;
    CssLength::set_keyword(length, 0);
    return length;
}

struct Flex {
    float grow { 1 };
    float shrink { 1 };
    CssLength basis = zero_px();
};

// Picks the form by token count, then tries the leading tokens as factors before the first as a
// basis. `2 3` gives grow 2, shrink 3 and basis 0px; `2 10px` and `10px 2` both give grow 2,
// shrink 1 and basis 10px. An omitted basis is 0px, not `auto`.
std::optional<Flex> parse_flex(std::span<CssToken const> tokens)
{
    if (tokens.empty() || tokens.size() > 3) {
        return std::nullopt;
    }
    if (tokens.size() == 1) {
        auto const& token = tokens[0];
        // DEVIATION: the word is compared lower-cased, as every CSS keyword, and not interned:
        // "NONE" reads as "none", and no value adds a name to the shared table.
        auto word = token.ident_lower();
        if (word == "auto") {
            return Flex { 1, 1, auto_basis() };
        }
        if (word == "none") {
            return Flex { 0, 0, auto_basis() };
        }
        // A lone number is settled here as a grow factor: `0` gives grow 0 and shrink 1 without
        // being tried as a basis, and `-1` is refused.
        if (token.kind == css::kind_number) {
            if (auto grow = flex_count(token)) {
                return Flex { *grow, 1, zero_px() };
            }
            return std::nullopt;
        }
        if (auto basis = flex_basis(token)) {
            return Flex { 1, 1, std::move(*basis) };
        }
        return std::nullopt;
    }
    // A first value of zero that does not fit as a count leaves no other reading.
    auto first_is_zero = [&] { return tokens[0].kind == css::kind_number && std::fabs(tokens[0].number) < 1e-4f; };
    if (tokens.size() == 2) {
        if (auto grow = flex_count(tokens[0])) {
            if (auto shrink = flex_count(tokens[1])) {
                return Flex { *grow, *shrink, zero_px() };
            }
            if (auto basis = flex_basis(tokens[1])) {
                return Flex { *grow, 1, std::move(*basis) };
            }
        }
        if (first_is_zero()) {
            return std::nullopt;
        }
        auto basis = flex_basis(tokens[0]);
        auto grow = flex_count(tokens[1]);
        if (basis && grow) {
            return Flex { *grow, 1, std::move(*basis) };
        }
        return std::nullopt;
    }
    auto grow = flex_count(tokens[0]);
    auto shrink = flex_count(tokens[1]);
    if (grow && shrink) {
        if (auto basis = flex_basis(tokens[2])) {
            return Flex { *grow, *shrink, std::move(*basis) };
        }
    }
    // Without this stop, a value such as `0 1 2`, once its last token fails as a basis, would be
    // tried again as basis 0, grow 1 and shrink 2.
    if (first_is_zero()) {
        return std::nullopt;
    }
    // The factors are read again one place to the right, replacing the first attempt: `10px 2 3`
    // gives grow 2, shrink 3 and basis 10px.
    auto basis = flex_basis(tokens[0]);
    grow = flex_count(tokens[1]);
    shrink = flex_count(tokens[2]);
    if (basis && grow && shrink) {
        return Flex { *grow, *shrink, std::move(*basis) };
    }
    return std::nullopt;
}

// Packs one keyword, or a modifier and a keyword, into a single number. `property` matters only
// for `align-items`, which refuses the keyword at index 0.
std::optional<std::uint32_t> parse_alignment(std::uint32_t property, std::span<CssToken const> tokens)
{
    bool is_align_items = property == builtin_property("align-items");
    if (tokens.empty() || tokens.size() > 2) {
        return std::nullopt;
    }
    for (auto const& token : tokens) {
        if (token.kind != css::kind_ident) {
            return std::nullopt;
        }
    }
    if (tokens.size() == 1) {
        auto index = keyword_index(keywords::alignment, tokens[0].ident_lower());
        if (!index || (is_align_items && *index == 0)) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(*index);
    }
    auto a = tokens[0].ident_lower();
    auto b = tokens[1].ident_lower();
    if (is_align_items && a == "auto") {
        return std::nullopt;
    }
    // Puts `baseline` second so that both word orders meet one test: `baseline last` is read as
    // `last baseline`. Other keywords are not swapped, so `center safe` fails.
    if (a == "baseline") {
        std::swap(a, b);
    }
    auto index = keyword_index(keywords::alignment, b);
    if (!index) {
        return std::nullopt;
    }
    if (*index == alignment_baseline) {
        if (a == "first") {
            return alignment_first | alignment_baseline;
        }
        if (a == "last") {
            return alignment_last | alignment_baseline;
        }
        return std::nullopt;
    }
    if (*index >= alignment_center) {
        if (a == "safe") {
            return alignment_safe | static_cast<std::uint32_t>(*index);
        }
        if (a == "unsafe") {
            return alignment_unsafe | static_cast<std::uint32_t>(*index);
        }
    }
    return std::nullopt;
}

css::CssTokenList one_ident(std::string_view text)
{
    css::CssTokenList list;
    auto& token = list.emplace_back();
    token.kind = css::kind_ident;
    token.text.assign(text);
    return list;
}

}

void Style::add_flex_shorthand(string_id::DocumentNames&, std::span<CssToken const> tokens, bool important)
{
    auto flex = parse_flex(tokens);
    if (!flex) {
        return;
    }
    add_property(builtin_property("flex-grow"), declared(PropertyValue::Number { flex->grow }, important));
    add_property(builtin_property("flex-shrink"), declared(PropertyValue::Number { flex->shrink }, important));
    add_property(builtin_property("flex-basis"), declared(std::move(flex->basis), important));
}

// Takes a direction and a wrap keyword in either order, each at most once. A second direction word
// is tried as a wrap word and fails there.
void Style::add_flex_flow(std::span<CssToken const> tokens, bool important)
{
    std::optional<std::uint32_t> direction;
    std::optional<std::uint32_t> wrap;
    for (auto const& token : tokens) {
        if (!direction) {
            if (auto index = css_length::token_keyword_index(token, keywords::flex_direction)) {
                direction = static_cast<std::uint32_t>(*index);
                continue;
            }
        }
        if (wrap) {
            return;
        }
        auto index = css_length::token_keyword_index(token, keywords::flex_wrap);
        if (!index) {
            return;
        }
        wrap = static_cast<std::uint32_t>(*index);
    }
    // An omitted part is written as index 0 rather than skipped, so the shorthand sets both
    // longhands whichever words it names.
    add_property(
        builtin_property("flex-direction"), declared(PropertyValue::Enum { direction.value_or(0) }, important));
    add_property(builtin_property("flex-wrap"), declared(PropertyValue::Enum { wrap.value_or(0) }, important));
}

bool Style::add_alignment(std::uint32_t property, std::span<CssToken const> tokens, bool important)
{
    auto value = parse_alignment(property, tokens);
    if (!value) {
        return false;
    }
    add_property(property, declared(PropertyValue::Enum { *value }, important));
    return true;
}

// Splits the value at its one allowed `/` into rows and columns. For `grid`, `auto-flow 20px / 1fr
// 1fr` gives template rows `none`, auto rows `20px` and columns `1fr 1fr`. A string among the
// tokens, `dense` right after `auto-flow`, or `auto-flow` on the column side drops the whole
// value.
void Style::add_grid_shorthand(std::uint32_t property, std::span<CssToken const> tokens, bool important)
{
    bool is_grid = property == builtin_property("grid");
    css::CssTokenList rows;
    css::CssTokenList columns;
    bool has_slash = false;
    for (auto const& token : tokens) {
        if (token.kind == css::kind_string) {
            return;
        }
        if (token.is_delim('/')) {
            if (has_slash) {
                return;
            }
            has_slash = true;
            continue;
        }
        (has_slash ? columns : rows).push_back(token);
    }
    css::CssTokenList auto_rows = one_ident("auto");
    if (has_slash) {
        if (rows.empty()) {
            return;
        }
        if (is_grid && rows[0].ident_lower() == "auto-flow") {
            if (rows.size() > 1 && rows[1].ident_lower() == "dense") {
                return;
            }
            // The sizes after `auto-flow` must be copied out before `rows` is overwritten below;
            // when there are none, `auto` stays.
            if (rows.size() > 1) {
                auto_rows = css::CssTokenList(rows.begin() + 1, rows.end());
            }
            rows = one_ident("none");
        }
        if (columns.empty()) {
            return;
        }
        for (auto const& token : columns) {
            if (token.ident_lower() == "auto-flow") {
                return;
            }
        }
    } else {
        // Without a slash the one accepted value is `none`, which then serves for both axes.
        if (rows.size() != 1 || rows[0].ident_lower() != "none") {
            return;
        }
        columns = one_ident("none");
    }
    add_property(builtin_property("grid-template-rows"), declared(std::move(rows), important));
    add_property(builtin_property("grid-template-columns"), declared(std::move(columns), important));
    if (is_grid) {
        add_property(builtin_property("grid-auto-rows"), declared(std::move(auto_rows), important));
    }
}

}
