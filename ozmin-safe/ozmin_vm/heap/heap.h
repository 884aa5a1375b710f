#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/functional/function_ref.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/hashing/string_hasher.h"
#include "ozmin-safe/ozmin_vm/heap/array_heap.h"
#include "ozmin-safe/ozmin_vm/heap/data_block_cache.h"
#include "ozmin-safe/ozmin_vm/heap/element_array.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"
#include "ozmin-safe/ozmin_vm/heap/executable_record.h"
#include "ozmin-safe/ozmin_vm/heap/global_roots.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache_keys.h"
#include "ozmin-safe/ozmin_vm/heap/record_storage.h"
#include "ozmin-safe/ozmin_vm/heap/records.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"
#include "ozmin-safe/ozmin_vm/heap/string_record.h"
#include "ozmin-safe/ozmin_vm/table/table.h"

namespace ozmin::vm {

// One growable array of records of one kind, addressed by `BaseIndex<Kind>`. Every access
// checks the handle; a bad one stops the engine with the kind's invalid-handle stop.
template<typename Kind, typename Record> class RecordVector {
public:
    using Index = BaseIndex<Kind>;

    Record& operator[](Index index)
    {
        uint32_t position = index.value() - 1; // Handle 0 wraps and fails as well.
        if (position >= m_count) [[unlikely]] {
            Kind::invalid(index.value());
        }
        return m_records[position];
    }
    Record const& operator[](Index index) const { return const_cast<RecordVector&>(*this)[index]; }

    RecordVector() = default;
    RecordVector(RecordVector const&) = delete;
    RecordVector& operator=(RecordVector const&) = delete;
    ~RecordVector()
    {
        if constexpr (std::is_same_v<Record, StringRecord>) {
            truncate_string_records(m_records, 0);
        }
    }

    // Appends the record and returns its handle (position + 1).
    Index push(Record&& record)
    {
        OZMIN_VM_ALLOCATION_POINT();
        size_t const position = next_position();
        m_records.push_back(std::move(record));
        m_count = uint32_t(m_records.size());
        return Index::from_position(uint32_t(position));
    }
    // Appends a record made in place from `arguments` and returns its handle. OPTIMIZATION:
    // no record is made and then moved into the vector. No stress filler: for kinds without
    // an empty form.
    template<typename... Arguments> Index emplace(Arguments&&... arguments)
    {
        OZMIN_VM_ALLOCATION_POINT();
        size_t const position = m_records.size();
        if (position >= (uint64_t(1) << 32)) [[unlikely]] {
            engine_stop_index_out_of_bounds(Kind::index_type_name);
        }
        if (position == UINT32_MAX) [[unlikely]] {
            engine_stop(texts::index_max);
        }
        m_records.emplace_back(std::forward<Arguments>(arguments)...);
        m_count = uint32_t(m_records.size());
        return Index::from_position(uint32_t(position));
    }
    // Appends a default record, made in place, and returns its handle; the caller fills it
    // (through `back`) before anything else allocates. OPTIMIZATION: no record is made and
    // then moved into the vector.
    Index push_default() requires std::is_default_constructible_v<Record>
    {
        OZMIN_VM_ALLOCATION_POINT();
        size_t const position = next_position();
        m_records.emplace_back();
        m_count = uint32_t(m_records.size());
        return Index::from_position(uint32_t(position));
    }
    // The last record (the caller has just pushed it).
    Record& back() { return m_records.back(); }
    // The stress mode's filler (`gc::set_stress_fillers`), for records that have an empty form.
    void set_filler(bool on)
    {
        if constexpr (std::is_default_constructible_v<Record>) {
            m_filler = on;
        }
    }

    size_t size() const { return m_records.size(); }
    size_t capacity() const { return m_records.capacity(); }
    // Makes room for `additional` more records at once (for a builder that expects to make
    // many), so that the records are not moved again at every doubling.
    void reserve_more(size_t additional)
    {
        if (additional > m_records.max_size() - m_records.size()) {
            engine_stop(texts::arithmetic_overflow);
        }
        m_records.reserve(m_records.size() + additional);
    }
    // Keeps the first `count` records (test set-up and the collector's sweep).
    void truncate(size_t count)
    {
        if constexpr (std::is_same_v<Record, StringRecord>) {
            truncate_string_records(m_records, count);
        } else {
            truncate_records(m_records, count);
        }
        m_count = uint32_t(m_records.size());
    }
    // Lowers the room to `capacity` records (never below the length): the collector's
    // capacity rule after a sweep. The records move into a buffer of exactly that room.
    void shrink_capacity(size_t capacity) { shrink_record_capacity(m_records, capacity); }

private:
    // The position of the record about to be appended: the handle stops first, and in the
    // collector's stress mode a dead record goes below the new one.
    size_t next_position()
    {
        size_t position = m_records.size();
        if (position >= (uint64_t(1) << 32)) [[unlikely]] {
            engine_stop_index_out_of_bounds(Kind::index_type_name);
        }
        if (position == UINT32_MAX) [[unlikely]] {
            engine_stop(texts::index_max);
        }
        if constexpr (std::is_default_constructible_v<Record>) {
            if (m_filler && position + 1 < UINT32_MAX) [[unlikely]] {
                m_records.emplace_back();
                position += 1;
            }
        }
        return position;
    }

    // The string records' vector runs no destructor: `truncate` frees what they own.
    std::conditional_t<std::is_same_v<Record, StringRecord>, StringRecordVector, std::vector<Record>> m_records;
    // The record count, kept beside the vector so that a handle check is one compare (a
    // vector's size divides its byte span by the record size, which is not a power of two
    // for most kinds). Below 2^32: `push` stops first.
    uint32_t m_count { 0 };
    bool m_filler { false };
};

// The bytes each record kind adds to `alloc_counter` when it is created here (0: none yet),
// and the charges that are not a record's.
namespace charges {
#define OZMIN_VM_DECLARE_CHARGE(suffix, Kind, printed, TagName, tag, storage, member, Record, charge, ...)             \
    inline constexpr uint64_t suffix = charge;
OZMIN_VM_HEAP_KINDS(OZMIN_VM_DECLARE_CHARGE)
#undef OZMIN_VM_DECLARE_CHARGE
inline constexpr uint64_t string_table_slot = 4;
inline constexpr uint64_t slice_external = 40;
}

// The result of a string-table lookup: the existing string, or the text's hash.
struct StringTableFind {
    std::optional<Value> found;
    uint64_t hash;
};

// The engine's heap: one record array per kind and the counters that drive collection
// and the heap limit. Single-threaded: it belongs to its engine's thread.
class Heap {
public:
    enum class InitialContents : uint8_t {
        BuiltinNames, // The 260 built-in names and the 13 well-known symbols, as an engine needs.
        Empty, // Nothing: for tests of the storage mechanics.
    };
    explicit Heap(InitialContents contents = InitialContents::BuiltinNames);
    ~Heap();
    Heap(Heap const&) = delete;
    Heap& operator=(Heap const&) = delete;

