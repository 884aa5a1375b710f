#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"

namespace brindle::css_length {

// `CssUnit` codes: the n-th name of "none;%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;-bn-calc".
constexpr std::uint32_t unit_none = 0;
constexpr std::uint32_t unit_percentage = 1;
constexpr std::uint32_t unit_in = 2;
constexpr std::uint32_t unit_cm = 3;
constexpr std::uint32_t unit_mm = 4;
constexpr std::uint32_t unit_em = 5;
constexpr std::uint32_t unit_ex = 6;
constexpr std::uint32_t unit_pt = 7;
constexpr std::uint32_t unit_pc = 8;
constexpr std::uint32_t unit_px = 9;
constexpr std::uint32_t unit_vw = 10;
constexpr std::uint32_t unit_vh = 11;
constexpr std::uint32_t unit_vmin = 12;
constexpr std::uint32_t unit_vmax = 13;
constexpr std::uint32_t unit_rem = 14;
constexpr std::uint32_t unit_ch = 15;
constexpr std::uint32_t unit_calc = 16;

// Every resolved length lies within plus or minus 2^25 pixels.
constexpr float length_clamp_limit = 33554432.0f;

// A px value within `length_clamp_limit`; NaN gives 0. What `CssLength::unit_to_px` does to
// a px length.
inline float clamp_length(float value)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, -length_clamp_limit, length_clamp_limit);
}

enum class CalcKind : std::uint8_t { Value, Sum, Product, Min, Max, Clamp };

// The document's figures that unit conversion reads.
struct LengthConverter {
    // May be null: points then convert at 96 pixels per inch.
    css::DocumentContainer* container { nullptr };
    float viewport_width { 0 };
    float viewport_height { 0 };
    float root_font_size { 0 };
};

// The metrics of an element's font, as the document container gives them with the font:
// the em (`font_size`), the normal line height (`height`), `ascent` and `descent`, the ex
// (`x_height`), the ch (`ch_width`), the shifts of sub and super, and whether the font
// draws spaces. Unit conversion reads `font_size`, `x_height` and `ch_width`.
struct FontMetrics {
    float font_size { 0 };
    float height { 0 };
    float ascent { 0 };
    float descent { 0 };
    float x_height { 0 };
    float ch_width { 0 };
    float sub_shift { 0 };
    float super_shift { 0 };
    std::uint8_t draws_spaces { 0 };

    bool operator==(FontMetrics const&) const = default;
};

// What conversion inside `CalcExpr::fold` needs.
struct ResolutionContext {
    LengthConverter const& converter;
    FontMetrics const& metrics;
};

struct CssLength;

// One node of a calc() expression tree. Trees are shared and never changed in place.
struct CalcExpr {
    std::vector<CalcExpr> children;
    // +1 or -1 per child of a `Sum`.
    std::vector<std::int8_t> signs;
    std::string text;
    // The unit of a `Value` node.
    std::uint32_t unit { unit_none };
    // The number of a `Value` node; the factor of a `Product`.
    float value { 0 };
    CalcKind kind { CalcKind::Value };

    // True when the node combines its children rather than holding a value.
    bool is_operation() const { return kind != CalcKind::Value; }

    // A leaf in none, % or px; an operation whose children all are (true without children).
    static bool is_absolute(CalcExpr const& node);
    // A leaf in %; an operation with such a child at any depth.
    static bool has_percentage(CalcExpr const& node);

    // Converts every term that font and viewport decide; the tree survives only while it
    // holds a percentage. Returns the new (or the same, shared) tree, or nothing with
    // `result` holding the value in pixels.
    static std::shared_ptr<CalcExpr const> fold(
        std::shared_ptr<CalcExpr const> const& tree, ResolutionContext const& context, float& result);

    // In place on a private copy: every leaf outside none, % and px becomes pixels.
    static void units_to_px(CalcExpr& node, ResolutionContext const& context);

    // The calc() grammar over `tokens` (component values) from `position`, which moves past
    // what was read (whitespace is skipped before every operand and operator); the result
    // goes to `target`. `depth` is the number of functions and parenthesis blocks around the
    // operands read. False when the tokens do not form one.
    // A sum: products joined by "+" and "-"; a single product stands for itself.
    static bool parse_sum(std::span<css::CssToken const> tokens, std::size_t& position, CalcExpr& target, int depth);
    // A product: operands joined by "*" and "/", folded into factors.
    static bool parse_product(
        std::span<css::CssToken const> tokens, std::size_t& position, CalcExpr& target, int depth);
    // One operand: a number, percentage or dimension, a parenthesis block or calc(), or
    // min(), max() or clamp().
    static bool parse_operand(
        std::span<css::CssToken const> tokens, std::size_t& position, CalcExpr& target, int depth);

