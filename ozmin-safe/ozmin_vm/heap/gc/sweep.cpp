#include "ozmin-safe/ozmin_vm/heap/gc/sweep.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"
#include "ozmin-safe/ozmin_vm/heap/gc/element_sweep.h"
#include "ozmin-safe/ozmin_vm/heap/gc/marker.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache_keys.h"
#include "ozmin-safe/ozmin_vm/heap/record_edges.h"
#include "ozmin-safe/ozmin_vm/heap/records.h"

namespace ozmin::vm::gc {

namespace {

constexpr std::array swept = { GcKind::HeapString, GcKind::Symbol, GcKind::HeapNumber, GcKind::HeapBigInt,
    GcKind::OrdinaryObject, GcKind::Array, GcKind::Executable, GcKind::SourceCode, GcKind::ECMAScriptFunction,
    GcKind::BoundFunction, GcKind::BuiltinConstructorFunction, GcKind::Error, GcKind::ArrayIterator,
    GcKind::StringIterator, GcKind::MapIterator, GcKind::SetIterator, GcKind::RegExpStringIterator,
    GcKind::PrimitiveObject, GcKind::Date, GcKind::Proxy, GcKind::RegExp, GcKind::Generator, GcKind::AsyncGenerator,
    GcKind::DeclarativeEnvironment, GcKind::FunctionEnvironment, GcKind::ObjectEnvironment, GcKind::PrivateEnvironment,
    GcKind::BuiltinFunction, GcKind::Map, GcKind::Set, GcKind::WeakMap, GcKind::WeakSet, GcKind::WeakRef,
    GcKind::FinalizationRegistry, GcKind::Promise, GcKind::PromiseReaction, GcKind::AwaitReaction, GcKind::PromiseGroup,
    GcKind::BuiltinPromiseResolvingFunction, GcKind::BuiltinPromiseFinallyFunction, GcKind::TypedArray,
    GcKind::ArrayBuffer, GcKind::DataView, GcKind::GlobalEnvironment, GcKind::ModuleEnvironment, GcKind::Realm,
    GcKind::Script, GcKind::SourceTextModule, GcKind::Module, GcKind::ModuleRequest, GcKind::ObjectShape };

// Whether values of `kind` can be keys that tables hash by identity (objects and symbols):
// Maps and Sets hash strings and numbers by what they hold.
bool keyed_by_identity(GcKind kind)
{
    return kind != GcKind::HeapString && kind != GcKind::HeapNumber && kind != GcKind::HeapBigInt;
}

constexpr std::array<bool, gc_kind_count> make_swept_flags()
{
    std::array<bool, gc_kind_count> flags {};
    for (GcKind kind : swept) {
        flags[size_t(kind)] = true;
    }
    return flags;
}
constexpr std::array<bool, gc_kind_count> swept_flags = make_swept_flags();

// A table, not a search of `swept`: the sweep asks it of every kind at every collection.
constexpr bool keeps_records(GcKind kind) { return !swept_flags[size_t(kind)]; }

// Per value tag, 1 when the tag names a record of a kind whose list is not the identity: the
// values `RewriteEdges` changes. Every other value it leaves as it is.
std::array<uint8_t, 256> moved_tags(CompactionLists const& lists)
{
    std::array<uint8_t, 256> moved {};
    for (size_t tag = 0; tag < moved.size(); ++tag) {
        moved[tag] = tag_names_record(uint8_t(tag)) && !lists[kind_of_tag(uint8_t(tag))].is_identity();
    }
    return moved;
}

// `rewrite` of every value of `values`. OPTIMIZATION: eight tags at a time through `moved`
// (from `moved_tags`); a run of eight that names no moved record is left as the rewrite would
// leave it. A collection that removes a few kinds' records (the buffers a loop made) leaves the
// realm's property values unread past their tags.
void rewrite_values(std::span<Value> values, std::array<uint8_t, 256> const& moved, RewriteEdges const& rewrite)
{
    size_t k = 0;
    for (; k + 8 <= values.size(); k += 8) {
        uint8_t any = 0;
        for (size_t j = k; j < k + 8; ++j) {
            any |= moved[values[j].raw_tag()];
        }
        if (any == 0) {
            continue;
        }
        for (size_t j = k; j < k + 8; ++j) {
            rewrite(values[j]);
        }
    }
    for (; k < values.size(); ++k) {
        rewrite(values[k]);
    }
}

// Pushes the heap strings and symbols among the edges it is given, and nothing else.
struct PushKeys {
    Marker& marker;

