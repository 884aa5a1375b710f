#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_storage.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/group_by.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/map_group_by.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/hashing/hashing.h"

namespace ozmin::vm {

namespace {

using IndexTable = Table<uint32_t, IndexSlotTraits>;

// Compaction waits for this many holes, so that small collections never pay for it.
constexpr uint64_t compaction_min_holes = 64;

// The columns of one Map or Set: the keys (a Set's members), a Map's values, the keys'
// hashes, the index, and the entry a fast insert left unsettled.
struct Columns {
    std::vector<Value>& keys;
    std::vector<Value>* values;
    std::vector<uint64_t>& hashes;
    IndexTable& index;
    bool& needs_rehash;
    uint32_t& unsettled;
};

Columns columns_of(MapHeapData& data)
{
    return { data.keys, &data.values, data.hashes, data.index, data.needs_rehash, data.unsettled };
}
Columns columns_of(SetHeapData& data)
{
    return { data.values, nullptr, data.hashes, data.index, data.needs_rehash, data.unsettled };
}

// Asks the processor to fetch the first group of `hash`'s probe sequence in `index` (both of
// the cache lines a group may straddle), so that a later probe or insert need not wait for it.
// Always in line: as a call of its own, the compiler finds it free of effects and drops it.
[[gnu::always_inline]] inline void prefetch_group(IndexTable const& index, uint64_t hash)
{
    if (index.group_count() != 0) {
        auto const* group = reinterpret_cast<char const*>(&index.slot((hash & (index.group_count() - 1)) * 8));
        __builtin_prefetch(group);
        __builtin_prefetch(group + sizeof(IndexTable::Group) - 1);
    }
}

// `keyed_collection_key` with an Integer's road in line: an Integer is never -0, so it passes
// as it is.
[[gnu::always_inline]] inline Value stored_key(Agent& agent, Value key)
{
    return key.tag() == ValueTag::Integer ? key : group_key_zero(agent, key);
}

// SameValueZero of a stored key and a key of other bits, both as stored (-0 already 0), the
// stored key's hash at `stored_hash` and the key's `hash`. Out of line: every probe holds the
// identity test in line, and few get past it.
// OPTIMIZATION: a heap string is told from a stored key of another hash without reading
// either record: an index slot whose tag byte matches by chance (about one filled slot in
// 128) would otherwise read both records and both texts, each far from the cache in a large
// collection.
[[gnu::noinline]] bool other_form_equal(
    Agent& agent, Value stored, uint64_t const* stored_hash, Value key, uint64_t hash)
{
    if (key.tag() == ValueTag::String && *stored_hash != hash) {
        return false;
    }
    return same_value(agent, stored, key);
}

// SameValueZero of the key of entry `number` and `key`, both as stored, whose hash is `hash`.
[[gnu::always_inline]] inline bool entry_key_equal(Agent& agent, std::vector<Value> const& keys,
    std::vector<uint64_t> const& hashes, uint32_t number, Value key, uint64_t hash)
{
    Value stored = keys[number - 1];
    return stored == key || other_form_equal(agent, stored, hashes.data() + (number - 1), key, hash);
}

// SipHash-1-3 under the process key, taken at the first use.
[[gnu::always_inline]] inline SipHasher13Short const& key_hasher()
{
    static SipHasher13Short const hasher = [] {
        HashKeys keys = process_hash_keys();
        return SipHasher13Short(keys.k0, keys.k1);
    }();
    return hasher;
}

// `key_hash` of a key that is no Integer: the common kinds hashed here without the dispatch
// of `value_sip_hash`, on the same message: a heap string whose text hash is cached, a small
// string, and the objects from ordinary objects to Dates (their tag byte and index). The
// others, and a heap string whose hash is still to be worked out, take the call. Out of line,
// so that the lookups in line in the fast entry stay small.
[[gnu::noinline]] uint64_t other_key_hash(Agent& agent, Value key)
{
    uint8_t const tag = key.raw_tag();
    if (tag == uint8_t(ValueTag::String)) {
        if (uint64_t text_hash = agent.heap.string_record(key).hash(); text_hash != hash_unset) {
            return key_hasher().hash_word(text_hash);
        }
    } else if (tag == uint8_t(ValueTag::SmallString)) {
        // The text's bytes, then 0xFE: the first filler byte (0xFF) becomes 0xFE and the
        // bytes after it are dropped.
        uint32_t const length = key.small_string_length();
        uint64_t const text = key.bits() >> 8;
        if (length == 7) {
            return key_hasher().hash_word(text | (uint64_t(0xFE) << 56));
        }
        uint64_t const kept = text & ((uint64_t(1) << (8 * length)) - 1);
        return key_hasher().hash_tail(kept | (uint64_t(0xFE) << (8 * length)), length + 1);
    } else if (tag >= uint8_t(ValueTag::Object) && tag <= uint8_t(ValueTag::Date)
        && tag != uint8_t(ValueTag::BuiltinProxyRevokerFunction)) {
        return key_hasher().hash_tail(uint64_t(tag) | (uint64_t(key.index()) << 8), 5);
    }
    return value_sip_hash(agent, key);
}

// The key's `value_sip_hash`: an Integer's in line.
[[gnu::always_inline]] inline uint64_t key_hash(Agent& agent, Value key)
{
    if (key.tag() == ValueTag::Integer) [[likely]] {
        return key_hasher().hash_word(uint64_t(key.inline_integer()));
    }
    return other_key_hash(agent, key);
}

// The entry number (1-based) of `key` (as stored), whose hash is `hash`, in an index whose
// keys are `keys` and their hashes `hashes`, or 0.
[[gnu::always_inline]] inline uint32_t entry_number(Agent& agent, IndexTable const& index,
    std::vector<Value> const& keys, std::vector<uint64_t> const& hashes, uint64_t hash, Value key)
{
    // Both lines of a group that straddles two are fetched at once, not one after the other.
    prefetch_group(index, hash);
    auto found
        = index.find(hash, [&](uint32_t number) { return entry_key_equal(agent, keys, hashes, number, key, hash); });
    return found ? index.slot(*found) : 0;
}

// Refills a fresh index of room for `room` entries from the live entries' stored hashes, in
// entry order.
void refill_index(Columns columns, uint64_t room)
{
    columns.index = {};
    columns.index.reserve(room, [](uint32_t) -> uint64_t { return 0; }); // Empty: nothing to rehash.
    size_t const count = columns.keys.size();
    // OPTIMIZATION: the groups of entries a little ahead are fetched while these go in, so
    // that the scattered writes of a large index wait for memory side by side, not in turn.
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < std::min(ahead, count); ++i) {
        prefetch_group(columns.index, columns.hashes[i]);
    }
    for (size_t i = 0; i < count; ++i) {
        if (i + ahead < count) {
            prefetch_group(columns.index, columns.hashes[i + ahead]);
        }
        if (!columns.keys[i].is_empty()) {
            columns.index.insert_no_grow(columns.hashes[i], uint32_t(i + 1));
        }
    }
}

// Builds the index afresh from the live keys, their hashes computed again, with room for
// `extra` more.
void rebuild_index(Agent& agent, Columns columns, uint64_t extra = 0)
{
    uint64_t live = 0;
    columns.hashes.resize(columns.keys.size());
    for (size_t i = 0; i < columns.keys.size(); ++i) {
        if (!columns.keys[i].is_empty()) {
            columns.hashes[i] = key_hash(agent, columns.keys[i]);
            ++live;
        }
    }
    refill_index(columns, live + extra);
    columns.needs_rehash = false;
}

// Settles the last entry, which a fast insert appended before looking its key up: when the
// key was already there, that entry takes the value and the appended one goes again; else the
// entry gets its index slot (the insert made sure of the room).
// OPTIMIZATION: the insert fetched the entry's index group, and the lookup waits for it here,
// at the next operation, so that a loop of inserts from script does not wait for each group
// in turn (the interpreter's work between two calls is too long for the processor to reach
// the next insert's group while the last one is still on its way).
[[gnu::always_inline]] inline void settle(Agent& agent, Columns columns)
{
    uint32_t number = std::exchange(columns.unsettled, 0);
    Value key = columns.keys[number - 1];
    uint64_t hash = columns.hashes[number - 1];
    if (uint32_t existing = entry_number(agent, columns.index, columns.keys, columns.hashes, hash, key);
        existing != 0) {
        if (columns.values != nullptr) {
            (*columns.values)[existing - 1] = columns.values->back();
            columns.values->pop_back();
        }
        columns.keys.pop_back();
        columns.hashes.pop_back();
        return;
    }
    columns.index.insert_no_grow(hash, number);
}

// The index rebuilt when the collector has moved identity-hashed keys, and the unsettled
// entry settled.
[[gnu::noinline]] void ready_index_fully(Agent& agent, Columns columns)
{
    if (columns.needs_rehash && columns.unsettled != 0) {
        // The unsettled entry, the last, stays out of the rebuilt index (its settling looks its
        // key up), which keeps room for it; within their capacity, the columns do not move.
        Value key = columns.keys.back();
        columns.keys.pop_back();
        Value value = key;
        if (columns.values != nullptr) {
            value = columns.values->back();
            columns.values->pop_back();
        }
        rebuild_index(agent, columns, 1);
        columns.keys.push_back(key);
        if (columns.values != nullptr) {
            columns.values->push_back(value);
        }
        columns.hashes.push_back(key_hash(agent, key));
    } else if (columns.needs_rehash) {
        rebuild_index(agent, columns);
    }
    if (columns.unsettled != 0) {
        settle(agent, columns);
    }
}

// Before a keyed lookup: `ready_index_fully` when there is anything to do (in line, the test).
[[gnu::always_inline]] inline void ready_index(Agent& agent, Columns columns)
{
    if ((columns.unsettled | uint32_t(columns.needs_rehash)) != 0) [[unlikely]] {
        ready_index_fully(agent, columns);
    }
}

// `ready_index` for the lookups, which take the record: its columns are made only on the way
// out of line, so that the lookup does not build them first.
template<typename Data> [[gnu::noinline]] void ready_record_index_fully(Agent& agent, Data& data)
{
    ready_index_fully(agent, columns_of(data));
}
template<typename Data> [[gnu::always_inline]] inline void ready_record_index(Agent& agent, Data& data)
{
    if ((data.unsettled | uint32_t(data.needs_rehash)) != 0) [[unlikely]] {
        ready_record_index_fully(agent, data);
    }
}

// Before a read of the columns or the size: the unsettled entry settled.
void settle_entries(Agent& agent, Columns columns)
{
    if (columns.unsettled != 0) {
        ready_index(agent, columns);
    }
}

std::optional<IndexTable::Position> find(Agent& agent, Columns columns, uint64_t hash, Value key)
{
    prefetch_group(columns.index, hash);
    return columns.index.find(
        hash, [&](uint32_t number) { return entry_key_equal(agent, columns.keys, columns.hashes, number, key, hash); });
}

// The heap-limit check for the storage that room for `count` more entries needs.
JsResult<void> check_room(Agent& agent, Columns columns, uint64_t count)
{
    uint64_t wanted = uint64_t(columns.keys.size()) + count;
    if (wanted >= UINT32_MAX) {
        engine_stop(texts::keyed_positions_u32);
    }
    uint64_t per_entry = sizeof(Value) * (columns.values != nullptr ? 2 : 1) + sizeof(uint64_t);
    uint64_t bytes = 0;
    if (wanted > columns.keys.capacity()) {
        bytes += std::max<uint64_t>(wanted, 2 * columns.keys.capacity()) * per_entry;
    }
    if (columns.index.growth_left() < count) {
        uint64_t groups
            = std::max<uint64_t>(2 * columns.index.group_count(), (uint64_t(columns.index.items()) + count) / 7 + 1);
        bytes += groups * sizeof(IndexTable::Group);
    }
    if (bytes != 0) {
        OZMIN_TRY_VOID(agent.check_heap_allocation(bytes));
    }
    return {};
}

// Whether one more entry fits the columns and the index as they are, so that `check_room`
// asks nothing of the heap limit.
bool has_room_for_one(Columns columns)
{
    return columns.keys.size() < columns.keys.capacity() && columns.index.growth_left() != 0;
}

// Room in the index for one more entry: at the same size when fewer than half of its usable
// slots are live (clearing the tombstones), else grown, the entries inserted in order from
// their stored hashes.
void make_index_room(Columns columns)
{
    if (columns.index.growth_left() != 0) {
        return;
    }
    uint64_t capacity = columns.index.capacity();
    uint64_t items = columns.index.items();
    refill_index(columns, items < capacity / 2 ? capacity : std::max(items, capacity) + 1);
}

void append(Columns columns, uint64_t hash, Value key, Value value)
{
    make_index_room(columns);
    columns.keys.push_back(key);
    if (columns.values != nullptr) {
        columns.values->push_back(value);
    }
    columns.hashes.push_back(hash);
    columns.index.insert_no_grow(hash, uint32_t(columns.keys.size()));
}

// Overwrites the value of the entry of `key` (a Set's member: nothing to write), else appends
// one, asking the heap limit when the columns must grow (its RangeError when refused).
// `record_at` takes the record afresh after the heap-limit check. In line in each caller.
template<typename RecordAt>
[[gnu::always_inline]] inline JsResult<void> find_or_append(Agent& agent, RecordAt record_at, Value key, Value value)
{
    key = stored_key(agent, key);
    // Hashing a key allocates nothing and runs no script: one hash serves the lookup and the
    // append.
    uint64_t hash = key_hash(agent, key);
    {
        ready_record_index(agent, record_at());
        Columns columns = columns_of(record_at());
        uint64_t external = columns.values != nullptr ? 24 : 16;
        if (uint32_t number = entry_number(agent, columns.index, columns.keys, columns.hashes, hash, key);
            number != 0) {
            agent.heap.add_external(external);
            if (columns.values != nullptr) {
                (*columns.values)[number - 1] = value;
            }
            return {};
        }
        agent.heap.add_external(external);
        // The check throws without touching the collection, and allocates only when it throws;
        // with room for the entry it has nothing to ask.
        if (!has_room_for_one(columns) || columns.keys.size() + 1 >= UINT32_MAX) {
            OZMIN_TRY_VOID(check_room(agent, columns, 1));
        }
    }
    append(columns_of(record_at()), hash, key, value);
    return {};
}

// The fast entries' insert: the entry is appended at once, as if new, and settled at the next
// operation on the collection (`settle`). False, with nothing changed, when the entry would
// need the columns or the index to grow.
[[gnu::always_inline]] inline bool append_unsettled(Agent& agent, Columns columns, Value key, Value value)
{
    key = stored_key(agent, key);
    uint64_t hash = key_hash(agent, key);
    if (columns.needs_rehash) [[unlikely]] {
        ready_index_fully(agent, columns);
    } else if (columns.unsettled != 0) {
        settle(agent, columns); // In line: in a loop of inserts, every insert settles the last.
    }
    if (!has_room_for_one(columns) || columns.keys.size() + 1 >= UINT32_MAX) {
        return false;
    }
    agent.heap.add_external(columns.values != nullptr ? 24 : 16);
    prefetch_group(columns.index, hash);
    columns.keys.push_back(key);
    if (columns.values != nullptr) {
        columns.values->push_back(value);
    }
    columns.hashes.push_back(hash);
    columns.unsettled = uint32_t(columns.keys.size());
    return true;
}

JsResult<void> reserve(Agent& agent, Columns columns, uint64_t count)
{
    settle_entries(agent, columns); // The heap-limit check counts the settled entries.
    OZMIN_TRY_VOID(check_room(agent, columns, count));
    ready_index(agent, columns);
    columns.keys.reserve(columns.keys.size() + count);
    if (columns.values != nullptr) {
        columns.values->reserve(columns.values->size() + count);
    }
    columns.hashes.reserve(columns.hashes.size() + count);
    columns.index.reserve(count, [&](uint32_t number) { return columns.hashes[number - 1]; });
    return {};
}

// Moves every iterator of the walked collection to the position its next entry has after the
// live entries were packed to the front (`live_before[p]`: live entries before old position p).
template<typename Iterators, typename Index>
void move_iterators(Iterators& iterators, Index collection, std::vector<uint32_t> const& live_before)
{
    using IteratorIndex = typename Iterators::Index;
    uint64_t old_length = live_before.size() - 1;
    for (size_t i = 0; i < iterators.size(); ++i) {
        auto& iterator = iterators[IteratorIndex::from_position(uint32_t(i))];
        if (iterator.*Iterators::walked == collection) {
            iterator.next_position = live_before[std::min(iterator.next_position, old_length)];
        }
    }
}

// Packs the live entries to the front and gives the columns' room back; live iterators keep
// their next entry.
template<typename Iterators, typename Index>
void compact(Agent& agent, Columns columns, Iterators& iterators, Index collection)
{
    size_t old_length = columns.keys.size();
    std::vector<uint32_t> live_before(old_length + 1);
    uint32_t kept = 0;
    for (size_t i = 0; i < old_length; ++i) {
        live_before[i] = kept;
        if (columns.keys[i].is_empty()) {
            continue;
        }
        columns.keys[kept] = columns.keys[i];
        if (columns.values != nullptr) {
            (*columns.values)[kept] = (*columns.values)[i];
        }
        columns.hashes[kept] = columns.hashes[i];
        ++kept;
    }
    live_before[old_length] = kept;
    columns.keys.resize(kept);
    columns.keys.shrink_to_fit();
    if (columns.values != nullptr) {
        columns.values->resize(kept);
        columns.values->shrink_to_fit();
    }
    columns.hashes.resize(kept);
    columns.hashes.shrink_to_fit();
    rebuild_index(agent, columns);
    move_iterators(iterators, collection, live_before);
}

template<typename Iterators, typename Index>
void compact_if_sparse(Agent& agent, Columns columns, Iterators& iterators, Index collection)
{
    uint64_t holes = columns.keys.size() - columns.index.items();
    if (holes >= compaction_min_holes && 2 * holes > columns.keys.size()) {
        compact(agent, columns, iterators, collection);
    }
}

bool remove(Agent& agent, Columns columns, Value key)
{
    key = stored_key(agent, key);
    ready_index(agent, columns);
    auto found = find(agent, columns, key_hash(agent, key), key);
    if (!found) {
        return false;
    }
    uint32_t number = columns.index.slot(*found);
    columns.index.erase(*found);
    columns.keys[number - 1] = Value();
    if (columns.values != nullptr) {
        (*columns.values)[number - 1] = Value();
    }
    return true;
}

// Clear: the columns go, and every iterator over them waits at the first entry added later.
template<typename Iterators, typename Index> void clear(Columns columns, Iterators& iterators, Index collection)
{
    columns.unsettled = 0; // Cleared with the rest.
    std::vector<Value>().swap(columns.keys);
    if (columns.values != nullptr) {
        std::vector<Value>().swap(*columns.values);
    }
    std::vector<uint64_t>().swap(columns.hashes);
    columns.index = {};
    columns.needs_rehash = false;
    using IteratorIndex = typename Iterators::Index;
    for (size_t i = 0; i < iterators.size(); ++i) {
        auto& iterator = iterators[IteratorIndex::from_position(uint32_t(i))];
        if (iterator.*Iterators::walked == collection) {
            iterator.next_position = 0;
        }
    }
}

// The iterator vectors with the field that names the walked collection.
struct MapIterators {
    using Index = MapIteratorIndex;
    static constexpr MapIndex MapIteratorHeapData::*walked = &MapIteratorHeapData::map;
    RecordVector<kinds::MapIterator, MapIteratorHeapData>& records;
    size_t size() const { return records.size(); }
    MapIteratorHeapData& operator[](Index index) { return records[index]; }
};
struct SetIterators {
    using Index = SetIteratorIndex;
    static constexpr SetIndex SetIteratorHeapData::*walked = &SetIteratorHeapData::set;
    RecordVector<kinds::SetIterator, SetIteratorHeapData>& records;
    size_t size() const { return records.size(); }
    SetIteratorHeapData& operator[](Index index) { return records[index]; }
};

template<typename Record, typename Index>
std::optional<KeyedEntry> step(Record& iterator, Index& walked, Columns columns)
{
    while (iterator.next_position < columns.keys.size()) {
        size_t position = size_t(iterator.next_position++);
        Value key = columns.keys[position];
        if (!key.is_empty()) {
            return KeyedEntry { key, columns.values != nullptr ? (*columns.values)[position] : key };
        }
    }
    walked = Index();
    return std::nullopt;
}

// After a lookup found entry `number`: when that entry follows the one the collection's last
// lookup found, the index group of the entry after it is fetched.
// OPTIMIZATION: lookups that walk the keys in insertion order (a second pass over the array
// a collection was filled from) then find their group in the cache. Each used to wait for it
// in turn: from script, the interpreter's work between two calls keeps the processor from
// reaching the next lookup while this one waits. Lookups in another order fetch nothing.
template<typename Record> [[gnu::always_inline]] inline void fetch_after_found(Record& data, uint32_t number)
{
    if (number == data.last_found + 1 && number < data.hashes.size()) {
        prefetch_group(data.index, data.hashes[number]);
    }
    data.last_found = number;
}

// The lookups and inserts of the public functions, in line there and in the fast entry. A
// lookup takes its key as stored (`stored_key`).
[[gnu::always_inline]] inline Value map_value_of(Agent& agent, MapIndex map, Value key)
{
    MapHeapData& data = agent.heap.maps[map];
    ready_record_index(agent, data);
    uint32_t number = entry_number(agent, data.index, data.keys, data.hashes, key_hash(agent, key), key);
    if (number == 0) {
        return Value::undefined();
    }
    fetch_after_found(data, number);
    return data.values[number - 1];
}

[[gnu::always_inline]] inline bool map_holds(Agent& agent, MapIndex map, Value key)
{
    MapHeapData& data = agent.heap.maps[map];
    ready_record_index(agent, data);
    uint32_t number = entry_number(agent, data.index, data.keys, data.hashes, key_hash(agent, key), key);
    if (number == 0) {
        return false;
    }
    fetch_after_found(data, number);
    return true;
}

[[gnu::always_inline]] inline bool set_holds(Agent& agent, SetIndex set, Value key)
{
    SetHeapData& data = agent.heap.sets[set];
    ready_record_index(agent, data);
    uint32_t number = entry_number(agent, data.index, data.values, data.hashes, key_hash(agent, key), key);
    if (number == 0) {
        return false;
    }
    fetch_after_found(data, number);
    return true;
}

[[gnu::always_inline]] inline bool map_store_in_room(Agent& agent, MapIndex map, Value key, Value value)
{
    return append_unsettled(agent, columns_of(agent.heap.maps[map]), key, value);
}

[[gnu::always_inline]] inline bool set_store_in_room(Agent& agent, SetIndex set, Value key)
{
    return append_unsettled(agent, columns_of(agent.heap.sets[set]), key, key);
}

}

