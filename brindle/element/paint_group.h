#pragma once

#include "brindle/element/computed_style.h"

namespace brindle::element {

// Whether the style makes the element paint as a group of its own: a clip path, sticky
// position, an opacity below 1, a transform, a hidden back face, a filter or a backdrop
// filter.
inline bool forms_paint_group(ComputedStyle const& style) { return style.forms_layer(); }

// Whether the element clips what overflows it: overflow other than visible, or paint
// containment.
inline bool clips_overflow(ComputedStyle const& style)
{
    return style.overflow > overflow_visible || (style.contain & contain_paint) != 0;
}

}
