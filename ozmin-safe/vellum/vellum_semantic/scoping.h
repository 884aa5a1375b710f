#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ozmin-safe/vellum/vellum_semantic/vellum_index/ids.h"
#include "ozmin-safe/vellum/vellum_span/span.h"

namespace vellum::semantic {

// Flags of a scope (16 bits).
namespace ScopeFlags {
inline constexpr std::uint16_t StrictMode = 0x1;
inline constexpr std::uint16_t Top = 0x2;
inline constexpr std::uint16_t Function = 0x4;
inline constexpr std::uint16_t Arrow = 0x8;
inline constexpr std::uint16_t ClassStaticBlock = 0x10;
inline constexpr std::uint16_t TsModuleBlock = 0x20;
inline constexpr std::uint16_t Constructor = 0x40;
inline constexpr std::uint16_t GetAccessor = 0x80;
inline constexpr std::uint16_t SetAccessor = 0x100;
inline constexpr std::uint16_t CatchClause = 0x200;
inline constexpr std::uint16_t DirectEval = 0x400;
inline constexpr std::uint16_t With = 0x1000;
// What the own code of a function or arrow needs of its function environment, set on its scope
// by the walk over its parameters, body and nested arrows (not nested functions, methods, field
// initializers or static blocks): `super` or `new.target` anywhere, `this` inside a nested
// arrow, or a direct eval anywhere;
inline constexpr std::uint16_t NeedsThisEnvironment = 0x800;
// an identifier reference `arguments` anywhere, or a direct eval anywhere;
inline constexpr std::uint16_t UsesArguments = 0x2000;
// the same inside a nested arrow;
inline constexpr std::uint16_t ArgumentsInArrow = 0x4000;
// a loop statement outside nested arrows.
inline constexpr std::uint16_t HasLoop = 0x8000;
// The scopes that `var` declarations hoist to.
inline constexpr std::uint16_t VarScope = Top | Function | ClassStaticBlock | TsModuleBlock;
}

// Flags of a symbol (32 bits). Bits 0x100 to 0x10000 belong to declarations of the typed
// dialect, which plain ECMAScript never makes; they stay in the exclusion masks.
namespace SymbolFlags {
inline constexpr std::uint32_t Var = 0x1;
inline constexpr std::uint32_t Lexical = 0x2;
inline constexpr std::uint32_t Const = 0x4;
inline constexpr std::uint32_t Class = 0x8;
inline constexpr std::uint32_t CatchParam = 0x10;
inline constexpr std::uint32_t FunctionName = 0x20;
inline constexpr std::uint32_t Import = 0x40;
inline constexpr std::uint32_t TypeImport = 0x80;
inline constexpr std::uint32_t Ambient = 0x10000;

inline constexpr std::uint32_t Value = 0x9C6B;
inline constexpr std::uint32_t Type = 0xFFC8;
inline constexpr std::uint32_t ValueAsType = 0x9CEB;
inline constexpr std::uint32_t TypeQuery = 0xCCC0;

// Exclusion masks of the declaration kinds.
inline constexpr std::uint32_t VarExcludes = 0x9C0A;
inline constexpr std::uint32_t LexicalExcludes = 0x9C2B;
inline constexpr std::uint32_t ParameterExcludes = 0x9C0A;
inline constexpr std::uint32_t UniqueParameterExcludes = 0x9C0B;
inline constexpr std::uint32_t FunctionExcludes = 0x1C02;
inline constexpr std::uint32_t ClassExcludes = 0x3D0B;
inline constexpr std::uint32_t ImportExcludes = 0xC0;
}

// A catch clause's parameter that is a single name, which a `var` of the same name in the
// clause may share (ECMA-262 B.3.4).
inline constexpr bool is_simple_catch_parameter(std::uint32_t symbol_flags)
{
    return (symbol_flags & SymbolFlags::CatchParam) != 0 && (symbol_flags & SymbolFlags::Var) != 0;
}

// Flags of a reference (8 bits).
namespace ReferenceFlags {
inline constexpr std::uint8_t Read = 0x1;
inline constexpr std::uint8_t Write = 0x2;
inline constexpr std::uint8_t Type = 0x4;
inline constexpr std::uint8_t ValueAsType = 0x8;
inline constexpr std::uint8_t TypeQuery = 0x10;
}

struct Reference {
    NodeId node;
    ScopeId scope;
    OptionalId<SymbolId> symbol;
    std::uint8_t flags { 0 };