uint64_t keyed_collection_key_hash_for_testing(Agent& agent, Value key) { return key_hash(agent, key); }

// Out of line on purpose: see the NOTE at `map_get`.
[[gnu::noinline]] Value keyed_collection_key(Agent& agent, Value key) { return stored_key(agent, key); }

// NOTE: these take the key through the out-of-line `keyed_collection_key`. With the Integer
// test in line, a loop of `map_get` over 10^6 Integer keys ran about a third slower in
// processor time (the same instructions, fewer of its cache misses overlapping), so only the
// fast entries, reached from the interpreter, have it in line.
bool map_has(Agent& agent, MapIndex map, Value key) { return map_holds(agent, map, keyed_collection_key(agent, key)); }

Value map_get(Agent& agent, MapIndex map, Value key)
{
    return map_value_of(agent, map, keyed_collection_key(agent, key));
}

JsResult<void> map_set(Agent& agent, MapIndex map, Value key, Value value)
{
    return find_or_append(
        agent, [&]() -> MapHeapData& { return agent.heap.maps[map]; }, key, value);
}

bool map_set_in_room(Agent& agent, MapIndex map, Value key, Value value)
{
    return map_store_in_room(agent, map, key, value);
}

Value map_get_fast_call(Agent& agent, uint8_t, Value this_value, ArgumentsList arguments)
{
    if (this_value.tag() != ValueTag::Map) {
        return Value();
    }
    return map_value_of(agent, MapIndex::from_u32(this_value.index()), stored_key(agent, arguments.get(0)));
}

