/*
 * Lists, for each of 17 shorthands, the longhand ids that a value covering the whole shorthand is
 * stored under. `Style::add_property_expanded` asks for the list and adds a copy of the
 * declaration for each id in it, in list order; an empty answer makes it store the declaration
 * under the id it was given. Everything is constexpr, so the returned spans never dangle.
 */
#include "brindle/style/shorthands.h"

#include <array>

#include "brindle/string_id/builtin_names.h"

namespace brindle::style {

namespace {

using string_id::builtin_id;

// The base URL of the image is listed beside the image, so a value set through the shorthand
// replaces both and no earlier base URL stays behind with it.
constexpr std::array background = { builtin_id("background-color"), builtin_id("background-position-x"),
    builtin_id("background-position-y"), builtin_id("background-repeat"), builtin_id("background-attachment"),
    builtin_id("background-image"), builtin_id("background-image-baseurl"), builtin_id("background-size"),
    builtin_id("background-origin"), builtin_id("background-clip") };
// Names the twelve side longhands directly instead of border-width, border-style and border-color:
// the expansion goes one level deep, so a shorthand in this list would be stored under its own id.
constexpr std::array border
    = { builtin_id("border-top-width"), builtin_id("border-right-width"), builtin_id("border-bottom-width"),
          builtin_id("border-left-width"), builtin_id("border-top-style"), builtin_id("border-right-style"),
          builtin_id("border-bottom-style"), builtin_id("border-left-style"), builtin_id("border-top-color"),
          builtin_id("border-right-color"), builtin_id("border-bottom-color"), builtin_id("border-left-color") };
constexpr std::array border_width = { builtin_id("border-top-width"), builtin_id("border-right-width"),
    builtin_id("border-bottom-width"), builtin_id("border-left-width") };
constexpr std::array border_style = { builtin_id("border-top-style"), builtin_id("border-right-style"),
    builtin_id("border-bottom-style"), builtin_id("border-left-style") };
constexpr std::array border_color = { builtin_id("border-top-color"), builtin_id("border-right-color"),
    builtin_id("border-bottom-color"), builtin_id("border-left-color") };
// The side shorthands cut the same twelve longhands the other way, one width, style and color
// each, so `border-top` and `border-color` overlap in border-top-color and the later one stored
// wins there, importance being equal.
constexpr std::array border_top
    = { builtin_id("border-top-width"), builtin_id("border-top-style"), builtin_id("border-top-color") };
constexpr std::array border_right
    = { builtin_id("border-right-width"), builtin_id("border-right-style"), builtin_id("border-right-color") };
constexpr std::array border_bottom
    = { builtin_id("border-bottom-width"), builtin_id("border-bottom-style"), builtin_id("border-bottom-color") };
constexpr std::array border_left
    = { builtin_id("border-left-width"), builtin_id("border-left-style"), builtin_id("border-left-color") };
constexpr std::array list_style = { builtin_id("list-style-image"), builtin_id("list-style-image-baseurl"),
    builtin_id("list-style-position"), builtin_id("list-style-type") };
constexpr std::array margin
    = { builtin_id("margin-top"), builtin_id("margin-right"), builtin_id("margin-bottom"), builtin_id("margin-left") };
constexpr std::array padding = { builtin_id("padding-top"), builtin_id("padding-right"), builtin_id("padding-bottom"),
    builtin_id("padding-left") };
// Includes line-height and font-variant-numeric, so a value expanded from `font` overwrites
// earlier declarations of those as well.
constexpr std::array font = { builtin_id("font-style"), builtin_id("font-variant"), builtin_id("font-variant-numeric"),
    builtin_id("font-weight"), builtin_id("font-size"), builtin_id("line-height"), builtin_id("font-family") };
constexpr std::array text_decoration = { builtin_id("text-decoration-color"), builtin_id("text-decoration-line"),
    builtin_id("text-decoration-style"), builtin_id("text-decoration-thickness") };
constexpr std::array text_emphasis = { builtin_id("text-emphasis-style"), builtin_id("text-emphasis-color") };
constexpr std::array flex = { builtin_id("flex-grow"), builtin_id("flex-shrink"), builtin_id("flex-basis") };
constexpr std::array flex_flow = { builtin_id("flex-direction"), builtin_id("flex-wrap") };

// Pairs a shorthand's id with a view of its array above.
struct Shorthand {
    std::uint32_t property;
    std::span<std::uint32_t const> longhands;
};

// The size is written out and has to follow the rows: an eighteenth row does not compile, while a
// removed one leaves a zeroed entry with property 0 and no longhands.
constexpr std::array<Shorthand, 17> shorthands = { {
    { builtin_id("background"), background },
    { builtin_id("border"), border },
    { builtin_id("border-width"), border_width },
    { builtin_id("border-style"), border_style },
    { builtin_id("border-color"), border_color },
    { builtin_id("border-top"), border_top },
    { builtin_id("border-right"), border_right },
    { builtin_id("border-bottom"), border_bottom },
    { builtin_id("border-left"), border_left },
    { builtin_id("list-style"), list_style },
    { builtin_id("margin"), margin },
    { builtin_id("padding"), padding },
    { builtin_id("font"), font },
    { builtin_id("text-decoration"), text_decoration },
    { builtin_id("text-emphasis"), text_emphasis },
    { builtin_id("flex"), flex },
    { builtin_id("flex-flow"), flex_flow },
} };

}

// Looks the id up by a walk of the table. For `margin` it returns four ids, so one declaration
// becomes four, added as top, right, bottom, left; the ids need not ascend, because `add_property`
// finds each one's sorted place.
std::span<std::uint32_t const> shorthand_longhands(std::uint32_t property)
{
    for (auto const& shorthand : shorthands) {
        if (shorthand.property == property) {
            return shorthand.longhands;
        }
    }
    // Covers longhands and unlisted shorthands alike; the caller cannot tell the two apart from
    // this result.
    return {};
}

}
