#include "ozmin-safe/ozmin_vm/heap/element_array.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

constexpr std::string_view element_index_type = "BaseIndex<ElementsVectorSlice>";
constexpr std::string_view key_index_type = "BaseIndex<PropertyKeySlice>";

[[noreturn]] void slice_range_stop(uint64_t end, uint64_t length)
{
    std::string text(texts::slice_range_prefix);
    text += std::to_string(end);
    text += texts::slice_range_middle;
    text += std::to_string(length);
    engine_stop(text);
}

// A vector count as the 1-based index of the vector just added.
uint32_t count_to_index(uint64_t count, std::string_view type_name)
{
    if (count == 0) {
        engine_stop(texts::not_empty);
    }
    if (count > (uint64_t(1) << 32)) {
        engine_stop_index_out_of_bounds(type_name);
    }
    if (count == (uint64_t(1) << 32)) {
        engine_stop(texts::index_max);
    }
    return uint32_t(count);
}

Value normalised(Value v) { return v.raw_tag() == 0 ? Value() : v; }

template<typename Entry> Entry filler();
template<> PropertyKey filler<PropertyKey>() { return PropertyKey::filler(); }
template<> Value filler<Value>() { return Value(); }

// Makes room for `extra` more entries with the amortised rule: max(2 x capacity, size +
// extra) and at least 4.
template<typename Entry> std::optional<ReservationFailure> reserve_more(std::vector<Entry>& entries, uint64_t extra)
{
    if (entries.capacity() - entries.size() >= extra) {
        return std::nullopt;
    }
    uint64_t wanted = entries.size() + extra;
    if (wanted < entries.size() || wanted > entries.max_size()) {
        return ReservationFailure { ReservationFailure::Reason::CapacityOverflow };
    }
    uint64_t capacity = std::max<uint64_t>({ 2 * uint64_t(entries.capacity()), wanted, 4 });
    capacity = std::min<uint64_t>(capacity, entries.max_size());
    try {
        entries.reserve(capacity);
    } catch (std::bad_alloc const&) {
        return ReservationFailure { ReservationFailure::Reason::AllocationFailed, alignof(Entry),
            capacity * sizeof(Entry) };
    }
    return std::nullopt;
}

// A boxed buffer holding `source`: 4 entries to start, doubling, never past N.
template<typename Entry>
std::variant<std::vector<Entry>, ReservationFailure> build_buffer(std::span<Entry const> source, uint64_t n)
{
    std::vector<Entry> buffer;
    if (source.empty()) {
        return buffer;
    }
    uint64_t capacity = std::min<uint64_t>(4, n);
    while (capacity < source.size()) {
        capacity = std::min<uint64_t>(2 * capacity, n);
    }
    try {
        buffer.reserve(capacity);
    } catch (std::bad_alloc const&) {
        return ReservationFailure { ReservationFailure::Reason::AllocationFailed, alignof(Entry),
            capacity * sizeof(Entry) };
    }
    buffer.assign(source.begin(), source.end());
    return buffer;
}

template<typename Entry> std::optional<ReservationFailure> grow_buffer_array(ClassStore<Entry>& store)
{
    if (store.buffers.size() < store.buffers.capacity()) {
        return std::nullopt;
    }
    size_t capacity = std::max<size_t>(2 * store.buffers.capacity(), 4);
    try {
        store.buffers.reserve(capacity);
    } catch (std::bad_alloc const&) {
        return ReservationFailure { ReservationFailure::Reason::AllocationFailed, 8, capacity * 24 };
    }
    return std::nullopt;
}

// Pushes `source` as a new vector of the store; returns the new vector count.
template<typename Entry> Reserved<uint64_t> store_push(ClassStore<Entry>& store, std::span<Entry const> source)
{
    if (source.size() > store.n) {
        engine_stop(texts::source_too_long);
    }
    if (store.boxed) {
        if (auto failure = grow_buffer_array(store)) {
            return *failure;
        }
        auto built = build_buffer(source, store.n);
        if (auto const* failure = std::get_if<ReservationFailure>(&built)) {
            return *failure;
        }
        store.buffers.push_back(std::move(std::get<0>(built)));
        return uint64_t(store.buffers.size());
    }
    if (auto failure = reserve_more(store.flat, store.n)) {
        return *failure;
    }
    size_t before = store.flat.size();
    for (auto const& entry : source) {
        if constexpr (std::is_same_v<Entry, Value>) {
            store.flat.push_back(normalised(entry));
        } else {
            store.flat.push_back(entry);
        }
    }
    store.flat.resize(before + store.n, filler<Entry>());
    return store.vector_count();
}

