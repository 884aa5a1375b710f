#include "ozmin-safe/vellum/vellum_semantic/scoping.h"

#include <algorithm>
#include <cstring>

namespace vellum::semantic {

namespace {

constexpr std::size_t name_chunk_size = 16 * 1024;
constexpr std::size_t binding_chunk_size = 64 * 1024;
constexpr std::size_t initial_bindings = 6;

void check_capacity(std::size_t present, std::uint32_t more)
{
    if (present + more > 0xFFFFFFFFu) [[unlikely]] {
        base::check_failed(capacity_exceeded_text);
    }
}

template<typename T> void grow_exactly(std::vector<T>& column, std::uint32_t more)
{
    if (more != 0) {
        column.reserve(column.size() + more);
    }
}

}

void* BindingArena::allocate(std::size_t bytes)
{
    // Slots hold pointers and 32-bit ids: 16-byte steps keep every table aligned.
    if (bytes > SIZE_MAX - 15) [[unlikely]] {
        base::check_failed(capacity_exceeded_text);
    }
    bytes = (bytes + 15) & ~std::size_t { 15 };
    if (bytes > m_left) {
        if (bytes >= binding_chunk_size / 4) {
            // A large table gets a chunk of its own, so the current chunk's rest stays in use.
            m_chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
            return m_chunks.back().get();
        }
        m_chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(binding_chunk_size));
        m_cursor = m_chunks.back().get();
        m_left = binding_chunk_size;
    }
    void* const out = m_cursor;
    m_cursor += bytes;
    m_left -= bytes;
    return out;
}

std::string_view Scoping::own(std::string_view name)
{
    if (name.empty()) {
        return {};
    }
    if (name.size() > m_name_left) {
        std::size_t const size = std::max(name_chunk_size, name.size());
        m_name_chunks.push_back(std::make_unique<char[]>(size));
        m_name_cursor = m_name_chunks.back().get();
        m_name_left = size;
    }
    std::memcpy(m_name_cursor, name.data(), name.size());
    std::string_view const owned { m_name_cursor, name.size() };
    m_name_cursor += name.size();
    m_name_left -= name.size();
    return owned;
}

SymbolId Scoping::create_symbol(
    Span span, std::string_view name, std::uint32_t flags, ScopeId scope, NodeId declaration)
{
    if (m_symbol_flags.size() >= 0xFFFFFFFFu) [[unlikely]] {
        base::check_failed(capacity_exceeded_text);
    }
    auto const id = SymbolId::from_index(m_symbol_flags.size());
    m_symbol_spans.push_back(span);
    m_symbol_flags.push_back(flags);
    m_symbol_scopes.push_back(scope);
    m_symbol_declarations.push_back(declaration);
    m_symbol_names.push_back(own(name));
    m_resolved.emplace_back();
    return id;
}

void Scoping::add_redeclaration(SymbolId symbol, std::uint32_t flags, NodeId declaration, Span span)
{
    auto const index = check(symbol);
    auto [entry, inserted] = m_redeclarations.try_emplace(index);
    if (inserted) {
        entry->second.reserve(2);
        entry->second.push_back({ m_symbol_spans[index], m_symbol_flags[index], m_symbol_declarations[index] });
    }
    entry->second.push_back({ span, flags, declaration });
}

std::vector<Redeclaration> const* Scoping::redeclarations(SymbolId symbol) const
{
    auto found = m_redeclarations.find(check(symbol));
    return found == m_redeclarations.end() ? nullptr : &found->second;
}

ReferenceId Scoping::create_reference(Reference reference)
{
    auto const id = ReferenceId::from_u32(static_cast<std::uint32_t>(m_references.size()));
    m_references.push_back(reference);
    m_next_resolved.push_back(0);
    return id;
}

void Scoping::add_resolved_reference(SymbolId symbol, ReferenceId reference)
{
    auto& chain = m_resolved[check(symbol)];
    check(reference);
    if (chain.last == 0) {
        chain.first = reference.raw();
    } else {
        m_next_resolved[ReferenceId::from_raw(chain.last).value()] = reference.raw();
    }
    chain.last = reference.raw();
    ++chain.count;
}

std::vector<ReferenceId> Scoping::resolved_references(SymbolId id) const
{
    auto const& chain = m_resolved[check(id)];
    std::vector<ReferenceId> out;
    out.reserve(chain.count);
    for (auto raw = chain.first; raw != 0; raw = m_next_resolved[ReferenceId::from_raw(raw).value()]) {
        out.push_back(ReferenceId::from_raw(raw));
    }
    return out;
}