    bool is_read() const { return (flags & ReferenceFlags::Read) != 0; }
    bool is_write() const { return (flags & ReferenceFlags::Write) != 0; }
};

// One declaration of a symbol declared more than once.
struct Redeclaration {
    Span span;
    std::uint32_t flags { 0 };
    NodeId declaration;
};

// A binding name with its `NameHash`, so that one lookup and the insert after it hash once.
struct HashedName {
    std::string_view name;
    std::size_t hash;
};

// Hash of binding names. Names are short identifiers, so a multiply-mix over 8-byte words is
// far cheaper than the general string hash; the final mix spreads the bits over both ends of the
// word (the table takes its probe start from the high bits and its control byte from the low).
// The seed differs between processes (address layout), so outside scripts cannot aim names at
// one probe chain.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept
    {
        constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = seed() ^ (static_cast<std::uint64_t>(name.size()) * multiplier);
        char const* cursor = name.data();
        std::size_t left = name.size();
        while (left >= 8) {
            std::uint64_t word;
            std::memcpy(&word, cursor, 8);
            h = (h ^ word) * multiplier;
            h ^= h >> 32;
            cursor += 8;
            left -= 8;
        }
        if (left != 0) {
            // The tail in fixed-size reads (a memcpy of a variable length is a library call):
            // the last eight bytes again when the name is that long, else two overlapping
            // halves, else the first, middle and last byte, which cover up to three.
            std::uint64_t word;
            auto const size = name.size();
            if (size >= 8) {
                std::memcpy(&word, name.data() + size - 8, 8);
            } else if (size >= 4) {
                std::uint32_t low;
                std::uint32_t high;
                std::memcpy(&low, cursor, 4);
                std::memcpy(&high, cursor + size - 4, 4);
                word = low | (std::uint64_t { high } << 32);
            } else {
                auto byte = [&](std::size_t i) { return std::uint64_t { static_cast<unsigned char>(cursor[i]) }; };
                word = byte(0) | (byte(size / 2) << 8) | (byte(size - 1) << 16);
            }
            h = (h ^ word) * multiplier;
        }
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }
    std::size_t operator()(HashedName const& name) const noexcept { return name.hash; }
    static std::uint64_t seed()
    {
        static char const anchor = 0;
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&anchor));
    }
};

// Equality of binding names, inline: names are short, and a library `memcmp` call per probe
// costs more than the comparison.
struct NameEqual {
    using is_transparent = void;
    static bool same(std::string_view a, std::string_view b) noexcept
    {
        auto const size = a.size();
        if (size != b.size()) {
            return false;
        }
        char const* x = a.data();
        char const* y = b.data();
        if (size >= 8) {
            // Overlapping 8-byte words cover the first and the last eight bytes.
            std::uint64_t u;
            std::uint64_t v;
            std::memcpy(&u, x + size - 8, 8);
            std::memcpy(&v, y + size - 8, 8);
            if (u != v) {
                return false;
            }
            if (size > 16) {
                return std::memcmp(x, y, size - 8) == 0;
            }
            std::memcpy(&u, x, 8);
            std::memcpy(&v, y, 8);
            return u == v;
        }
        if (size >= 4) {
            // Overlapping 4-byte words cover the first and the last four bytes.
            std::uint32_t u[2];
            std::uint32_t v[2];
            std::memcpy(&u[0], x, 4);
            std::memcpy(&u[1], x + size - 4, 4);
            std::memcpy(&v[0], y, 4);
            std::memcpy(&v[1], y + size - 4, 4);
            return u[0] == v[0] && u[1] == v[1];
        }
        // The first, middle and last byte cover a name of up to three.
        return size == 0 || (x[0] == y[0] && x[size / 2] == y[size / 2] && x[size - 1] == y[size - 1]);
    }
    bool operator()(std::string_view a, std::string_view b) const noexcept { return same(a, b); }
    bool operator()(std::string_view a, HashedName const& b) const noexcept { return same(a, b.name); }
    bool operator()(HashedName const& a, std::string_view b) const noexcept { return same(a.name, b); }
    bool operator()(HashedName const& a, HashedName const& b) const noexcept { return same(a.name, b.name); }
};

