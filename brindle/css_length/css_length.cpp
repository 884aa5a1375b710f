#include "brindle/css_length/css_length.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brindle::css_length {

namespace {

float clamp_length(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    return std::clamp(value, -length_clamp_limit, length_clamp_limit);
}

float points(LengthConverter const& converter, float value)
{
    if (converter.container) {
        return converter.container->pt_to_px(value);
    }
    return value * 96.0f / 72.0f;
}

}

bool CalcExpr::is_absolute(CalcExpr const& node)
{
    if (!node.is_operation()) {
        return node.unit == unit_none || node.unit == unit_percentage || node.unit == unit_px;
    }
    return std::all_of(node.children.begin(), node.children.end(), [](auto const& c) { return is_absolute(c); });
}

bool CalcExpr::has_percentage(CalcExpr const& node)
{
    if (!node.is_operation()) {
        return node.unit == unit_percentage;
    }
    return std::any_of(node.children.begin(), node.children.end(), [](auto const& c) { return has_percentage(c); });
}

float CssLength::to_px(CalcExpr const& node, float base, ResolutionContext const* converter)
{
    switch (node.kind) {
    case CalcKind::Value:
        if (node.unit == unit_percentage) {
            return (base * node.value) / 100.0f;
        }
        if (converter && node.unit != unit_none && node.unit != unit_px) {
            CssLength leaf;
            leaf.unit = node.unit;
            leaf.value = node.value;
            return unit_to_px(converter->converter, leaf, converter->metrics, base);
        }
        return node.value;
    case CalcKind::Sum: {
        float sum = 0;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            float sign = i < node.signs.size() ? node.signs[i] : 1;
            sum += to_px(node.children[i], base, converter) * sign;
        }
        return sum;
    }
    case CalcKind::Product:
        return node.children.empty() ? 0 : to_px(node.children[0], base, converter) * node.value;
    case CalcKind::Min:
    case CalcKind::Max: {
        if (node.children.empty()) {
            return 0;
        }
        float accumulator = to_px(node.children[0], base, converter);
        for (std::size_t i = 1; i < node.children.size(); ++i) {
            float c = to_px(node.children[i], base, converter);
            if (node.kind == CalcKind::Min ? c < accumulator : c > accumulator) {
                accumulator = c;
            }
        }
        return accumulator;
    }
    case CalcKind::Clamp: {
        if (node.children.size() != 3) {
            return 0;
        }
        float m = to_px(node.children[0], base, converter);
        float p = to_px(node.children[1], base, converter);
        float x = to_px(node.children[2], base, converter);
        float t = x < p ? x : p;
        return t > m ? t : m;
    }
    }
    return 0;
}

float CssLength::number_value(CssLength const& length)
{
    if (length.predefined) {
        return 0;
    }
    if (length.unit == unit_calc) {
        if (!length.calc) {
            return 0;
        }
        float value = to_px(*length.calc, 0, nullptr);
        return std::isfinite(value) ? value : 0;
    }
    return length.value;
}

float CssLength::unit_to_px(
    LengthConverter const& converter, CssLength const& length, FontMetrics const& metrics, float base)
{
    if (length.predefined) {
        return 0;
    }
    float v = length.value;
    float result;
    switch (length.unit) {
    case unit_percentage:
        result = base * v / 100.0f;
        break;
    case unit_in:
        result = points(converter, v * 72.0f);
        break;
    case unit_cm:
        result = points(converter, v * 72.0f / 2.54f);
        break;
    case unit_mm:
        result = points(converter, v * 72.0f / 2.54f / 10.0f);
        break;
    case unit_em:
        result = metrics.font_size * v;
        break;
    case unit_ex:
        result = metrics.x_height * v;
        break;
    case unit_pt:
        result = points(converter, v);
        break;
    case unit_pc:
        result = points(converter, v * 12.0f);
        break;
    case unit_vw:
        result = converter.viewport_width * v / 100.0f;
        break;
    case unit_vh:
        result = converter.viewport_height * v / 100.0f;
        break;
    case unit_vmin:
        result = std::min(converter.viewport_width, converter.viewport_height) * v / 100.0f;
        break;
    case unit_vmax:
        result = std::max(converter.viewport_width, converter.viewport_height) * v / 100.0f;
        break;
    case unit_rem:
        result = converter.root_font_size * v;
        break;
    case unit_ch:
        result = metrics.ch_advance * v;
        break;
    case unit_calc: {
        if (!length.calc) {
            result = 0;
            break;
        }
        ResolutionContext context { converter, metrics };
        result = to_px(*length.calc, base, &context);
        if (!std::isfinite(result)) {
            result = 0;
        }
        break;
    }
    default:
        result = v;
        break;
    }
    return clamp_length(result);
}