    // One record vector per kind that has records (the list is in `kinds.h`).
#define OZMIN_VM_DECLARE_RECORD_VECTOR(suffix, Kind, printed, TagName, tag, storage, member, Record, ...)              \
    OZMIN_VM_STORAGE_##storage(RecordVector<kinds::Kind, Record> member;)
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_DECLARE_RECORD_VECTOR)
#undef OZMIN_VM_DECLARE_RECORD_VECTOR
    ArrayHeap arrays;
    // The environment records, one array per kind.
    EnvironmentArrays environments;
    // The byte offsets and lengths of typed arrays that do not fit their record's fields,
    // by typed-array index.
    absl::flat_hash_map<uint32_t, uint64_t> typed_array_byte_offsets;
    absl::flat_hash_map<uint32_t, uint64_t> typed_array_lengths;

    // Bytes charged for records created since the last collection.
    uint64_t alloc_counter { 0 };
    // Bytes of storage owned outside the record arrays made since the last collection.
    uint64_t external_bytes { 0 };
    // The blocks of dead and detached ArrayBuffers kept for new ones (counted nowhere).
    DataBlockCache data_blocks;
    std::shared_ptr<SharedTextCounters> shared_text_counters;
    uint64_t collection_threshold_floor { 0x200000 };
    // The allocation budget of the cycle under way (the collector sets it with the agent's
    // threshold): the string table and the string vector grow by what its rest will make.
    uint64_t cycle_allocation_budget { 0x200000 };
    uint8_t integer_key_flag { 0 };
    uint64_t collection_count { 0 };
    // The last answers of the Array built-ins to whether a prototype's own keys include an
    // integer key (`array_support`), by object, shape word, key count and key vector, under one
    // collection and binding-cache epoch: a key is only ever added at the end of a shape's keys
    // and a removal raises the epoch, so an entry whose stamps all match still holds.
    struct IntegerKeyAnswer {
        uint32_t object { 0 };
        uint32_t shape_word { 0 };
        uint32_t len { 0 };
        KeyVector keys;
        uint64_t epoch { 0 };
        uint64_t collection_count { UINT64_MAX };
        bool answer { false };
    };
    std::array<IntegerKeyAnswer, 2> integer_key_answers {};
    // The shape of a prototype when a plain-chain answer was kept: its word, key count and key
    // vector.
    struct PrototypeStamp {
        uint32_t shape_word { 0 };
        uint32_t len { 0 };
        KeyVector keys;
    };
    // The last time the Array built-ins found the prototype chain of a realm's Arrays plain
    // (`array_support`: Array.prototype without elements, then Object.prototype, then null,
    // neither with an integer key): the realm, both prototypes and their shape stamps, under
    // one collection and binding-cache epoch (the reasoning of `IntegerKeyAnswer`).
    struct PlainChainAnswer {
        uint32_t realm { 0 };
        uint32_t array_prototype { 0 };
        uint32_t prototype_backing { 0 };
        uint32_t object_prototype { 0 };
        PrototypeStamp backing_stamp;
        PrototypeStamp object_stamp;
        uint64_t epoch { 0 };
        uint64_t collection_count { UINT64_MAX };
        // `shape_changes` when the stamps last held.
        uint64_t shape_changes { UINT64_MAX };
    };
    PlainChainAnswer plain_chain_answer {};
    // Raised at every change of an existing object's shape word (a key added or removed, a
    // new prototype, preventExtensions, a private shape of its own) and at every change of a
    // private shape in place: while it stands still, no shape stamp can have changed, so a kept
    // plain-chain answer is one compare.
    uint64_t shape_changes { 0 };
    // The one way to give an object that script may already reach a new shape word (a key
    // added or removed, a new prototype, preventExtensions, a private shape of its own): the
    // write and the raise of `shape_changes` go together, so no new site can forget the raise.
    void set_shape_word(OrdinaryObjectIndex object, uint32_t word)
    {
        objects[object].shape_word = word;
        shape_changes += 1;
        method_site_epoch += 1;
    }
    // A private shape changed in place (a key appended or removed, a new prototype): the
    // object's word stays, but what it names moved.
    void note_private_shape_change()
    {
        shape_changes += 1;
        method_site_epoch += 1;
    }
    // The raises of the lookup caches' holder epoch (an existing object's values moved or
    // shifted), of their key epoch (a key added to a private shape, a prototype changed) and
    // of `binding_cache_epoch` (a values class changed in place, attributes changed): each
    // also raises `method_site_epoch`, so no site can forget it.
    void raise_holder_epoch()
    {
        lookup_cache_keys.holder_epoch += 1;
        method_site_epoch += 1;
    }
    void raise_key_epoch()
    {
        lookup_cache_keys.key_epoch += 1;
        method_site_epoch += 1;
    }
    void raise_binding_cache_epoch()
    {
        binding_cache_epoch += 1;
        method_site_epoch += 1;
    }
    // Raised with `shape_changes` and with each raise above; a collection raises the place
    // epoch, which `method_site_stamp` adds in.
    uint64_t method_site_epoch { 0 };
    // The stamp of the warm method memos (`warm_methods`): the sum of two counters that only
    // rise, so it moves whenever either does: at every change of a shape word or of a private
    // shape, of where an object's values lie, of attributes, of where the flat element storage
    // lies, and at every collection (which renumbers records and raises the place epoch).
    uint64_t method_site_stamp() const { return method_site_epoch + element_arrays.place_epoch(); }
    // OPTIMIZATION: what the warm method call sites of a few keys found (`WarmMethodMemo`), by
    // the key's chain number modulo the count.
    static constexpr uint32_t warm_method_count = 8;
    std::array<WarmMethodMemo, warm_method_count> warm_methods {};
    // OPTIMIZATION: what the species look-up found for the receivers of one kind (a typed-array
    // kind or Array) without backing object in the realm `realm` (`species_memo.h`), by the
    // kind's tag mod 16: the constructor's bits and the place of its value on the kind's
    // intrinsic prototype. It holds while `stamp` is the method-site stamp: no shape, no
    // object's values, no attribute and no flat storage changed and no collection ran since,
    // so the place is still that property's, and a value written there shows in the place
    // itself. Raw bits, never visited: a collection raises the stamp before they are read again.
    struct SpeciesMemo {
        uint64_t stamp { UINT64_MAX };
        Value const* constructor_place { nullptr };
        uint64_t constructor_bits { 0 };
        uint32_t realm { 0 };
        uint8_t kind { 0 };
    };
    static constexpr uint32_t species_memo_count = 16;
    std::array<SpeciesMemo, species_memo_count> species_memos {};
    // The shape word of an object no script and no kept answer can have seen yet (a record just
    // made: ordinary object creation, literals, arguments objects, template objects, the
    // intrinsic builder): no stamp names it, so no raise is due and a loop making objects
    // leaves kept plain-chain answers standing.
    void set_unreached_shape_word(OrdinaryObjectIndex object, uint32_t word) { objects[object].shape_word = word; }
    // OPTIMIZATION: where the interpreter's element reads last found the places of an Array
    // without element descriptors (`array_ops::plain_element_place`), by the array's index mod
    // 64: its first place, the count of places below both its length and its storage's end,
    // and its class's store. A warm `a[i]` is then the memo's checks and one load, instead of
    // the array's record, its class's store, its buffer and their bounds. It holds while
    // `epoch` is the sum of the arrays' layout epoch, the element arrays' place epoch and the
    // store's `descriptor_changes` (`array_element_epoch`): no change of the array's elements
    // but an append in place, which only adds places at or past `limit`; no move of any
    // element storage; no collection; no vector of the class, this one included, has gained a
    // descriptor. The index is a plain number, no handle: every collection empties the memos,
    // and raises the epochs besides.
    struct ArrayElementMemo {
        Value* places { nullptr };
        ElementStore const* store { nullptr };
        uint64_t epoch { UINT64_MAX };
        uint32_t array { 0 };
        uint32_t limit { 0 };
    };
    static_assert(sizeof(ArrayElementMemo) == 32);
    std::array<ArrayElementMemo, 64> array_element_memos {};
    // The epoch an `ArrayElementMemo` of a vector of `store` is taken and checked under. Each
    // part only ever rises (the store's count stops at its largest value), so the sum stands
    // still exactly while none of them moves.
    uint64_t array_element_epoch(ElementStore const& store) const
    {
        return arrays.layout_epoch() + element_arrays.place_epoch() + store.descriptor_changes;
    }
    // Four recently computed typed-array views; a view's entry is (index - 1) mod 4.
    std::array<TypedArrayViewCacheEntry, 4> typed_array_views {};
    // Four recently used DataViews in bounds; a view's entry is its index mod 4.
    std::array<DataViewPlaceEntry, 4> data_view_places {};
    // A copy of the `data_view_places` entry filled last, which the DataView fast calls try
    // first: at a fixed place, it needs no look-up of its own.
    DataViewPlaceEntry data_view_last_place {};
    // Empties both view caches: every block that is freed, replaced or changes length, and every
    // collection (which renumbers records), passes through here before any view reads again.
    void forget_view_places()
    {
        typed_array_views = {};
        data_view_places = {};
        data_view_last_place = {};
    }