ScopeId Scoping::add_scope(OptionalId<ScopeId> parent, NodeId node, std::uint16_t flags)
{
    if (m_scope_flags.size() >= 0xFFFFFFFFu) [[unlikely]] {
        base::check_failed(capacity_exceeded_text);
    }
    auto const id = ScopeId::from_u32(static_cast<std::uint32_t>(m_scope_flags.size()));
    m_scope_parents.push_back(parent);
    m_scope_nodes.push_back(node);
    m_scope_flags.push_back(flags);
    m_scope_name_masks.push_back(0);
    m_binding_store.tables.emplace_back(
        0, NameHash {}, NameEqual {}, Bindings::allocator_type(m_binding_store.arena.get()));
    return id;
}

void Scoping::swap_bindings(ScopeId a, ScopeId b)
{
    auto const first = check(a);
    auto const second = check(b);
    m_binding_store.tables[first].swap(m_binding_store.tables[second]);
    std::swap(m_scope_name_masks[first], m_scope_name_masks[second]);
}

void Scoping::insert_binding(ScopeId scope, std::string_view name, SymbolId symbol, std::size_t hash)
{
    auto const index = check(scope);
    auto& table = m_binding_store.tables[index];
    note_name(index, hash);
    if (table.capacity() == 0) {
        // Most scopes that bind anything bind a few names: one table allocation instead of a
        // growth step per name.
        table.reserve(initial_bindings);
    }
    // One hash: the key is the symbol's own copy of the name when it is the same text, else a
    // new copy made only when the entry is new.
    bool inserted = false;
    auto entry = table.lazy_emplace(HashedName { name, hash }, [&](auto const& construct) {
        inserted = true;
        auto const symbol_name = m_symbol_names[check(symbol)];
        construct(symbol_name == name ? symbol_name : own(name), symbol);
    });
    if (!inserted) {
        entry->second = symbol;
    }
}

std::optional<std::pair<std::string_view, SymbolId>> Scoping::remove_binding(ScopeId scope, std::string_view name)
{
    auto& table = m_binding_store.tables[check(scope)];
    auto found = table.find(name);
    if (found == table.end()) {
        return std::nullopt;
    }
    std::pair<std::string_view, SymbolId> removed { found->first, found->second };
    table.erase(found);
    return removed;
}

void Scoping::move_binding(ScopeId from, ScopeId to, std::string_view name)
{
    auto removed = remove_binding(from, name);
    if (!removed) {
        return;
    }
    auto const index = check(to);
    note_name(index, NameHash {}(removed->first));
    auto& table = m_binding_store.tables[index];
    auto found = table.find(removed->first);
    if (found != table.end()) {
        found->second = removed->second;
    } else {
        table.emplace(removed->first, removed->second);
    }
}

void Scoping::add_root_unresolved_reference(std::string_view name, ReferenceId reference)
{
    auto found = m_root_unresolved_index.find(name);
    if (found != m_root_unresolved_index.end()) {
        m_root_unresolved[found->second].second.push_back(reference);
        return;
    }
    auto const owned = own(name);
    m_root_unresolved_index.emplace(owned, static_cast<std::uint32_t>(m_root_unresolved.size()));
    m_root_unresolved.push_back({ owned, { reference } });
}

void Scoping::reserve(std::uint32_t symbols, std::uint32_t references, std::uint32_t scopes)
{
    check_capacity(m_symbol_flags.size(), symbols);
    grow_exactly(m_symbol_spans, symbols);
    grow_exactly(m_symbol_flags, symbols);
    grow_exactly(m_symbol_scopes, symbols);
    grow_exactly(m_symbol_declarations, symbols);
    grow_exactly(m_symbol_names, symbols);
    grow_exactly(m_resolved, symbols);
    grow_exactly(m_references, references);
    grow_exactly(m_next_resolved, references);
    check_capacity(m_scope_flags.size(), scopes);
    grow_exactly(m_scope_parents, scopes);
    grow_exactly(m_scope_nodes, scopes);
    grow_exactly(m_scope_flags, scopes);
    grow_exactly(m_scope_name_masks, scopes);
    grow_exactly(m_binding_store.tables, scopes);
}

}
