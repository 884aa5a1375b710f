#include "brindle/style/style.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/check.h"
#include "brindle/style/shorthands.h"

namespace brindle::style {

namespace {

constexpr std::uint64_t hash_multiplier = 0x9E3779B97F4A7C15ull;

// A 64-bit mix of `word` into `hash`.
std::uint64_t hash_word(std::uint64_t hash, std::uint64_t word)
{
    hash = (hash ^ word) * hash_multiplier;
    return hash ^ (hash >> 29);
}

// A 64-bit mix of `bytes` into `hash`, eight at a time.
std::uint64_t hash_bytes(std::uint64_t hash, std::string_view bytes)
{
    constexpr std::uint64_t multiplier = hash_multiplier;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = bytes.size();
    for (; i < bytes.size(); ++i) {
        tail = (tail << 8) | static_cast<unsigned char>(bytes[i]);
    }
    hash = (hash ^ tail) * multiplier;
    return hash ^ (hash >> 29);
}

}

// FIXME(#25): typing a sheet's blocks as they are read still doubles the parse: the 256
// KiB benchmark sheet takes about 31.0 M instructions typed against about 15 M tokens-only,
// about 46 MB/s against the goal of 80. What is left is typing itself: the property
// parsers (about 8.2 M, the background and font shorthands first, with a heap list per
// stored value), moving each block's values into its rule and destroying the scratch ones
// (about 2.6 M), and hashing and appending them (about 1.9 M). The lever left is a parse
// that writes the values straight into the rule's block.
void SheetDeclarations::start()
{
    m_parsed.skip_raw_copies = 0;
    m_parsed.properties.clear();
    m_turn.clear();
    m_hash = 0;
}

void SheetDeclarations::add_declaration(std::uint32_t property, css::CssTokenList&& value, std::string_view base_url,
    bool important, css::DocumentContainer* filtering_container, AnyValue any_value, css::TokenSource const* source)
{
    // Only a value that is well-formed CSS reaches the property's parser.
    bool usable = any_value == AnyValue::Unknown ? css::css_is_any_value(value) : any_value == AnyValue::Yes;
    if (!usable) {
        return;
    }
    // The declaration as written: a value read straight from the text by its bytes, any
    // other by its packed tokens.
    m_hash = hash_word(m_hash, (std::uint64_t(important ? 1 : 0) << 32) | property);
    if (source) {
        m_hash = hash_bytes(m_hash, source->text);
    } else {
        m_hash = hash_bytes(m_hash, css::PackedTokens(value).bytes());
    }
    auto& entries = m_parsed.properties;
    auto start = entries.size();
    // A value the style keeps as tokens (or as its raw twin) keeps its storage as long as
    // the sheet: the room read past its end goes back while it is still the last block cut.
    value.trim_in_place();
    parse_css_declarations(m_parsed, m_names, property, std::move(value), base_url, important, filtering_container);
    BASE_CHECK(entries.size() <= UINT32_MAX);
    if (entries.size() == start + 1) {
        m_turn.push_back(static_cast<std::uint32_t>(start));
        return;
    }
    // What a style of its own would hold of the declaration: the last entry of each
    // property (its entries share its importance), in ascending order of property.
    // OPTIMIZATION: a shorthand's longhands most often come ascending, each once: as they are.
    bool ascending = true;
    for (auto i = start + 1; i < entries.size(); ++i) {
        if (entries[i - 1].first >= entries[i].first) {
            ascending = false;
            break;
        }
    }
    if (ascending) {
        for (auto i = start; i < entries.size(); ++i) {
            m_turn.push_back(static_cast<std::uint32_t>(i));
        }
        return;
    }
    m_keys.clear();
    for (auto i = start; i < entries.size(); ++i) {
        m_keys.push_back((std::uint64_t(entries[i].first) << 32) | i);
    }
    std::sort(m_keys.begin(), m_keys.end());
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        if (k + 1 == m_keys.size() || (m_keys[k + 1] >> 32) != (m_keys[k] >> 32)) {
            m_turn.push_back(std::uint32_t(m_keys[k]));
        }
    }
}

void SheetDeclarations::finish(Style& style, css::TokenAllocator<Style::Entry> const& allocator)
{
    BASE_CHECK(style.properties.empty() && !style.declaration_log);
    auto& entries = m_parsed.properties;
    // `add_property` of each entry in turn keeps, per property, the last one stored, where
    // a declaration that is not important is refused after an important one; every entry
    // stored raises the order.
    // Property id, then turn: each property's entries together, in turn.
    m_keys.resize(m_turn.size());
    for (std::size_t t = 0; t < m_turn.size(); ++t) {
        m_keys[t] = (std::uint64_t(entries[m_turn[t]].first) << 32) | t;
    }
    std::sort(m_keys.begin(), m_keys.end());
    auto property_of = [&](std::size_t k) { return std::uint32_t(m_keys[k] >> 32); };
    auto entry_of = [&](std::size_t k) -> auto& { return entries[m_turn[std::uint32_t(m_keys[k])]].second; };
    // OPTIMIZATION: most blocks name each property once; then no turn is refused, each
    // takes the next order and each is kept.
    bool distinct = true;
    for (std::size_t k = 1; k < m_keys.size(); ++k) {
        if (property_of(k) == property_of(k - 1)) {
            distinct = false;
            break;
        }
    }
    if (distinct) {
        for (auto turn : m_turn) {
            if (style.order_counter < std::numeric_limits<std::int32_t>::max()) {
                ++style.order_counter;
            }
            entries[turn].second.order = static_cast<std::uint32_t>(style.order_counter);
        }
        if (!m_keys.empty()) {
            style.properties = decltype(style.properties)(allocator);
            style.properties.reserve(m_keys.size());
        }
        for (std::size_t k = 0; k < m_keys.size(); ++k) {
            style.properties.emplace_back(property_of(k), std::move(entry_of(k)));
        }
        entries.clear();
        m_turn.clear();
        return;
    }
    // 1. Which turns are refused.
    m_refused.assign(m_turn.size(), 0);
    std::size_t properties_met = 0;
    for (std::size_t start = 0; start < m_keys.size();) {
        bool stored_important = false;
        std::size_t end = start;
        for (; end < m_keys.size() && property_of(end) == property_of(start); ++end) {
            bool const important = entry_of(end).important != 0;
            if (end > start && stored_important && !important) {
                m_refused[std::uint32_t(m_keys[end])] = 1;
            } else {
                stored_important = important;
            }
        }
        ++properties_met;
        start = end;
    }
    // 2. The order each stored one takes, in turn.
    for (std::size_t t = 0; t < m_turn.size(); ++t) {
        if (!m_refused[t]) {
            if (style.order_counter < std::numeric_limits<std::int32_t>::max()) {
                ++style.order_counter;
            }
            entries[m_turn[t]].second.order = static_cast<std::uint32_t>(style.order_counter);
        }
    }
    // 3. The last one stored of each property stays. An empty list takes no allocator (it
    // would hold a reference to the arena).
    if (properties_met > 0) {
        style.properties = decltype(style.properties)(allocator);
        style.properties.reserve(properties_met);
    }
    for (std::size_t start = 0; start < m_keys.size();) {
        std::size_t end = start;
        std::size_t kept = start;
        for (; end < m_keys.size() && property_of(end) == property_of(start); ++end) {
            if (!m_refused[std::uint32_t(m_keys[end])]) {
                kept = end;
            }
        }
        style.properties.emplace_back(property_of(start), std::move(entry_of(kept)));
        start = end;
    }
    entries.clear();
    m_turn.clear();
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
