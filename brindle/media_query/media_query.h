#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/css_length/css_length.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::media_query {

// Media type codes.
enum MediaType : std::uint32_t {
    media_type_unknown = 0,
    media_type_all = 1,
    media_type_print = 2,
    media_type_screen = 3,
    media_type_tty = 4,
    media_type_tv = 5,
    media_type_projection = 6,
    media_type_handheld = 7,
    media_type_braille = 8,
    media_type_embossed = 9,
    media_type_aural = 10,
    media_type_speech = 11,
};

// Comparison codes: the code point of each sign.
using MediaCompareOp = std::uint16_t;
constexpr MediaCompareOp compare_less = 60;
constexpr MediaCompareOp compare_equal = 61;
constexpr MediaCompareOp compare_greater = 62;
constexpr MediaCompareOp compare_less_or_equal = 0x2A7D;
constexpr MediaCompareOp compare_greater_or_equal = 0x2A7E;
constexpr MediaCompareOp compare_not_equal = 0x2260;

// Connectives of a condition, as string ids.
constexpr std::uint32_t op_and = string_id::builtin_id("and");
constexpr std::uint32_t op_or = string_id::builtin_id("or");
constexpr std::uint32_t op_not = string_id::builtin_id("not");

// One feature test. With `op2` 0 it reads "name op value"; otherwise "value op name op2 value2".
struct MediaFeature {
    // Lower case, without a "min-" or "max-" prefix.
    std::string name;
    // In the feature's canonical unit: px, dpi, a quotient, an integer, or a keyword's id.
    float value { 0 };
    float value2 { 0 };
    MediaCompareOp op { 0 };
    MediaCompareOp op2 { 0 };

    bool operator==(MediaFeature const&) const = default;
};

struct MediaCondition;

enum class MediaInParensKind : std::uint8_t { NestedCondition, Feature, GeneralEnclosed };

// One parenthesised part of a condition.
struct MediaInParens {
    MediaInParensKind kind { MediaInParensKind::GeneralEnclosed };
    // Exactly one condition for `NestedCondition`, else empty.
    std::vector<MediaCondition> condition;
    // Filled for `Feature`.
    MediaFeature feature;
};

struct MediaCondition {
    // At least one item once parsed.
    std::vector<MediaInParens> items;
    // `op_and`, `op_or` or `op_not` (with exactly one item); a lone item keeps `op_and`.
    std::uint32_t op { op_and };
};

struct MediaQuery {
    // Empty, or exactly one condition.
    std::vector<MediaCondition> conditions;
    std::uint32_t media_type { media_type_unknown };
    // The query began with "not"; also set in the "not all" record of a failed query.
    std::uint8_t negated { 0 };
};

using MediaQueryList = std::vector<MediaQuery>;

// The media context of a rule: one list per enclosing "@media" or "@import" media list,
// outermost first. Copies are deep (plain values).
struct MediaQueryListList {
    std::vector<MediaQueryList> lists;
    // The result of the last evaluation (1 in use), which the document writes into the
    // lists its rules share.
    mutable std::uint8_t matches { 0 };
};

// Passed through every media parse.
struct MediaParseContext {
    string_id::DocumentNames& table;
    css_length::LengthConverter converter;
};

// Parses a media query list (flat tokens or component values; the caller keeps them).
// A query that does not parse becomes "not all". Never fails.
MediaQueryList parse_media_query_list(std::span<css::CssToken const> tokens, MediaParseContext const& context);
// The same over tokens the parse takes over (no copy is made first).
MediaQueryList parse_media_query_list(css::CssTokenList tokens, MediaParseContext const& context);

// Parses a condition at `index` into `condition` (op `op_and`, no items, on entry);
// advances `index` past what was taken. `allow_or` is false after a media type and "and".
bool parse_media_condition(std::span<css::CssToken const> tokens, std::size_t& index, bool allow_or,
    MediaCondition& condition, MediaParseContext const& context);

// Parses one ()-block or function component value into `item`.
bool parse_media_in_parens(css::CssToken const& token, MediaInParens& item, MediaParseContext const& context);

// One entry of the fixed feature table.
struct MediaFeatureInfo {
    std::span<std::uint32_t const> keywords;
    // "range" or "discrete", as string ids.
    std::uint32_t kind;
    // "integer", "length", "resolution", "ratio" or "keyword", as string ids.
    std::uint32_t value_type;
};

// The feature of that exact (lower-case) name, or nothing.
std::optional<MediaFeatureInfo> lookup_media_feature(std::string_view name);

// A feature value being read: `second` is set only for a ratio written with "/".
struct MediaFeatureValue {
    css::CssToken first { css::empty_css_token() };
    css::CssToken second { css::empty_css_token() };
};

// Reads one comparison at `index` and advances past it.
std::optional<MediaCompareOp> parse_media_comparison(std::span<css::CssToken const> tokens, std::size_t& index);

// Reads one feature value at `index` and advances past it.
bool parse_media_feature_value(std::span<css::CssToken const> tokens, std::size_t& index, MediaFeatureValue& value);

// Checks the value against the feature's value type and writes the converted number
// into `value.first.number`.
bool convert_media_feature_value(
    MediaFeatureInfo const& info, MediaFeatureValue& value, MediaParseContext const& context);

}