    GlobalRoots global_roots;
    ElementArrays element_arrays;
    Shapes shapes;
    LookupCacheKeys lookup_cache_keys;
    // The shapes of arguments objects by argument count (0 to 8), each for the prototype it was
    // made under (empty: none yet).
    struct ArgumentsShape {
        Value prototype;
        uint32_t shape { 0 };
    };
    std::array<ArgumentsShape, 9> arguments_shapes {};
    // Raised when a shape's values class changes in place; the agent's global binding cache
    // is empty whenever its stamp differs.
    uint64_t binding_cache_epoch { 0 };

    // The heap strings the engine names by fixed handle (the built-in names: 1 to this count);
    // a collection keeps them all, so they never move.
    uint32_t fixed_string_count { 0 };

    StringHasher const& string_hasher() const { return m_hasher; }
    Table<uint32_t, IndexSlotTraits> const& string_table() const { return m_string_table; }

    // Adds a record's charge; an overflow stops the engine. Inline: every record creation
    // pays it.
    void charge(uint64_t bytes)
    {
        if (alloc_counter + bytes < alloc_counter) [[unlikely]] {
            engine_stop(texts::arithmetic_overflow);
        }
        alloc_counter += bytes;
    }
    void add_external(uint64_t bytes)
    {
        if (external_bytes + bytes < external_bytes) [[unlikely]] {
            engine_stop(texts::arithmetic_overflow);
        }
        external_bytes += bytes;
    }