Value map_has_fast_call(Agent& agent, uint8_t, Value this_value, ArgumentsList arguments)
{
    if (this_value.tag() != ValueTag::Map) {
        return Value();
    }
    return Value::boolean(
        map_holds(agent, MapIndex::from_u32(this_value.index()), stored_key(agent, arguments.get(0))));
}

Value map_set_fast_call(Agent& agent, uint8_t, Value this_value, ArgumentsList arguments)
{
    if (this_value.tag() != ValueTag::Map) {
        return Value();
    }
    return map_store_in_room(agent, MapIndex::from_u32(this_value.index()), arguments.get(0), arguments.get(1))
        ? this_value
        : Value();
}

Value set_has_fast_call(Agent& agent, uint8_t, Value this_value, ArgumentsList arguments)
{
    if (this_value.tag() != ValueTag::Set) {
        return Value();
    }
    return Value::boolean(
        set_holds(agent, SetIndex::from_u32(this_value.index()), stored_key(agent, arguments.get(0))));
}

Value set_add_fast_call(Agent& agent, uint8_t, Value this_value, ArgumentsList arguments)
{
    if (this_value.tag() != ValueTag::Set) {
        return Value();
    }
    return set_store_in_room(agent, SetIndex::from_u32(this_value.index()), arguments.get(0)) ? this_value : Value();
}

