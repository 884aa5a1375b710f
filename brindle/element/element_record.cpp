#include "brindle/element/element_record.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/check.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::element {

ElementRecord ElementRecord::make(std::uint8_t kind)
{
    ElementRecord record;
    record.kind = kind;
    if (!is_text_kind(kind)) {
        record.fields.emplace();
    }
    return record;
}

ElementRecordCold const& ElementRecord::cold_or_initial() const
{
    static ElementRecordCold const initial;
    return cold ? *cold : initial;
}

ElementFields const& ElementRecord::initial_element_fields()
{
    static ElementFields const initial;
    return initial;
}

[[gnu::noinline]] void ElementRecord::make_element_fields() { fields.emplace(); }

DeclaredStyle& DeclaredStyle::assign_from(DeclaredStyle const& other)
{
    if (this != &other) {
        if (other.m_shared) {
            ++other.m_shared->holders;
            let_go();
            m_shared = other.m_shared;
            m_own.properties.clear();
            m_own.declaration_log.reset();
        } else {
            let_go();
            m_own = other.m_own;
        }
    }
    return *this;
}

void DeclaredStyle::let_go_shared()
{
    // OPTIMIZATION: the record's end out of line, so that the usual letting go (elements
    // alike hold one record: a page's release lets go of it by the thousand) saves no
    // registers (the end is a tail call); with the end in line g++ saved six around the
    // count's decrement.
    Record* const record = std::exchange(m_shared, nullptr);
    if (--record->holders == 0) [[unlikely]] {
        end_shared(record);
    }
}

namespace {

using Declarations = decltype(style::Style::properties);
using ValueVariant = style::PropertyValue::Variant;

// What ending a value of each tag does: nothing, something, or something only when a
// length holds a calc() tree (the rest of a length is plain numbers). A tag past the
// variant's (a value left without one) is ended.
enum class EndKind : std::uint8_t { inert, owner, length };

template<std::size_t... Tag> constexpr std::array<EndKind, 256> end_kinds(std::index_sequence<Tag...>)
{
    std::array<EndKind, 256> kinds {};
    kinds.fill(EndKind::owner);
    ((kinds[Tag] = std::is_trivially_destructible_v<std::variant_alternative_t<Tag, ValueVariant>> ? EndKind::inert
                                                                                                   : EndKind::owner),
        ...);
    kinds[static_cast<std::size_t>(style::PropertyValue::Tag::Length)] = EndKind::length;
    return kinds;
}
constexpr std::array<EndKind, 256> end_kind_of_tag
    = end_kinds(std::make_index_sequence<std::variant_size_v<ValueVariant>>());
static_assert(std::is_same_v<
    std::variant_alternative_t<static_cast<std::size_t>(style::PropertyValue::Tag::Length), ValueVariant>,
    css_length::CssLength>);

}

void DeclaredStyle::find_owners(Record& record)
{
    static_assert(
        [] {
            for (std::size_t tag = 0; tag < std::variant_size_v<ValueVariant>; ++tag) {
                if ((end_kind_of_tag[tag] != EndKind::inert) != (((owning_tags() >> tag) & 1) != 0)) {
                    return false;
                }
            }
            return true;
        }(),
        "`owns_something` ends what this ends");
    // OPTIMIZATION: by a table of the tags, half the entries being plain lengths.
    auto const& declarations = record.style.properties;
    std::uint8_t owners = 0;
    for (auto const *entry = declarations.data(), *last = entry + declarations.size(); entry != last; ++entry) {
        auto const& value = entry->second.value;
        EndKind const kind = end_kind_of_tag[static_cast<std::uint8_t>(value.tag())];
        if (kind == EndKind::inert) [[likely]] {
            continue;
        }
        if (kind == EndKind::length && value.get_if<css_length::CssLength>()->calc == nullptr) {
            continue;
        }
        std::size_t const at = static_cast<std::size_t>(entry - declarations.data());
        if (owners != 0 || at > std::numeric_limits<std::uint16_t>::max()) {
            record.owners = many_owners;
            return;
        }
        owners = 1;
        record.owner_at = static_cast<std::uint16_t>(at);
    }
    record.owners = owners;
}