// The places of vector `index` (1-based): pointer and stored length.
template<typename Entry>
std::span<Entry> store_places(ClassStore<Entry>& store, uint32_t index, std::string_view missing)
{
    uint32_t i = index - 1;
    if (store.boxed) {
        if (i >= store.buffers.size()) {
            engine_stop(missing);
        }
        return std::span<Entry>(store.buffers[i]);
    }
    if ((uint64_t(i) + 1) * store.n > store.flat.size()) {
        engine_stop(missing);
    }
    return std::span<Entry>(store.flat.data() + uint64_t(i) * store.n, store.n);
}

template<typename Entry> std::span<Entry> first_places(std::span<Entry> places, uint64_t count)
{
    if (count > places.size()) {
        slice_range_stop(count, places.size());
    }
    return places.subspan(0, count);
}

bool is_empty_class(CapacityClass cls) { return cls == CapacityClass::Empty || cls == CapacityClass::EmptyIntrinsic; }

}

uint64_t class_vector_size(CapacityClass cls)
{
    return cls == CapacityClass::E32 ? uint64_t(1) << 32 : class_capacity_table[uint8_t(cls)];
}

CapacityClass class_for_length(uint64_t length)
{
    if (length == 0) {
        return CapacityClass::Empty;
    }
    for (uint8_t key = 2; key <= 11; ++key) {
        if (length <= class_capacity_table[key]) {
            return CapacityClass(key);
        }
    }
    return CapacityClass::E32;
}

std::string_view class_name(CapacityClass cls)
{
    static constexpr std::string_view names[13]
        = { "Empty", "EmptyIntrinsic", "E1", "E2", "E3", "E4", "E6", "E8", "E10", "E12", "E16", "E24", "E32" };
    return names[uint8_t(cls)];
}

bool element_descriptor_equals(ElementDescriptor const& a, ElementDescriptor const& b)
{
    if (a.kind != b.kind) {
        return false;
    }
    auto same_function = [](Value x, Value y) {
        return x.raw_tag() == y.raw_tag()
            && (x.tag() == ValueTag::BuiltinProxyRevokerFunction || x.index() == y.index());
    };
    if (a.kind <= 11 || a.kind > 23) {
        return true;
    }
    if (a.kind <= 19) {
        return same_function(a.first, b.first);
    }
    return same_function(a.first, b.first) && same_function(a.second, b.second);
}

ElementDescriptor const* DescriptorMap::find(uint32_t offset) const
{
    if (m_hashed) {
        auto it = m_hashed->find(offset);
        return it == m_hashed->end() ? nullptr : &it->second;
    }
    for (auto const& entry : m_list) {
        if (entry.first == offset) {
            return &entry.second;
        }
    }
    return nullptr;
}

std::optional<ElementDescriptor> DescriptorMap::insert(uint32_t offset, ElementDescriptor descriptor)
{
    if (m_hashed) {
        auto [it, inserted] = m_hashed->try_emplace(offset, descriptor);
        if (inserted) {
            return std::nullopt;
        }
        auto old = it->second;
        it->second = descriptor;
        return old;
    }
    for (auto& entry : m_list) {
        if (entry.first == offset) {
            auto old = entry.second;
            entry.second = descriptor;
            return old;
        }
    }
    if (m_list.size() < 8) {
        m_list.emplace_back(offset, descriptor);
        return std::nullopt;
    }
    // The ninth distinct offset turns the list into a hashed table.
    m_hashed.emplace();
    m_hashed->reserve(9);
    for (auto const& entry : m_list) {
        m_hashed->emplace(entry.first, entry.second);
    }
    m_hashed->emplace(offset, descriptor);
    m_list.clear();
    m_list.shrink_to_fit();
    return std::nullopt;
}

