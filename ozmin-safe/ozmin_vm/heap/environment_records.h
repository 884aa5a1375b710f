#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"
#include "ozmin-safe/ozmin_vm/heap/record_storage.h"

namespace ozmin::vm {

// The kind byte of an environment handle; 0 stands for no environment.
enum class EnvironmentKind : uint8_t {
    None = 0,
    Declarative = 1,
    Function = 2,
    Global = 3,
    Module = 4,
    Object = 5,
};

// A handle of an environment record of any kind: its kind and its 1-based index in that
// kind's array.
struct Environment {
    EnvironmentKind kind { EnvironmentKind::None };
    uint32_t index { 0 };

    static constexpr Environment declarative(DeclarativeEnvironmentIndex handle)
    {
        return { EnvironmentKind::Declarative, handle.value() };
    }
    static constexpr Environment function(FunctionEnvironmentIndex handle)
    {
        return { EnvironmentKind::Function, handle.value() };
    }
    static constexpr Environment global(GlobalEnvironmentIndex handle)
    {
        return { EnvironmentKind::Global, handle.value() };
    }
    static constexpr Environment module(ModuleEnvironmentIndex handle)
    {
        return { EnvironmentKind::Module, handle.value() };
    }
    static constexpr Environment object(ObjectEnvironmentIndex handle)
    {
        return { EnvironmentKind::Object, handle.value() };
    }

    // The typed handle of the record, read as the given kind whatever `kind` says; the caller
    // checks the kind first.
    constexpr DeclarativeEnvironmentIndex as_declarative() const
    {
        return DeclarativeEnvironmentIndex::from_u32(index);
    }
    constexpr FunctionEnvironmentIndex as_function() const { return FunctionEnvironmentIndex::from_u32(index); }
    constexpr GlobalEnvironmentIndex as_global() const { return GlobalEnvironmentIndex::from_u32(index); }
    constexpr ModuleEnvironmentIndex as_module() const { return ModuleEnvironmentIndex::from_u32(index); }
    constexpr ObjectEnvironmentIndex as_object() const { return ObjectEnvironmentIndex::from_u32(index); }

    constexpr bool is_none() const { return kind == EnvironmentKind::None; }
    constexpr bool operator==(Environment const&) const = default;
};
static_assert(sizeof(Environment) == 8);

// The 8-byte form of a binding name inside a declarative record: a heap string's 0-based
// position in the upper 32 bits (low byte 0), or a small string's seven bytes above a low
// byte 1. Heap strings are interned, so equal keys mean equal names.
constexpr uint64_t binding_name_key(Value name)
{
    if (name.is_heap_string()) {
        return uint64_t(name.index() - 1) << 32;
    }
    return (name.bits() & ~uint64_t(0xFF)) | 1;
}

// One binding of a declarative record. An empty value is the temporal dead zone.
struct Binding {
    uint64_t name { 0 };
    Value value;
    bool strict { false };
    bool is_mutable { true };
    bool deletable { false };
};
static_assert(sizeof(Binding) == 24);

// The hash index of a declarative record with seventeen bindings or more: name key to
// position, and a 256-bit presence filter that answers most misses without hashing.
struct BindingNameIndex {
    absl::flat_hash_map<uint64_t, uint32_t> positions;
    uint64_t filter[4] { 0, 0, 0, 0 };

