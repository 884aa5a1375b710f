#include "brindle/style/style.h"

#include <algorithm>
#include <limits>

#include "brindle/style/shorthands.h"

namespace brindle::style {

namespace {

// The kept tokens of a style sheet's declaration.
[[gnu::always_inline]] inline void add_declared_value(Style& style, std::uint32_t property_id, css::CssTokenList& value,
    bool important, AnyValue any_value, css::TokenSource const* source)
{
    // NOTE: the property's parser decides when the rule is first applied; until then a
    // value that is well-formed CSS is kept.
    bool usable = any_value == AnyValue::Unknown ? css::css_is_any_value(value) : any_value == AnyValue::Yes;
    if (!usable) {
        return;
    }
    if (style.declarations.capacity() == 0) {
        // Drawn from the running parse's kept arena; room for a typical block at once.
        constexpr std::size_t typical_declarations = 4;
        style.declarations = decltype(style.declarations)(css::TokenAllocator<DeclaredValue>::kept());
        style.declarations.reserve(typical_declarations);
    }
    // OPTIMIZATION: a value read straight from the text keeps its bytes, which give its
    // tokens back; packing its tokens would walk them once more.
    style.declarations.push_back(DeclaredValue { property_id,
        source ? css::PackedTokens::from_source(*source, value.size()) : css::PackedTokens(value), important });
    // The tokens go now; the reader may read its next value into the list's room.
    value.clear();
}

}

// OPTIMIZATION: the step of every declaration of a style sheet, without a second call.
void StyleDeclarations::add_declaration(std::uint32_t property, css::CssTokenList&& value, std::string_view,
    bool important, css::DocumentContainer*, AnyValue any_value, css::TokenSource const* source)
{
    add_declared_value(m_style, property, value, important, any_value, source);
}

void TypedStyleDeclarations::add_declaration(std::uint32_t property, css::CssTokenList&& value,
    std::string_view base_url, bool important, css::DocumentContainer* filtering_container, AnyValue,
    css::TokenSource const*)
{
    parse_css_declarations(m_style, m_names, property, std::move(value), base_url, important, filtering_container);
}

void Style::add_property(std::uint32_t property, PropertyDeclaration declaration)
{
    // 1. The log sees every declaration, stored or not.
    if (declaration_log) {
        declaration_log->push_back(StyleLogEntry {
            declaration.value.clone(), declaration.order, declaration.important, declaration.has_var, property });
    }
    if (appends_only) {
        properties.emplace_back(property, std::move(declaration));
        return;
    }
    // OPTIMIZATION: a declaration block mostly grows at its end, and a new list has room for
    // a typical one at once.
    if (properties.empty() || properties.back().first < property) {
        if (properties.capacity() == 0) {
            constexpr std::size_t typical_properties = 8;
            properties.reserve(typical_properties);
        }
        if (order_counter < std::numeric_limits<std::int32_t>::max()) {
            ++order_counter;
        }
        declaration.order = static_cast<std::uint32_t>(order_counter);
        properties.emplace_back(property, std::move(declaration));
        return;
    }
    // 2. The stored one, if any.
    auto it = std::lower_bound(
        properties.begin(), properties.end(), property, [](auto const& entry, auto id) { return entry.first < id; });
    bool found = it != properties.end() && it->first == property;
    // 3. An important declaration stays against a later one that is not.
    if (found && it->second.important && !declaration.important) {
        return;
    }
    // 4. and 5. Stored with a renewed order.
    // NOTE: the counter stops at its largest value rather than wrapping.
    if (order_counter < std::numeric_limits<std::int32_t>::max()) {
        ++order_counter;
    }
    declaration.order = static_cast<std::uint32_t>(order_counter);
    if (found) {
        it->second = std::move(declaration);
        return;
    }
    properties.emplace(it, property, std::move(declaration));
}

void Style::add_properties_in_turn(std::span<std::pair<std::uint32_t, PropertyDeclaration>> entries)
{
    if (declaration_log || !properties.empty() || entries.size() > UINT32_MAX) {
        for (auto& [property, declaration] : entries) {
            add_property(property, std::move(declaration));
        }
        return;
    }
    // OPTIMIZATION: a rule's declarations arrive in no order of property; inserting each
    // into the sorted list moves the entries after it, once per insertion.
    // Property id, then position: each property's entries together, in turn.
    std::vector<std::uint64_t> keys(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keys[i] = (std::uint64_t(entries[i].first) << 32) | i;
    }
    std::sort(keys.begin(), keys.end());
    // 1. Which entries `add_property` refuses: not important, after an important one.
    std::vector<std::uint8_t> refused(entries.size(), 0);
    std::size_t properties_met = 0;
    for (std::size_t start = 0; start < keys.size();) {
        auto property = std::uint32_t(keys[start] >> 32);
        bool stored_important = false;
        std::size_t end = start;
        for (; end < keys.size() && std::uint32_t(keys[end] >> 32) == property; ++end) {
            auto const& declaration = entries[std::uint32_t(keys[end])].second;
            if (end > start && stored_important && !declaration.important) {
                refused[std::uint32_t(keys[end])] = 1;
            } else {
                stored_important = declaration.important != 0;
            }
        }
        ++properties_met;
        start = end;
    }
    // 2. The order each stored one takes, in turn.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!refused[i]) {
            if (order_counter < std::numeric_limits<std::int32_t>::max()) {
                ++order_counter;
            }
            entries[i].second.order = static_cast<std::uint32_t>(order_counter);
        }
    }
    // 3. The last one stored of each property stays.
    properties.reserve(properties_met);
    for (std::size_t start = 0; start < keys.size();) {
        auto property = std::uint32_t(keys[start] >> 32);
        std::size_t end = start;
        std::size_t kept = start;
        for (; end < keys.size() && std::uint32_t(keys[end] >> 32) == property; ++end) {
            if (!refused[std::uint32_t(keys[end])]) {
                kept = end;
            }
        }
        properties.emplace_back(property, std::move(entries[std::uint32_t(keys[kept])].second));
        start = end;
    }
}