    void operator()(Value& value) const
    {
        if (value.raw_tag() == uint8_t(ValueTag::String) || value.raw_tag() == uint8_t(ValueTag::Symbol)) {
            marker.push(value);
        }
    }
    void operator()(PropertyKey key) const
    {
        if (key.tag() == uint8_t(ValueTag::String) || key.tag() == uint8_t(ValueTag::Symbol)) {
            marker.push(Value::from_bits(key.bits()));
        }
    }
    template<typename Kind> void operator()(BaseIndex<Kind>& handle) const
    {
        if constexpr (std::is_same_v<Kind, kinds::HeapString> || std::is_same_v<Kind, kinds::Symbol>) {
            marker.push(handle);
        }
    }
};

// The values a weak record keeps while their keys live (a WeakMap's values); the keys follow
// in `sweep_weak_keys_of`.
template<typename Kind, typename Record>
void rewrite_weak_values_of(RecordVector<Kind, Record>& vector, RewriteEdges const& rewrite)
{
    for (size_t position = 0; position < vector.size(); ++position) {
        visit_weak_edges(vector[BaseIndex<Kind>::from_position(uint32_t(position))], [&](Value&, Value* value) {
            if (value != nullptr) {
                rewrite(*value);
            }
        });
    }
}

// The weak keys of a weak record (a WeakMap's or WeakSet's keys, a WeakRef's target, a
// finalization registry's targets and tokens): a removed record's key is emptied, the others
// are renumbered; then the entries whose key was emptied go and the tables index the rest
// under their new identities. Their values were rewritten with the strong edges.
template<typename Kind, typename Record>
void sweep_weak_keys_of(RecordVector<Kind, Record>& vector, CompactionLists const& lists)
{
    for (size_t position = 0; position < vector.size(); ++position) {
        Record& record = vector[BaseIndex<Kind>::from_position(uint32_t(position))];
        visit_weak_edges(record, [&](Value& key, Value*) {
            if (!key.is_empty()) {
                key = lists.shift_weak_key(key);
            }
        });
        drop_cleared_weak_entries(record);
    }
}

// Every value of every element vector, live or not: a flat store's free places and a dead
// object's values are rewritten too, so no place of the storage names freed space; so are the
// accessor functions of the descriptor maps.
void rewrite_element_stores(ElementArrays& arrays, RewriteEdges const& rewrite)
{
    std::array<uint8_t, 256> const moved = moved_tags(rewrite.lists);
    for (uint8_t cls = uint8_t(CapacityClass::E1); cls <= uint8_t(CapacityClass::E32); ++cls) {
        ElementStore& store = arrays.elements(CapacityClass(cls));
        rewrite_values(store.flat, moved, rewrite);
        for (std::vector<Value>& buffer : store.buffers) {
            rewrite_values(buffer, moved, rewrite);
        }
        for (auto& [index, map] : store.side_table) {
            map.rewrite_functions(rewrite);
        }
        if (store.shared_kept) {
            store.shared_kept->rewrite_functions(rewrite);
        }
    }
}

// The shapes' prototypes, and the root shapes under their prototypes' new numbers; the root
// shape of a removed prototype is dropped.
void rewrite_shapes(Shapes& shapes, CompactionLists const& lists, RewriteEdges const& rewrite)
{
    shapes.rewrite_prototypes(rewrite, [&](uint64_t key) -> std::optional<uint64_t> {
        uint8_t tag = uint8_t(key >> 32);
        uint32_t index = uint32_t(key);
        if (!tag_names_record(tag) || index == 0) {
            return key;
        }
        uint32_t moved = lists[kind_of_tag(tag)].shift_weak_index(index);
        if (moved == 0) {
            return std::nullopt;
        }
        return (uint64_t(tag) << 32) | moved;
    });
}

// Every key of every key store (past the kept shapes' keys only fillers are left), and every
// key of the shapes' transition tables, which are built again under the keys' new numbers
// (their hash mixes a heap string's number) when one of their keys moved. The key-index cache,
// keyed by those numbers and by the key vectors' numbers, is emptied.
void rewrite_shape_keys(Heap& heap, RewriteEdges const& rewrite)
{
    // OPTIMIZATION: a key names a record only as a heap string or a symbol; when neither kind
    // moved, no key changes and no table needs building again.
    if (rewrite.lists[GcKind::HeapString].is_identity() && rewrite.lists[GcKind::Symbol].is_identity()) {
        heap.shapes.key_index_cache.clear();
        return;
    }
    for (uint8_t cls = uint8_t(CapacityClass::E1); cls <= uint8_t(CapacityClass::E32); ++cls) {
        KeyStore& store = heap.element_arrays.keys(CapacityClass(cls));
        for (PropertyKey& key : store.flat) {
            visit_key(key, rewrite);
        }
        for (std::vector<PropertyKey>& buffer : store.buffers) {
            for (PropertyKey& key : buffer) {
                visit_key(key, rewrite);
            }
        }
    }
    Shapes& shapes = heap.shapes;
    std::vector<KeyNumberSlot> slots;
    for (uint32_t index = 1; index <= shapes.count(); ++index) {
        KeyNumberTable& table = shapes.transitions(index).transitions;
        if (table.items() == 0) {
            continue;
        }
        slots.clear();
        table.for_each([&](KeyNumberSlot const& slot) { slots.push_back(slot); });
        bool moved = false;
        for (KeyNumberSlot& slot : slots) {
            PropertyKey old = slot.key;
            visit_key(slot.key, rewrite);
            moved |= slot.key != old;
        }
        if (!moved) {
            continue;
        }
        table.with_capacity(table.group_count());
        for (KeyNumberSlot const& slot : slots) {
            table.insert_no_grow(shapes.key_hash(slot.key), slot);
        }
    }
    shapes.key_index_cache.clear();
}

// The property-key table of the lookup caches, which hashes a string key by its text and a
// symbol key by its number: the kept keys are renumbered and the entries of removed ones
// dropped (no code that could ask for them remains); the table is built again from what this
// returns once the strings have moved (`rebuild_lookup_cache_keys`). None when no key moved.
// The recent-key cache, which mixes the keys' numbers, is emptied.
std::optional<std::vector<KeyNumberSlot>> take_lookup_cache_keys(Heap& heap, RewriteEdges const& rewrite)
{
    LookupCacheKeys& keys = heap.lookup_cache_keys;
    keys.recent.fill({});
    if (rewrite.lists[GcKind::HeapString].is_identity() && rewrite.lists[GcKind::Symbol].is_identity()) {
        return std::nullopt;
    }
    std::vector<KeyNumberSlot> kept;
    kept.reserve(keys.table.items());
    keys.table.for_each([&](KeyNumberSlot const& slot) {
        KeyNumberSlot moved = slot;
        visit_key(moved.key, rewrite);
        if (!tag_names_record(moved.key.tag()) || Value::from_bits(moved.key.bits()).index() != 0) {
            kept.push_back(moved);
        }
    });
    keys.table = {};
    return kept;
}

void rebuild_lookup_cache_keys(Heap& heap, std::vector<KeyNumberSlot> const& slots)
{
    KeyNumberTable& table = heap.lookup_cache_keys.table;
    table.reserve(slots.size(), [](KeyNumberSlot const&) -> uint64_t { return 0; }); // Empty: nothing to rehash.
    for (KeyNumberSlot const& slot : slots) {
        table.insert_no_grow(property_key_hash(heap, slot.key), slot);
    }
}

// Whether a value names a record that the sweep removed (its index rewritten to 0).
bool names_removed_record(Value value) { return tag_names_record(value.raw_tag()) && value.index() == 0; }

// The property lookup caches keep nothing alive: an entry for a shape whose prototype was
// removed or found on a holder that was removed is emptied, the other holders renumbered; the
// pending fill is dropped. Runs after the shapes' sweep (`sweep_shape_words`), which emptied
// the entries of removed shapes, and after their prototypes' rewrite.
void sweep_lookup_caches(Heap& heap, RewriteEdges const& rewrite)
{
    LookupCacheKeys& keys = heap.lookup_cache_keys;
    size_t count = std::min(keys.records.size(), keys.holders.size());
    for (size_t number = 0; number < count; ++number) {
        PropertyLookupCacheRecord& record = keys.records[number];
        keys.holders[number].holder_place = {};
        for (size_t slot = 0; slot < 4; ++slot) {
            Value& holder = keys.holders[number].holders[slot];
            if (record.shapes[slot] == 0) {
                holder = Value(); // A free slot's holder is never read.
                continue;
            }
            bool had_holder = tag_names_record(holder.raw_tag()) && holder.index() != 0;
            rewrite(holder);
            if ((had_holder && holder.index() == 0)
                || names_removed_record(heap.shapes.shape(record.shapes[slot] & ~shape_word_flag).prototype)) {
                record.shapes[slot] = 0;
                record.results[slot] = 0;
                record.classes[slot] = 0;
                holder = Value();
            }
        }
    }
    keys.pending = LookupCacheKeys::PendingFill {};
}

// Maps and Sets hash object and symbol keys by their numbers: each builds its index again
// before its next keyed read.
void mark_keyed_collections_for_rehash(Heap& heap)
{
    for (size_t position = 0; position < heap.maps.size(); ++position) {
        heap.maps[MapIndex::from_position(uint32_t(position))].needs_rehash = true;
    }
    for (size_t position = 0; position < heap.sets.size(); ++position) {
        heap.sets[SetIndex::from_position(uint32_t(position))].needs_rehash = true;
    }
}

// Every record of every kind that keeps its records: its edges through its kind's visit; and
// the heap's own storage that names records. Answers the lookup caches' keys to enter again.
std::optional<std::vector<KeyNumberSlot>> rewrite_kept_kinds(Heap& heap, RewriteEdges const& rewrite)
{
    std::array<uint64_t, gc_kind_count> counts = record_counts(heap);
#define OZMIN_VM_GC_REWRITE_KIND(suffix, Kind, printed, TagName, tag, storage, member, ...)                            \
    if (keeps_records(GcKind::Kind)) {                                                                                 \
        for (uint64_t index = 1; index <= counts[size_t(GcKind::Kind)]; ++index) {                                     \
            visit_record_edges(heap, Kind##Index::from_u32(uint32_t(index)), rewrite);                                 \
        }                                                                                                              \
    }
#define OZMIN_VM_GC_REWRITE_VECTOR(suffix, Kind, printed, TagName, tag, storage, member, ...)                          \
    OZMIN_VM_STORAGE_##storage(OZMIN_VM_GC_REWRITE_KIND(suffix, Kind, printed, TagName, tag, storage, member))
#define OZMIN_VM_GC_REWRITE_ENVIRONMENT(suffix, Kind, printed, TagName, tag, storage, member, ...)                     \
    OZMIN_VM_ENVIRONMENT_STORAGE_##storage(                                                                            \
        OZMIN_VM_GC_REWRITE_KIND(suffix, Kind, printed, TagName, tag, storage, member))
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_REWRITE_VECTOR)
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_REWRITE_ENVIRONMENT)
#undef OZMIN_VM_GC_REWRITE_ENVIRONMENT
#undef OZMIN_VM_GC_REWRITE_VECTOR
#undef OZMIN_VM_GC_REWRITE_KIND
    rewrite_weak_values_of(heap.weak_maps, rewrite);
    rewrite_element_stores(heap.element_arrays, rewrite);
    rewrite_shapes(heap.shapes, rewrite.lists, rewrite);
    rewrite_shape_keys(heap, rewrite);
    sweep_lookup_caches(heap, rewrite);
    sweep_weak_keys_of(heap.weak_maps, rewrite.lists);
    sweep_weak_keys_of(heap.weak_sets, rewrite.lists);
    sweep_weak_keys_of(heap.weak_refs, rewrite.lists);
    sweep_weak_keys_of(heap.finalization_registries, rewrite.lists);
    return take_lookup_cache_keys(heap, rewrite);
}