std::optional<ElementDescriptor> DescriptorMap::remove(uint32_t offset)
{
    if (m_hashed) {
        auto it = m_hashed->find(offset);
        if (it == m_hashed->end()) {
            return std::nullopt;
        }
        auto old = it->second;
        m_hashed->erase(it);
        return old;
    }
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (it->first == offset) {
            auto old = it->second;
            m_list.erase(it);
            return old;
        }
    }
    return std::nullopt;
}

std::vector<DescriptorMap::Entry> DescriptorMap::entries() const
{
    if (m_hashed) {
        return std::vector<Entry>(m_hashed->begin(), m_hashed->end());
    }
    return std::vector<Entry>(m_list.begin(), m_list.end());
}

std::vector<DescriptorMap::Entry> DescriptorMap::extract_above(uint32_t position)
{
    std::vector<Entry> taken;
    if (m_hashed) {
        for (auto it = m_hashed->begin(); it != m_hashed->end();) {
            if (it->first > position) {
                taken.emplace_back(it->first, it->second);
                m_hashed->erase(it++);
            } else {
                ++it;
            }
        }
        return taken;
    }
    auto keep
        = std::stable_partition(m_list.begin(), m_list.end(), [&](Entry const& e) { return e.first <= position; });
    taken.assign(keep, m_list.end());
    m_list.erase(keep, m_list.end());
    return taken;
}

bool ElementStore::has_descriptors(uint32_t index) const
{
    uint64_t word = (uint64_t(index) - 1) / 64;
    return word < flag_words.size() && ((flag_words[word][0] >> ((index - 1) % 64)) & 1) != 0;
}

bool ElementStore::shares_kept(uint32_t index) const
{
    uint64_t word = (uint64_t(index) - 1) / 64;
    return word < flag_words.size() && ((flag_words[word][1] >> ((index - 1) % 64)) & 1) != 0;
}

std::pair<std::array<uint64_t, 2>*, uint64_t> ElementStore::descriptor_flag_word(uint32_t index)
{
    uint64_t word = (uint64_t(index) - 1) / 64;
    if (word >= flag_words.size()) {
        flag_words.resize(std::max<uint64_t>(word + 1, 2 * flag_words.size()), { 0, 0 });
    }
    return { &flag_words[word], uint64_t(1) << ((index - 1) % 64) };
}

DescriptorMap const* ElementStore::descriptor_map_lookup(uint32_t index) const
{
    if (shares_kept(index)) {
        return shared_kept ? &*shared_kept : nullptr;
    }
    if (side_table.empty()) {
        return nullptr;
    }
    auto it = side_table.find(index);
    return it == side_table.end() ? nullptr : &it->second;
}

void ElementStore::descriptor_unshare(uint32_t index)
{
    if (!shares_kept(index)) {
        return;
    }
    auto [word, bit] = descriptor_flag_word(index);
    (*word)[1] &= ~bit;
    if (!shared_kept) {
        engine_stop(texts::shares_kept);
    }
    side_table.insert_or_assign(index, *shared_kept);
}

void ElementStore::attach_descriptors(uint32_t index, DescriptorMap map)
{
    writable_cache_index = 0;
    descriptor_unshare(index);
    auto [word, bit] = descriptor_flag_word(index);
    (*word)[0] |= bit;
    side_table.insert_or_assign(index, std::move(map));
}

ElementArrays::ElementArrays()
{
    for (uint8_t key = 2; key <= 12; ++key) {
        auto cls = CapacityClass(key);
        bool boxed = key >= 11;
        m_keys[key - 2].n = class_vector_size(cls);
        m_keys[key - 2].boxed = boxed;
        m_elements[key - 2].n = class_vector_size(cls);
        m_elements[key - 2].boxed = boxed;
    }
}

KeyStore& ElementArrays::keys(CapacityClass cls)
{
    if (is_empty_class(cls) || uint8_t(cls) > 12) {
        engine_stop(texts::unreachable);
    }
    return m_keys[uint8_t(cls) - 2];
}

ElementStore& ElementArrays::elements(CapacityClass cls)
{
    if (is_empty_class(cls) || uint8_t(cls) > 12) {
        engine_stop(texts::unreachable);
    }
    return m_elements[uint8_t(cls) - 2];
}

