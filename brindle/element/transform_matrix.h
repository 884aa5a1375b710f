#pragma once

#include <utility>

#include "brindle/css_length/css_length.h"
#include "brindle/element/clip_shape_path.h"
#include "brindle/element/computed_style.h"

namespace brindle::element {

// An affine matrix: (x, y) maps to (a x + c y + e, b x + d y + f).
struct Transform2D {
    float a { 1 };
    float b { 0 };
    float c { 0 };
    float d { 1 };
    float e { 0 };
    float f { 0 };

    bool operator==(Transform2D const&) const = default;

    // The product `left` · `right`: `right` applies first.
    static Transform2D multiply(Transform2D const& left, Transform2D const& right);
    static Transform2D translation(float x, float y) { return { 1, 0, 0, 1, x, y }; }
    std::pair<float, float> apply(float x, float y) const { return { a * x + c * y + e, b * x + d * y + f }; }
};

// A translation or origin length against `base`: a keyword 0; calc() evaluated (0 when not
// finite) and percentages, both clamped to +-2^25; px as stored.
float resolve_transform_length(css_length::CssLength const& length, float base);

// The matrix of one transform function (angles in radians, single precision).
Transform2D transform_function_matrix(TransformFunction const& function, ReferenceBox const& box);

// The element's transform for the reference box: T(origin) · F1 · … · Fn · T(-origin) with
// the origin from `transform-origin`; the identity for an empty list. RotateX and RotateY
// keep only their cosine, as a scale of y or x.
Transform2D element_transform_matrix(ComputedStyle const& style, ReferenceBox const& box);

}