// Every shape word outside the shapes, then the shapes themselves: the marked objects' words
// and the marked executables' literal shapes (both strong), the realms' first root shapes and
// the arguments shapes (roots) by the strong rule; the lookup caches' entries by the weak rule
// (an entry of a removed shape is emptied); the pending fill and the Array built-ins' answers,
// which name shapes and key vectors, are dropped. Then the shape vectors are compacted (the
// transitions to removed children erased, the root shapes of removed ones unregistered).
// Runs before the objects and executables move: their marks are read at their old numbers.
void sweep_shape_words(Heap& heap, HeapBits const& bits, CompactionList const& list)
{
    uint64_t const objects = heap.objects.size();
    engine_check(bits.range(size_t(GcKind::OrdinaryObject)).length() == objects, texts::length_mismatch);
    for (uint64_t index = 1; index <= objects; ++index) {
        if (bits.is_marked(size_t(GcKind::OrdinaryObject), uint32_t(index))) {
            list.shift_shape_index(heap.objects[OrdinaryObjectIndex::from_u32(uint32_t(index))].shape_word);
        }
    }
    uint64_t const executables = heap.executables.size();
    engine_check(bits.range(size_t(GcKind::Executable)).length() == executables, texts::length_mismatch);
    for (uint64_t index = 1; index <= executables; ++index) {
        if (bits.is_marked(size_t(GcKind::Executable), uint32_t(index))) {
            for (uint32_t& word : heap.executables[ExecutableIndex::from_u32(uint32_t(index))].object_shapes) {
                list.shift_shape_index(word);
            }
        }
    }
    uint64_t const shapes = heap.shapes.count();
    for (size_t position = 0; position < heap.realms.size(); ++position) {
        uint32_t& base = heap.realms[RealmIndex::from_position(uint32_t(position))].shape_base;
        if ((base & ~shape_word_flag) != 0 && (base & ~shape_word_flag) <= shapes) {
            list.shift_shape_index(base);
        }
    }
    for (Heap::ArgumentsShape& arguments : heap.arguments_shapes) {
        if (arguments.shape != 0) {
            list.shift_shape_index(arguments.shape);
        }
    }
    LookupCacheKeys& keys = heap.lookup_cache_keys;
    size_t const caches = std::min(keys.records.size(), keys.holders.size());
    for (size_t number = 0; number < caches; ++number) {
        PropertyLookupCacheRecord& record = keys.records[number];
        for (size_t slot = 0; slot < 4; ++slot) {
            if (record.shapes[slot] == 0) {
                continue;
            }
            record.shapes[slot] = list.shift_weak_shape_index(record.shapes[slot]);
            if (record.shapes[slot] == 0) {
                record.results[slot] = 0;
                record.classes[slot] = 0;
                keys.holders[number].holders[slot] = Value();
            }
        }
    }
    keys.pending = LookupCacheKeys::PendingFill {};
    heap.integer_key_answers = {};
    heap.plain_chain_answer = {};
    heap.shapes.compact([&](uint32_t index) { return list.shift_weak_index(index); },
        [](size_t length, size_t capacity, size_t size) { return capacity_after_sweep(length, capacity, size); });
}