    // The heap string record of a heap String value.
    StringRecord& string_record(Value string) { return strings[HeapStringIndex::from_u32(string.index())]; }
    // A heap string's text hash, computed and stored on first use.
    uint64_t ensure_string_hash(HeapStringIndex index);

    // The allocators: `create_<kind>` appends a record of its kind and charges it;
    // `string_from_<source>` makes a string value, inline or interned, from a text or a record.

    // Looks `bytes` (more than 7 of them) up in the string table.
    StringTableFind string_table_find(std::string_view bytes) const;
    // Appends a filled record and enters it into the string table. The caller has made
    // sure that no heap string holds the same text.
    Value create_string(StringRecord&& record);
    // Makes room in the string table for `additional` more strings at once (for a builder
    // that expects to make many).
    void reserve_string_table(uint64_t additional);
    // A string of borrowed text: inline up to 7 bytes, else the interned heap string.
    Value string_from_str(std::string_view text);
    // A string of a static program text (never copied).
    Value string_from_static(std::string_view text);
    // A string of an owned buffer made with `new char[capacity]`, which this takes over.
    Value string_from_owned_text(char* data, uint64_t length, uint64_t capacity);
    // Interns a complete record built elsewhere: an equal stored text wins and the record
    // is dropped.
    Value string_from_record(StringRecord&& record);
    // OPTIMIZATION: `string_from_record` of a slice record whose hash is known and whose
    // length is far below the maximum, in one step (the road of `a + 'x'`): one probe of the
    // table, then the record is appended and entered at the slot the probe found. Takes the
    // slice's buffer reference. `key` is `string_table_key(hash)`, which the caller has
    // already worked out for its prefetch. Inline: the append road pays no call for it.
    [[gnu::always_inline]] Value string_from_slice(TextSlice slice, uint64_t hash, uint64_t key);
    // The string table's key of the text hash `hash`.
    uint64_t string_table_key(uint64_t hash) const { return m_hasher.table_key(hash); }
    struct HashAndKey {
        uint64_t hash;
        uint64_t key;
    };
    // The text hash and table key of a text of hash `from` continued by the small string
    // `piece` (of text `text`). OPTIMIZATION: each answer also works out the likely next one,
    // the same piece appended to the result, and asks for its table group: a text built by
    // appending one piece finds its hash and key ready and its group in the cache, a whole
    // append early. Both are a pure function of the fixed hasher: the kept step never goes
    // stale.
    [[gnu::always_inline]] HashAndKey appended_hash_and_key(uint64_t from, Value piece, std::string_view text);
    // Starts loading the string-table group where the key `key` is looked up. Always inline,
    // as `Table::prefetch`.
    [[gnu::always_inline]] void prefetch_string_key(uint64_t key) const { m_string_table.prefetch(key); }

