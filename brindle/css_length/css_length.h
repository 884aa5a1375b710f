#pragma once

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

enum class CalcKind : std::uint8_t { Value, Sum, Product, Min, Max, Clamp };

// The document's figures that unit conversion reads.
struct LengthConverter {
    // May be null: points then convert at 96 pixels per inch.
    css::DocumentContainer* container { nullptr };
    float viewport_width { 0 };
    float viewport_height { 0 };
    float root_font_size { 0 };
};

// The element's font figures that unit conversion reads.
struct FontMetrics {
    float font_size { 0 };
    float x_height { 0 };
    float ch_advance { 0 };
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
};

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
};

// The unit code of a unit name (ASCII case-insensitive), nothing for an unknown one.
std::optional<std::uint32_t> parse_length_unit(std::string_view name);

// `LengthKinds` bits of `parse_css_length`.
constexpr std::uint32_t length_kind_length = 1;
constexpr std::uint32_t length_kind_percentage = 2;
constexpr std::uint32_t length_kind_number = 4;
constexpr std::uint32_t length_kind_integer = 8;
constexpr std::uint32_t length_kind_non_negative = 16;

// Reads one component value as a length of the allowed kinds, or one of `keywords`
// (compared ASCII case-insensitively); fills `length` and returns true, else false.
// FIXME(#25): calc() values arrive with the property-value parser.
bool parse_css_length(CssLength& length, css::CssToken const& token, std::uint32_t allowed_kinds,
    std::span<std::string_view const> keywords = {});

}