// The side tables of typed arrays whose offset or length does not fit their record, keyed by
// the typed array's number: re-keyed to the new numbers, the entries of removed ones dropped.
// The view caches, which name views and buffers by number, are emptied.
void rekey_typed_array_side_tables(Heap& heap, CompactionLists const& lists)
{
    CompactionList const& list = lists[GcKind::TypedArray];
    heap.forget_view_places();
    if (list.is_identity()) {
        return;
    }
    for (absl::flat_hash_map<uint32_t, uint64_t>* table :
        { &heap.typed_array_byte_offsets, &heap.typed_array_lengths }) {
        absl::flat_hash_map<uint32_t, uint64_t> moved;
        moved.reserve(table->size());
        for (auto const& [index, value] : *table) {
            uint32_t shifted = list.shift_weak_index(index);
            if (shifted != 0) {
                engine_check(moved.try_emplace(shifted, value).second, vm::texts::rekeyed_key_exists);
            }
        }
        table->swap(moved);
    }
}

// The arrays keep their records column by column: the same compaction as `compact_vector`.
void compact_arrays(Heap& heap, HeapBits const& bits, RewriteEdges const& rewrite)
{
    ArrayHeap& arrays = heap.arrays;
    size_t length = arrays.size();
    BitRange range = bits.range(size_t(GcKind::Array));
    engine_check(range.length() == length, texts::length_mismatch);
    size_t next = 0;
    for (uint64_t first = 0; first < length; first += 64) {
        uint32_t count = uint32_t(length - first < 64 ? length - first : 64);
        uint64_t word = read_mark_bits(bits.bytes(), range.start, first, count);
        while (word != 0) {
            size_t position = size_t(first) + size_t(std::countr_zero(word));
            word &= word - 1;
            visit_record_edges(heap, ArrayIndex::from_position(uint32_t(position)), rewrite);
            if (position > next) {
                arrays.move_down(position, next);
            }
            next += 1;
        }
    }
    arrays.truncate(next);
    arrays.shrink_capacity(
        capacity_after_sweep(arrays.size(), arrays.capacity(), sizeof(ElementsVector) + sizeof(OrdinaryObjectIndex)));
}