void parse_declared_values(Style& style, string_id::DocumentNames& names, std::span<DeclaredValue const> declared,
    std::string_view base_url, css::DocumentContainer* container)
{
    // OPTIMIZATION: one style for every declaration, emptied between them, that only
    // appends: a shorthand stores its longhands in no order of id. What a style of its own
    // would hold is the last entry of each property (one declaration's entries share its
    // importance), in ascending order.
    Style parsed;
    parsed.appends_only = 1;
    std::vector<std::pair<std::uint32_t, PropertyDeclaration>> stored;
    constexpr std::size_t typical_properties_per_declaration = 3;
    stored.reserve(declared.size() * typical_properties_per_declaration);
    std::vector<std::uint64_t> keys;
    for (DeclaredValue const& declaration : declared) {
        parsed.properties.clear();
        parse_css_declarations(parsed, names, declaration.property, declaration.value.unpack(), base_url,
            declaration.important, container);
        auto& entries = parsed.properties;
        if (entries.size() == 1) {
            stored.push_back(std::move(entries[0]));
            continue;
        }
        // Property id, then position.
        keys.clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            keys.push_back((std::uint64_t(entries[i].first) << 32) | i);
        }
        std::sort(keys.begin(), keys.end());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i + 1 == keys.size() || (keys[i + 1] >> 32) != (keys[i] >> 32)) {
                stored.push_back(std::move(entries[std::uint32_t(keys[i])]));
            }
        }
    }
    style.add_properties_in_turn(stored);
}

void Style::add_property_expanded(std::uint32_t property, PropertyDeclaration declaration)
{
    auto longhands = shorthand_longhands(property);
    if (longhands.empty()) {
        add_property(property, std::move(declaration));
        return;
    }
    for (auto longhand : longhands) {
        add_property(longhand,
            PropertyDeclaration {
                declaration.value.clone(), declaration.order, declaration.important, declaration.has_var });
    }
}

PropertyDeclaration const* Style::find_property(std::uint32_t property) const
{
    auto it = std::lower_bound(
        properties.begin(), properties.end(), property, [](auto const& entry, auto id) { return entry.first < id; });
    return it != properties.end() && it->first == property ? &it->second : nullptr;
}

}