std::span<Value const> ElementArrays::elements_vector_get(ElementsVector const& vector)
{
    return elements_vector_get_mut(vector);
}

std::span<Value> ElementArrays::elements_vector_get_mut(ElementsVector const& vector)
{
    if (is_empty_class(vector.cls)) {
        return {};
    }
    auto& store = elements(vector.cls);
    return first_places(store_places<Value>(store, vector.index, texts::no_elements_vector), vector.len);
}

ElementsRead ElementArrays::elements_vector_get_with_descriptors(ElementsVector const& vector)
{
    if (is_empty_class(vector.cls)) {
        return { {}, nullptr };
    }
    auto& store = elements(vector.cls);
    auto entries = first_places(store_places<Value>(store, vector.index, texts::no_elements_vector), vector.len);
    DescriptorMap const* map
        = store.has_descriptors(vector.index) ? store.descriptor_map_lookup(vector.index) : nullptr;
    return { entries, map };
}

ElementsWrite ElementArrays::elements_storage_locate(ElementsVector const& vector)
{
    if (is_empty_class(vector.cls)) {
        engine_stop(texts::unreachable);
    }
    auto& store = elements(vector.cls);
    auto entries = first_places(store_places<Value>(store, vector.index, texts::no_elements_vector), vector.len);
    store.writable_cache_index = 0;
    DescriptorMap* map = nullptr;
    if (store.has_descriptors(vector.index)) {
        store.descriptor_unshare(vector.index);
        auto it = store.side_table.find(vector.index);
        if (it != store.side_table.end()) {
            map = &it->second;
        }
    }
    return { entries, map, vector.index };
}

Reserved<uint32_t> ElementArrays::elements_vector_push(
    CapacityClass cls, std::span<Value const> source, std::optional<DescriptorMap> descriptors)
{
    auto& store = elements(cls);
    if (source.size() > store.n) {
        engine_stop(texts::source_too_long);
    }
    if (descriptors) {
        try {
            store.side_table.reserve(store.side_table.size() + 1);
        } catch (std::bad_alloc const&) {
            return ReservationFailure { ReservationFailure::Reason::AllocationFailed };
        }
    }
    auto count = store_push<Value>(store, source);
    if (!count.has_value()) {
        return count.failure();
    }
    uint32_t index = count_to_index(count.value(), element_index_type);
    if (descriptors) {
        store.attach_descriptors(index, std::move(*descriptors));
    }
    return index;
}

Reserved<Unit> ElementArrays::elements_vector_reserve_boxed(CapacityClass cls, uint32_t index, uint64_t length)
{
    if (cls != CapacityClass::E24 && cls != CapacityClass::E32) {
        return Unit {};
    }
    auto& store = elements(cls);
    if (!store.boxed) {
        return Unit {};
    }
    uint64_t wanted = cls == CapacityClass::E24 ? std::min<uint64_t>(length, uint64_t(1) << 24) : length;
    uint32_t i = index - 1;
    if (i >= store.buffers.size()) {
        engine_stop(texts::invalid_storage_index);
    }
    auto& buffer = store.buffers[i];
    if (buffer.size() >= wanted) {
        return Unit {};
    }
    if (buffer.capacity() < wanted) {
        uint64_t capacity = std::max<uint64_t>({ 2 * uint64_t(buffer.capacity()), wanted, 4 });
        try {
            buffer.reserve(capacity);
        } catch (std::bad_alloc const&) {
            return ReservationFailure { ReservationFailure::Reason::AllocationFailed, 4, capacity * 8 };
        }
    }
    buffer.resize(wanted, Value());
    return Unit {};
}

Reserved<uint32_t> ElementArrays::allocate(
    CapacityClass cls, std::span<Value const> source, std::optional<DescriptorMap> descriptors)
{
    if (is_empty_class(cls)) {
        if (!source.empty() || descriptors) {
            engine_stop(texts::allocate_empty);
        }
        return uint32_t(1);
    }
    return elements_vector_push(cls, source, std::move(descriptors));
}