// Bump storage for the binding tables of one `Scoping`: most scopes bind a handful of names,
// so a heap allocation (and its release) per table would cost more than the table's use.
// Memory comes back only when the arena goes.
class BindingArena {
public:
    BindingArena() = default;
    BindingArena(BindingArena&& other) noexcept { *this = std::move(other); }
    BindingArena& operator=(BindingArena&& other) noexcept
    {
        m_chunks = std::move(other.m_chunks);
        m_cursor = std::exchange(other.m_cursor, nullptr);
        m_left = std::exchange(other.m_left, 0);
        return *this;
    }

    // `bytes` of storage aligned to 16, valid until the arena goes.
    void* allocate(std::size_t bytes);

private:
    std::vector<std::unique_ptr<std::byte[]>> m_chunks;
    std::byte* m_cursor { nullptr };
    std::size_t m_left { 0 };
};

// Name to symbol for one scope. Keys are owned by the `Scoping` (its name store); the slots
// live in the `Scoping`'s `BindingArena`, so a table is a plain value that needs no release.
//
// OPTIMIZATION: most scopes bind a handful of names, so a table of up to
// `Bindings::linear_capacity` slots keeps its entries packed and is searched from end to end
// without hashing; a larger one is an open-addressing table (linear probing, at most half
// full) indexed by the name's `NameHash`.
class Bindings {
private:
    // A key and its raw symbol id; `symbol` 0 is a free slot, a tombstone when `size` is
    // `tombstone` (hashed tables only).
    struct Slot {
        char const* data;
        std::uint32_t size;
        std::uint32_t symbol;
    };
    static constexpr std::uint32_t tombstone = 0xFFFFFFFFu;

public:
    static constexpr std::uint32_t linear_capacity = 8;

    std::uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    OptionalId<SymbolId> find(HashedName name) const
    {
        if (m_capacity <= linear_capacity) {
            for (std::uint32_t i = 0; i < m_size; ++i) {
                if (matches(m_slots[i], name.name)) {
                    return OptionalId<SymbolId>::from_raw(m_slots[i].symbol);
                }
            }
            return {};
        }
        auto const mask = m_capacity - 1;
        for (auto i = start(name.hash);; i = (i + 1) & mask) {
            auto const& slot = m_slots[i];
            if (slot.symbol == 0 && slot.size != tombstone) {
                return {};
            }
            if (slot.symbol != 0 && matches(slot, name.name)) {
                return OptionalId<SymbolId>::from_raw(slot.symbol);
            }
        }
    }
    // Binds `name` to `symbol`; a present entry keeps its key and takes the new symbol. The key
    // of a new entry is `make_key()`, which must return the same text.
    template<typename MakeKey>
    void insert(BindingArena& arena, HashedName name, SymbolId symbol, MakeKey const& make_key)
    {
        if (auto* slot = find_slot(name)) {
            slot->symbol = symbol.raw();
            return;
        }
        reserve_one(arena);
        std::string_view const key = make_key();
        place({ key.data(), static_cast<std::uint32_t>(key.size()), symbol.raw() }, name.hash);
        ++m_size;
    }
    // The same for a `name` known to be absent (its scope's name mask lacks its bit): no search.
    template<typename MakeKey>
    void insert_absent(BindingArena& arena, HashedName name, SymbolId symbol, MakeKey const& make_key)
    {
        reserve_one(arena);
        std::string_view const key = make_key();
        place({ key.data(), static_cast<std::uint32_t>(key.size()), symbol.raw() }, name.hash);
        ++m_size;
    }
    // Removes the entry of `name`; its key and symbol, or none when absent.
    std::optional<std::pair<std::string_view, SymbolId>> erase(HashedName name);

