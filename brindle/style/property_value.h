#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/css_length/css_length.h"
#include "brindle/gradient/image_layer.h"
#include "brindle/web_color/web_color.h"

namespace brindle::style {

// One layer of a background image list: none, an image by URL, or a gradient.
using BackgroundLayer = gradient::BackgroundLayer;

// The CSS-wide keywords a declaration may hold.
enum class CssWideKeyword : std::uint8_t { Initial = 0, Unset = 1, Revert = 2 };

// The parsed value of one property. The variant's index is the value's tag, a fixed number
// the cascade and patching switch on (`PropertyValue::Tag`).
class PropertyValue {
public:
    enum class Tag : std::uint8_t {
        Empty = 0,
        Inherit = 1,
        CssWide = 2,
        // A keyword's index in the property's list, an integer, a boolean or a bit set.
        Enum = 3,
        EnumList = 4,
        Length = 5,
        LengthList = 6,
        Number = 7,
        Color = 8,
        ImageList = 9,
        String = 10,
        StringList = 11,
        LengthPairList = 12,
        // Raw component values, whitespace removed as the CSS parser delivers them.
        Tokens = 13,
    };

    struct Empty {
        bool operator==(Empty const&) const = default;
    };
    struct Inherit {
        bool operator==(Inherit const&) const = default;
    };
    struct Enum {
        std::uint32_t value { 0 };
        bool operator==(Enum const&) const = default;
    };
    struct Number {
        float value { 0 };
        bool operator==(Number const&) const = default;
    };
    using LengthPair = std::pair<css_length::CssLength, css_length::CssLength>;

    // In the order of `Tag`.
    using Variant
        = std::variant<Empty, Inherit, CssWideKeyword, Enum, std::vector<std::uint32_t>, css_length::CssLength,
            std::vector<css_length::CssLength>, Number, web_color::ColorValue, std::vector<BackgroundLayer>,
            std::string, std::vector<std::string>, std::vector<LengthPair>, css::CssTokenList>;

    PropertyValue() = default;
    // Implicit on purpose: every alternative is a value of its own tag.
    template<typename T>
    requires std::is_constructible_v<Variant, T&&> PropertyValue(T&& value)
        : m_value(std::forward<T>(value))
    {
    }

    Tag tag() const { return static_cast<Tag>(m_value.index()); }
    Variant const& value() const { return m_value; }
    Variant& value() { return m_value; }
    template<typename T> T const* get_if() const { return std::get_if<T>(&m_value); }

    // A deep copy: lists, texts and tokens are copied; the calc() tree of a length is shared
    // (it never changes), and so is token storage made shareable (copied on its first change).
    PropertyValue clone() const { return *this; }

private:
    Variant m_value;
};

static_assert(std::variant_size_v<PropertyValue::Variant> == 14);
static_assert(std::is_same_v<
    std::variant_alternative_t<static_cast<std::size_t>(PropertyValue::Tag::Tokens), PropertyValue::Variant>,
    css::CssTokenList>);
static_assert(std::is_same_v<
    std::variant_alternative_t<static_cast<std::size_t>(PropertyValue::Tag::Color), PropertyValue::Variant>,
    web_color::ColorValue>);

// One stored declaration of a `Style`.
struct PropertyDeclaration {
    PropertyValue value;
    // The style's counter when the declaration was stored (callers pass 0).
    std::uint32_t order { 0 };
    std::uint8_t important { 0 };
    // The value holds raw component values with a var() function.
    std::uint8_t has_var { 0 };
};

// What `Style::add_property` was given, in order, while the style's log is on.
struct StyleLogEntry {
    PropertyValue value;
    std::uint32_t order { 0 };
    std::uint8_t important { 0 };
    std::uint8_t has_var { 0 };
    std::uint32_t property { 0 };
};

}