bool ElementArrays::elements_vector_try_write_in_place(ElementsVector const& vector, uint32_t offset, Value value)
{
    if (is_empty_class(vector.cls) || uint8_t(vector.cls) > 12) {
        return false;
    }
    auto& store = elements(vector.cls);
    auto entries = first_places(store_places<Value>(store, vector.index, texts::no_elements_vector), vector.len);
    if (offset >= entries.size() || entries[offset].is_empty()) {
        return false;
    }
    if (store.has_descriptors(vector.index)
        && !(store.writable_cache_index == vector.index && store.writable_cache_offset == offset)) {
        auto const* map = store.descriptor_map_lookup(vector.index);
        auto const* descriptor = map != nullptr ? map->find(offset) : nullptr;
        if (descriptor != nullptr && descriptor->kind > 3) {
            return false;
        }
        store.writable_cache_index = vector.index;
        store.writable_cache_offset = offset;
    }
    entries[offset] = value;
    return true;
}

ElementsVector ElementArrays::elements_vector_clone(ElementsVector const& vector)
{
    if (is_empty_class(vector.cls)) {
        return { vector.len, 1, vector.cls, true };
    }
    auto& store = elements(vector.cls);
    uint64_t count;
    if (store.boxed) {
        uint32_t i = vector.index - 1;
        if (i >= store.buffers.size()) {
            engine_stop(texts::invalid_storage_index);
        }
        std::vector<Value> copy = store.buffers[i];
        store.buffers.push_back(std::move(copy));
        count = store.buffers.size();
    } else {
        auto places = store_places<Value>(store, vector.index, texts::no_elements_vector);
        uint64_t start = uint64_t(places.data() - store.flat.data());
        store.flat.reserve(std::max<uint64_t>(store.flat.size() + store.n, 2 * store.flat.capacity()));
        for (uint64_t k = 0; k < store.n; ++k) {
            store.flat.push_back(store.flat[start + k]);
        }
        count = store.vector_count();
    }
    return { vector.len, count_to_index(count, element_index_type), vector.cls, true };
}

Reserved<Unit> ElementArrays::elements_vector_grow_or_move(ElementsVector& vector, uint32_t wanted)
{
    // 1. In place when the class holds the wanted length.
    bool fits = is_empty_class(vector.cls) ? wanted == 0
        : vector.cls == CapacityClass::E32 ? true
                                           : wanted <= class_vector_size(vector.cls);
    if (fits) {
        return elements_vector_reserve_boxed(vector.cls, vector.index, wanted);
    }
    // 2. to 5. Move with a copy of the descriptors.
    CapacityClass target = class_for_length(wanted);
    std::vector<Value> places;
    std::optional<DescriptorMap> copied;
    if (!is_empty_class(vector.cls)) {
        auto read = elements_vector_get_with_descriptors(vector);
        places.assign(read.entries.begin(), read.entries.end());
        if (read.descriptors != nullptr) {
            copied = *read.descriptors;
        }
    }
    auto pushed = elements_vector_push(target, places, std::move(copied));
    if (!pushed.has_value()) {
        return pushed.failure();
    }
    // 6.
    vector.index = pushed.value();
    vector.cls = target;
    return elements_vector_reserve_boxed(target, vector.index, wanted);
}

std::span<PropertyKey const> ElementArrays::property_key_vector_get(KeyVector vector, uint32_t count)
{
    if (is_empty_class(vector.cls)) {
        return {};
    }
    return first_places(store_places<PropertyKey>(keys(vector.cls), vector.index, texts::no_key_vector), count);
}

std::span<PropertyKey const> ElementArrays::property_key_vector_get_any(KeyVector vector)
{
    return property_key_vector_get_any_mut(vector);
}

std::span<PropertyKey> ElementArrays::property_key_vector_get_any_mut(KeyVector vector)
{
    if (is_empty_class(vector.cls)) {
        return {};
    }
    return store_places<PropertyKey>(keys(vector.cls), vector.index, texts::no_key_vector);
}

Reserved<uint32_t> ElementArrays::property_key_vector_push(CapacityClass cls, std::span<PropertyKey const> source)
{
    auto count = store_push<PropertyKey>(keys(cls), source);
    if (!count.has_value()) {
        return count.failure();
    }
    return count_to_index(count.value(), key_index_type);
}