// The blocks of the ArrayBuffers the sweep removes go to the data-block cache (which keeps
// what its room allows and frees the rest) before their records are dropped.
void keep_dead_array_buffer_blocks(Heap& heap, HeapBits const& bits)
{
    auto kind = size_t(GcKind::ArrayBuffer);
    for (uint32_t index = 1; index <= heap.array_buffers.size(); ++index) {
        ArrayBufferHeapData& record = heap.array_buffers[ArrayBufferIndex::from_u32(index)];
        if (record.block_fits_length && record.block != nullptr && !bits.is_marked(kind, index)) {
            heap.data_blocks.offer(std::move(record.block), record.byte_length);
        }
    }
}

// The length before the sweep is the peak of the cycle that ends: its room may be kept.
template<typename Kind, typename Record>
void compact_swept(RecordVector<Kind, Record>& vector, HeapBits const& bits, RewriteEdges const& rewrite)
{
    size_t const peak = vector.size();
    compact_vector(vector, bits, GcKindOf<Kind>::value, [&](Record& record) { visit_edges(record, rewrite); });
    if constexpr (std::is_same_v<Kind, kinds::HeapString>) {
        // A script that builds text makes as many strings between two collections as the
        // allocation budget allows, nearly all dead by the next one: a vector that this cycle
        // filled at least half keeps its room, so the next cycle writes into pages it already
        // has instead of growing a fresh buffer again (each growth copies every record and
        // faults in new pages). A cycle that makes few strings lowers the room at the sweep after.
        if (peak >= vector.capacity() / 2) {
            return;
        }
    }
    vector.shrink_capacity(capacity_after_sweep(vector.size(), vector.capacity(), sizeof(Record), peak));
}

