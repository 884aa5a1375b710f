/*
 * Parses the text of a media list into queries, each a media type, an optional "not" and at most
 * one condition. The tokens are first grouped into blocks and stripped of whitespace, because the
 * later steps find the next item simply by adding one to an index. Each comma-separated group is
 * then read as a bare condition or, failing that, as a type with an optional condition.
 * `parse_media_condition` may stop before the end and still succeed, so its callers compare the
 * index with the length.
 */
#include "brindle/media_query/media_query.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "brindle/css/component_values.h"

namespace brindle::media_query {

using css::CssToken;
using css::token_at;

namespace {

// An unfamiliar name gives `media_type_unknown` and the query still parses, so "not foo" keeps its
// negation. Only an empty or reserved word gives nothing, which fails the query.
std::optional<std::uint32_t> media_type_of(std::string_view name)
{
    static constexpr std::array<std::string_view, 11> types
        = { "all", "print", "screen", "tty", "tv", "projection", "handheld", "braille", "embossed", "aural", "speech" };
    static constexpr std::array<std::string_view, 5> refused = { "only", "not", "and", "or", "layer" };
    if (name.empty()) {
        return std::nullopt;
    }
    for (auto word : refused) {
        if (name == word) {
            return std::nullopt;
        }
    }
    for (std::uint32_t i = 0; i < types.size(); ++i) {
        if (name == types[i]) {
            // The array follows the `MediaType` codes, which start at 1: "screen" at index 2 gives
            // 3. Reordering either one alone would break the mapping.
            return i + 1;
        }
    }
    return media_type_unknown;
}

// The type "all" fits every medium, so its negation matches nothing.
MediaQuery not_all()
{
    MediaQuery query;
    query.media_type = media_type_all;
    query.negated = 1;
    return query;
}

// Parses one comma-separated group into a query; nothing when it fails.
std::optional<MediaQuery> parse_media_query(std::span<CssToken const> group, MediaParseContext const& context)
{
    // 1. An empty group fails.
    if (group.empty()) {
        return std::nullopt;
    }
    // 2. A condition alone.
    {
        std::size_t i = 0;
        MediaCondition condition;
        // "not (color)" is taken here, with the "not" inside the condition and `negated` left 0.
        // "not print" fails here because "print" is no block, and step 3 reads it as a modifier.
        if (parse_media_condition(group, i, true, condition, context) && i == group.size()) {
            MediaQuery query;
            query.conditions.push_back(std::move(condition));
            query.media_type = media_type_all;
            return query;
        }
    }
    // 3. Start again: the modifier.
    MediaQuery query;
    std::size_t i = 0;
    auto first = token_at(group, 0).ident_lower();
    if (first == "not") {
        query.negated = 1;
        i = 1;
    } else if (first == "only") {
        // "only" is skipped without a trace, so "only screen" gives the same record as "screen".
        i = 1;
    }
    // 4. The media type.
    auto type = media_type_of(token_at(group, i).ident_lower());
    if (!type) {
        return std::nullopt;
    }
    query.media_type = *type;
    ++i;
    // 5. The type alone.
    if (i >= group.size()) {
        return query;
    }
    // 6. "and" and a condition without "or".
    if (token_at(group, i).ident_lower() != "and") {
        return std::nullopt;
    }
    ++i;
    MediaCondition condition;
    // For "screen and (a) or (b)" the condition parser stops at "or" and succeeds; the end check
    // is what fails the query.
    if (!parse_media_condition(group, i, false, condition, context) || i != group.size()) {
        return std::nullopt;
    }
    query.conditions.push_back(std::move(condition));
    return query;
}

}

MediaQueryList parse_media_query_list(std::span<CssToken const> tokens, MediaParseContext const& context)
{
    // The other overload reshapes its tokens, so it gets a copy and the caller's tokens stay as
    // they were.
    return parse_media_query_list(css::clone_css_tokens(tokens), context);
}

MediaQueryList parse_media_query_list(css::CssTokenList values, MediaParseContext const& context)
{
    // 1. Component values without whitespace, except between "<"/">" and "=".
    // OPTIMIZATION: tokens that open nothing (a rule's prelude is component values
    // already) come out of consumption as they are.
    bool flat = true;
    for (auto const& token : values) {
        auto kind = token.kind;
        if (kind == css::delim_open_paren || kind == css::delim_open_bracket || kind == css::delim_open_brace
            || kind == css::kind_function_token) {
            flat = false;
            break;
        }
    }
    if (!flat) {
        css::consume_component_values(values);
    }
    css::drop_whitespace_tokens(values, css::KeepComparisonSpaces::Yes);
    MediaQueryList list;
    // 2. Nothing left.
    if (values.empty()) {
        // A list without queries counts as matching, unlike a list holding a failed query.
        return list;
    }
    // 3. and 4. One query per comma-separated group. OPTIMIZATION: without a comma the one
    // group is the whole list.
    auto has_comma = std::any_of(
        values.begin(), values.end(), [](CssToken const& token) { return token.kind == css::delim_comma; });
    if (!has_comma) {
        auto query = parse_media_query(values, context);
        list.push_back(query ? std::move(*query) : not_all());
        return list;
    }
    for (auto const& group : css::css_component_values_collect(values)) {
        auto query = parse_media_query(group, context);
        // A failed group keeps its place as "not all" and leaves its neighbours alone: "print, 5,
        // screen" gives three queries, and the third can still match.
        list.push_back(query ? std::move(*query) : not_all());
    }
    return list;
}

// On failure `index` and `condition` may already be partly changed, so callers parse into locals
// and drop them.
bool parse_media_condition(std::span<CssToken const> tokens, std::size_t& index, bool allow_or,
    MediaCondition& condition, MediaParseContext const& context)
{
    // 1. "not" and one item.
    if (token_at(tokens, index).ident_lower() == "not") {
        MediaInParens item;
        if (!parse_media_in_parens(token_at(tokens, index + 1), item, context)) {
            return false;
        }
        condition.items.clear();
        condition.items.push_back(std::move(item));
        condition.op = op_not;
        // "not" covers a single item and takes no connective after it. In "not (a) and (b)" the
        // index stops at "and", and the caller rejects the leftover.
        index += 2;
        return true;
    }
    // 2. The first item.
    {
        MediaInParens item;
        if (!parse_media_in_parens(token_at(tokens, index), item, context)) {
            return false;
        }
        condition.items.clear();
        condition.items.push_back(std::move(item));
        ++index;
    }
    // 3. Items joined by one connective.
    bool and_allowed = true;
    // The first connective switches the other one off. "(a) and (b) or (c)" thus stops at "or",
    // while "((a) and (b)) or (c)" parses because the inner pair is one item.
    bool or_allowed = allow_or;
    for (;;) {
        auto word = token_at(tokens, index).ident_lower();
        if (word == "and" && and_allowed) {
            condition.op = op_and;
            or_allowed = false;
        } else if (word == "or" && or_allowed) {
            condition.op = op_or;
            and_allowed = false;
        } else {
            return true;
        }
        ++index;
        MediaInParens item;
        // A connective commits to another item, so a trailing "and" fails the condition instead of
        // ending it.
        if (!parse_media_in_parens(token_at(tokens, index), item, context)) {
            return false;
        }
        condition.items.push_back(std::move(item));
        ++index;
    }
}

}
