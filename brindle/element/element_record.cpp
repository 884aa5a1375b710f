#include "brindle/element/element_record.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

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

void DeclaredStyle::end_shared(Record* record)
{
    // OPTIMIZATION: the end reads every declaration in turn, each a call away from the
    // next, long after they left the cache (a page's release ends a record per style its
    // elements shared): asked for all at once, their lines come in together.
    ask_for_declarations(*record);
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

void DeclaredStyle::clear_properties()
{
    if (!m_shared) {
        m_own.properties.clear();
        return;
    }
    // The shared record lends its declarations out while its other fields are copied, and
    // gets them back unchanged: nothing else runs meanwhile (the record's thread is here).
    style::Style& shared = m_shared->style;
    auto properties = std::move(shared.properties);
    m_own = shared;
    shared.properties = std::move(properties);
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
        m_shared = ::new (static_cast<void*>(record)) Record { std::move(record_allocator), 1, std::move(m_own) };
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