void CalcExpr::units_to_px(CalcExpr& node, ResolutionContext const& context)
{
    if (node.is_operation()) {
        for (auto& child : node.children) {
            units_to_px(child, context);
        }
        return;
    }
    if (node.unit == unit_none || node.unit == unit_percentage || node.unit == unit_px) {
        return;
    }
    CssLength leaf;
    leaf.unit = node.unit;
    leaf.value = node.value;
    node.value = CssLength::unit_to_px(context.converter, leaf, context.metrics, 0);
    node.unit = unit_px;
}

std::shared_ptr<CalcExpr const> CalcExpr::fold(
    std::shared_ptr<CalcExpr const> const& tree, ResolutionContext const& context, float& result)
{
    // 1. No tree.
    result = 0;
    if (!tree) {
        return nullptr;
    }
    CalcExpr copy;
    if (tree->is_operation()) {
        auto const& children = tree->children;
        bool all_absolute = std::all_of(children.begin(), children.end(), [](auto const& c) { return is_absolute(c); });
        auto any_percentage = [](CalcExpr const& node) {
            return std::any_of(
                node.children.begin(), node.children.end(), [](auto const& c) { return has_percentage(c); });
        };
        if (all_absolute) {
            // 2.1 Nothing to convert: a tree with a percentage is shared as it is.
            if (any_percentage(*tree)) {
                return tree;
            }
            copy = *tree;
        } else {
            // 2.2 Convert on a private copy; the old tree stays as other holders see it.
            copy = *tree;
            units_to_px(copy, context);
            if (any_percentage(copy)) {
                return std::make_shared<CalcExpr const>(std::move(copy));
            }
        }
    } else {
        // 3. A leaf.
        if (tree->unit == unit_percentage) {
            return tree;
        }
        copy = *tree;
        if (copy.unit != unit_none && copy.unit != unit_px) {
            units_to_px(copy, context);
        }
    }
    // 4. Evaluate.
    float value = CssLength::to_px(copy, 0, nullptr);
    result = std::isfinite(value) ? value : 0;
    return nullptr;
}

void CssLength::resolve_with_font(LengthConverter const& converter, CssLength& length, FontMetrics const& metrics)
{
    // 1. Keywords and percentages wait.
    if (length.predefined || length.unit == unit_percentage) {
        return;
    }
    // 2. calc().
    if (length.unit == unit_calc) {
        float cell = 0;
        ResolutionContext context { converter, metrics };
        auto folded = CalcExpr::fold(length.calc, context, cell);
        length.predefined = 0;
        if (folded) {
            length.calc = std::move(folded);
            return;
        }
        length.value = clamp_length(cell);
        length.unit = unit_px;
        length.calc.reset();
        return;
    }
    // 3. Every other unit.
    length.value = unit_to_px(converter, length, metrics, 0);
    length.unit = unit_px;
    length.predefined = 0;
    length.calc.reset();
}

std::optional<std::uint32_t> parse_length_unit(std::string_view name)
{
    static constexpr std::array<std::string_view, 17> names = { "none", "%", "in", "cm", "mm", "em", "ex", "pt", "pc",
        "px", "vw", "vh", "vmin", "vmax", "rem", "ch", "-bn-calc" };
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        if (css::equals_ignoring_ascii_case(name, names[i])) {
            return i;
        }
    }
    return std::nullopt;
}

bool parse_css_length(CssLength& length, css::CssToken const& token, std::uint32_t allowed_kinds,
    std::span<std::string_view const> keywords)
{
    bool non_negative = allowed_kinds & length_kind_non_negative;
    auto fill = [&](std::uint32_t unit, float value) {
        length = CssLength {};
        length.unit = unit;
        length.value = value;
        return true;
    };
    switch (token.kind) {
    case css::kind_dimension: {
        if (!(allowed_kinds & length_kind_length)) {
            return false;
        }
        auto unit = parse_length_unit(token.text);
        if (!unit || *unit < unit_in || *unit > unit_ch || (non_negative && token.number < 0)) {
            return false;
        }
        return fill(*unit, token.number);
    }
    case css::kind_percentage:
        if (!(allowed_kinds & length_kind_percentage) || (non_negative && token.number < 0)) {
            return false;
        }
        return fill(unit_percentage, token.number);
    case css::kind_number:
        if (non_negative && token.number < 0) {
            return false;
        }
        if ((allowed_kinds & length_kind_number) || ((allowed_kinds & length_kind_integer) && token.non_integer == 0)) {
            return fill(unit_none, token.number);
        }
        // A unitless zero is a length.
        if ((allowed_kinds & length_kind_length) && std::fabs(token.number) < 1e-4f) {
            return fill(unit_none, token.number);
        }
        return false;
    case css::kind_ident: {
        auto name = token.ident_lower();
        for (std::size_t i = 0; i < keywords.size(); ++i) {
            if (css::equals_ignoring_ascii_case(name, keywords[i])) {
                length = CssLength {};
                length.predefined = 1;
                length.value = static_cast<float>(i);
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

}
