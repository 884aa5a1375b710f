/*
 * Turns a style's transform list into a single affine matrix for a reference box.
 * element_transform_matrix folds the list with multiply, taking each factor from
 * transform_function_matrix and setting the origin's two translations around the product. Lengths
 * pass through resolve_transform_length, so percentages follow the box's width or height.
 */
#include "brindle/element/transform_matrix.h"

#include <cmath>

namespace brindle::element {

Transform2D Transform2D::multiply(Transform2D const& l, Transform2D const& m)
{
    return { l.a * m.a + l.c * m.b, l.b * m.a + l.d * m.b, l.a * m.c + l.c * m.d, l.b * m.c + l.d * m.d,
        l.a * m.e + l.c * m.f + l.e, l.b * m.e + l.d * m.f + l.f };
}

float resolve_transform_length(css_length::CssLength const& length, float base)
{
    return css_length::CssLength::to_px_clamped(length, base);
}

Transform2D transform_function_matrix(TransformFunction const& function, ReferenceBox const& box)
{
    auto const& p = function.params;
    switch (function.kind) {
    case transform_translate:
        return Transform2D::translation(
            resolve_transform_length(function.tx, box.width), resolve_transform_length(function.ty, box.height));
    case transform_scale:
        return { p[0], 0, 0, p[1], 0, 0 };
    case transform_rotate: {
        float const cosine = std::cos(p[0]);
        float const sine = std::sin(p[0]);
        return { cosine, sine, -sine, cosine, 0, 0 };
    }
    case transform_skew:
        // The x angle goes into c, the share of y added to x: 45 degrees gives c = 1, so (0, 2)
        // maps to (2, 2).
        return { 1, std::tan(p[1]), std::tan(p[0]), 1, 0, 0 };
    case transform_matrix:
        return { p[0], p[1], p[2], p[3], p[4], p[5] };
    case transform_rotate_x:
        // DEVIATION: a rotation about x is flattened onto the plane as a scale of y.
        return { 1, 0, 0, std::cos(p[0]), 0, 0 };
    case transform_rotate_y:
        // DEVIATION: likewise a rotation about y as a scale of x.
        return { std::cos(p[0]), 0, 0, 1, 0, 0 };
    default:
        return {};
    }
}

Transform2D element_transform_matrix(ComputedStyle const& style, ReferenceBox const& box)
{
    if (style.transform.empty()) {
        return {};
    }
    float const origin_x = box.x + resolve_transform_length(style.transform_origin_x, box.width);
    float const origin_y = box.y + resolve_transform_length(style.transform_origin_y, box.height);
    Transform2D product = Transform2D::translation(-origin_x, -origin_y);
    // Going backwards while multiplying on the left keeps the last function nearest the point:
    // with translate(10px) then scale(2, 3) in the list, (1, 1) becomes (2, 3) and then (12, 3).
    for (auto it = style.transform.rbegin(); it != style.transform.rend(); ++it) {
        product = Transform2D::multiply(transform_function_matrix(*it, box), product);
    }
    return Transform2D::multiply(Transform2D::translation(origin_x, origin_y), product);
}

}
