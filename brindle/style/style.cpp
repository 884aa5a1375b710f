#include "brindle/style/style.h"

#include <algorithm>
#include <limits>

#include "base/check.h"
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

void Style::add_properties_in_turn(
    std::span<std::pair<std::uint32_t, PropertyDeclaration>> entries, std::span<std::uint32_t const> turn)
{
    if (declaration_log || !properties.empty()) {
        for (auto at : turn) {
            add_property(entries[at].first, std::move(entries[at].second));
        }
        return;
    }
    // OPTIMIZATION: a rule's declarations arrive in no order of property; inserting each
    // into the sorted list moves the entries after it, once per insertion.
    // Property id, then turn: each property's entries together, in turn.
    std::vector<std::uint64_t> keys(turn.size());
    for (std::size_t t = 0; t < turn.size(); ++t) {
        keys[t] = (std::uint64_t(entries[turn[t]].first) << 32) | t;
    }
    std::sort(keys.begin(), keys.end());
    auto property_of = [&](std::size_t k) { return std::uint32_t(keys[k] >> 32); };
    auto entry_of = [&](std::size_t k) -> auto& { return entries[turn[std::uint32_t(keys[k])]].second; };
    // 1. Which turns `add_property` refuses: not important, after an important one.
    std::vector<std::uint8_t> refused(turn.size(), 0);
    std::size_t properties_met = 0;
    for (std::size_t start = 0; start < keys.size();) {
        bool stored_important = false;
        std::size_t end = start;
        for (; end < keys.size() && property_of(end) == property_of(start); ++end) {
            bool const important = entry_of(end).important != 0;
            if (end > start && stored_important && !important) {
                refused[std::uint32_t(keys[end])] = 1;
            } else {
                stored_important = important;
            }
        }
        ++properties_met;
        start = end;
    }
    // 2. The order each stored one takes, in turn.
    for (std::size_t t = 0; t < turn.size(); ++t) {
        if (!refused[t]) {
            if (order_counter < std::numeric_limits<std::int32_t>::max()) {
                ++order_counter;
            }
            entries[turn[t]].second.order = static_cast<std::uint32_t>(order_counter);
        }
    }
    // 3. The last one stored of each property stays.
    properties.reserve(properties_met);
    for (std::size_t start = 0; start < keys.size();) {
        std::size_t end = start;
        std::size_t kept = start;
        for (; end < keys.size() && property_of(end) == property_of(start); ++end) {
            if (!refused[std::uint32_t(keys[end])]) {
                kept = end;
            }
        }
        properties.emplace_back(property_of(start), std::move(entry_of(kept)));
        start = end;
    }
}

void parse_declared_values(Style& style, string_id::DocumentNames& names, std::span<DeclaredValue const> declared,
    std::string_view base_url, css::DocumentContainer* container)
{
    // OPTIMIZATION: every declaration appends to one list, in which a shorthand leaves its
    // longhands in no order of id; each entry is moved once, into `style`. What a style of
    // its own would hold of one declaration is the last entry of each property (its
    // entries share its importance), in ascending order: the turn it takes.
    Style parsed;
    parsed.appends_only = 1;
    auto& entries = parsed.properties;
    constexpr std::size_t typical_properties_per_declaration = 3;
    entries.reserve(declared.size() * typical_properties_per_declaration);
    std::vector<std::uint32_t> turn;
    std::vector<std::uint64_t> keys;
    for (DeclaredValue const& declaration : declared) {
        auto start = entries.size();
        parse_css_declarations(parsed, names, declaration.property, declaration.value.unpack(), base_url,
            declaration.important, container);
        BASE_CHECK(entries.size() <= UINT32_MAX);
        if (entries.size() == start + 1) {
            turn.push_back(static_cast<std::uint32_t>(start));
            continue;
        }
        // Property id, then position.
        keys.clear();
        for (auto i = start; i < entries.size(); ++i) {
            keys.push_back((std::uint64_t(entries[i].first) << 32) | i);
        }
        std::sort(keys.begin(), keys.end());
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (k + 1 == keys.size() || (keys[k + 1] >> 32) != (keys[k] >> 32)) {
                turn.push_back(std::uint32_t(keys[k]));
            }
        }
    }
    style.add_properties_in_turn(entries, turn);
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
