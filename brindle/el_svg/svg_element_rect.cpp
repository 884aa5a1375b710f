#include "brindle/el_svg/svg_element_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/el_svg/svg_geometry.h"
#include "brindle/el_svg/svg_measure.h"
#include "brindle/el_svg/svg_root.h"
#include "brindle/el_svg/svg_text_layout.h"
#include "brindle/el_svg/svg_transform.h"

namespace brindle::el_svg {

namespace {

// Content that is never drawn: the inside of these containers.
constexpr std::string_view unrendered_containers[]
    = { "defs", "symbol", "clippath", "mask", "marker", "pattern", "lineargradient", "radialgradient", "filter" };

// Whether the element is left undrawn by its own or its chain's display none or by a
// container that is never rendered (CSSOM View: no box, no rectangle).
bool undrawn(document::Document const& document, std::span<ElementId const> chain)
{
    for (ElementId element : chain) {
        if (document.element(element).computed_style->display == element::display_none) {
            return true;
        }
        if (auto display = attribute_text(document, element, "display")) {
            std::string_view value = *display;
            std::size_t const first = value.find_first_not_of(" \t\n\f\r");
            value = first == std::string_view::npos ? std::string_view {} : value.substr(first);
            value = value.substr(0, value.find_last_not_of(" \t\n\f\r") + 1);
            if (value.size() == 4 && css::ascii_lowercase(value) == "none") {
                return true;
            }
        }
        std::string const tag = svg_tag_name(document, element);
        for (std::string_view container : unrendered_containers) {
            if (tag == container && element != chain.front()) {
                return true;
            }
        }
    }
    return false;
}

}

std::optional<render_item::BoxRect> svg_element_rect(document::Document const& document,
    string_id::StringIdTable& names, SvgContainer* text_measure, ElementId id,
    std::function<render_item::BoxRect(ElementId svg)> const& svg_box)
{
    // 2. The chain from the element up to (not including) its svg.
    std::vector<ElementId> chain;
    std::optional<ElementId> at = id;
    while (at && document.element(*at).kind != element::kind_svg) {
        chain.push_back(*at);
        at = document.element(*at).parent;
    }
    if (!at || chain.empty()) {
        return std::nullopt;
    }
    // DEVIATION: undrawn content takes the box path (no box: zeros), as a browser's
    // getBoundingClientRect answers for it, rather than the bounds of its geometry.
    if (undrawn(document, chain)) {
        return std::nullopt;
    }
    render_item::BoxRect const box = svg_box(*at);
    SvgRootMapping const mapping = svg_root_mapping(document, *at, { box.x, box.y, box.width, box.height });
    // 4. M = M_outermost · … · M_self.
    Transform2D total;
    for (ElementId element : chain) {
        std::vector<float> geometry;
        if (svg_transform_uses_geometry(document, element)) {
            if (auto shape = svg_shape_path(document, element)) {
                geometry = std::move(shape->points);
            }
        }
        total = Transform2D::multiply(svg_element_transform(document, element, mapping.view_box, geometry), total);
    }
    // 5. and 6. DEVIATION: a shape's samples are mapped through the transforms one by one
    // before their bounds are taken, so that a rotated circle's rectangle hugs its outline
    // (about 20 x 20 for a radius of 10), not the rotated box of its unrotated bounds.
    std::vector<SvgPoint> points;
    if (auto shape = svg_shape_path(document, id)) {
        points = svg_outline_samples(*shape);
        if (points.empty()) {
            return std::nullopt;
        }
    } else if (auto text = text_measure ? svg_text_bounds(document, names, *text_measure, id) : std::nullopt) {
        points = { { text->x, text->y }, { text->x + text->width, text->y },
            { text->x + text->width, text->y + text->height }, { text->x, text->y + text->height } };
    } else {
        return std::nullopt;
    }
    float out_min_x = std::numeric_limits<float>::infinity();
    float out_min_y = out_min_x;
    float out_max_x = -out_min_x;
    float out_max_y = -out_min_x;
    for (SvgPoint const p : points) {
        auto [ux, uy] = total.apply(p.x, p.y);
        float const dx = mapping.sx * ux + mapping.tx;
        float const dy = mapping.sy * uy + mapping.ty;
        out_min_x = std::min(out_min_x, dx);
        out_min_y = std::min(out_min_y, dy);
        out_max_x = std::max(out_max_x, dx);
        out_max_y = std::max(out_max_y, dy);
    }
    return render_item::BoxRect { out_min_x, out_min_y, out_max_x - out_min_x, out_max_y - out_min_y };
}

}