    // Iteration over the entries as (name, symbol) pairs, in no set order.
    class Iterator {
    public:
        std::pair<std::string_view, SymbolId> operator*() const
        {
            return { std::string_view(m_slot->data, m_slot->size), SymbolId::from_raw(m_slot->symbol) };
        }
        Iterator& operator++()
        {
            ++m_slot;
            skip_free();
            return *this;
        }
        bool operator==(Iterator const& other) const { return m_slot == other.m_slot; }

    private:
        friend class Bindings;
        Iterator(Bindings::Slot const* slot, Bindings::Slot const* end)
            : m_slot(slot)
            , m_end(end)
        {
            skip_free();
        }
        void skip_free()
        {
            while (m_slot != m_end && m_slot->symbol == 0) {
                ++m_slot;
            }
        }
        Bindings::Slot const* m_slot;
        Bindings::Slot const* m_end;
    };
    Iterator begin() const { return { m_slots, m_slots + used_slots() }; }
    Iterator end() const { return { m_slots + used_slots(), m_slots + used_slots() }; }

private:
    static bool matches(Slot const& slot, std::string_view name)
    {
        return NameEqual::same(std::string_view(slot.data, slot.size == tombstone ? 0 : slot.size), name);
    }
    std::uint32_t start(std::size_t hash) const { return static_cast<std::uint32_t>(hash >> 20) & (m_capacity - 1); }
    std::uint32_t used_slots() const { return m_capacity <= linear_capacity ? m_size : m_capacity; }
    Slot* find_slot(HashedName name);
    void reserve_one(BindingArena& arena);
    void place(Slot slot, std::size_t hash);

    Slot* m_slots { nullptr };
    std::uint32_t m_size { 0 };
    std::uint32_t m_capacity { 0 };
    // Entries plus tombstones of a hashed table.
    std::uint32_t m_filled { 0 };
};

// The symbols, references and scope tree of one program: plain index-addressed columns,
// every id checked against its table on access ("index out of bounds"). The bytecode
// compiler reads it after the build; one thread.
class Scoping {
public:
    Scoping() = default;
    Scoping(Scoping&&) noexcept = default;
    Scoping& operator=(Scoping&&) noexcept = default;

    // Symbols.
    std::uint32_t symbol_count() const { return static_cast<std::uint32_t>(m_symbols.size()); }
    // Copies `name` and appends a symbol; binds it nowhere.
    SymbolId create_symbol(Span span, std::string_view name, std::uint32_t flags, ScopeId scope, NodeId declaration);
    Span symbol_span(SymbolId id) const { return m_symbols[check(id)].span; }
    std::uint32_t symbol_flags(SymbolId id) const { return m_symbols[check(id)].flags; }
    std::uint32_t& symbol_flags_mut(SymbolId id) { return m_symbols[check(id)].flags; }
    ScopeId symbol_scope(SymbolId id) const { return m_symbols[check(id)].scope; }
    void set_symbol_scope(SymbolId id, ScopeId scope) { m_symbols[check(id)].scope = scope; }
    NodeId symbol_declaration(SymbolId id) const { return m_symbols[check(id)].declaration; }
    std::string_view symbol_name(SymbolId id) const { return m_symbols[check(id)].name; }
    // The references resolved to `id`, in the order they were resolved.
    std::vector<ReferenceId> resolved_references(SymbolId id) const;
    // Whether `pred` holds for one of the references resolved to `id`, taken in that order up to
    // the first that it holds for; walks the chain without copying it.
    template<typename Pred> bool any_resolved_reference(SymbolId id, Pred&& pred) const
    {
        for (auto raw = m_symbols[check(id)].resolved.first; raw != 0;
             raw = m_next_resolved[ReferenceId::from_raw(raw).value()]) {
            if (pred(ReferenceId::from_raw(raw))) {
                return true;
            }
        }
        return false;
    }
    std::uint32_t resolved_reference_count(SymbolId id) const { return m_symbols[check(id)].resolved.count; }
    void add_resolved_reference(SymbolId symbol, ReferenceId reference);

