#pragma once

#include "brindle/element/computed_style.h"
#include "brindle/element/element_context.h"

namespace brindle::css_effects {

// The last step of an element's style computation: gaps, opacity, aspect ratio,
// containment, accent colour, colour scheme, outline, box shadows, filters, clip path, the
// transform list, its origin and box. Reads `display`, `color` and the font of `style`.
void compute_effect_properties(element::ComputedStyle& style, element::ElementContext const& context);

// opacity: a declared number as it is (not clamped), the parent's for inherit (and a revert
// to inherit), else 1.
void compute_opacity(element::ComputedStyle& style, element::ElementContext const& context);

// translate, rotate and scale as functions, then the transform functions, into
// `style.transform`, translations resolved against the element's font.
void build_transform_list(element::ComputedStyle& style, element::ElementContext const& context);

// The element's line placement on one axis from the shorthand and its two longhands (the
// longhands win; a longhand's span replaces the shorthand's).
void resolve_grid_placement(element::ElementContext const& context, std::uint32_t shorthand, std::uint32_t start,
    std::uint32_t end, element::GridPlacement& placement);

}
