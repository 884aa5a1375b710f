#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/check.h"

namespace brindle::string_id {

// The names every table starts with, in id order: id i is `builtin_names[i]`. Code
// anywhere in the layout engine compares a name against a fixed id, so this order
// never changes; new built-in names go nowhere but the end of a later edition.
inline constexpr std::array<std::string_view, 381> builtin_names = {
    // 0-120: HTML tag names.
    "a", "abbr", "acronym", "address", "applet", "area", "article", "aside", "audio", "b", "base", "basefont", "bdi",
    "bdo", "big", "blockquote", "body", "br", "button", "canvas", "caption", "center", "cite", "code", "col",
    "colgroup", "data", "datalist", "dd", "del", "details", "dfn", "dialog", "dir", "div", "dl", "dt", "em", "embed",
    "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
    "head", "header", "hr", "html", "i", "iframe", "img", "input", "ins", "kbd", "label", "legend", "li", "link",
    "main", "map", "mark", "meta", "meter", "nav", "noframes", "noscript", "object", "ol", "optgroup", "option",
    "output", "p", "param", "picture", "pre", "progress", "q", "rp", "rt", "ruby", "s", "samp", "script", "section",
    "select", "small", "source", "span", "strike", "strong", "style", "sub", "summary", "sup", "svg", "table", "tbody",
    "td", "template", "textarea", "tfoot", "th", "thead", "time", "title", "tr", "track", "tt", "u", "ul", "var",
    "video", "wbr",
    // 121-122: tags of the generated before and after children of an element.
    "-tag-before", "-tag-after",
    // 123-145: pseudo-elements and pseudo-classes.
    "before", "after", "root", "empty", "only-child", "only-of-type", "first-child", "first-of-type", "last-child",
    "last-of-type", "nth-child", "nth-of-type", "nth-last-child", "nth-last-of-type", "is", "where", "not", "lang",
    "checked", "disabled", "enabled", "active", "hover",
    // 146-342: property names.
    "background", "background-color", "background-image", "background-image-baseurl", "background-repeat",
    "background-origin", "background-clip", "background-attachment", "background-size", "background-position",
    "background-position-x", "background-position-y", "background-gradient", "border", "border-width", "border-style",
    "border-color", "border-spacing", "-brindle-border-spacing-x", "-brindle-border-spacing-y", "border-top",
    "border-right", "border-bottom", "border-left", "border-top-style", "border-right-style", "border-bottom-style",
    "border-left-style", "border-top-width", "border-right-width", "border-bottom-width", "border-left-width",
    "border-top-color", "border-right-color", "border-bottom-color", "border-left-color", "border-radius",
    "border-radius-x", "border-radius-y", "border-top-left-radius", "border-top-right-radius",
    "border-bottom-right-radius", "border-bottom-left-radius", "border-top-left-radius-x", "border-top-right-radius-x",
    "border-bottom-right-radius-x", "border-bottom-left-radius-x", "border-top-left-radius-y",
    "border-top-right-radius-y", "border-bottom-right-radius-y", "border-bottom-left-radius-y", "list-style",
    "list-style-type", "list-style-position", "list-style-image", "list-style-image-baseurl", "margin", "margin-top",
    "margin-right", "margin-bottom", "margin-left", "padding", "padding-top", "padding-right", "padding-bottom",
    "padding-left", "font", "font-family", "font-style", "font-variant", "font-weight", "font-size", "line-height",
    "text-decoration", "text-decoration-style", "text-decoration-line", "text-decoration-color",
    "text-decoration-thickness", "text-emphasis", "text-emphasis-style", "text-emphasis-color",
    "text-emphasis-position", "white-space", "overflow-wrap", "word-wrap", "word-break", "text-align", "direction",
    "vertical-align", "color", "width", "height", "min-width", "min-height", "max-width", "max-height", "position",
    "overflow", "overflow-x", "overflow-y", "display", "visibility", "appearance", "resize", "box-sizing", "z-index",
    "float", "clear", "text-indent", "top", "right", "bottom", "left", "cursor", "content", "user-select",
    "-webkit-user-select", "border-collapse", "text-transform", "flex", "flex-flow", "flex-direction", "flex-wrap",
    "justify-content", "align-items", "align-content", "align-self", "flex-grow", "flex-shrink", "flex-basis",
    "caption-side", "order", "counter-reset", "counter-increment", "gap", "row-gap", "column-gap", "grid-gap",
    "grid-row-gap", "grid-column-gap", "grid", "grid-template", "grid-template-columns", "grid-template-rows",
    "grid-auto-rows", "grid-column", "grid-row", "grid-column-start", "grid-column-end", "grid-row-start",
    "grid-row-end", "justify-items", "justify-self", "place-items", "place-self", "place-content", "letter-spacing",
    "word-spacing", "opacity", "clip-path", "box-shadow", "transform", "translate", "rotate", "scale",
    "transform-origin", "transform-box", "backface-visibility", "contain", "accent-color", "color-scheme", "outline",
    "outline-width", "outline-style", "outline-color", "outline-offset", "inset", "fill", "fill-opacity", "fill-rule",
    "stroke", "stroke-width", "stroke-opacity", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit",
    "stroke-dasharray", "stroke-dashoffset", "text-anchor", "text-shadow", "filter", "backdrop-filter",
    "-webkit-backdrop-filter", "-webkit-font-smoothing", "table-layout", "font-variant-numeric",
    "font-feature-settings",
    // 343-355: angle units, keywords and gradient function names.
    "deg", "grad", "rad", "turn", "initial", "auto", "none", "linear-gradient", "repeating-linear-gradient",
    "radial-gradient", "repeating-radial-gradient", "conic-gradient", "repeating-conic-gradient",
    // 356-360: at-rule names.
    "charset", "layer", "supports", "import", "media",
    // 361-380: media-query words.
    "and", "or", "boolean", "plain", "range", "discrete", "integer", "length", "resolution", "ratio", "keyword",
    "orientation", "portrait", "landscape", "device-width", "device-height", "aspect-ratio", "device-aspect-ratio",
    "color-index", "monochrome"
};

// The id of the empty text, which the engine also uses as "no name".
inline constexpr std::uint32_t empty_id = 381;
// The id of "*", the universal tag of selectors.
inline constexpr std::uint32_t star_id = 382;
// The first id handed out at run time.
inline constexpr std::uint32_t first_dynamic_id = 383;
// Ids from here on are a document's own names (`DocumentNames`); the shared table stays
// below.
inline constexpr std::uint32_t first_document_id = 0x8000'0000;

// The fixed id of a built-in name, for use in constant expressions:
// `constexpr auto hover = builtin_id("hover");`. A name that is not built in fails to
// compile in a constant expression and stops the program at run time.
constexpr std::uint32_t builtin_id(std::string_view name)
{
    if (name.empty()) {
        return empty_id;
    }
    if (name == "*") {
        return star_id;
    }
    for (std::uint32_t i = 0; i < builtin_names.size(); ++i) {
        if (builtin_names[i] == name) {
            return i;
        }
    }
    // Not a constant expression: a name outside the list does not compile.
    base::check_failed("builtin_id of a name that is not built in");
}

}