template<typename Kind, typename Record>
void compact_swept(EnvironmentArray<Kind, Record>& vector, HeapBits const& bits, RewriteEdges const& rewrite)
{
    size_t const peak = vector.size();
    compact_vector(vector, bits, GcKindOf<Kind>::value, [&](Record& record) { visit_edges(record, rewrite); });
    vector.shrink_capacity(capacity_after_sweep(vector.size(), vector.capacity(), sizeof(Record), peak));
}

}

void push_keys_of_kept_storage(Marker& marker, Heap& heap)
{
    PushKeys push { marker };
    for (uint32_t index = 1; index <= heap.fixed_string_count && index <= heap.strings.size(); ++index) {
        marker.push(HeapStringIndex::from_u32(index));
    }
    // A heap with the built-in names made the well-known symbols right after them.
    uint32_t fixed_symbols = heap.fixed_string_count != 0 ? well_known_symbol_count : 0;
    for (uint32_t index = 1; index <= fixed_symbols && index <= heap.symbols.size(); ++index) {
        marker.push(SymbolIndex::from_u32(index));
    }
    std::array<uint64_t, gc_kind_count> counts = record_counts(heap);
#define OZMIN_VM_GC_PUSH_KIND(suffix, Kind, printed, TagName, tag, storage, member, ...)                               \
    if (keeps_records(GcKind::Kind)) {                                                                                 \
        for (uint64_t index = 1; index <= counts[size_t(GcKind::Kind)]; ++index) {                                     \
            visit_record_edges(heap, Kind##Index::from_u32(uint32_t(index)), push);                                    \
        }                                                                                                              \
    }
#define OZMIN_VM_GC_PUSH_VECTOR(suffix, Kind, printed, TagName, tag, storage, member, ...)                             \
    OZMIN_VM_STORAGE_##storage(OZMIN_VM_GC_PUSH_KIND(suffix, Kind, printed, TagName, tag, storage, member))
#define OZMIN_VM_GC_PUSH_ENVIRONMENT(suffix, Kind, printed, TagName, tag, storage, member, ...)                        \
    OZMIN_VM_ENVIRONMENT_STORAGE_##storage(OZMIN_VM_GC_PUSH_KIND(suffix, Kind, printed, TagName, tag, storage, member))
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_PUSH_VECTOR)
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_PUSH_ENVIRONMENT)
#undef OZMIN_VM_GC_PUSH_ENVIRONMENT
#undef OZMIN_VM_GC_PUSH_VECTOR
#undef OZMIN_VM_GC_PUSH_KIND
    // The shapes the heap names by number: shape 1 (the placeholder records' and the shape of
    // objects without prototype), each realm's first root shape, and the arguments shapes.
    uint64_t const shapes = heap.shapes.count();
    if (shapes != 0) {
        marker.push(GcKind::ObjectShape, 1);
    }
    for (size_t position = 0; position < heap.realms.size(); ++position) {
        uint32_t base = heap.realms[RealmIndex::from_position(uint32_t(position))].shape_base & ~shape_word_flag;
        if (base != 0 && base <= shapes) {
            marker.push(GcKind::ObjectShape, base);
        }
    }
    for (Heap::ArgumentsShape const& arguments : heap.arguments_shapes) {
        if (arguments.shape != 0) {
            marker.push(GcKind::ObjectShape, arguments.shape & ~shape_word_flag);
        }
    }
}