    // The filter word and bit of a name key.
    static constexpr std::pair<uint32_t, uint32_t> filter_position(uint64_t key)
    {
        // Heap strings mix their position, small strings their 56 key bits with bit 63 set.
        uint64_t k = (key & 0xFF) == 0 ? key >> 32 : (key >> 8) | (uint64_t(1) << 63);
        uint64_t h = k * 0x9E3779B97F4A7C15;
        return { uint32_t(h >> 62), uint32_t((h >> 56) & 63) };
    }
    bool may_hold(uint64_t key) const
    {
        auto [word, bit] = filter_position(key);
        return (filter[word] >> bit) & 1;
    }
    void insert(uint64_t key, uint32_t position)
    {
        auto [word, bit] = filter_position(key);
        filter[word] |= uint64_t(1) << bit;
        positions[key] = position;
    }
};

// Whether `position` is below the length of `records`, compared in bytes: the length itself
// divides the byte span by the record size, which is not a power of two.
template<typename Record> bool within_span(std::vector<Record> const& records, uint64_t position)
{
    auto const* const first = reinterpret_cast<char const*>(records.data());
    auto const* const last = reinterpret_cast<char const*>(records.data() + records.size());
    return position * sizeof(Record) < uint64_t(last - first);
}

// The bindings of a declarative record, in order. OPTIMIZATION: a single binding lives in the
// list itself, so that a loop's per-iteration copy of one `let` allocates nothing beside its
// record; from the second on, all of them live in `m_many`. A moved-from list is empty or holds
// its one binding.
class BindingList {
public:
    size_t size() const { return m_many.empty() ? size_t(m_has_one) : m_many.size(); }
    bool empty() const { return size() == 0; }
    // The bindings' room outside the list itself (none while one binding lives inline).
    size_t outside_capacity() const { return m_many.capacity(); }
    Binding* data() { return m_many.empty() ? &m_one : m_many.data(); }
    Binding const* data() const { return m_many.empty() ? &m_one : m_many.data(); }
    Binding& operator[](size_t position) { return data()[position]; }
    // The binding at `position`, or null past the end: one test of where the bindings live.
    Binding* find(size_t position)
    {
        if (m_many.empty()) {
            return position == 0 && m_has_one ? &m_one : nullptr;
        }
        return within_span(m_many, position) ? m_many.data() + position : nullptr;
    }
    Binding const& operator[](size_t position) const { return data()[position]; }
    Binding& back() { return data()[size() - 1]; }
    Binding* begin() { return data(); }
    Binding* end() { return data() + size(); }
    Binding const* begin() const { return data(); }
    Binding const* end() const { return data() + size(); }
    void push_back(Binding const& binding)
    {
        if (m_many.empty()) {
            if (!m_has_one) {
                m_one = binding;
                m_has_one = true;
                return;
            }
            m_many.reserve(4);
            m_many.push_back(m_one);
            m_has_one = false;
        }
        m_many.push_back(binding);
    }
    // A copy of `other`'s bindings. OPTIMIZATION: a list of at most one binding is copied
    // without the general vector assignment.
    void assign(BindingList const& other)
    {
        if (other.m_many.empty() && m_many.empty()) [[likely]] {
            m_one = other.m_one;
            m_has_one = other.m_has_one;
            return;
        }
        *this = other;
    }
    void pop_back()
    {
        if (m_many.empty()) {
            m_has_one = false;
            return;
        }
        m_many.pop_back();
    }

private:
    std::vector<Binding> m_many;
    Binding m_one;
    bool m_has_one { false };
};

// A declarative environment record; also the storage of the bindings of function, global
// and module records.
struct DeclarativeEnvironmentRecord {
    BindingList bindings;
    std::unique_ptr<BindingNameIndex> name_index;
    uint32_t last_found { 0 };
    // The environment of a catch clause's parameter, which a sloppy direct eval's var may
    // shadow (ECMA-262 B.3.4).
    bool catch_clause { false };
    Environment outer;
};
// The heap counts this size per record (one binding inline).
static_assert(sizeof(DeclarativeEnvironmentRecord) == 80);

// The [[ThisBindingStatus]] of a function environment.
enum class ThisBindingStatus : uint8_t {
    Lexical = 0,
    Initialized = 1,
    Uninitialized = 2,
};

// A function environment record: its this binding, new target (or, with `flag` 1, the
// home object of super property access), the function, the class-element environment and
// the declarative record that holds its bindings and its outer environment.
struct FunctionEnvironmentRecord {
    Value this_value;
    Value new_target;
    Value function_object;
    Environment class_element_environment;
    uint8_t flag { 0 };
    DeclarativeEnvironmentIndex declarative;
    ThisBindingStatus this_binding_status { ThisBindingStatus::Uninitialized };
};

// A global environment record. It has no outer environment.
struct GlobalEnvironmentRecord {
    Value global_this;
    // [[VarNames]], by binding name key.
    absl::flat_hash_set<uint64_t> var_names;
    ObjectEnvironmentIndex object_record;
    DeclarativeEnvironmentIndex declarative_record;
};

// An object environment record: a binding object, and whether a with statement made it.
struct ObjectEnvironmentRecord {
    Environment outer;
    Value binding_object;
    bool is_with_environment { false };
};

// The target of an import binding: the exporting module's environment (0 while that module
// is not linked) and the name there.
struct IndirectBinding {
    ModuleEnvironmentIndex target_environment;
    Value target_name;
};

// A module environment record: the import bindings and the declarative record of its own
// bindings and its outer environment.
struct ModuleEnvironmentRecord {
    absl::flat_hash_map<uint64_t, IndirectBinding> indirect_bindings;
    DeclarativeEnvironmentIndex declarative;
};

// One private method or accessor of a class's instances: its private name and its function
// (`first`: the method, the getter or the only accessor; `second`: the setter of a pair).
struct PrivateMethodEntry {
    enum class Kind : uint8_t { Getter = 1, Setter = 2, GetterAndSetter = 3, Method = 4 };
    Kind kind { Kind::Method };
    uint32_t name { 0 };
    Value first;
    Value second;
};

// A private environment: the private names of one class body by description (binding name
// key), their descriptions in the order of their numbers from `first`, the private
// environment of the enclosing class (0 = none), and the private methods and accessors that
// each new instance of the class receives, in definition order.
struct PrivateEnvironmentRecord {
    absl::flat_hash_map<uint64_t, uint32_t> names;
    std::vector<Value> descriptions;
    PrivateEnvironmentIndex outer;
    uint32_t first { 0 };
    // The number of names the class body declares (its block of numbers from `first`).
    uint32_t declared { 0 };
    std::vector<PrivateMethodEntry> instance_methods;
};

// One growable array of environment records of one kind, named by the kind's typed handle.
// A handle that is 0 or past the array stops the engine with `invalid_text`.
template<typename Kind, typename Record> class EnvironmentArray {
public:
    using Index = BaseIndex<Kind>;

    Record& at(Index index, std::string_view invalid_text)
    {
        uint32_t position = index.value() - 1; // Handle 0 wraps and fails as well.
        if (position >= m_records.size()) [[unlikely]] {
            engine_stop(invalid_text);
        }
        return m_records[position];
    }
    // Whether `index` names a record of the array.
    bool contains(Index index) const { return !index.is_none() && index.value() <= m_records.size(); }
    // The record `index` names, or null when it names none: one check where `contains` and
    // `operator[]` would make two.
    Record* find(Index index)
    {
        uint32_t position = index.value() - 1; // Handle 0 wraps and is not found.
        if (!within_span(m_records, position)) [[unlikely]] {
            return nullptr;
        }
        return m_records.data() + position;
    }
    // Appends the record and gives its handle.
    Index push(Record&& record)
    {
        OZMIN_VM_ALLOCATION_POINT();
        if (m_records.size() >= UINT32_MAX) [[unlikely]] {
            engine_stop(texts::index_max);
        }
        m_records.push_back(std::move(record));
        return Index::from_u32(uint32_t(m_records.size()));
    }
    // Appends a default record, made in place, and gives its handle.
    Index push_default()
    {
        OZMIN_VM_ALLOCATION_POINT();
        if (m_records.size() >= UINT32_MAX) [[unlikely]] {
            engine_stop(texts::index_max);
        }
        m_records.emplace_back();
        return Index::from_u32(uint32_t(m_records.size()));
    }
    // The last record (the caller has just pushed it).
    Record& back() { return m_records.back(); }
    size_t size() const { return m_records.size(); }
    size_t capacity() const { return m_records.capacity(); }

    // The collector's compaction, as the record vectors have it: checked access, keeping the
    // first `count` records, and lowering the room to `capacity` (never below the length).
    Record& operator[](Index index) { return at(index, texts::unreachable); }
    void truncate(size_t count) { truncate_records(m_records, count); }
    void shrink_capacity(size_t capacity) { shrink_record_capacity(m_records, capacity); }

private:
    std::vector<Record> m_records;
};

// The heap's environment record arrays, one per kind (the list is in `kinds.h`).
struct EnvironmentArrays {
#define OZMIN_VM_DECLARE_ENVIRONMENT_ARRAY(suffix, Kind, printed, TagName, tag, storage, member, Record, ...)          \
    OZMIN_VM_ENVIRONMENT_STORAGE_##storage(EnvironmentArray<kinds::Kind, Record> member;)
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_DECLARE_ENVIRONMENT_ARRAY)
#undef OZMIN_VM_DECLARE_ENVIRONMENT_ARRAY
};

}
