/*
 * Works out the matrix that places an SVG element, either from its CSS transform or, when none is
 * declared, from its transform attribute. The attribute path reads the text function by function
 * and folds each matrix into a product. The CSS path first picks a reference box and an origin,
 * then multiplies the computed functions between two translations. Callers ask
 * svg_transform_uses_geometry first, so that they build the outline points only when the CSS path
 * will read them.
 */
#include "brindle/el_svg/svg_transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/el_svg/svg_geometry.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::el_svg {

namespace {

constexpr std::uint32_t property_transform = string_id::builtin_id("transform");
constexpr std::uint32_t property_transform_origin = string_id::builtin_id("transform-origin");

bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ',';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Expects the name in lower case. The six values map a point as x' = a·x + c·y + e and y' = b·x +
// d·y + f. Unknown names and unusable argument counts give the identity, so such a function leaves
// the product as it was.
Transform2D function_matrix(std::string_view name, std::vector<float> const& args)
{
    float const pi = 3.1415927f;
    if (name == "matrix") {
        if (args.size() != 6) {
            return {};
        }
        return { args[0], args[1], args[2], args[3], args[4], args[5] };
    }
    if (args.empty()) {
        return {};
    }
    if (name == "translate") {
        return Transform2D::translation(args[0], args.size() >= 2 ? args[1] : 0);
    }
    if (name == "scale") {
        float const sy = args.size() >= 2 ? args[1] : args[0];
        return { args[0], 0, 0, sy, 0, 0 };
    }
    if (name == "rotate") {
        float const phi = args[0] * pi / 180;
        float const c = std::cos(phi);
        float const s = std::sin(phi);
        if (args.size() == 3) {
            float const cx = args[1];
            float const cy = args[2];
            // Rotation about (cx, cy) folded into one matrix. For 90 degrees about (5, 5) the last
            // two values are 10 and 0, which sends (5, 0) to (10, 5).
            return { c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy };
        }
        return { c, s, -s, c, 0, 0 };
    }
    if (name == "skewx") {
        return { 1, 0, std::tan(args[0] * pi / 180), 1, 0, 0 };
    }
    if (name == "skewy") {
        return { 1, std::tan(args[0] * pi / 180), 0, 1, 0, 0 };
    }
    return {};
}

// A declaration whose value is tagged Empty counts as none. Both callers rule out script, style
// and text records before they get here.
bool declares(document::Document const& document, ElementId id, std::uint32_t property)
{
    auto const* declaration = document.element(id).element_fields().style->find_property(property);
    return declaration && declaration->value.tag() != style::PropertyValue::Tag::Empty;
}

}

Transform2D parse_svg_transform_list(std::optional<std::string_view> text)
{
    Transform2D product;
    if (!text) {
        return product;
    }
    std::string_view const list = text->substr(0, text->find('\0'));
    std::size_t at = 0;
    while (true) {
        while (at < list.size() && is_separator(list[at])) {
            ++at;
        }
        if (at >= list.size()) {
            return product;
        }
        // 2. The name is letters only: translate3d reads as translate.
        std::size_t const name_start = at;
        while (at < list.size() && is_ascii_letter(list[at])) {
            ++at;
        }
        std::string const name = css::ascii_lowercase(list.substr(name_start, at - name_start));
        // Searching ahead for the bracket skips whatever stands between the letters and it, such
        // as the "3d" of translate3d.
        std::size_t const open = list.find('(', at);
        if (open == std::string_view::npos) {
            return product;
        }
        std::size_t const close = list.find(')', open);
        if (close == std::string_view::npos) {
            return product;
        }
        // 5. Folding as we go keeps the product M1 · … · Mn without a list of matrices.
        product = Transform2D::multiply(
            product, function_matrix(name, svg_parse_number_list(list.substr(open + 1, close - open - 1))));
        // Continues past the closing bracket, so each round consumes text and the loop ends.
        at = close + 1;
    }
}

std::optional<SvgViewBox> svg_view_box(document::Document const& document, ElementId id)
{
    std::vector<float> const numbers = svg_parse_number_list(attribute_text(document, id, "viewbox"));
    // Written as !(n > 0) so that a NaN size is refused along with zero and negative ones.
    if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) {
        return std::nullopt;
    }
    return SvgViewBox { numbers[0], numbers[1], numbers[2], numbers[3] };
}

bool svg_transform_uses_geometry(document::Document const& document, ElementId id)
{
    element::ElementRecord const& record = document.element(id);
    return record.kind < element::kind_script && declares(document, id, property_transform)
        && record.computed_style->transform_box != 0;
}

Transform2D svg_element_transform(
    document::Document const& document, ElementId id, SvgViewBox const& view_box, std::span<float const> geometry)
{
    element::ElementRecord const& record = document.element(id);
    if (record.kind >= element::kind_script) {
        return {};
    }
    if (!declares(document, id, property_transform)) {
        return parse_svg_transform_list(attribute_text(document, id, "transform"));
    }
    element::ComputedStyle const& style = *record.computed_style;
    // A declared transform with no functions yields the identity and does not fall back to the
    // attribute.
    if (style.transform.empty()) {
        return {};
    }
    // Percentages resolve against the view box unless transform-box is set and at least one point
    // was passed in.
    element::ReferenceBox box { view_box.x, view_box.y, view_box.width, view_box.height };
    bool from_geometry = false;
    if (style.transform_box != 0 && geometry.size() >= 2) {
        float min_x = std::numeric_limits<float>::infinity();
        float min_y = min_x;
        float max_x = -min_x;
        float max_y = -min_x;
        // The points are x, y pairs; a lone trailing value is left out.
        for (std::size_t i = 0; i + 1 < geometry.size(); i += 2) {
            min_x = std::min(min_x, geometry[i]);
            max_x = std::max(max_x, geometry[i]);
            min_y = std::min(min_y, geometry[i + 1]);
            max_y = std::max(max_y, geometry[i + 1]);
        }
        box = { min_x, min_y, max_x - min_x, max_y - min_y };
        from_geometry = true;
    }
    // Without a declared transform-origin the view box case turns about (0, 0), even when the view
    // box starts elsewhere.
    float origin_x = 0;
    float origin_y = 0;
    if (declares(document, id, property_transform_origin)) {
        origin_x = box.x + element::resolve_transform_length(style.transform_origin_x, box.width);
        origin_y = box.y + element::resolve_transform_length(style.transform_origin_y, box.height);
    } else if (from_geometry) {
        origin_x = box.x;
        origin_y = box.y;
    }
    // Built from the right: the move to the origin applies first, then the last function written,
    // up to the first, then the move back. For a 90 degree rotation about (10, 10), the point (10,
    // 0) becomes (0, -10), then (10, 0), and ends at (20, 10).
    Transform2D product = Transform2D::translation(-origin_x, -origin_y);
    for (auto it = style.transform.rbegin(); it != style.transform.rend(); ++it) {
        product = Transform2D::multiply(element::transform_function_matrix(*it, box), product);
    }
    return Transform2D::multiply(Transform2D::translation(origin_x, origin_y), product);
}

}
