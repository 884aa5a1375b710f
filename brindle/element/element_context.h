#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/check.h"
#include "brindle/css_length/css_length.h"
#include "brindle/element/computed_style.h"
#include "brindle/element/element_record.h"
#include "brindle/element/font_key.h"
#include "brindle/element/shared_text.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/style/property_value.h"
#include "brindle/style/style.h"

namespace brindle::element {

// The id of a built-in property name, always worked out at compile time.
consteval std::uint32_t property_id(std::string_view name) { return string_id::builtin_id(name); }

// A set of property ids as `ElementContext::declared` keeps them: one bit per id modulo
// 256, so a set may hold more ids than named, never fewer.
struct PropertyBits {
    std::uint64_t words[4] { 0, 0, 0, 0 };
};

consteval PropertyBits property_bits(std::initializer_list<std::string_view> names)
{
    PropertyBits bits;
    for (std::string_view name : names) {
        std::uint32_t const id = property_id(name);
        bits.words[(id >> 6) & 3] |= std::uint64_t { 1 } << (id & 63);
    }
    return bits;
}

// What the style computation asks of the document it runs in. Implemented by the document;
// called on the document's thread only.
class StyleServices {
public:
    virtual ~StyleServices() = default;
    // The value that revert rolls `property` of `element` back to: the last value the
    // document's rules give it (an important one only yielding to another important one);
    // nothing when no rule does.
    virtual std::optional<style::PropertyValue> reverted_value(ElementId element, std::uint32_t property) = 0;
    // The font for a key, through the document's font cache.
    virtual FontEntry get_font(FontKey const& key) = 0;
    virtual float default_font_size() = 0;
    virtual std::string default_font_family() = 0;
    // Asks the container for an image; no result.
    virtual void load_image(std::string_view url, std::string_view base_url, bool redraw_on_ready) = 0;
    // An element's computed style has a backdrop filter.
    virtual void note_backdrop_filter() = 0;
};

// What every step of one element's style computation receives. The element's own computed
// style is taken out of its record while it is computed: read it only from the record
// being filled. Parents and the root are final.
struct ElementContext {
    std::vector<ElementRecord> const& elements;
    ElementId element;
    std::optional<ElementId> root;
    // The document's viewport and container; `root_font_size` is filled by `length_context`.
    css_length::LengthConverter document_lengths;
    StyleServices& services;

    ElementRecord const& record() const
    {
        BASE_CHECK(element < elements.size());
        return elements[element];
    }
    // The parent's computed style, or null for the root (and an element without parent).
    ComputedStyle const* parent_style() const
    {
        auto const& parent = record().parent;
        if (!parent) {
            return nullptr;
        }
        BASE_CHECK(*parent < elements.size());
        return elements[*parent].computed_style.get();
    }
    // The element's declared value of `property`, or null when it declares none.
    // OPTIMIZATION: always inline, as a computation asks about two hundred times and most
    // answers are the bit test's.
    [[gnu::always_inline]] style::PropertyValue const* declared(std::uint32_t property) const
    {
        // OPTIMIZATION: an element declares a few dozen of the hundreds of properties a
        // computation asks for; one bit per id modulo 256, made at the first look-up,
        // refuses most without the search. The declared style stays as it is while a
        // context lives.
        make_declared_bits();
        if ((declared_bits[(property >> 6) & 3] >> (property & 63) & 1) == 0) {
            return nullptr;
        }
        return declared_in_list(property);
    }
    // `declared` past the bits: the slot, else the search.
    style::PropertyValue const* declared_in_list(std::uint32_t property) const
    {
        // The first declaration of the id's bucket is most often the one asked for: the
        // built-in property ids span fewer than 256 values.
        if (declared_slots_made) {
            if (std::uint32_t const slot = declared_slots.at[property & 255];
                slot != 0 && declared_entries[slot - 1].first == property) {
                return &declared_entries[slot - 1].second.value;
            }
        }
        // By ascending id, as `style::Style::find_property` searches.
        auto const* end = declared_entries + declared_count;
        auto const* found = std::lower_bound(declared_entries, end, property,
            [](style::Style::Entry const& entry, std::uint32_t id) { return entry.first < id; });
        return found != end && found->first == property ? &found->second.value : nullptr;
    }
    // False when the element declares none of `properties`; true may be either.
    bool may_declare_any(PropertyBits const& properties) const
    {
        make_declared_bits();
        return ((declared_bits[0] & properties.words[0]) | (declared_bits[1] & properties.words[1])
                   | (declared_bits[2] & properties.words[2]) | (declared_bits[3] & properties.words[3]))
            != 0;
    }
    [[gnu::always_inline]] void make_declared_bits() const
    {
        if (!declared_bits_made) {
            fill_declared_bits();
        }
    }
    void fill_declared_bits() const
    {
        auto const& properties = record().element_fields().style->properties;
        // OPTIMIZATION: the list is found once; the record, its fields and its style were
        // found again by every look-up past the bits.
        declared_entries = properties.data();
        declared_count = properties.size();
        for (auto const& entry : properties) {
            declared_bits[(entry.first >> 6) & 3] |= std::uint64_t { 1 } << (entry.first & 63);
        }
        // A short list is searched as fast as the slots are filled.
        if (properties.size() >= slots_from) {
            std::memset(declared_slots.at, 0, sizeof declared_slots.at);
            std::size_t const slots = std::min<std::size_t>(properties.size(), 255);
            for (std::size_t i = 0; i < slots; ++i) {
                std::uint8_t& slot = declared_slots.at[properties[i].first & 255];
                if (slot == 0) {
                    slot = static_cast<std::uint8_t>(i + 1);
                }
            }
            declared_slots_made = 1;
        }
        declared_bits_made = 1;
    }