    // Redeclarations: present only for symbols declared more than once, first declaration first.
    void add_redeclaration(SymbolId symbol, std::uint32_t flags, NodeId declaration, Span span);
    std::vector<Redeclaration> const* redeclarations(SymbolId symbol) const;

    // References.
    std::uint32_t reference_count() const { return static_cast<std::uint32_t>(m_references.size()); }
    ReferenceId create_reference(Reference reference);
    Reference const& reference(ReferenceId id) const { return m_references[check(id)]; }
    Reference& reference_mut(ReferenceId id) { return m_references[check(id)]; }

    // Scopes.
    std::uint32_t scope_count() const { return static_cast<std::uint32_t>(m_scope_flags.size()); }
    // Appends a scope with an empty bindings table.
    ScopeId add_scope(OptionalId<ScopeId> parent, NodeId node, std::uint16_t flags);
    OptionalId<ScopeId> scope_parent(ScopeId id) const { return m_scope_links[check(id)].parent; }
    NodeId scope_node(ScopeId id) const { return m_scope_nodes[check(id)]; }
    std::uint16_t scope_flags(ScopeId id) const { return m_scope_flags[check(id)]; }
    std::uint16_t& scope_flags_mut(ScopeId id) { return m_scope_flags[check(id)]; }
    bool scope_is_strict(ScopeId id) const { return (scope_flags(id) & ScopeFlags::StrictMode) != 0; }
    Bindings const& bindings(ScopeId id) const { return m_bindings[check(id)]; }
    // Exchanges the whole binding tables of two scopes.
    void swap_bindings(ScopeId a, ScopeId b);

    // The symbol `scope` itself binds to `name`.
    OptionalId<SymbolId> get_binding(ScopeId scope, std::string_view name) const
    {
        return get_binding(scope, name, NameHash {}(name));
    }
    // The same with the name's `NameHash` computed once by the caller (a walk up the scope chain
    // looks one name up in many tables).
    OptionalId<SymbolId> get_binding(ScopeId scope, std::string_view name, std::size_t hash) const
    {
        auto const index = check(scope);
        // OPTIMIZATION: a scope whose name mask lacks the name's bit cannot bind it, so most
        // scopes of a chain walk cost one word read instead of a table probe.
        if ((m_scope_links[index].names & name_bit(hash)) == 0) {
            return {};
        }
        return m_bindings[index].find(HashedName { name, hash });
    }
    bool has_binding(ScopeId scope, std::string_view name) const { return get_binding(scope, name).has_value(); }
    // Binds `name` in `scope`; an existing entry keeps its key and takes the new symbol.
    void insert_binding(ScopeId scope, std::string_view name, SymbolId symbol)
    {
        insert_binding(scope, name, symbol, NameHash {}(name));
    }
    // The same with the name's `NameHash` computed by the caller.
    void insert_binding(ScopeId scope, std::string_view name, SymbolId symbol, std::size_t hash);
    std::optional<std::pair<std::string_view, SymbolId>> remove_binding(ScopeId scope, std::string_view name);
    void move_binding(ScopeId from, ScopeId to, std::string_view name);

    // References that no scope resolves (global names), by name in first-use order.
    std::vector<std::pair<std::string_view, std::vector<ReferenceId>>> const& root_unresolved_references() const
    {
        return m_root_unresolved;
    }
    void add_root_unresolved_reference(std::string_view name, ReferenceId reference);

