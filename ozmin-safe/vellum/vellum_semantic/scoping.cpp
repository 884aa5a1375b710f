/*
 * Builds the symbol, reference and scope tables of a program and the name lookup of each scope.
 * Creating a row hands out its index as an id; later calls link references to symbols and bind
 * names in scopes through those ids. Name text is copied into chunks and binding slots are cut
 * from an arena, both shared by all scopes, so tables can be swapped and keys moved between scopes
 * without copying text. A scope's name mask must cover every name in its table, since lookups
 * trust a missing bit.
 */
#include "ozmin-safe/vellum/vellum_semantic/scoping.h"

#include <algorithm>
#include <cstring>

namespace vellum::semantic {

namespace {

constexpr std::size_t name_chunk_size = 16 * 1024;
constexpr std::size_t binding_chunk_size = 64 * 1024;

void check_capacity(std::size_t present, std::uint32_t more)
{
    // A total of exactly 0xFFFFFFFF passes: 0xFFFFFFF0 rows present accept 15 more, not 16.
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
    // Rounds up to a multiple of 16, so 40 becomes 48; the check above keeps the addition from
    // wrapping.
    bytes = (bytes + 15) & ~std::size_t { 15 };
    if (bytes > m_left) {
        if (bytes >= binding_chunk_size / 4) {
            // A large table gets a chunk of its own, so the current chunk's rest stays in use.
            m_chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
            // The cursor still points into the earlier chunk, which stays put when the vector of
            // chunk pointers grows.
            return m_chunks.back().get();
        }
        // A request below 16 KiB that does not fit abandons the current chunk's remainder, so less
        // than 16 KiB is lost each time.
        m_chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(binding_chunk_size));
        m_cursor = m_chunks.back().get();
        m_left = binding_chunk_size;
    }
    void* const out = m_cursor;
    m_cursor += bytes;
    m_left -= bytes;
    return out;
}

Bindings::Slot* Bindings::find_slot(HashedName name)
{
    if (m_capacity <= linear_capacity) {
        for (std::uint32_t i = 0; i < m_size; ++i) {
            if (matches(m_slots[i], name.name)) {
                return &m_slots[i];
            }
        }
        return nullptr;
    }
    // Hashed capacities are powers of two, so the mask wraps the probe: with 32 slots, slot 31 is
    // followed by slot 0.
    auto const mask = m_capacity - 1;
    for (auto i = start(name.hash);; i = (i + 1) & mask) {
        auto& slot = m_slots[i];
        // Only a never-used slot ends the search; a tombstone may have later entries of the chain
        // behind it. `reserve_one` keeps at least half the slots unused, so the loop ends.
        if (slot.symbol == 0 && slot.size != tombstone) {
            return nullptr;
        }
        // The symbol test comes first because `matches` reads a tombstone as empty text, which
        // would equal an empty name.
        if (slot.symbol != 0 && matches(slot, name.name)) {
            return &slot;
        }
    }
}

// Makes room for one more entry before `place`. Packed tables grow 2, 4, 8; the ninth entry moves
// to a hashed table, and since 16 slots are fewer than 2 * 9, it gets 32.
void Bindings::reserve_one(BindingArena& arena)
{
    if (m_capacity <= linear_capacity) {
        if (m_size < m_capacity) {
            return;
        }
        auto const capacity = m_capacity == 0 ? std::uint32_t { 2 } : m_capacity * 2;
        if (capacity <= linear_capacity) {
            auto* slots = static_cast<Slot*>(arena.allocate(capacity * sizeof(Slot)));
            if (m_size != 0) {
                std::memcpy(slots, m_slots, m_size * sizeof(Slot));
            }
            m_slots = slots;
            m_capacity = capacity;
            return;
        }
    } else if ((m_filled + 1) * 2 <= m_capacity) {
        // Tombstones count as filled: a table of 32 takes its 16th filled slot here and is rebuilt
        // for the 17th.
        return;
    }
    // A hashed table at most half full after the insert; tombstones go.
    if (m_size > 0x3FFFFFFFu) [[unlikely]] {
        base::check_failed(capacity_exceeded_text);
    }
    // Sized from live entries alone, so a table full of tombstones can keep its capacity or
    // shrink, but never below 16, which keeps it hashed.
    std::uint32_t capacity = 2 * linear_capacity;
    while (capacity < 2 * (m_size + 1)) {
        capacity *= 2;
    }
    auto* const old_slots = m_slots;
    // Must be read before `m_capacity` changes, as it depends on whether the old table was packed
    // or hashed.
    auto const old_used = used_slots();
    m_slots = static_cast<Slot*>(arena.allocate(std::size_t { capacity } * sizeof(Slot)));
    // All-zero slots are free and not tombstones, which is what ends a probe.
    std::memset(static_cast<void*>(m_slots), 0, std::size_t { capacity } * sizeof(Slot));
    m_capacity = capacity;
    m_filled = 0;
    for (std::uint32_t i = 0; i < old_used; ++i) {
        if (old_slots[i].symbol != 0) {
            place(old_slots[i], NameHash {}(std::string_view(old_slots[i].data, old_slots[i].size)));
        }
    }
}

// Stores an entry whose name must be absent, in a table with room: it compares no names, so a
// present one would get a second slot. `m_size` is left to the caller, because a rebuild places
// entries that are already counted.
void Bindings::place(Slot slot, std::size_t hash)
{
    if (m_capacity <= linear_capacity) {
        m_slots[m_size] = slot;
        return;
    }
    auto const mask = m_capacity - 1;
    auto i = start(hash);
    while (m_slots[i].symbol != 0) {
        i = (i + 1) & mask;
    }
    // A reused tombstone was already counted as filled.
    if (m_slots[i].size != tombstone) {
        ++m_filled;
    }
    m_slots[i] = slot;
}

std::optional<std::pair<std::string_view, SymbolId>> Bindings::erase(HashedName name)
{
    Slot* slot = find_slot(name);
    if (slot == nullptr) {
        return std::nullopt;
    }
    // Taken before the slot is overwritten; the key's text stays valid, as erasing releases no
    // name storage.
    std::pair<std::string_view, SymbolId> removed { std::string_view(slot->data, slot->size),
        SymbolId::from_raw(slot->symbol) };
    if (m_capacity <= linear_capacity) {
        // Packed entries: the last one fills the hole.
        *slot = m_slots[m_size - 1];
        m_slots[m_size - 1] = {};
    } else {
        *slot = { nullptr, tombstone, 0 };
    }
    --m_size;
    return removed;
}

std::string_view Scoping::own(std::string_view name)
{
    if (name.empty()) {
        return {};
    }
    if (name.size() > m_name_left) {
        // A name longer than 16 KiB gets a chunk of exactly its own size; otherwise the old
        // chunk's rest is given up.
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
    if (m_symbols.size() >= 0xFFFFFFFFu) [[unlikely]] {
        base::check_failed(capacity_exceeded_text);
    }
    auto const id = SymbolId::from_index(m_symbols.size());
    m_symbols.push_back({ span, flags, scope, declaration, own(name), {} });
    return id;
}

void Scoping::add_redeclaration(SymbolId symbol, std::uint32_t flags, NodeId declaration, Span span)
{
    auto const index = check(symbol);
    auto [entry, inserted] = m_redeclarations.try_emplace(index);
    // The first redeclaration also records the original, so the list starts with two entries. The
    // original's flags are those the symbol has at this moment.
    if (inserted) {
        entry->second.reserve(2);
        auto const& row = m_symbols[index];
        entry->second.push_back({ row.span, row.flags, row.declaration });
    }
    entry->second.push_back({ span, flags, declaration });
}

std::vector<Redeclaration> const* Scoping::redeclarations(SymbolId symbol) const
{
    auto const index = check(symbol);
    // OPTIMIZATION: most programs redeclare nothing; an empty map answers without hashing.
    if (m_redeclarations.empty()) {
        return nullptr;
    }
    auto found = m_redeclarations.find(index);
    return found == m_redeclarations.end() ? nullptr : &found->second;
}

ReferenceId Scoping::create_reference(Reference reference)
{
    auto const id = ReferenceId::from_u32(static_cast<std::uint32_t>(m_references.size()));
    m_references.push_back(reference);
    // Keeps the link column parallel to the references; 0 marks the end of a chain.
    m_next_resolved.push_back(0);
    return id;
}

// Appends to the tail of the symbol's chain, which keeps resolution order. A reference has a
// single link, so it can stand in one chain only, once. The reference's own `symbol` field is not
// touched.
void Scoping::add_resolved_reference(SymbolId symbol, ReferenceId reference)
{
    auto& chain = m_symbols[check(symbol)].resolved;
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
    auto const& chain = m_symbols[check(id)].resolved;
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
    // The empty name mask matches the empty table added below.
    m_scope_links.push_back({ 0, parent });
    m_scope_nodes.push_back(node);
    m_scope_flags.push_back(flags);
    m_bindings.emplace_back();
    return id;
}

void Scoping::swap_bindings(ScopeId a, ScopeId b)
{
    auto const first = check(a);
    auto const second = check(b);
    std::swap(m_bindings[first], m_bindings[second]);
    // The mask must travel with its table, or `get_binding` would report bound names as absent.
    std::swap(m_scope_links[first].names, m_scope_links[second].names);
}

void Scoping::insert_binding(ScopeId scope, std::string_view name, SymbolId symbol, std::size_t hash)
{
    auto const index = check(scope);
    // The key is the symbol's own copy of the name when it is the same text, else a new copy
    // made only when the entry is new.
    auto const make_key = [&] {
        auto const symbol_name = m_symbols[check(symbol)].name;
        return NameEqual::same(symbol_name, name) ? symbol_name : own(name);
    };
    auto& link = m_scope_links[index];
    // The top six hash bits pick one of 64 mask bits: a top value of 5 gives 0x20.
    auto const bit = name_bit(hash);
    HashedName const hashed { name, hash };
    if ((link.names & bit) == 0) {
        // OPTIMIZATION: no name of the scope has the bit, so the name is new: no search.
        link.names |= bit;
        m_bindings[index].insert_absent(m_binding_arena, hashed, symbol, make_key);
        return;
    }
    // A set bit may come from another name or a removed one, so the table has to be searched.
    m_bindings[index].insert(m_binding_arena, hashed, symbol, make_key);
}

std::optional<std::pair<std::string_view, SymbolId>> Scoping::remove_binding(ScopeId scope, std::string_view name)
{
    // The mask bit stays, since another name may share it; a stale bit costs a search, not a wrong
    // answer.
    return m_bindings[check(scope)].erase(HashedName { name, NameHash {}(name) });
}

// Does nothing when `from` lacks the name. If `to` already binds it, that entry takes the moved
// symbol. The symbol's recorded scope is unchanged.
void Scoping::move_binding(ScopeId from, ScopeId to, std::string_view name)
{
    auto removed = remove_binding(from, name);
    if (!removed) {
        return;
    }
    auto const index = check(to);
    auto const key = removed->first;
    auto const hash = NameHash {}(key);
    // `Bindings` does not know the mask, so the bit is set here.
    note_name(index, hash);
    // The key already lives in the shared name store and is reused without a copy.
    m_bindings[index].insert(m_binding_arena, HashedName { key, hash }, removed->second, [&] { return key; });
}

void Scoping::add_root_unresolved_reference(std::string_view name, ReferenceId reference)
{
    auto found = m_root_unresolved_index.find(name);
    if (found != m_root_unresolved_index.end()) {
        m_root_unresolved[found->second].second.push_back(reference);
        return;
    }
    auto const owned = own(name);
    // The index holds positions, which survive growth of the list: for names a, b, a, the third
    // reference joins entry 0.
    m_root_unresolved_index.emplace(owned, static_cast<std::uint32_t>(m_root_unresolved.size()));
    m_root_unresolved.push_back({ owned, { reference } });
}

void Scoping::reserve(std::uint32_t symbols, std::uint32_t references, std::uint32_t scopes)
{
    check_capacity(m_symbols.size(), symbols);
    grow_exactly(m_symbols, symbols);
    grow_exactly(m_references, references);
    grow_exactly(m_next_resolved, references);
    check_capacity(m_scope_flags.size(), scopes);
    // The four scope columns grow together, as `add_scope` appends to each of them.
    grow_exactly(m_scope_links, scopes);
    grow_exactly(m_scope_nodes, scopes);
    grow_exactly(m_scope_flags, scopes);
    grow_exactly(m_bindings, scopes);
}

}