    // The nodes of the tree, `node` included.
    static std::size_t node_count(CalcExpr const& node);
};

// A calc() tree holds at most this many nodes, and no operand lies inside more than
// `max_calc_nesting` functions and parenthesis blocks.
constexpr std::size_t max_calc_nodes = 128;
constexpr int max_calc_nesting = 16;
// The entries of min() and max().
constexpr std::size_t max_calc_arguments = 32;

// The one length type: a plain value, a percentage, a keyword, or a calc() tree.
struct CssLength {
    std::shared_ptr<CalcExpr const> calc;
    std::uint32_t unit { unit_none };
    float value { 0 };
    std::uint8_t predefined { 0 };

    // The plain number: 0 for a keyword; a calc() tree evaluated without base or font
    // (0 when not finite or missing); otherwise `value`.
    static float number_value(CssLength const& length);

    // Evaluates a calc() tree: percentages against `base`; other units through
    // `converter`, or taken as pixels when there is none. May be infinite or NaN.
    static float to_px(CalcExpr const& node, float base, ResolutionContext const* converter);

    // The length's value in pixels (percentages against `base`); 0 for a keyword or a
    // NaN result; clamped to `length_clamp_limit`.
    static float unit_to_px(
        LengthConverter const& converter, CssLength const& length, FontMetrics const& metrics, float base);

    // Resolves the length to pixels in place wherever no percentage remains.
    static void resolve_with_font(LengthConverter const& converter, CssLength& length, FontMetrics const& metrics);

    // Pixels without font metrics, for background geometry: 0 for a keyword; a calc() tree
    // or a percentage against `base` (0 when not finite, or NaN), clamped to
    // `length_clamp_limit`; every other unit its value unchanged.
    static float to_px_clamped(CssLength const& length, float base);

    // A plain value of `unit`; no keyword, no tree.
    static void set_value(CssLength& length, float value, std::uint32_t unit);
    // A calc() length of `tree`.
    static void set_calc(CssLength& length, std::shared_ptr<CalcExpr const> tree);
    // A keyword length: the index in the caller's keyword list, held in the bytes of
    // `value` (read it with `keyword_index`); the unit stays as it was.
    static void set_keyword(CssLength& length, std::int32_t index);
    // The keyword index of a keyword length.
    static std::int32_t keyword_index(CssLength const& length);
};

// OPTIMIZATION: inline, as the style computation sets a few hundred lengths an element.
inline void CssLength::set_value(CssLength& length, float value, std::uint32_t unit)
{
    length.calc.reset();
    length.unit = unit;
    length.value = value;
    length.predefined = 0;
}

inline void CssLength::set_keyword(CssLength& length, std::int32_t index)
{
    length.calc.reset();
    length.predefined = 1;
    length.value = std::bit_cast<float>(index);
}

inline std::int32_t CssLength::keyword_index(CssLength const& length)
{
    return std::bit_cast<std::int32_t>(length.value);
}

// The unit code of a unit name (ASCII case-insensitive), nothing for an unknown one.
std::optional<std::uint32_t> parse_length_unit(std::string_view name);

// `LengthKinds` bits of `parse_css_length`.
constexpr std::uint32_t length_kind_length = 1;
constexpr std::uint32_t length_kind_percentage = 2;
constexpr std::uint32_t length_kind_number = 4;
constexpr std::uint32_t length_kind_integer = 8;
constexpr std::uint32_t length_kind_non_negative = 16;

// Reads one component value as a length of the allowed kinds (calc(), min(), max() and
// clamp() where both lengths and percentages are), or one of `keywords` (lower case; the
// identifier is compared ASCII case-insensitively, whatever the kinds); fills `length` and
// returns true, else false with `length` as it was.
bool parse_css_length(CssLength& length, css::CssToken const& token, std::uint32_t allowed_kinds,
    std::span<std::string_view const> keywords = {});

// The position, counted from `start`, of the first of `keywords` (lower case) that equals
// the token's lowercased identifier text (`CssToken::ident_lower`); nothing for another
// token, an empty text or no match.
std::optional<std::size_t> token_keyword_index(
    css::CssToken const& token, std::span<std::string_view const> keywords, std::size_t start = 0);

}
