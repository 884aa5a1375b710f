/*
 * Turns the contents of one parenthesised block or function into a feature test, a nested
 * condition or a general enclosed item. `parse_media_in_parens` tries the readings in a fixed
 * order and calls back into `parse_media_condition` for nesting. Each feature reading takes a raw
 * value from the tokens, looks the name up in the fixed table and converts the value to the
 * feature's canonical unit before the item is filled. Contents that fit no reading may still be
 * kept as general enclosed, and only when that fails too does the surrounding condition fail to
 * parse.
 */
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "brindle/media_query/media_query.h"
#include "brindle/string_id/document_names.h"

namespace brindle::media_query {

using css::CssToken;
using css::token_at;
using string_id::builtin_id;

namespace {

// These ids are compile-time constants, which lets the value types serve as case labels in
// `convert_media_feature_value`.
constexpr std::uint32_t kind_range = builtin_id("range");
constexpr std::uint32_t kind_discrete = builtin_id("discrete");
constexpr std::uint32_t type_integer = builtin_id("integer");
constexpr std::uint32_t type_length = builtin_id("length");
constexpr std::uint32_t type_resolution = builtin_id("resolution");
constexpr std::uint32_t type_ratio = builtin_id("ratio");
constexpr std::uint32_t type_keyword = builtin_id("keyword");
constexpr std::uint32_t id_none = builtin_id("none");

// `lookup_media_feature` hands out a span over this array, so it has to outlive every
// `MediaFeatureInfo`; static storage ensures that.
constexpr std::array<std::uint32_t, 2> orientation_keywords = { builtin_id("portrait"), builtin_id("landscape") };

// `has_keywords` only says that `orientation_keywords` applies. A further keyword feature with
// other words would need its own list, not just the flag.
struct FeatureEntry {
    std::string_view name;
    std::uint32_t kind;
    std::uint32_t value_type;
    bool has_keywords;
};

// Names are lower case because the lookup compares exactly. The array size must equal the number
// of rows: a spare row would have an empty name and would match a lookup of the empty string.
constexpr std::array<FeatureEntry, 11> feature_table = { {
    { "width", kind_range, type_length, false },
    { "height", kind_range, type_length, false },
    { "device-width", kind_range, type_length, false },
    { "device-height", kind_range, type_length, false },
    { "aspect-ratio", kind_range, type_ratio, false },
    { "device-aspect-ratio", kind_range, type_ratio, false },
    { "orientation", kind_discrete, type_keyword, true },
    { "color", kind_range, type_integer, false },
    { "color-index", kind_range, type_integer, false },
    { "monochrome", kind_range, type_integer, false },
    { "resolution", kind_range, type_resolution, false },
} };

// "infinite" is a value, never a feature name.
bool is_feature_ident(CssToken const& token)
{
    // In "infinite >= resolution", taking "infinite" for the name would make the first range form
    // refuse the block before the "value op name" form could read it.
    return token.kind == css::kind_ident && token.ident_lower() != "infinite";
}

// Used when the value is written first: "600px < width" is stored as width > 600. Equality reads
// the same both ways and is returned unchanged.
MediaCompareOp mirrored(MediaCompareOp op)
{
    switch (op) {
    case compare_less:
        return compare_greater;
    case compare_greater:
        return compare_less;
    case compare_less_or_equal:
        return compare_greater_or_equal;
    case compare_greater_or_equal:
        return compare_less_or_equal;
    default:
        return op;
    }
}

// The item is reset first so that nothing from an earlier use survives. Leaving `op2` at 0 marks a
// single comparison.
void make_feature(
    MediaInParens& item, std::string name, float value, MediaCompareOp op, float value2 = 0, MediaCompareOp op2 = 0)
{
    item = MediaInParens {};
    item.kind = MediaInParensKind::Feature;
    item.feature = MediaFeature { std::move(name), value, value2, op, op2 };
}

// `item` is written only on success. A false result makes the surrounding condition fail, while a
// general enclosed item lets it parse and is evaluated as unknown.
bool general_enclosed_if_any_value(std::span<CssToken const> children, MediaInParens& item)
{
    if (!css::css_is_any_value(children)) {
        return false;
    }
    item = MediaInParens {};
    item.kind = MediaInParensKind::GeneralEnclosed;
    return true;
}

// `NoMatch` means that no form fitted the tokens; `Refused` means that one fitted but its name or
// value was unacceptable, so the remaining forms are not tried. The caller falls back in both
// cases.
enum class RangeOutcome { NoMatch, Matched, Refused };

// Checks the name and converts one range-form value; `Refused` ends the range forms.
bool convert_range_value(std::string const& name, MediaFeatureValue& value, MediaParseContext const& context)
{
    auto info = lookup_media_feature(name);
    // A discrete feature has no order to compare by, so "(orientation = portrait)" is refused here
    // although "(orientation: portrait)" is accepted.
    if (!info || info->kind == kind_discrete) {
        return false;
    }
    return convert_media_feature_value(*info, value, context);
}

// Step 8 of `parse_media_in_parens`: the four forms of the range syntax.
RangeOutcome parse_range(std::span<CssToken const> c, MediaInParens& item, MediaParseContext const& context)
{
    // The caller guarantees at least three tokens, so `c[0]` needs no check.
    std::size_t const n = c.size();
    // 1. name op value.
    if (is_feature_ident(c[0])) {
        std::size_t i = 1;
        MediaFeatureValue value;
        // Ending exactly at `n` rules out trailing tokens. For "width >= 800px" the index goes
        // from 1 to 3 past the two signs, then to 4, which is `n`.
        if (auto op = parse_media_comparison(c, i); op && parse_media_feature_value(c, i, value) && i == n) {
            auto name = c[0].ident_lower();
            if (!convert_range_value(name, value, context)) {
                return RangeOutcome::Refused;
            }
            make_feature(item, std::move(name), value.first.number, *op);
            return RangeOutcome::Matched;
        }
    }
    // 2. value op name.
    {
        std::size_t i = 0;
        MediaFeatureValue value;
        if (parse_media_feature_value(c, i, value)) {
            // `i + 1 == n` is tested before `c[i]` is read, which keeps the access in range and
            // makes the name the last token.
            if (auto op = parse_media_comparison(c, i); op && i + 1 == n && is_feature_ident(c[i])) {
                auto name = c[i].ident_lower();
                if (!convert_range_value(name, value, context)) {
                    return RangeOutcome::Refused;
                }
                // The stored form is "name op value", so the sign is turned round: "800px <=
                // width" becomes width >= 800.
                make_feature(item, std::move(name), value.first.number, mirrored(*op));
                return RangeOutcome::Matched;
            }
        }
    }
    // 3. and 4. value lt name lt value2, value gt name gt value2.
    for (auto direction : { compare_less, compare_greater }) {
        auto or_equal = direction == compare_less ? compare_less_or_equal : compare_greater_or_equal;
        std::size_t i = 0;
        MediaFeatureValue value;
        if (!parse_media_feature_value(c, i, value)) {
            continue;
        }
        auto op = parse_media_comparison(c, i);
        if (!op || (*op != direction && *op != or_equal)) {
            continue;
        }
        // The index can already equal `n` here, as for "4/3 <", so the token is fetched with
        // `token_at`; `c[i]` is used only once an identifier has been found.
        if (!is_feature_ident(token_at(c, i))) {
            continue;
        }
        auto name = c[i].ident_lower();
        ++i;
        auto op2 = parse_media_comparison(c, i);
        if (!op2 || (*op2 != direction && *op2 != or_equal)) {
            continue;
        }
        MediaFeatureValue value2;
        if (!parse_media_feature_value(c, i, value2) || i != n) {
            continue;
        }
        // Both bounds are converted for the same feature, and one bad bound refuses the whole
        // range.
        if (!convert_range_value(name, value, context) || !convert_range_value(name, value2, context)) {
            return RangeOutcome::Refused;
        }
        // Here the signs are kept as written, because with `op2` set the record reads "value op
        // name op2 value2": 400 < width < 900 stores 400, "<", 900, "<".
        make_feature(item, std::move(name), value.first.number, *op, value2.first.number, *op2);
        return RangeOutcome::Matched;
    }
    return RangeOutcome::NoMatch;
}

}

std::optional<MediaFeatureInfo> lookup_media_feature(std::string_view name)
{
    for (auto const& entry : feature_table) {
        if (entry.name == name) {
            MediaFeatureInfo info { {}, entry.kind, entry.value_type };
            if (entry.has_keywords) {
                info.keywords = orientation_keywords;
            }
            return info;
        }
    }
    return std::nullopt;
}

// `index` moves only when a comparison is found. "<=" arrives as two tokens, and the parser keeps
// a space between "<" and "=", so "< =" is read as a bare "<" and the value after it then fails.
std::optional<MediaCompareOp> parse_media_comparison(std::span<CssToken const> tokens, std::size_t& index)
{
    auto kind = token_at(tokens, index).kind;
    bool equals_next = token_at(tokens, index + 1).kind == '=';
    switch (kind) {
    case '=':
        index += 1;
        return compare_equal;
    case '<':
        index += equals_next ? 2 : 1;
        return equals_next ? compare_less_or_equal : compare_less;
    case '>':
        index += equals_next ? 2 : 1;
        return equals_next ? compare_greater_or_equal : compare_greater;
    default:
        return std::nullopt;
    }
}

// `value.second` is not cleared here, so callers pass a fresh value for each read.
bool parse_media_feature_value(std::span<CssToken const> tokens, std::size_t& index, MediaFeatureValue& value)
{
    auto const& t0 = token_at(tokens, index);
    // 1. An identifier or a dimension.
    if (t0.kind == css::kind_ident || t0.kind == css::kind_dimension) {
        value.first = t0;
        index += 1;
        return true;
    }
    // 2. A number, or a ratio of two non-negative numbers.
    if (t0.kind == css::kind_number) {
        auto const& t1 = token_at(tokens, index + 1);
        auto const& t2 = token_at(tokens, index + 2);
        value.first = t0;
        // If the part after "/" is missing or negative, only the first number is taken. "4/-3"
        // therefore leaves the index on "/", and the caller's end check turns the block down.
        if (t0.number >= 0 && t1.kind == '/' && t2.kind == css::kind_number && t2.number >= 0) {
            value.second = t2;
            index += 3;
        } else {
            index += 1;
        }
        return true;
    }
    // 3. Nothing else.
    return false;
}

// Convert a value only once. The number is replaced in place while a dimension keeps its unit, so
// converting 2dppx gives 192, and a second pass would multiply by 96 again.
bool convert_media_feature_value(
    MediaFeatureInfo const& info, MediaFeatureValue& value, MediaParseContext const& context)
{
    auto& first = value.first;
    bool second_absent = value.second.kind == css::kind_none;
    switch (info.value_type) {
    case type_integer:
        return first.kind == css::kind_number && first.non_integer == 0 && second_absent;
    case type_length: {
        if (!second_absent) {
            return false;
        }
        css_length::CssLength length;
        if (!css_length::parse_css_length(length, first, css_length::length_kind_length)) {
            return false;
        }
        // DEVIATION: ex equals em here: both are the container's default font size.
        float font_size = context.converter.container ? context.converter.container->default_font_size() : 16.0f;
        css_length::FontMetrics metrics { .font_size = font_size, .x_height = font_size };
        // Font-relative units must be resolved before the unit is examined, because the last
        // branch below takes `length.value` as pixels.
        css_length::CssLength::resolve_with_font(context.converter, length, metrics);
        float px;
        if (length.predefined) {
            px = 0;
        } else if (length.unit == css_length::unit_calc) {
            px = length.calc ? css_length::CssLength::to_px(*length.calc, 0, nullptr) : 0;
            // A calc() result that is infinite or not a number counts as 0.
            if (!std::isfinite(px)) {
                px = 0;
            }
        } else {
            px = length.value;
        }
        first.number = px;
        return true;
    }
    case type_resolution: {
        if (!second_absent) {
            return false;
        }
        if (first.kind == css::kind_dimension) {
            // A unit is required: a bare "96" is a number token, not a dimension, and ends at the
            // final false of this case.
            auto unit = css::ascii_lowercase(first.text);
            if (first.number < 0) {
                return false;
            }
            if (unit == "dpi") {
                return true;
            }
            if (unit == "dpcm") {
                // An inch is 2.54 cm, so 100dpcm becomes 254 dpi.
                first.number *= 2.54f;
                return true;
            }
            if (unit == "dppx" || unit == "x") {
                // One dppx is 96 dots per CSS inch, so 2dppx becomes 192 dpi.
                first.number *= 96.0f;
                return true;
            }
            return false;
        }
        if (first.kind == css::kind_ident && first.ident_lower() == "infinite") {
            first = CssToken {};
            first.kind = css::kind_number;
            // Infinity lets the ordinary comparisons work without a special case: every finite
            // resolution is below it.
            first.number = std::numeric_limits<float>::infinity();
            first.non_integer = 1;
            return true;
        }
        return false;
    }
    case type_ratio:
        if (first.kind != css::kind_number || first.number < 0) {
            return false;
        }
        if (value.second.kind == css::kind_number && value.second.number >= 0) {
            // The quotient alone is stored, so 16/9 and 32/18 are the same value. A single number
            // stands as it is, which makes "2" equal to "2/1".
            first.number = first.number / value.second.number;
            return true;
        }
        return second_absent;
    case type_keyword: {
        if (!second_absent) {
            return false;
        }
        // The interned id must agree with the compile-time ids in `info.keywords`, so the
        // context's table has to number the built-in names as `builtin_id` does.
        auto id = context.table.intern(first.ident_lower());
        bool allowed = false;
        for (auto keyword : info.keywords) {
            allowed = allowed || keyword == id;
        }
        if (!allowed) {
            return false;
        }
        first = CssToken {};
        first.kind = css::kind_number;
        // Features hold their value as a float, so the keyword travels as its id, in the same
        // field as a length or a ratio.
        first.number = static_cast<float>(id);
        return true;
    }
    default:
        return false;
    }
}

// The order of the steps decides the reading: a nested condition comes before any feature test,
// and general enclosed comes last. `item` is assigned only where the result is true.
bool parse_media_in_parens(CssToken const& token, MediaInParens& item, MediaParseContext const& context)
{
    // 1. A function is general enclosed when its contents are acceptable.
    if (token.kind == css::kind_function) {
        if (token.children.empty()) {
            item = MediaInParens {};
            return true;
        }
        return general_enclosed_if_any_value(token.children, item);
    }
    if (token.kind != css::kind_paren_block) {
        return false;
    }
    // 2. The block's children, whitespace already removed.
    std::span<CssToken const> c = token.children;
    std::size_t const n = c.size();
    // 3. A nested condition.
    {
        MediaCondition condition;
        std::size_t i = 0;
        // A full match is needed, since the condition parser also succeeds when it stops early.
        // Brackets start afresh with "or" allowed, so "(a) and ((b) or (c))" is valid.
        if (parse_media_condition(c, i, true, condition, context) && i == n) {
            item = MediaInParens {};
            item.kind = MediaInParensKind::NestedCondition;
            item.condition.push_back(std::move(condition));
            return true;
        }
    }
    // 4. "()".
    if (n == 0) {
        item = MediaInParens {};
        return true;
    }
    // 5. A boolean test takes the name as written, prefix and all.
    if (n == 1) {
        auto name = c[0].ident_lower();
        if (auto info = lookup_media_feature(name)) {
            // The boolean test becomes "not equal to nothing": "(color)" is color != 0, true for 8
            // bits, and "(orientation)" is compared with the id of "none". "(min-color)" is not in
            // the table, so it ends as general enclosed.
            make_feature(item, std::move(name), info->value_type == type_keyword ? static_cast<float>(id_none) : 0,
                compare_not_equal);
            return true;
        }
        return general_enclosed_if_any_value(c, item);
    }
    // 6. name ":" value, with "min-" and "max-" prefixes.
    if (c[0].kind == css::kind_ident && c[1].kind == css::delim_colon) {
        std::size_t i = 2;
        MediaFeatureValue value;
        if (!parse_media_feature_value(c, i, value) || i != n) {
            return general_enclosed_if_any_value(c, item);
        }
        auto name = c[0].ident_lower();
        std::string_view prefix = std::string_view(name).substr(0, 4);
        if (name.size() >= 4 && (prefix == "min-" || prefix == "max-")) {
            // `prefix` is a view into `name`, so the rest is copied and `name` stays untouched
            // until the prefix has been compared for the last time.
            auto rest = name.substr(4);
            auto info = lookup_media_feature(rest);
            // Bounds make sense only for range features, so "min-orientation" goes to the
            // fallback, as does a bare "min-".
            if (rest.empty() || !info || info->kind != kind_range
                || !convert_media_feature_value(*info, value, context)) {
                return general_enclosed_if_any_value(c, item);
            }
            // "(min-width: 800px)" is stored as width >= 800, the same record that "(width >=
            // 800px)" gives.
            make_feature(item, std::move(rest), value.first.number,
                prefix == "min-" ? compare_greater_or_equal : compare_less_or_equal);
            return true;
        }
        auto info = lookup_media_feature(name);
        if (!info || !convert_media_feature_value(*info, value, context)) {
            return general_enclosed_if_any_value(c, item);
        }
        make_feature(item, std::move(name), value.first.number, compare_equal);
        return true;
    }
    // 7. Too short for the range syntax.
    if (n < 3) {
        return general_enclosed_if_any_value(c, item);
    }
    // 8. The range syntax.
    if (parse_range(c, item, context) == RangeOutcome::Matched) {
        return true;
    }
    // 9. Fallback.
    return general_enclosed_if_any_value(c, item);
}

}