bool map_delete(Agent& agent, MapIndex map, Value key)
{
    Columns columns = columns_of(agent.heap.maps[map]);
    if (!remove(agent, columns, key)) {
        return false;
    }
    MapIterators iterators { agent.heap.map_iterators };
    compact_if_sparse(agent, columns, iterators, map);
    return true;
}

void map_clear(Agent& agent, MapIndex map)
{
    MapIterators iterators { agent.heap.map_iterators };
    clear(columns_of(agent.heap.maps[map]), iterators, map);
}

uint32_t map_size(Agent& agent, MapIndex map)
{
    settle_entries(agent, columns_of(agent.heap.maps[map]));
    return agent.heap.maps[map].index.items();
}

JsResult<void> map_reserve(Agent& agent, MapIndex map, uint64_t count)
{
    return reserve(agent, columns_of(agent.heap.maps[map]), count);
}

bool set_has(Agent& agent, SetIndex set, Value key) { return set_holds(agent, set, keyed_collection_key(agent, key)); }

JsResult<void> set_add(Agent& agent, SetIndex set, Value key)
{
    return find_or_append(
        agent, [&]() -> SetHeapData& { return agent.heap.sets[set]; }, key, key);
}

bool set_add_in_room(Agent& agent, SetIndex set, Value key) { return set_store_in_room(agent, set, key); }