Reserved<uint32_t> ElementArrays::property_key_vector_copy_prefix(CapacityClass cls, uint32_t storage, uint64_t length)
{
    auto& store = keys(cls);
    if (cls != CapacityClass::E32 && length > store.n) {
        engine_stop(texts::length_over_n);
    }
    if (!store.boxed) {
        if ((uint64_t(storage) + 1) * store.n > store.flat.size()) {
            engine_stop(texts::invalid_storage_index);
        }
        if (auto failure = reserve_more(store.flat, store.n)) {
            return *failure;
        }
        size_t before = store.flat.size();
        for (uint64_t k = 0; k < length; ++k) {
            store.flat.push_back(store.flat[uint64_t(storage) * store.n + k]);
        }
        store.flat.resize(before + store.n, PropertyKey::filler());
        return uint32_t(before / store.n);
    }
    if (storage >= store.buffers.size()) {
        engine_stop(texts::invalid_storage_index);
    }
    auto const& old = store.buffers[storage];
    uint64_t stored = old.size();
    std::vector<PropertyKey> copy;
    if (stored != 0) {
        try {
            copy.reserve(std::max<uint64_t>(stored, 4));
        } catch (std::bad_alloc const&) {
            return ReservationFailure { ReservationFailure::Reason::AllocationFailed, 4,
                8 * std::max<uint64_t>(stored, 4) };
        }
        uint64_t kept = std::min(length, stored);
        copy.assign(old.begin(), old.begin() + std::ptrdiff_t(kept));
        copy.resize(stored, PropertyKey::filler());
    }
    if (auto failure = grow_buffer_array(store)) {
        return *failure;
    }
    store.buffers.push_back(std::move(copy));
    return uint32_t(store.buffers.size() - 1);
}

Reserved<Unit> ElementArrays::property_key_vector_reserve_boxed(CapacityClass cls, uint32_t storage, uint64_t wanted)
{
    auto& store = keys(cls);
    if (!store.boxed) {
        return Unit {};
    }
    if (storage >= store.buffers.size()) {
        engine_stop(texts::invalid_storage_index);
    }
    uint64_t c = cls == CapacityClass::E24 ? std::min<uint64_t>(wanted, uint64_t(1) << 24) : wanted;
    auto& buffer = store.buffers[storage];
    if (buffer.size() >= c) {
        return Unit {};
    }
    if (buffer.capacity() - buffer.size() < c - buffer.size()) {
        uint64_t capacity = std::max<uint64_t>({ 2 * uint64_t(buffer.capacity()), c, 4 });
        try {
            buffer.reserve(capacity);
        } catch (std::bad_alloc const&) {
            return ReservationFailure { ReservationFailure::Reason::AllocationFailed, 4, 8 * capacity };
        }
    }
    buffer.resize(c, PropertyKey::filler());
    return Unit {};
}

Reserved<uint32_t> ElementArrays::property_key_vector_move(CapacityClass target, KeyVector old, uint32_t count)
{
    if (is_empty_class(old.cls)) {
        return property_key_vector_push(target, {});
    }
    if (uint8_t(old.cls) >= uint8_t(target)) {
        engine_stop(texts::unreachable);
    }
    auto source = property_key_vector_get(old, count);
    std::vector<PropertyKey> copy(source.begin(), source.end());
    return property_key_vector_push(target, copy);
}

Reserved<KeyVector> ElementArrays::property_key_vector_realloc(uint32_t wanted, KeyVector old, uint32_t count)
{
    // 1.
    if (wanted == 0) {
        return KeyVector { CapacityClass::Empty, 1 };
    }
    // 2. to 5.
    CapacityClass target = class_for_length(wanted);
    uint32_t index;
    if (target == old.cls) {
        auto copied = property_key_vector_copy_prefix(target, old.index - 1, count);
        if (!copied.has_value()) {
            return copied.failure();
        }
        index = count_to_index(keys(target).vector_count(), key_index_type);
    } else if (!is_empty_class(old.cls)
        && class_capacity_table[uint8_t(target)] < class_capacity_table[uint8_t(old.cls)]) {
        auto source = property_key_vector_get(old, count);
        std::vector<PropertyKey> copy(source.begin(), source.end());
        auto pushed = property_key_vector_push(target, copy);
        if (!pushed.has_value()) {
            return pushed.failure();
        }
        index = pushed.value();
    } else {
        auto moved = property_key_vector_move(target, old, count);
        if (!moved.has_value()) {
            return moved.failure();
        }
        index = moved.value();
    }
    // 6.
    if (target == CapacityClass::E24 || target == CapacityClass::E32) {
        auto reserved = property_key_vector_reserve_boxed(target, index - 1, wanted);
        if (!reserved.has_value()) {
            return reserved.failure();
        }
    }
    return KeyVector { target, index };
}