    // The source text of an imported compiled script: a copy in a new record that is never
    // entered in the string table (texts of at most 7 bytes get 10 spaces appended first).
    Value create_source_string(std::string_view text);

    // The heap number of a double that neither inline form can hold (no form rule here).
    Value create_number(double x);
    // Appends a big integer (no normalisation, no size check).
    Value create_bigint(mpz_t value);
    Value create_error(ExceptionType kind, Value message);
    // Appends a proxy record (the caller has checked target and handler).
    Value create_proxy(Value target, Value handler);
    PrimitiveObjectIndex create_primitive_object(Value primitive);
    // The placeholder ordinary-object record {shape 1, values 1}; charges nothing.
    OrdinaryObjectIndex create_empty_object_record();
    SymbolIndex create_symbol(Value description);

    // The collector's rebuild of the string table after a sweep: every entry becomes
    // `renumber(handle)` (its string's number once the strings are compacted) or leaves
    // when that is 0 (its string was removed). Runs before the strings move: the stored
    // hashes are read under the old numbers. `kept_bits` holds the strings' mark bits, 64 to a
    // word from handle 1 (a set bit: the string stays, and takes the next number), and
    // `kept_count` their count. OPTIMIZATION: a template, so that the renumbering is inlined
    // into the walk of the table: a text built by appending leaves nearly every entry dead by
    // the collection, and each paid a call. When the kept strings are fewer than a quarter of
    // the entries, each kept string is looked up in the table instead and no dead entry is read.
    template<typename Renumber>
    void rebuild_string_table(Renumber const& renumber, std::span<uint64_t const> kept_bits, uint64_t kept_count)
    {
        if (kept_count < m_string_table.items() / 4) {
            rebuild_string_table_from_kept(kept_bits, kept_count);
            return;
        }
        std::vector<KeptString> kept;
        kept.reserve(std::min<uint64_t>(m_string_table.items(), kept_count));
        m_string_table.for_each([&](uint32_t handle) {
            if (uint32_t const moved = renumber(handle); moved != 0) {
                kept.push_back({ moved, ensure_string_hash(HeapStringIndex::from_u32(handle)) });
            }
        });
        refill_string_table(kept);
    }