    // Grows the columns for that many more rows; stops with `capacity_exceeded_text` when a
    // count would pass the 32-bit range.
    void reserve(std::uint32_t symbols, std::uint32_t references, std::uint32_t scopes);

    // Spare room of the reserved columns, for tests of the reservation.
    std::size_t symbol_capacity_for_testing() const { return m_symbols.capacity(); }
    std::size_t reference_capacity_for_testing() const { return m_references.capacity(); }
    std::size_t scope_capacity_for_testing() const { return m_scope_flags.capacity(); }

private:
    // OPTIMIZATION: the symbol check compares byte offsets: the count of the 56-byte rows
    // would divide their byte length (a multiply), where the row's offset is one the access
    // computes anyway.
    std::uint32_t check(SymbolId id) const
    {
        auto const bytes = static_cast<std::size_t>(reinterpret_cast<char const*>(m_symbols.data() + m_symbols.size())
            - reinterpret_cast<char const*>(m_symbols.data()));
        if (std::size_t { id.value() } * sizeof(SymbolRow) >= bytes) [[unlikely]] {
            base::check_failed(index_out_of_bounds_text);
        }
        return id.value();
    }
    std::uint32_t check(ReferenceId id) const { return checked(id.value(), m_references.size()); }
    std::uint32_t check(ScopeId id) const { return checked(id.value(), m_scope_flags.size()); }
    static std::uint32_t checked(std::uint32_t index, std::size_t size)
    {
        if (index >= size) [[unlikely]] {
            base::check_failed(index_out_of_bounds_text);
        }
        return index;
    }
    std::string_view own(std::string_view name);
    // The bit of a scope's name mask that a name with `hash` sets: six bits the table itself
    // uses least (it takes its probe start from the middle bits, its control byte from the low).
    static std::uint64_t name_bit(std::size_t hash) { return std::uint64_t { 1 } << (hash >> 58); }
    void note_name(std::uint32_t scope, std::size_t hash) { m_scope_links[scope].names |= name_bit(hash); }

    // OPTIMIZATION: each symbol's resolved references are a chain through `m_next_resolved`
    // (one word per reference) instead of a vector of its own.
    struct ResolvedChain {
        std::uint32_t first { 0 }; // raw OptionalId<ReferenceId>
        std::uint32_t last { 0 };
        std::uint32_t count { 0 };
    };
    // OPTIMIZATION: the symbol columns share one row, so declaring a symbol is one append and
    // a resolution reads its flags and writes its chain in one record.
    struct SymbolRow {
        Span span;
        std::uint32_t flags;
        ScopeId scope;
        NodeId declaration;
        std::string_view name;
        ResolvedChain resolved;
    };
    std::vector<SymbolRow> m_symbols;
    std::vector<std::uint32_t> m_next_resolved;
    absl::flat_hash_map<std::uint32_t, std::vector<Redeclaration>> m_redeclarations;

    std::vector<Reference> m_references;

    // Scope columns.
    // OPTIMIZATION: a walk up the scope chain reads a scope's name mask and its parent, so the
    // two share one row.
    struct ScopeLink {
        // One bit per bound name's hash (`name_bit`); bits of removed names stay set.
        std::uint64_t names;
        OptionalId<ScopeId> parent;
    };
    std::vector<ScopeLink> m_scope_links;
    std::vector<NodeId> m_scope_nodes;
    std::vector<std::uint16_t> m_scope_flags;
    std::vector<Bindings> m_bindings;
    BindingArena m_binding_arena;

    std::vector<std::pair<std::string_view, std::vector<ReferenceId>>> m_root_unresolved;
    absl::flat_hash_map<std::string_view, std::uint32_t, NameHash, NameEqual> m_root_unresolved_index;

    // Owned copies of the names: chunks that never move once written.
    std::vector<std::unique_ptr<char[]>> m_name_chunks;
    char* m_name_cursor { nullptr };
    std::size_t m_name_left { 0 };
};

}