std::array<Compacted, gc_kind_count> swept_kinds()
{
    std::array<Compacted, gc_kind_count> kinds {};
    kinds.fill(Compacted::No);
    for (GcKind kind : swept) {
        kinds[size_t(kind)] = Compacted::Yes;
    }
    return kinds;
}

std::array<bool, gc_kind_count> swept_kind_flags()
{
    std::array<bool, gc_kind_count> kinds {};
    for (GcKind kind : swept) {
        kinds[size_t(kind)] = true;
    }
    return kinds;
}

size_t capacity_after_sweep(size_t length, size_t capacity, size_t record_size, size_t peak)
{
    if (capacity <= length) {
        return capacity;
    }
    uint64_t free = capacity - length;
    if (uint64_t(length) >= 2 * free || free * record_size < 4096) {
        return capacity;
    }
    size_t lowered = length + length / 4;
    // A cycle that removed no more than `kept_cycle_bytes` of records keeps the room of its
    // peak: the next cycle of the same program fills it again instead of regrowing the vector
    // by doubling from a fifth over the kept records.
    if (peak > length && uint64_t(peak - length) * record_size <= kept_cycle_bytes && peak > lowered) {
        lowered = peak;
    }
    return lowered < capacity ? lowered : capacity;
}

SweepFigures sweep(Heap& heap, HeapBits const& bits, absl::FunctionRef<void(RewriteEdges const&)> rewrite_roots)
{
    SweepFigures figures;
    figures.removed_element_vectors = sweep_element_stores(heap, bits).removed_vectors;
    figures.removed_key_vectors = sweep_key_stores(heap, bits).removed_vectors;
    std::array<Compacted, gc_kind_count> kinds = swept_kinds();
    CompactionLists lists(bits, kinds);
    for (GcKind kind : swept) {
        figures.removed_records += lists[kind].removed();
    }
    if (figures.removed_records == 0) {
        return figures;
    }
    RewriteEdges rewrite { lists };
    if (!lists[GcKind::ObjectShape].is_identity()) {
        sweep_shape_words(heap, bits, lists[GcKind::ObjectShape]);
    }
    std::optional<std::vector<KeyNumberSlot>> lookup_keys = rewrite_kept_kinds(heap, rewrite);
    rewrite_roots(rewrite);
    bool identities_moved = false;
    for (GcKind kind : swept) {
        identities_moved |= keyed_by_identity(kind) && !lists[kind].is_identity();
    }
    if (identities_moved) {
        mark_keyed_collections_for_rehash(heap);
    }
    rekey_typed_array_side_tables(heap, lists);
    CompactionList const& strings = lists[GcKind::HeapString];
    if (!strings.is_identity()) {
        heap.rebuild_string_table([&](uint32_t handle) { return strings.shift_weak_index(handle); }, strings.words(),
            heap.strings.size() - strings.removed());
    }
    keep_dead_array_buffer_blocks(heap, bits);
#define OZMIN_VM_GC_COMPACT_SWEPT(suffix, Kind, printed, TagName, tag, storage, member, ...)                           \
    OZMIN_VM_STORAGE_##storage(if (!keeps_records(GcKind::Kind)) { compact_swept(heap.member, bits, rewrite); })
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_COMPACT_SWEPT)
#undef OZMIN_VM_GC_COMPACT_SWEPT
#define OZMIN_VM_GC_COMPACT_SWEPT_ENVIRONMENT(suffix, Kind, printed, TagName, tag, storage, member, ...)               \
    OZMIN_VM_ENVIRONMENT_STORAGE_##storage(                                                                            \
        if (!keeps_records(GcKind::Kind)) { compact_swept(heap.environments.member, bits, rewrite); })
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_COMPACT_SWEPT_ENVIRONMENT)
#undef OZMIN_VM_GC_COMPACT_SWEPT_ENVIRONMENT
    compact_arrays(heap, bits, rewrite);
    if (lookup_keys) {
        rebuild_lookup_cache_keys(heap, *lookup_keys);
    }
    return figures;
}