    // Sets both counters back to 0 as the collector does after a collection.
    void reset_counters_after_collection();

private:
    void grow_string_table();
    // Grows the string table to room for `expected` more strings than it holds (at least the
    // room `Table::make_room` gives).
    void grow_string_table_for(uint64_t expected);
    // Notes the string count and `alloc_counter` of a growth of the vector or table.
    void note_string_growth()
    {
        m_strings_at_growth = strings.size();
        m_alloc_at_growth = alloc_counter;
    }
    // A string that `rebuild_string_table` enters again: its handle after the sweep, its hash.
    struct KeptString {
        uint32_t handle;
        uint64_t hash;
    };
    // Empties the string table and enters the kept strings.
    void refill_string_table(std::vector<KeptString> const& kept);
    // `rebuild_string_table` from the kept strings' side: the ones the table holds are found by
    // their stored hashes (a string the table holds has one, and is entered under it).
    void rebuild_string_table_from_kept(std::span<uint64_t const> kept_bits, uint64_t kept_count);
    // The strings the rest of this cycle will make at the rate it has made them since the last
    // growth of the vector or table (since the cycle's start when that has made fewer than
    // 128), within its allocation budget (0 before the cycle has made 128).
    uint64_t strings_expected_this_cycle() const;
    // Makes room for one more string record: the vector doubles, or takes room at once for
    // the strings the rest of the cycle will make, so that a text built by appending copies
    // its records and faults in new pages once in a cycle instead of at every doubling. The
    // string table takes room for them at the same time, while it holds few strings to enter
    // again, unless a builder has reserved its room in this cycle. Answers whether the table
    // was rebuilt: a slot a probe found before is then no longer the string's.
    bool reserve_string_record()
    {
        if (strings.size() == strings.capacity()) [[unlikely]] {
            return grow_string_records();
        }
        return false;
    }
    // Answers whether the string table was rebuilt.
    bool grow_string_records();
    // Appends a filled record that no heap string's text equals and enters it under `key`:
    // at `place` when it comes from `find_or_place` with nothing changed since, else after
    // making room.
    Value append_string(StringRecord&& record, uint64_t key, std::optional<uint64_t> place);

