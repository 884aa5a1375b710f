#pragma once

#include <cstdint>
#include <string_view>

namespace css {

// The 2D matrix [a c e; b d f; 0 0 1]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
// `ok` is 0 when the text did not read (the other fields are then meaningless).
struct CssAffine {
    uint32_t ok { 1 };
    float a { 1 };
    float b { 0 };
    float c { 0 };
    float d { 1 };
    float e { 0 };
    float f { 0 };
};

struct CssOrigin {
    uint32_t ok { 0 };
    float x { 0 };
    float y { 0 };
};

// A transform list (matrix, translate, scale, rotate and skew functions and their 3D forms
// with a neutral third component) composed in the order written; percentages resolve
// against the box's width and height. Empty or "none" is the identity.
CssAffine css_parse_transform(std::string_view text, float width, float height);

// The individual transform properties: "tx [ty [0]]", "[z] angle", "sx [sy [1]]".
CssAffine css_parse_translate(std::string_view text, float width, float height);
CssAffine css_parse_rotate(std::string_view text);
CssAffine css_parse_scale(std::string_view text);

// One to three position words from the box's top-left corner; empty is the centre.
CssOrigin css_parse_transform_origin(std::string_view text, float width, float height);

}
