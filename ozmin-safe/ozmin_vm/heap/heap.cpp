#include "ozmin-safe/ozmin_vm/heap/heap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"

namespace ozmin::vm {

namespace {

constexpr uint64_t max_string_bytes = 0x5FFFFFFFFFFFFD; // 3 * (2^53 - 1)

}

Heap::Heap(InitialContents contents)
    : shared_text_counters(std::make_shared<SharedTextCounters>())
    , shapes(draw_seed_pair())
    , m_hasher(StringHasher::create())
{
    install_bigint_memory_functions();
    if (contents == InitialContents::Empty) {
        return;
    }
    // The initial contents are no cycle's rate: no room is taken for more strings by them.
    uint64_t const budget = cycle_allocation_budget;
    cycle_allocation_budget = 0;
    for (size_t k = 0; k < std::size(builtin_names); ++k) {
        Value name = string_from_static(builtin_names[k]);
        BASE_CHECK(name.index() == k + 1); // The names are distinct and all longer than 7 bytes.
    }
    fixed_string_count = uint32_t(std::size(builtin_names));
    for (uint32_t i = 0; i < well_known_symbol_count; ++i) {
        create_symbol(Value::heap(ValueTag::String, builtin_string::first_well_known_symbol_description + i));
    }
    // The initial contents are not allocations since a collection.
    alloc_counter = 0;
    external_bytes = 0;
    m_strings_at_collection = strings.size();
    note_string_growth();
    cycle_allocation_budget = budget;
}

Heap::~Heap() = default;

void Heap::reset_counters_after_collection()
{
    alloc_counter = 0;
    external_bytes = 0;
    shared_text_counters->since_collection.store(0);
    m_strings_at_collection = strings.size();
    note_string_growth();
    m_table_reserved_in_cycle = false;
}

uint64_t Heap::strings_expected_this_cycle() const
{
    size_t const made = strings.size() > m_strings_at_collection ? strings.size() - m_strings_at_collection : 0;
    // The rate is taken once the cycle has made 128 strings: its first few say little about
    // the rest of it. The room never passes what the budget lets the cycle make.
    if (made < 128 || alloc_counter == 0 || alloc_counter >= cycle_allocation_budget) {
        return 0;
    }
    uint64_t const rest = cycle_allocation_budget - alloc_counter;
    // Each string charges its record and its table slot; the rate is strings per charged byte.
    uint64_t const by_budget = rest / (charges::heap_string + charges::string_table_slot);
    uint64_t strings_made = made;
    uint64_t bytes_charged = alloc_counter;
    if (strings.size() >= m_strings_at_growth + 128 && alloc_counter > m_alloc_at_growth) {
        strings_made = strings.size() - m_strings_at_growth;
        bytes_charged = alloc_counter - m_alloc_at_growth;
    }
    unsigned __int128 const by_rate = static_cast<unsigned __int128>(strings_made) * rest / bytes_charged;
    uint64_t const expected = by_rate < by_budget ? uint64_t(by_rate) : by_budget;
    // An eighth more: the collection comes at the loop's next check after the budget is spent,
    // and a vector one record short would double.
    return expected + expected / 8;
}

bool Heap::grow_string_records()
{
    uint64_t const expected = strings_expected_this_cycle();
    strings.reserve_more(std::max<uint64_t>({ strings.size(), expected, 16 }));
    // Filled first, the table would enter again every string it holds by then.
    bool const table_grows = expected > m_string_table.growth_left() && !m_table_reserved_in_cycle;
    if (table_grows) {
        grow_string_table_for(expected);
    }
    note_string_growth();
    return table_grows;
}

uint64_t Heap::ensure_string_hash(HeapStringIndex index)
{
    auto& record = strings[index];
    if (record.hash() == hash_unset) {
        record.set_hash(m_hasher.hash_bytes(0, record.text()));
    }
    return record.hash();
}

StringTableFind Heap::string_table_find(std::string_view bytes) const
{
    uint64_t hash = m_hasher.hash_bytes(0, bytes);
    if (m_string_table.group_count() == 0) {
        return { std::nullopt, hash };
    }
    auto position = m_string_table.find(m_hasher.table_key(hash), [&](uint32_t handle) {
        auto const& record = strings[HeapStringIndex::from_u32(handle)];
        return record.text_equals(bytes);
    });
    if (!position) {
        return { std::nullopt, hash };
    }
    return { Value::heap(ValueTag::String, m_string_table.slot(*position)), hash };
}

void Heap::grow_string_table()
{
    // Room at once for the strings the rest of the cycle will make: growing step by step
    // re-enters every string at each doubling.
    grow_string_table_for(strings_expected_this_cycle());
    note_string_growth();
}

void Heap::grow_string_table_for(uint64_t expected)
{
    // The room of `Table::make_room`: grown, or the same size when fewer than half of the
    // usable slots are live.
    uint64_t const capacity = m_string_table.capacity();
    uint64_t const items = m_string_table.items();
    uint64_t const required
        = std::max(items < capacity / 2 ? capacity : std::max(items, capacity) + 1, items + expected);
    // OPTIMIZATION: the entries are entered anew in handle order, read off a bitmap of the
    // table's handles, so that the records' stored hashes are read front to back: in the
    // table's own order they are read at random, and a table of many fresh strings has far
    // more records than the cache holds.
    std::vector<uint64_t> present(strings.size() / 64 + 1, 0);
    m_string_table.for_each([&](uint32_t handle) {
        engine_check(handle != 0 && handle <= strings.size(), texts::unreachable);
        present[handle / 64] |= uint64_t(1) << (handle % 64);
    });
    Table<uint32_t, IndexSlotTraits> table;
    table.reserve(required, [](uint32_t) -> uint64_t { return 0; }); // Empty: nothing to rehash.
    for (size_t word = 0; word < present.size(); ++word) {
        for (uint64_t bits = present[word]; bits != 0; bits &= bits - 1) {
            uint32_t handle = uint32_t(64 * word + size_t(std::countr_zero(bits)));
            table.insert_no_grow(m_hasher.table_key(ensure_string_hash(HeapStringIndex::from_u32(handle))), handle);
        }
    }
    m_string_table = std::move(table);
}

void Heap::reserve_string_table(uint64_t additional)
{
    m_table_reserved_in_cycle = true;
    m_string_table.reserve(additional,
        [this](uint32_t handle) { return m_hasher.table_key(ensure_string_hash(HeapStringIndex::from_u32(handle))); });
}

void Heap::refill_string_table(std::vector<KeptString> const& kept)
{
    // Room for as many strings as before the sweep: a script that makes strings at a steady
    // rate refills the table by the next collection, and growing it again rehashes them all.
    // A table that the sweep mostly emptied shrinks at the collection after.
    uint64_t const room = std::max<uint64_t>(kept.size(), m_string_table.items());
    if (Table<uint32_t, IndexSlotTraits>::groups_for(room) == m_string_table.group_count()) {
        // The same size: emptied in place, so the pages stay and nothing is allocated.
        m_string_table.clear();
    } else {
        Table<uint32_t, IndexSlotTraits> table;
        table.reserve(room, [](uint32_t) -> uint64_t { return 0; }); // Empty: nothing to rehash.
        m_string_table = std::move(table);
    }
    for (KeptString const& entry : kept) {
        m_string_table.insert_no_grow(m_hasher.table_key(entry.hash), entry.handle);
    }
}

void Heap::rebuild_string_table_from_kept(std::span<uint64_t const> kept_bits, uint64_t kept_count)
{
    std::vector<KeptString> kept;
    kept.reserve(std::min<uint64_t>(m_string_table.items(), kept_count));
    uint32_t moved = 0;
    for (size_t word = 0; word < kept_bits.size(); ++word) {
        for (uint64_t bits = kept_bits[word]; bits != 0; bits &= bits - 1) {
            uint32_t const handle = uint32_t(64 * word + size_t(std::countr_zero(bits))) + 1;
            moved += 1;
            // A string without a stored hash was never entered: every entry's string has one.
            uint64_t const hash = strings[HeapStringIndex::from_u32(handle)].hash();
            if (hash != hash_unset
                && m_string_table.find(m_hasher.table_key(hash), [&](uint32_t entry) { return entry == handle; })) {
                kept.push_back({ moved, hash });
            }
        }
    }
    refill_string_table(kept);
}

Value Heap::create_string(StringRecord&& record)
{
    // Hash the text when the builder left it unset.
    if (record.hash() == hash_unset) {
        record.set_hash(m_hasher.hash_bytes(0, record.text()));
    }
    uint64_t hash = record.hash();
    // Charge the record and its text.
    charge(charges::heap_string);
    add_external(record.storage() == StringRecord::Storage::Slice ? charges::slice_external : record.byte_length());
    // Append.
    auto index = strings.push(std::move(record));
    // The table slot: rebuild first when there is no room.
    charge(charges::string_table_slot);
    if (m_string_table.growth_left() == 0) {
        grow_string_table();
    }
    m_string_table.insert_no_grow(m_hasher.table_key(hash), index.value());
    return Value::heap(ValueTag::String, index.value());
}

Value Heap::string_from_str(std::string_view text)
{
    if (text.size() <= 7) {
        return Value::small_string(text);
    }
    // OPTIMIZATION: one probe finds the string or the slot its new record takes.
    uint64_t hash = m_hasher.hash_bytes(0, text);
    uint64_t key = m_hasher.table_key(hash);
    auto probe = m_string_table.find_or_place(key, [&](uint32_t handle) {
        auto const& record = strings[HeapStringIndex::from_u32(handle)];
        return record.text_equals(text);
    });
    if (probe.found) {
        return Value::heap(ValueTag::String, m_string_table.slot(*probe.found));
    }
    if (text.size() > max_string_bytes) {
        engine_stop(texts::string_too_long);
    }
    return append_string(StringRecord::copy_of(text, hash), key, probe.place);
}

Value Heap::append_string(StringRecord&& record, uint64_t key, std::optional<uint64_t> place)
{
    charge(charges::heap_string);
    add_external(record.storage() == StringRecord::Storage::Slice ? charges::slice_external : record.byte_length());
    if (reserve_string_record()) {
        place.reset();
    }
    auto index = strings.push(std::move(record));
    charge(charges::string_table_slot);
    if (!place || !m_string_table.insert_at(*place, key, index.value())) {
        grow_string_table();
        m_string_table.insert_no_grow(key, index.value());
    }
    return Value::heap(ValueTag::String, index.value());
}

Value Heap::string_from_static(std::string_view text)
{
    if (text.size() <= 7) {
        return Value::small_string(text);
    }
    auto find = string_table_find(text);
    if (find.found) {
        return *find.found;
    }
    return create_string(StringRecord::static_text(text, find.hash));
}

Value Heap::string_from_owned_text(char* data, uint64_t length, uint64_t capacity)
{
    std::string_view text(data, length);
    if (length <= 7) {
        Value small = Value::small_string(text);
        delete[] data;
        return small;
    }
    auto find = string_table_find(text);
    if (find.found) {
        delete[] data;
        return *find.found;
    }
    if (length > max_string_bytes) {
        delete[] data;
        engine_stop(texts::string_too_long);
    }
    return create_string(StringRecord::owned(data, length, capacity, StringRecord::Storage::Owned, find.hash));
}

Value Heap::string_from_record(StringRecord&& record)
{
    if (record.hash() == hash_unset) {
        record.set_hash(m_hasher.hash_bytes(0, record.text()));
    }
    // OPTIMIZATION: one probe finds an equal string or the slot the new record takes.
    uint64_t key = m_hasher.table_key(record.hash());
    auto probe = m_string_table.find_or_place(key,
        [&](uint32_t handle) { return string_record_text_equal(strings[HeapStringIndex::from_u32(handle)], record); });
    if (probe.found) {
        return Value::heap(ValueTag::String, m_string_table.slot(*probe.found));
    }
    if (record.byte_length() > max_string_bytes) {
        engine_stop(texts::string_too_long);
    }
    return append_string(std::move(record), key, probe.place);
}

Value Heap::create_source_string(std::string_view text)
{
    std::string padded(text);
    if (padded.size() <= 7) {
        padded.append(10, ' ');
    }
    if (padded.size() > max_string_bytes) {
        engine_stop(texts::string_too_long);
    }
    charge(charges::heap_string);
    add_external(padded.size());
    auto index = strings.push(StringRecord::copy_of(padded, hash_unset));
    return Value::heap(ValueTag::String, index.value());
}

Value Heap::create_number(double x)
{
    auto index = numbers.push(double(x));
    charge(charges::heap_number);
    return Value::heap(ValueTag::Number, index.value());
}

Value Heap::create_bigint(mpz_t value)
{
    uint64_t bits = mpz_sgn(value) == 0 ? 0 : mpz_sizeinbase(value, 2);
    add_external(bits / 8);
    auto index = bigints.push(BigIntHeapData(value));
    charge(charges::heap_big_int);
    return Value::heap(ValueTag::BigInt, index.value());
}

Value Heap::create_error(ExceptionType kind, Value message)
{
    auto index = errors.push(ErrorHeapData { message, Value(), OrdinaryObjectIndex(), kind });
    charge(charges::error);
    return Value::heap(ValueTag::Error, index.value());
}

Value Heap::create_proxy(Value target, Value handler)
{
    auto index = proxies.push(ProxyHeapData { target, handler });
    charge(charges::proxy);
    return Value::heap(ValueTag::Proxy, index.value());
}

PrimitiveObjectIndex Heap::create_primitive_object(Value primitive)
{
    auto index = primitive_objects.push(PrimitiveObjectRecord { primitive, OrdinaryObjectIndex() });
    charge(charges::primitive_object);
    return index;
}

OrdinaryObjectIndex Heap::create_empty_object_record() { return objects.push(ObjectRecord {}); }

SymbolIndex Heap::create_symbol(Value description)
{
    auto index = symbols.push(SymbolHeapData { description });
    charge(charges::symbol);
    return index;
}

uint64_t string_text_hash(Heap& heap, Value string)
{
    if (string.is_small_string()) {
        return heap.string_hasher().hash_bytes(0, string.small_string_text());
    }
    auto& record = heap.string_record(string);
    if (record.hash() == hash_unset) {
        record.set_hash(
            with_record_text(record, [&](std::string_view text) { return heap.string_hasher().hash_bytes(0, text); }));
    }
    return record.hash();
}

}