    static constexpr std::size_t slots_from = 8;
    // One past the index of the first declaration whose id falls in each bucket of the
    // bits (0 for none), for the first 255 declarations. Filled only with the bits of a
    // list of `slots_from` or more: left unset otherwise, not even zeroed.
    struct Slots {
        Slots() { }
        std::uint8_t at[256];
    };
    mutable std::uint64_t declared_bits[4] { 0, 0, 0, 0 };
    // The element's declarations, set with the bits.
    mutable style::Style::Entry const* declared_entries { nullptr };
    mutable std::size_t declared_count { 0 };
    mutable Slots declared_slots {};
    mutable std::uint8_t declared_slots_made { 0 };
    mutable std::uint8_t declared_bits_made { 0 };
};

// A length read as pixels without base or font: 0 for a keyword; a calc() tree evaluated
// without a base (0 when not finite); otherwise its value.
inline float length_as_px(CssLength const& length)
{
    if (length.predefined) {
        return 0;
    }
    if (length.unit == css_length::unit_calc) {
        if (!length.calc) {
            return 0;
        }
        float value = CssLength::to_px(*length.calc, 0, nullptr);
        return std::isfinite(value) ? value : 0;
    }
    return length.value;
}

// Style code's f32 to i32: truncation toward zero; NaN and out-of-range values give
// -2147483648.
inline std::int32_t truncate_to_i32(float value)
{
    if (!(value > -2147483649.0f && value < 2147483648.0f)) {
        return -2147483647 - 1;
    }
    return static_cast<std::int32_t>(value);
}

// A border or outline width in px snapped to half pixels: a width from 0.0001 up to 0.5
// is drawn as half a pixel (one within 0.0001 below 0.5 too), a larger one is cut down to a
// multiple of 0.5, a smaller one is 0.
inline float snap_border_width(float width)
{
    if (width >= 0.0001f && width < 0.5f) {
        return 0.5f;
    }
    return std::floor(2 * width) * 0.5f;
}

// The unit conversion context of the element, with the root's font size: taken from
// `style` itself when the element is the root.
inline css_length::LengthConverter length_context(ComputedStyle const& style, ElementContext const& context)
{
    css_length::LengthConverter converter = context.document_lengths;
    converter.root_font_size = 0;
    if (context.root) {
        ComputedStyle const& root_style
            = *context.root == context.element ? style : *context.elements.at(*context.root).computed_style;
        converter.root_font_size = length_as_px(root_style.font_size);
    }
    return converter;
}

// Resolves a length against the element's own font: keywords and percentages stay, calc()
// folds, every other unit becomes px.
inline void resolve_length(CssLength& length, ComputedStyle const& style, ElementContext const& context)
{
    CssLength::resolve_with_font(length_context(style, context), length, style.font_metrics);
}

// The CSS value rule for one property: a declared value that `extract` accepts, inherit
// (the parent's value), initial, unset (the parent's value for an inherited property),
// revert (what the document's rules roll back to, then as unset), and no or another kind of
// declaration (as unset). `parent_value` is null for the root, which takes `initial`.
template<typename T, typename Extract>
T apply_declared_value_rule(ElementContext const& context, std::uint32_t property, bool inherited, T const& initial,
    T const* parent_value, Extract const& extract, style::PropertyValue const* value);

template<typename T, typename Extract>
[[gnu::always_inline]] inline T apply_value_rule(ElementContext const& context, std::uint32_t property, bool inherited,
    T const& initial, T const* parent_value, Extract const& extract)
{
    // OPTIMIZATION: an element declares a few dozen of the two hundred properties; the
    // undeclared ones (as unset) are decided here, inline, and only a declared value takes
    // the call below.
    auto const* value = context.declared(property);
    if (!value) {
        return inherited && parent_value ? *parent_value : initial;
    }
    // OPTIMIZATION: a declared value of the property's own kind, the usual answer, is
    // taken here when it is a small one (a keyword, a colour, a number); the call tries
    // the same first.
    if constexpr (std::is_trivially_copyable_v<T>) {
        if (std::optional<T> own = extract(*value)) {
            return *own;
        }
    }
    return apply_declared_value_rule(context, property, inherited, initial, parent_value, extract, value);
}

// `apply_value_rule` of a declared `value`.
template<typename T, typename Extract>
T apply_declared_value_rule(ElementContext const& context, std::uint32_t property, bool inherited, T const& initial,
    T const* parent_value, Extract const& extract, style::PropertyValue const* value)
{
    auto parent_or_initial = [&]() -> T { return parent_value ? *parent_value : initial; };
    auto unset = [&]() -> T { return inherited ? parent_or_initial() : initial; };
    if (std::optional<T> own = extract(*value)) {
        return std::move(*own);
    }
    if (value->tag() == style::PropertyValue::Tag::Inherit) {
        return parent_or_initial();
    }
    if (auto const* keyword = value->get_if<style::CssWideKeyword>()) {
        switch (*keyword) {
        case style::CssWideKeyword::Initial:
            return initial;
        case style::CssWideKeyword::Unset:
            return unset();
        case style::CssWideKeyword::Revert: {
            auto reverted = context.services.reverted_value(context.element, property);
            if (reverted) {
                if (std::optional<T> own = extract(*reverted)) {
                    return std::move(*own);
                }
                if (reverted->tag() == style::PropertyValue::Tag::Inherit) {
                    return parent_or_initial();
                }
            }
            return unset();
        }
        }
    }
    return unset();
}

// Extractors of the declared kinds, for `apply_value_rule`.
struct AsEnum {
    std::optional<std::uint32_t> operator()(style::PropertyValue const& value) const
    {
        auto const* found = value.get_if<style::PropertyValue::Enum>();
        return found ? std::optional<std::uint32_t>(found->value) : std::nullopt;
    }
};
struct AsLength {
    std::optional<CssLength> operator()(style::PropertyValue const& value) const
    {
        auto const* found = value.get_if<CssLength>();
        return found ? std::optional<CssLength>(*found) : std::nullopt;
    }
};
struct AsNumber {
    std::optional<float> operator()(style::PropertyValue const& value) const
    {
        auto const* found = value.get_if<style::PropertyValue::Number>();
        return found ? std::optional<float>(found->value) : std::nullopt;
    }
};
struct AsColor {
    std::optional<ColorValue> operator()(style::PropertyValue const& value) const
    {
        auto const* found = value.get_if<ColorValue>();
        return found && found->is_color() ? std::optional<ColorValue>(*found) : std::nullopt;
    }
};
struct AsText {
    std::optional<std::string> operator()(style::PropertyValue const& value) const
    {
        auto const* found = value.get_if<std::string>();
        return found ? std::optional<std::string>(*found) : std::nullopt;
    }
};
// A text as `AsText`, in a block of its own that copies share.
struct AsSharedText {
    std::optional<SharedText> operator()(style::PropertyValue const& value) const
    {
        auto const* found = value.get_if<std::string>();
        return found ? std::optional<SharedText>(SharedText(*found)) : std::nullopt;
    }
};
template<typename T> struct AsList {
    std::optional<std::vector<T>> operator()(style::PropertyValue const& value) const
    {
        auto const* found = value.get_if<std::vector<T>>();
        return found ? std::optional<std::vector<T>>(*found) : std::nullopt;
    }
};

// The parent's value of a field, or null for the root.
template<typename T> T const* parent_value(ComputedStyle const* parent, T ComputedStyle::*field)
{
    return parent ? &(parent->*field) : nullptr;
}

// The raw component values an element declares for `property`, or null.
inline css::CssTokenList const* declared_tokens(ElementContext const& context, std::uint32_t property)
{
    auto const* value = context.declared(property);
    return value ? value->get_if<css::CssTokenList>() : nullptr;
}

}