namespace {

// Whether the string table finds `handle` under its string's stored hash with no entry met
// before it holding the same text, and the stored hash is its text's. The text is read for a
// string with a text of its own; a slice's window of a shared buffer is left unread (its hash
// was made from its parts), so strings that share a buffer, each a little longer than the
// last, check in time linear in their count rather than in the sum of their lengths, and the
// check leaves the buffer open.
bool string_table_holds(Heap const& heap, uint32_t handle)
{
    StringRecord const& record = heap.strings[HeapStringIndex::from_u32(handle)];
    uint64_t const hash = record.hash();
    StringHasher const& hasher = heap.string_hasher();
    if (hash == hash_unset || (record.text_slice() == nullptr && hasher.hash_bytes(0, record.text()) != hash)) {
        return false;
    }
    bool duplicate = false;
    auto position = heap.string_table().find(hasher.table_key(hash), [&](uint32_t other) {
        if (other == handle) {
            return true;
        }
        if (other == 0 || other > heap.strings.size()) {
            return false; // The walk over every entry stops there.
        }
        // Texts are compared under equal hashes only: a second copy of the text, or a collision.
        StringRecord const& candidate = heap.strings[HeapStringIndex::from_u32(other)];
        duplicate = duplicate || (candidate.hash() == hash && string_record_text_equal(candidate, record));
        return false;
    });
    return position.has_value() && !duplicate;
}

}

void check_keyed_tables(Heap& heap)
{
    heap.string_table().for_each([&](uint32_t handle) {
        engine_check(handle != 0 && handle <= heap.strings.size(), vm::texts::unreachable);
        engine_check(string_table_holds(heap, handle), vm::texts::unreachable);
    });
    heap.lookup_cache_keys.table.for_each([&](KeyNumberSlot const& slot) {
        engine_check(property_key_table_lookup(heap, slot.key) == slot.number, vm::texts::unreachable);
    });
    // Every transition finds its child under its key, and the child names its parent; every
    // root shape is found under its prototype.
    Shapes& shapes = heap.shapes;
    uint64_t const count = shapes.count();
    for (uint32_t index = 1; index <= count; ++index) {
        shapes.transitions(index).transitions.for_each([&](KeyNumberSlot const& slot) {
            engine_check(slot.number != 0 && slot.number <= count, vm::texts::unreachable);
            engine_check(shapes.shape_transition_lookup(index, slot.key) == slot.number, vm::texts::unreachable);
            engine_check(shapes.transitions(slot.number).parent == index, vm::texts::unreachable);
        });
    }
    shapes.for_each_root_shape([&](uint64_t, uint32_t index) {
        engine_check(index != 0 && index <= count, vm::texts::unreachable);
        engine_check(shapes.root_shape_of(shapes.shape(index).prototype) == index, vm::texts::unreachable);
    });
}

void check_swept_kinds_reached(Heap& heap, HeapBits const& bits)
{
    std::array<uint64_t, gc_kind_count> counts = record_counts(heap);
    for (GcKind kind : swept) {
        BitRange range = bits.range(size_t(kind));
        engine_check(range.length() == counts[size_t(kind)], texts::length_mismatch);
        for (uint64_t index = 1; index <= range.length(); ++index) {
            engine_check(bits.is_marked(size_t(kind), uint32_t(index)), vm::texts::unreachable);
        }
    }
}

}