Reserved<KeyVector> ElementArrays::property_key_vector_copy_without(
    KeyVector vector, uint32_t length, uint32_t position)
{
    // 1.
    if (length < 2) {
        return KeyVector { CapacityClass::Empty, 1 };
    }
    // 2.
    CapacityClass target = class_for_length(length - 1);
    auto& store = keys(vector.cls);
    if (target == vector.cls) {
        // 3. Copy the whole vector, then close the gap.
        auto copied = property_key_vector_copy_prefix(vector.cls, vector.index - 1, store.n);
        if (!copied.has_value()) {
            return copied.failure();
        }
        uint32_t index = count_to_index(store.vector_count(), key_index_type);
        auto places = store_places<PropertyKey>(store, index, texts::no_key_vector);
        if (places.size() < length || uint64_t(position) + 1 > length) {
            slice_range_stop(std::max<uint64_t>(length, uint64_t(position) + 1), places.size());
        }
        std::copy(places.begin() + position + 1, places.begin() + length, places.begin() + position);
        places[length - 1] = PropertyKey::filler();
        return KeyVector { vector.cls, index };
    }
    // 4. A smaller class.
    if (uint8_t(vector.cls) <= uint8_t(target)) {
        engine_stop(texts::unreachable);
    }
    auto source_places = store_places<PropertyKey>(store, vector.index, texts::no_key_vector);
    auto source = first_places(source_places, length);
    if (position >= source.size()) {
        engine_stop(texts::removal_index);
    }
    if (source.size() - 1 > class_vector_size(target)) {
        engine_stop(texts::target_length);
    }
    std::vector<PropertyKey> kept;
    kept.reserve(source.size() - 1);
    kept.insert(kept.end(), source.begin(), source.begin() + position);
    kept.insert(kept.end(), source.begin() + position + 1, source.end());
    auto pushed = property_key_vector_push(target, kept);
    if (!pushed.has_value()) {
        return pushed.failure();
    }
    return KeyVector { target, pushed.value() };
}

Reserved<uint32_t> ElementArrays::elements_vector_realloc_without(
    CapacityClass source_class, uint32_t source_index, CapacityClass target, uint32_t length, uint32_t position)
{
    // 1. to 3.
    if (is_empty_class(target)) {
        return uint32_t(1);
    }
    if (target == source_class) {
        engine_stop(texts::same_capacity);
    }
    if (is_empty_class(source_class) || uint8_t(source_class) > 12) {
        engine_stop(texts::unreachable);
    }
    auto read = elements_vector_get_with_descriptors({ length, source_index, source_class, true });
    uint64_t source_length = read.entries.size();
    // 4.
    if (source_length == 0) {
        engine_stop(texts::subtract_overflow);
    }
    if (position >= source_length) {
        engine_stop(texts::removal_index_cast);
    }
    if (source_length - 1 > class_vector_size(target)) {
        engine_stop(texts::target_length);
    }
    // 5. The values without the removed one; the descriptors shifted down past it.
    std::vector<Value> kept;
    kept.reserve(source_length - 1);
    kept.insert(kept.end(), read.entries.begin(), read.entries.begin() + position);
    kept.insert(kept.end(), read.entries.begin() + position + 1, read.entries.end());
    std::optional<DescriptorMap> rebuilt;
    if (read.descriptors != nullptr) {
        rebuilt.emplace();
        for (auto const& [offset, descriptor] : read.descriptors->entries()) {
            if (offset == position) {
                continue;
            }
            rebuilt->insert(offset > position ? offset - 1 : offset, descriptor);
        }
    }
    return elements_vector_push(target, kept, std::move(rebuilt));
}

}