bool set_delete(Agent& agent, SetIndex set, Value key)
{
    Columns columns = columns_of(agent.heap.sets[set]);
    if (!remove(agent, columns, key)) {
        return false;
    }
    SetIterators iterators { agent.heap.set_iterators };
    compact_if_sparse(agent, columns, iterators, set);
    return true;
}

void set_clear(Agent& agent, SetIndex set)
{
    SetIterators iterators { agent.heap.set_iterators };
    clear(columns_of(agent.heap.sets[set]), iterators, set);
}

uint32_t set_size(Agent& agent, SetIndex set)
{
    settle_entries(agent, columns_of(agent.heap.sets[set]));
    return agent.heap.sets[set].index.items();
}

JsResult<void> set_reserve(Agent& agent, SetIndex set, uint64_t count)
{
    return reserve(agent, columns_of(agent.heap.sets[set]), count);
}

std::optional<KeyedEntry> map_iterator_step(Agent& agent, MapIteratorIndex iterator)
{
    MapIteratorHeapData& record = agent.heap.map_iterators[iterator];
    if (record.map.is_none()) {
        return std::nullopt;
    }
    Columns columns = columns_of(agent.heap.maps[record.map]);
    settle_entries(agent, columns);
    return step(record, record.map, columns);
}

std::optional<KeyedEntry> set_iterator_step(Agent& agent, SetIteratorIndex iterator)
{
    SetIteratorHeapData& record = agent.heap.set_iterators[iterator];
    if (record.set.is_none()) {
        return std::nullopt;
    }
    Columns columns = columns_of(agent.heap.sets[record.set]);
    settle_entries(agent, columns);
    return step(record, record.set, columns);
}

MapIteratorIndex create_map_iterator(Agent& agent, MapIndex map, uint8_t kind)
{
    MapIteratorHeapData record;
    record.map = map;
    record.kind = kind;
    auto index = agent.heap.map_iterators.push(std::move(record));
    agent.heap.charge(charges::map_iterator);
    return index;
}

SetIteratorIndex create_set_iterator(Agent& agent, SetIndex set, uint8_t kind)
{
    SetIteratorHeapData record;
    record.set = set;
    record.kind = kind;
    auto index = agent.heap.set_iterators.push(std::move(record));
    agent.heap.charge(charges::set_iterator);
    return index;
}

MapHeapData& map_data_for_update(Agent& agent, MapIndex map)
{
    MapHeapData& data = agent.heap.maps[map];
    ready_index(agent, columns_of(data));
    return data;
}

void map_append_new_entry(Agent& agent, MapIndex map, Value key, Value value)
{
    uint64_t hash = key_hash(agent, key);
    append(columns_of(map_data_for_update(agent, map)), hash, key, value);
}

}
