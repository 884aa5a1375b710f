#include "ozmin-safe/ozmin_vm/heap/gc/element_sweep.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/gc/gc_kind.h"
#include "ozmin-safe/ozmin_vm/heap/gc/sweep.h"

namespace ozmin::vm::gc {

namespace {

constexpr uint8_t first_class = uint8_t(CapacityClass::E1);
constexpr uint8_t last_class = uint8_t(CapacityClass::E32);
constexpr size_t class_count = last_class - first_class + 1;

// Per class, per old vector number (1-based; slot 0 unused), the new number (0: dropped).
using Renumbering = std::array<std::vector<uint32_t>, class_count>;

// Calls `each(cls, index)` for the vector of every marked ordinary object and array that has
// one: its class and the place that holds its number.
template<typename Each> void for_each_holder(Heap& heap, HeapBits const& bits, Each&& each)
{
    uint64_t objects = bits.range(size_t(GcKind::OrdinaryObject)).length();
    engine_check(objects == heap.objects.size(), texts::length_mismatch);
    for (uint64_t index = 1; index <= objects; ++index) {
        if (!bits.is_marked(size_t(GcKind::OrdinaryObject), uint32_t(index))) {
            continue;
        }
        ObjectRecord& record = heap.objects[OrdinaryObjectIndex::from_u32(uint32_t(index))];
        CapacityClass cls = heap.shapes.shape(record.shape_word).values_class;
        each(cls, record.values);
    }
    uint64_t arrays = bits.range(size_t(GcKind::Array)).length();
    engine_check(arrays == heap.arrays.size(), texts::length_mismatch);
    for (uint64_t index = 1; index <= arrays; ++index) {
        if (!bits.is_marked(size_t(GcKind::Array), uint32_t(index))) {
            continue;
        }
        ElementsVector& elements = heap.arrays.elements_for_change(ArrayIndex::from_u32(uint32_t(index)));
        each(elements.cls, elements.index);
    }
}

bool has_store(CapacityClass cls) { return uint8_t(cls) >= first_class && uint8_t(cls) <= last_class; }

// Keeps the store's room within the capacity rule after it shrank.
template<typename Entry> void lower_room(std::vector<Entry>& entries)
{
    size_t capacity = capacity_after_sweep(entries.size(), entries.capacity(), sizeof(Entry));
    if (capacity >= entries.capacity()) {
        return;
    }
    std::vector<Entry> kept;
    kept.reserve(capacity);
    for (Entry& entry : entries) {
        kept.push_back(std::move(entry));
    }
    entries.swap(kept);
}

// Moves the kept vectors of one store down to their new numbers and drops the rest, with the
// descriptor maps and flags of each. `renumber[old]` is the new number or 0.
uint64_t compact_store(ElementStore& store, std::vector<uint32_t> const& renumber, uint32_t kept)
{
    uint64_t count = store.vector_count();
    if (store.boxed) {
        for (uint64_t old = 1; old <= count; ++old) {
            uint32_t moved = renumber[old];
            if (moved != 0 && moved != old) {
                store.buffers[moved - 1] = std::move(store.buffers[old - 1]);
            }
        }
        store.buffers.resize(kept);
        lower_room(store.buffers);
    } else {
        uint64_t n = store.n;
        for (uint64_t old = 1; old <= count; ++old) {
            uint32_t moved = renumber[old];
            if (moved != 0 && moved != old) {
                // The target lies below the source: a forward copy never reads what it wrote.
                auto from = store.flat.begin() + std::ptrdiff_t((old - 1) * n);
                std::copy(from, from + std::ptrdiff_t(n), store.flat.begin() + std::ptrdiff_t((moved - 1) * n));
            }
        }
        store.flat.resize(uint64_t(kept) * n);
        lower_room(store.flat);
    }
    absl::flat_hash_map<uint32_t, DescriptorMap> side_table;
    side_table.reserve(store.side_table.size());
    for (auto& [old, map] : store.side_table) {
        uint32_t moved = old <= count ? renumber[old] : 0;
        if (moved != 0) {
            side_table.emplace(moved, std::move(map));
        }
    }
    store.side_table.swap(side_table);
    std::vector<std::array<uint64_t, 2>> flag_words((uint64_t(kept) + 63) / 64, { 0, 0 });
    bool some_descriptors = false;
    for (uint64_t old = 1; old <= count; ++old) {
        uint32_t moved = renumber[old];
        if (moved == 0) {
            continue;
        }
        for (size_t flag = 0; flag < 2; ++flag) {
            bool set = flag == 0 ? store.has_descriptors(uint32_t(old)) : store.shares_kept(uint32_t(old));
            if (set) {
                flag_words[(moved - 1) / 64][flag] |= uint64_t(1) << ((moved - 1) % 64);
                some_descriptors |= flag == 0;
            }
        }
    }
    store.flag_words.swap(flag_words);
    store.some_descriptors = some_descriptors;
    store.writable_cache_index = 0;
    store.writable_cache_offset = 0;
    return count - kept;
}

// Moves the kept key vectors of one store down to their new numbers, puts fillers past the
// longest prefix each keeps, and drops the rest. `renumber[old]` is the new number or 0,
// `used[old]` the longest prefix a kept shape uses.
uint64_t compact_key_store(
    KeyStore& store, std::vector<uint32_t> const& renumber, std::vector<uint32_t> const& used, uint32_t kept)
{
    uint64_t count = store.vector_count();
    if (store.boxed) {
        for (uint64_t old = 1; old <= count; ++old) {
            uint32_t moved = renumber[old];
            if (moved == 0) {
                continue;
            }
            std::vector<PropertyKey>& buffer = store.buffers[old - 1];
            std::fill(buffer.begin() + std::ptrdiff_t(std::min<uint64_t>(used[old], buffer.size())), buffer.end(),
                PropertyKey::filler());
            if (moved != old) {
                store.buffers[moved - 1] = std::move(buffer);
            }
        }
        store.buffers.resize(kept);
        lower_room(store.buffers);
    } else {
        uint64_t n = store.n;
        for (uint64_t old = 1; old <= count; ++old) {
            uint32_t moved = renumber[old];
            if (moved == 0) {
                continue;
            }
            auto from = store.flat.begin() + std::ptrdiff_t((old - 1) * n);
            std::fill(from + std::ptrdiff_t(std::min<uint64_t>(used[old], n)), from + std::ptrdiff_t(n),
                PropertyKey::filler());
            if (moved != old) {
                // The target lies below the source: a forward copy never reads what it wrote.
                std::copy(from, from + std::ptrdiff_t(n), store.flat.begin() + std::ptrdiff_t((moved - 1) * n));
            }
        }
        store.flat.resize(uint64_t(kept) * n, PropertyKey::filler()); // Only ever shrinks.
        lower_room(store.flat);
    }
    return count - kept;
}

}

ElementSweepFigures sweep_key_stores(Heap& heap, HeapBits const& bits)
{
    ElementArrays& arrays = heap.element_arrays;
    Shapes& shapes = heap.shapes;
    uint64_t const count = bits.range(size_t(GcKind::ObjectShape)).length();
    engine_check(count == shapes.count(), texts::length_mismatch);
    // The shapes' bits are read unchecked below: the check above puts every index 1 to `count`
    // in their range.
    size_t const shape_kind = size_t(GcKind::ObjectShape);
    Renumbering renumber;
    Renumbering used;
    for (uint8_t cls = first_class; cls <= last_class; ++cls) {
        renumber[cls - first_class].assign(arrays.keys(CapacityClass(cls)).vector_count() + 1, 0);
        used[cls - first_class].assign(renumber[cls - first_class].size(), 0);
    }
    for (uint64_t index = 1; index <= count; ++index) {
        if (!bits.is_marked_in_range(shape_kind, uint32_t(index))) {
            continue;
        }
        ObjectShapeRecord const& shape = shapes.shape(uint32_t(index));
        if (!has_store(shape.keys.cls)) {
            continue;
        }
        size_t c = uint8_t(shape.keys.cls) - first_class;
        if (shape.keys.index == 0 || shape.keys.index >= renumber[c].size()) [[unlikely]] {
            engine_stop(vm::texts::no_key_vector);
        }
        renumber[c][shape.keys.index] = 1;
        used[c][shape.keys.index] = std::max(used[c][shape.keys.index], shape.len);
    }
    ElementSweepFigures figures;
    for (size_t c = 0; c < class_count; ++c) {
        uint32_t next = 0;
        for (size_t old = 1; old < renumber[c].size(); ++old) {
            if (renumber[c][old] != 0) {
                renumber[c][old] = ++next;
            }
        }
        // Fillers go back past the kept prefixes even when no vector is dropped.
        figures.removed_vectors
            += compact_key_store(arrays.keys(CapacityClass(first_class + c)), renumber[c], used[c], next);
    }
    for (uint64_t index = 1; index <= count; ++index) {
        if (!bits.is_marked_in_range(shape_kind, uint32_t(index))) {
            continue;
        }
        ObjectShapeRecord& shape = shapes.shape(uint32_t(index));
        if (has_store(shape.keys.cls)) {
            shape.keys.index = renumber[uint8_t(shape.keys.cls) - first_class][shape.keys.index];
        }
    }
    // The long vectors' key positions are keyed by the vectors' numbers.
    shapes.key_index_cache.clear();
    return figures;
}

ElementSweepFigures sweep_element_stores(Heap& heap, HeapBits const& bits)
{
    ElementArrays& arrays = heap.element_arrays;
    // The flat stores may shrink or move below, and the shapes are renumbered.
    arrays.raise_place_epoch();
    Renumbering renumber;
    for (uint8_t cls = first_class; cls <= last_class; ++cls) {
        renumber[cls - first_class].assign(arrays.elements(CapacityClass(cls)).vector_count() + 1, 0);
    }
    for_each_holder(heap, bits, [&](CapacityClass cls, uint32_t index) {
        if (!has_store(cls)) {
            return;
        }
        std::vector<uint32_t>& numbers = renumber[uint8_t(cls) - first_class];
        if (index == 0 || index >= numbers.size()) [[unlikely]] {
            engine_stop(vm::texts::no_elements_vector);
        }
        numbers[index] = 1;
    });
    ElementSweepFigures figures;
    for (size_t c = 0; c < class_count; ++c) {
        uint32_t next = 0;
        for (size_t old = 1; old < renumber[c].size(); ++old) {
            if (renumber[c][old] != 0) {
                renumber[c][old] = ++next;
            }
        }
        if (next + 1 != renumber[c].size()) {
            figures.removed_vectors
                += compact_store(arrays.elements(CapacityClass(first_class + c)), renumber[c], next);
        }
    }
    if (figures.removed_vectors == 0) {
        return figures;
    }
    for_each_holder(heap, bits, [&](CapacityClass cls, uint32_t& index) {
        if (has_store(cls)) {
            index = renumber[uint8_t(cls) - first_class][index];
        }
    });
    return figures;
}

}