    StringHasher m_hasher;
    // The step `appended_hash_and_key` worked out ahead: `from` continued by the small string
    // of bits `piece` has the text hash `hash` and the table key `key`. No text hash is
    // `hash_unset`, so the first look finds nothing.
    struct NextAppend {
        uint64_t from { hash_unset };
        uint64_t piece { 0 };
        uint64_t hash { 0 };
        uint64_t key { 0 };
    };
    NextAppend m_next_append;
    Table<uint32_t, IndexSlotTraits> m_string_table;
    // The string count after the last collection (or the initial contents).
    size_t m_strings_at_collection { 0 };
    // The string count and `alloc_counter` when the string vector or table last grew in this
    // cycle, or at its start: the rate since then predicts the rest of the cycle better than
    // the rate since its start, which other records made at the start (an engine's
    // intrinsics, a program's set-up) lower.
    size_t m_strings_at_growth { 0 };
    uint64_t m_alloc_at_growth { 0 };
    // Whether a builder reserved room in the string table in this cycle
    // (`reserve_string_table`): it knows what it makes, so the table no longer takes room by
    // the rate when the vector grows.
    bool m_table_reserved_in_cycle { false };
};

inline Value Heap::string_from_slice(TextSlice slice, uint64_t hash, uint64_t key)
{
    std::optional<uint64_t> place = m_string_table.first_group_place(key);
    if (!place) [[unlikely]] {
        // The compare, out of line, gets a copy of its own in its closure: the slice itself never
        // has its address taken, so it stays in registers and the new record is written from
        // them. Read back from the stack, it was written as words and read as wider vector loads,
        // which cannot take their bytes from the pending stores and wait for them to land.
        auto probe = m_string_table.find_or_place(key, [this, compared = slice](uint32_t handle) {
            return string_record_equals_slice(strings[HeapStringIndex::from_u32(handle)], compared);
        });
        if (probe.found) {
            slice.buffer->release();
            return Value::heap(ValueTag::String, m_string_table.slot(*probe.found));
        }
        place = probe.place;
    }
    charge(charges::heap_string + charges::string_table_slot);
    add_external(charges::slice_external);
    // A growth of the records that rebuilt the table leaves the place found before it stale.
    bool const table_rebuilt = reserve_string_record();
    auto index = strings.emplace(slice, hash);
    if (table_rebuilt || !place || !m_string_table.insert_at(*place, key, index.value())) [[unlikely]] {
        grow_string_table();
        m_string_table.insert_no_grow(key, index.value());
    }
    return Value::heap(ValueTag::String, index.value());
}

inline Heap::HashAndKey Heap::appended_hash_and_key(uint64_t from, Value piece, std::string_view text)
{
    HashAndKey step;
    if (m_next_append.from == from && m_next_append.piece == piece.bits()) [[likely]] {
        step = { m_next_append.hash, m_next_append.key };
    } else {
        step.hash = m_hasher.hash_bytes(from, text);
        step.key = m_hasher.table_key(step.hash);
    }
    uint64_t const next = m_hasher.hash_bytes(step.hash, text);
    m_next_append = { step.hash, piece.bits(), next, m_hasher.table_key(next) };
    m_string_table.prefetch(m_next_append.key);
    return step;
}

// A string's text hash, cached in its record (a small string's is computed on the spot).
uint64_t string_text_hash(Heap& heap, Value string);

}