namespace {

// Ends `declarations`, whose values are all inert (any other ended already), and leaves an
// empty list on the heap in their place: the list's storage and its allocator's arena
// reference are given back as its destructor gives them, and a new list is made over the
// old one, which is never destroyed (its destructor's work is all done here, as its
// entries' ends do nothing).
void end_inert_declarations(Declarations& declarations)
{
    Declarations::allocator_type allocator = declarations.get_allocator();
    if (declarations.data() != nullptr) {
        // The room a list reports is the room its allocator gave it.
        allocator.deallocate(declarations.data(), declarations.capacity());
    }
    css::TokenArena* const arena = allocator.arena();
    std::construct_at(&declarations);
    // The old list's own reference (the copy above keeps the arena alive meanwhile).
    if (arena != nullptr) {
        arena->release();
    }
}

}

void DeclaredStyle::end_shared(Record* record)
{
    if (record->owners != many_owners) {
        auto& declarations = record->style.properties;
        if (record->owners == 1) {
            std::destroy_at(&declarations[record->owner_at]);
        }
        end_inert_declarations(declarations);
    } else {
        // OPTIMIZATION: the end reads every declaration in turn, each a call away from
        // the next, long after they left the cache (a page's release ends a record per
        // style its elements shared): asked for all at once, their lines come in together.
        ask_for_declarations(*record);
    }
    // The arena's reference is taken out first: the record's end may drop the last other.
    css::TokenAllocator<Record> allocator(std::move(record->allocator));
    std::destroy_at(record);
    allocator.deallocate(record, 1);
}

void DeclaredStyle::take_own_copy()
{
    // Assigned into the style of its own, as a declared style copied into an element always
    // was: the copy's lists take that style's allocator, never the shared record's.
    m_own = m_shared->style;
    let_go();
}

DeclaredStyle::Record* DeclaredStyle::new_record_like(style::Style const& fields)
{
    auto const& allocator = m_own.properties.get_allocator();
    css::TokenAllocator<Record> record_allocator(allocator);
    Record* const record = record_allocator.allocate(1);
    // Every field named (a field added to the style stops the build here until it is given).
    ::new (static_cast<void*>(record)) Record { std::move(record_allocator), 1, 0, 0,
        style::Style { .skip_raw_copies = fields.skip_raw_copies,
            .appends_only = fields.appends_only,
            .var_resolved = fields.var_resolved,
            .ancestor_values = fields.ancestor_values,
            .properties = Declarations(allocator),
            .order_counter = fields.order_counter,
            .declaration_log = fields.declaration_log } };
    return record;
}

void DeclaredStyle::take_fields_of_shared() { m_own.assign_all_but_properties(m_shared->style); }

void DeclaredStyle::clear_properties()
{
    if (!m_shared) {
        m_own.properties.clear();
        return;
    }
    take_fields_of_shared();
    let_go();
}

void DeclaredStyle::assign(style::Style value)
{
    let_go();
    m_own = std::move(value);
}

DeclaredStyle DeclaredStyle::share()
{
    if (!m_shared) {
        auto allocator = m_own.properties.get_allocator();
        css::TokenAllocator<Record> record_allocator(allocator);
        Record* const record = record_allocator.allocate(1);
        m_shared = ::new (static_cast<void*>(record)) Record { std::move(record_allocator), 1, 0, 0, std::move(m_own) };
        find_owners(*m_shared);
        m_own.properties = decltype(m_own.properties)(std::move(allocator));
        m_own.declaration_log.reset();
    }
    DeclaredStyle holder;
    holder.m_shared = m_shared;
    ++m_shared->holders;
    return holder;
}

bool input_type_takes_text(std::string_view type)
{
    static constexpr std::array<std::string_view, 10> without_text { "file", "radio", "range", "color", "reset",
        "image", "hidden", "button", "submit", "checkbox" };
    for (auto name : without_text) {
        if (type == name) {
            return false;
        }
    }
    return true;
}

std::string Element::tag_name(
    std::vector<ElementRecord> const& elements, string_id::StringIdTable const& names, ElementId id)
{
    BASE_CHECK(id < elements.size());
    ElementRecord const& record = elements[id];
    if (record.kind == kind_script) {
        return "script";
    }
    if (record.kind == kind_style) {
        return "style";
    }
    if (!is_html_kind(record.kind)) {
        return {};
    }
    return *names.name_of(record.tag);
}

std::optional<std::string_view> Element::get_attribute(
    std::vector<ElementRecord> const& elements, ElementId id, std::string_view name)
{
    BASE_CHECK(id < elements.size());
    ElementRecord const& record = elements[id];
    if (!is_html_kind(record.kind)) {
        return std::nullopt;
    }
    auto found = record.element_fields().attributes.find(name);
    if (found == record.element_fields().attributes.end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

}
