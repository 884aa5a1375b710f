#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmp.h>
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/gc/heap_size.h"
#include "ozmin-safe/ozmin_vm/heap/gc/marker.h"
#include "ozmin-safe/ozmin_vm/heap/gc/sweep.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/record_edges.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/small_stack.h"

namespace ozmin::vm::gc {
namespace {

Value error_with(Heap& heap, Value message, Value cause = Value())
{
    ErrorHeapData record { message, cause, OrdinaryObjectIndex(), ExceptionType::Error };
    return Value::heap(ValueTag::Error, heap.errors.push(std::move(record)).value());
}

ErrorHeapData& error_of(Heap& heap, Value error) { return heap.errors[ErrorIndex::from_u32(error.index())]; }

Value symbol_with(Heap& heap, Value description)
{
    return Value::heap(ValueTag::Symbol, heap.create_symbol(description).value());
}

SymbolHeapData& symbol_of(Heap& heap, Value symbol) { return heap.symbols[SymbolIndex::from_u32(symbol.index())]; }

double number_of(Heap& heap, Value number)
{
    EXPECT_EQ(number.tag(), ValueTag::Number);
    return heap.numbers[HeapNumberIndex::from_u32(number.index())];
}

// Marks from `roots`, sweeps, rewrites the roots, and checks with a second marking that every
// record of the swept kinds left is reachable.
SweepFigures mark_and_sweep(Heap& heap, std::vector<Value>& roots)
{
    SweepFigures figures;
    {
        Marker marker(heap);
        for (Value root : roots) {
            marker.push(root);
        }
        push_keys_of_kept_storage(marker, heap);
        marker.run();
        figures = sweep(heap, marker.bits(), [&](RewriteEdges const& rewrite) {
            for (Value& root : roots) {
                rewrite(root);
            }
        });
    }
    Marker again(heap);
    for (Value root : roots) {
        again.push(root);
    }
    push_keys_of_kept_storage(again, heap);
    again.run();
    check_swept_kinds_reached(heap, again.bits());
    check_keyed_tables(heap);
    return figures;
}

TEST(Sweep, capacity_after_a_sweep_is_lowered_only_past_both_thresholds)
{
    struct Case {
        size_t length;
        size_t capacity;
        size_t record_size;
        size_t expected;
        // The length before the sweep (0: not known).
        size_t peak { 0 };
    };
    Case const cases[] = {
        // 32-byte records: the free room must exceed 127 records and half the length.
        { 0, 128, 32, 0 },
        { 0, 127, 32, 127 },
        { 100, 228, 32, 125 },
        { 100, 227, 32, 227 },
        { 300, 449, 32, 449 }, // free 149 is under half of 300
        { 300, 451, 32, 375 },
        // 8-byte records: at least 512 free.
        { 0, 512, 8, 0 },
        { 0, 511, 8, 511 },
        { 1000, 1511, 8, 1511 }, // 511 free
        { 1100, 1612, 8, 1612 }, // 512 free, not over half of 1100
        { 1000, 1512, 8, 1250 },
        // A full vector, and a length of 1 in a large buffer.
        { 4096, 4096, 8, 4096 },
        { 1, 10000, 8, 1 },
        // A cycle that removed at most 2 MiB of records keeps the room of its peak.
        { 100, 1024, 80, 900, 900 },
        { 1000, 65536, 64, 33768, 33768 }, // 32768 removed x 64 bytes: exactly 2 MiB
        { 1000, 65536, 64, 1250, 33769 }, // one record more
        { 100, 40000, 80, 125, 30000 },
        // A peak under the lowered room, and a peak past the room (never above the capacity).
        { 1000, 8192, 8, 1250, 1100 },
        { 100, 1024, 80, 1024, 2000 },
        // A vector that is not lowered at all keeps its room whatever the peak.
        { 300, 449, 32, 449, 449 },
        { 0, 127, 32, 127, 127 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << c.length << " of " << c.capacity << " x " << c.record_size << ", peak " << c.peak);
        EXPECT_EQ(capacity_after_sweep(c.length, c.capacity, c.record_size, c.peak), c.expected);
    }
}

// A program that makes a cycle's worth of records and drops them again: after each sweep the
// vector keeps the room of its peak, so the next cycle refills it without growing it, while the
// one kept number keeps its value.
TEST(Sweep, a_vector_filled_and_emptied_each_cycle_keeps_its_room_for_the_next)
{
    constexpr int made = 3000;
    Heap heap(Heap::InitialContents::Empty);
    std::vector<Value> roots = { heap.create_number(0.5) };
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        size_t const room = heap.numbers.capacity();
        for (int i = 0; i < made; ++i) {
            static_cast<void>(heap.create_number(i + 0.25));
        }
        if (cycle != 0) {
            EXPECT_EQ(heap.numbers.capacity(), room);
        }
        SweepFigures figures = mark_and_sweep(heap, roots);
        EXPECT_EQ(figures.removed_records, uint64_t(made));
        EXPECT_EQ(heap.numbers.size(), 1u);
        EXPECT_GE(heap.numbers.capacity(), size_t(made) + 1);
        EXPECT_EQ(number_of(heap, roots[0]), 0.5);
    }
}

// Numbers 1 to 200 (each i + 1/3) are named by symbols (a kind whose records the sweep keeps)
// held by the roots, except numbers 2, 65 and 130 (on both sides of the 64-record word edges),
// whose symbols are garbage. A rooted array's elements name two kept numbers, one of which
// moves; two big integers, one kept.
TEST(Sweep, kept_numbers_keep_their_values_under_their_new_indexes)
{
    Heap heap(Heap::InitialContents::Empty);
    std::vector<Value> numbers;
    std::vector<Value> roots;
    std::vector<Value> dead_symbols;
    for (int i = 1; i <= 200; ++i) {
        numbers.push_back(heap.create_number(i + 1.0 / 3));
        Value symbol = symbol_with(heap, numbers.back());
        (i == 2 || i == 65 || i == 130 ? dead_symbols : roots).push_back(symbol);
    }
    Value elements_vector[2] = { numbers[199], numbers[63] };
    uint32_t stored = heap.element_arrays.allocate(CapacityClass::E1, elements_vector, std::nullopt).value();
    ArrayIndex array = heap.arrays.push({ OrdinaryObjectIndex(), { 2, stored, CapacityClass::E1, true } });
    mpz_t digits;
    mpz_init_set_str(digits, "123456789012345678901234567890", 10);
    Value dead_bigint = heap.create_bigint(digits);
    mpz_init_set_str(digits, "-98765432109876543210987654321", 10);
    Value kept_bigint = heap.create_bigint(digits);
    mpz_clear(digits);
    roots.push_back(kept_bigint);
    dead_symbols.push_back(symbol_with(heap, dead_bigint));
    roots.insert(roots.end() - 1, Value::heap(ValueTag::Array, array.value()));

    SweepFigures figures = mark_and_sweep(heap, roots);
    // Three numbers, a big integer and the four symbols that held them.
    EXPECT_EQ(figures.removed_records, 8u);
    ASSERT_EQ(heap.numbers.size(), 197u);
    ASSERT_EQ(heap.bigints.size(), 1u);
    std::vector<int> seen;
    for (size_t position = 0; position + 2 < roots.size(); ++position) {
        Value message = symbol_of(heap, roots[position]).description;
        seen.push_back(int(number_of(heap, message)));
        EXPECT_EQ(number_of(heap, message), seen.back() + 1.0 / 3);
    }
    ASSERT_EQ(seen.size(), 197u);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 3);
    // Number 64 moves down one place, 66 two and 131 three.
    EXPECT_EQ(seen[62], 64);
    EXPECT_EQ(symbol_of(heap, roots[62]).description.index(), 63u);
    EXPECT_EQ(seen[63], 66);
    EXPECT_EQ(symbol_of(heap, roots[63]).description.index(), 64u);
    EXPECT_EQ(seen[127], 131);
    EXPECT_EQ(symbol_of(heap, roots[127]).description.index(), 128u);
    EXPECT_EQ(seen[196], 200);
    // The dead symbols are gone with what they named.
    EXPECT_EQ(heap.symbols.size(), 197u);
    std::span<Value const> places = heap.element_arrays.elements_vector_get(heap.arrays.elements(array));
    EXPECT_EQ(number_of(heap, places[0]), 200 + 1.0 / 3);
    EXPECT_EQ(number_of(heap, places[1]), 64 + 1.0 / 3);
    EXPECT_EQ(places[1].index(), 63u);
    EXPECT_EQ(roots.back().index(), 1u);
    mpz_t expected;
    mpz_init_set_str(expected, "-98765432109876543210987654321", 10);
    EXPECT_EQ(mpz_cmp(heap.bigints[HeapBigIntIndex::from_u32(1)].get(), expected), 0);
    mpz_clear(expected);

    // A second collection with nothing dead changes nothing.
    std::vector<uint64_t> before;
    for (Value root : roots) {
        before.push_back(root.bits());
    }
    EXPECT_EQ(mark_and_sweep(heap, roots).removed_records, 0u);
    for (size_t i = 0; i < roots.size(); ++i) {
        EXPECT_EQ(roots[i].bits(), before[i]);
    }
    EXPECT_EQ(heap.numbers.size(), 197u);
}

// A WeakMap's value lives while its key does: the number under a live key is kept (and the
// table's value rewritten), the one under a dead key goes, and so does the dead key's entry;
// the live key moves down onto the dead one's old number and is found there.
TEST(Sweep, weak_map_values_wait_on_their_keys)
{
    Heap heap(Heap::InitialContents::Empty);
    Value garbage = heap.create_number(0.1);
    Value under_live = heap.create_number(0.2);
    Value under_dead = heap.create_number(0.3);
    Value dead_key = error_with(heap, Value::integer(2));
    Value live_key = error_with(heap, Value::integer(1));
    WeakMapHeapData map;
    map.entries.insert_or_assign(live_key, under_live);
    map.entries.insert_or_assign(dead_key, under_dead);
    Value weak_map = Value::heap(ValueTag::WeakMap, heap.weak_maps.push(std::move(map)).value());
    static_cast<void>(garbage);

    std::vector<Value> roots = { weak_map, live_key };
    EXPECT_EQ(mark_and_sweep(heap, roots).removed_records, 3u);
    ASSERT_EQ(heap.numbers.size(), 1u);
    ASSERT_EQ(heap.errors.size(), 1u);
    EXPECT_EQ(roots[1].index(), dead_key.index());
    WeakMapHeapData& swept = heap.weak_maps[WeakMapIndex::from_u32(weak_map.index())];
    EXPECT_EQ(swept.entries.size(), 1u);
    WeakEntry* entry = swept.entries.find(roots[1]);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(number_of(heap, entry->value), 0.2);
}

PropertyKey key(std::string_view text) { return PropertyKey::from_string_value(Value::small_string(text)); }

Value object_value(OrdinaryObjectIndex object) { return Value::heap(ValueTag::Object, object.value()); }

// Once the sweep's kinds are set, a weak entry holds its value only while its key lives, a
// module namespace key as any other object: the numbers under an unreachable namespace key and
// an unreachable error key go with their entries, the garbage number with them.
TEST(Sweep, weak_entries_keyed_by_namespace_objects_go_with_them)
{
    Heap heap(Heap::InitialContents::Empty);
    Value garbage = heap.create_number(0.5);
    Value under_namespace = heap.create_number(0.25);
    Value under_error = heap.create_number(0.75);
    Value name_space = Value::heap(ValueTag::Module, heap.modules.push(ModuleNamespaceRecord {}).value());
    Value error = error_with(heap, Value::integer(1));
    WeakMapHeapData map;
    map.entries.insert_or_assign(name_space, under_namespace);
    map.entries.insert_or_assign(error, under_error);
    std::vector<Value> roots = { Value::heap(ValueTag::WeakMap, heap.weak_maps.push(std::move(map)).value()) };
    static_cast<void>(garbage);
    {
        Marker marker(heap);
        marker.set_weak_ref_target_kinds(swept_kind_flags());
        marker.push(roots[0]);
        marker.run();
        sweep(heap, marker.bits(), [&](RewriteEdges const& rewrite) { rewrite(roots[0]); });
    }
    EXPECT_EQ(heap.numbers.size(), 0u);
    EXPECT_EQ(heap.errors.size(), 0u);
    EXPECT_EQ(heap.modules.size(), 0u);
    EXPECT_EQ(heap.weak_maps[WeakMapIndex::from_u32(roots[0].index())].entries.size(), 0u);
}

// Objects 1 to 200, each with a number under "x"; every third grows to three properties (its
// values move to a larger class, leaving its first vector behind); object 7 holds a getter (an
// error) in its descriptors. Objects 2, 65 and 130 and every fourth array are garbage; the
// arrays name an object and a number. After the sweep the kept objects and arrays read their
// values and descriptors under their new numbers, and each class keeps only the vectors of
// kept holders.
TEST(Sweep, objects_and_arrays_go_with_their_element_vectors)
{
    Heap heap(Heap::InitialContents::Empty);
    std::vector<Value> roots;
    std::vector<OrdinaryObjectIndex> objects;
    for (int i = 1; i <= 200; ++i) {
        OrdinaryObjectIndex object = ordinary_object_create_empty(heap, Value());
        objects.push_back(object);
        ASSERT_TRUE(ordinary_object_append_property(heap, object, key("x"), heap.create_number(i + 0.5), std::nullopt)
                        .has_value());
        if (i % 3 == 0) {
            ASSERT_TRUE(
                ordinary_object_append_property(heap, object, key("y"), Value::integer(i), std::nullopt).has_value());
            ASSERT_TRUE(
                ordinary_object_append_property(heap, object, key("z"), Value::integer(-i), std::nullopt).has_value());
        }
        if (i == 7) {
            Value getter = error_with(heap, Value::integer(7));
            ASSERT_TRUE(ordinary_object_append_property(
                heap, object, key("g"), Value(), ElementDescriptor { ElementDescriptor::getter_only, getter, Value() })
                            .has_value());
        }
        if (i != 2 && i != 65 && i != 130) {
            roots.push_back(object_value(object));
        }
    }
    size_t const kept_objects = roots.size();
    for (int i = 0; i < 40; ++i) {
        Value places[2] = { object_value(objects[size_t(i) * 5]), heap.create_number(-i - 0.25) };
        uint32_t stored = heap.element_arrays.allocate(CapacityClass::E1, places, std::nullopt).value();
        ArrayIndex array = heap.arrays.push({ OrdinaryObjectIndex(), { 2, stored, CapacityClass::E1, true } });
        if (i % 4 != 1) {
            roots.push_back(Value::heap(ValueTag::Array, array.value()));
        }
    }
    EXPECT_EQ(heap.element_arrays.elements(CapacityClass::E1).vector_count(), 240u);

    SweepFigures figures = mark_and_sweep(heap, roots);
    EXPECT_EQ(figures.removed_records, 3u + 10u + 3u + 10u); // objects, arrays, numbers of both
    ASSERT_EQ(heap.objects.size(), kept_objects);
    ASSERT_EQ(heap.arrays.size(), 30u);
    // Objects not divisible by 3 keep an E1 vector (two places: object 7's "g" fits), the others
    // an E2 one.
    size_t in_e1 = 0;
    for (size_t r = 0; r < kept_objects; ++r) {
        in_e1 += ordinary_object_values(heap, OrdinaryObjectIndex::from_u32(roots[r].index())).cls == CapacityClass::E1;
    }
    EXPECT_EQ(in_e1, 134u - 3u); // 2, 65 and 130 are dead
    EXPECT_EQ(heap.element_arrays.elements(CapacityClass::E1).vector_count(), in_e1 + 30u);
    EXPECT_EQ(heap.element_arrays.elements(CapacityClass::E2).vector_count(), kept_objects - in_e1);
    for (size_t r = 0; r < kept_objects; ++r) {
        OrdinaryObjectIndex object = OrdinaryObjectIndex::from_u32(roots[r].index());
        std::optional<PropertyDescriptor> x = ordinary_get_own_property(heap, object, key("x"));
        ASSERT_TRUE(x.has_value());
        double number = number_of(heap, x->value);
        int i = int(number);
        EXPECT_EQ(number, i + 0.5);
        std::optional<PropertyDescriptor> z = ordinary_get_own_property(heap, object, key("z"));
        EXPECT_EQ(z.has_value(), i % 3 == 0) << i;
        if (z) {
            EXPECT_EQ(z->value, Value::integer(-i));
        }
        if (i == 7) {
            std::optional<PropertyDescriptor> g = ordinary_get_own_property(heap, object, key("g"));
            ASSERT_TRUE(g.has_value());
            ASSERT_EQ(g->get.tag(), ValueTag::Error);
            EXPECT_EQ(error_of(heap, g->get).message, Value::integer(7));
        }
    }
    for (size_t r = kept_objects; r < roots.size(); ++r) {
        ElementsVector elements = heap.arrays.elements(ArrayIndex::from_u32(roots[r].index()));
        std::span<Value const> places = heap.element_arrays.elements_vector_get(elements);
        ASSERT_EQ(places.size(), 2u);
        int i = int(-number_of(heap, places[1]));
        EXPECT_EQ(number_of(heap, places[1]), -i - 0.25);
        std::optional<PropertyDescriptor> x
            = ordinary_get_own_property(heap, OrdinaryObjectIndex::from_u32(places[0].index()), key("x"));
        ASSERT_TRUE(x.has_value());
        EXPECT_EQ(number_of(heap, x->value), i * 5 + 1.5);
    }
    // Nothing is left to remove.
    SweepFigures again = mark_and_sweep(heap, roots);
    EXPECT_EQ(again.removed_records, 0u);
    EXPECT_EQ(again.removed_element_vectors, 0u);
}

// The element stores are rewritten eight values at a time, and a run of eight that names no
// record of a kind that moved is passed over: each row's objects, which move down one number
// (object 1 is garbage), are renumbered wherever they lie in the runs and the tail past the last
// run (the row's vector is the first of its store, so its places are the store's); the error (a
// kind from which nothing was removed), the holes and the inline values around them stay.
TEST(Sweep, element_values_are_renumbered_at_any_place_among_values_that_stay)
{
    struct Case {
        uint32_t length;
        std::vector<uint32_t> places;
    };
    Case const cases[] = {
        { 1, { 0 } },
        { 1, {} },
        { 7, { 6 } },
        { 8, { 0 } },
        { 8, { 7 } },
        { 9, { 8 } },
        { 16, { 7, 8 } },
        { 17, { 15 } },
        { 17, { 16 } },
        { 24, { 3, 12, 21 } },
        { 32, { 0, 1, 2, 3, 4, 5, 6, 7, 31 } },
        { 64, { 56, 63 } },
        { 65, { 64 } },
        { 65, {} },
        // Stores of two and four places end past their last run (none): the tail is all there is.
        { 2, { 1 } },
        { 4, { 3 } },
        { 3, { 0, 2 } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << "length " << c.length << ", objects at " << ::testing::PrintToString(c.places));
        Heap heap(Heap::InitialContents::Empty);
        static_cast<void>(ordinary_object_create_empty(heap, Value()));
        Value const error = error_with(heap, Value::integer(5));
        Value const others[] = { Value(), error, Value::undefined(), Value::integer(42), Value::small_string("s"),
            Value::boolean(false), Value::small_f64_unchecked(0.5), Value::null() };
        std::vector<Value> places;
        for (uint32_t k = 0; k < c.length; ++k) {
            places.push_back(others[k % 8]);
        }
        for (uint32_t place : c.places) {
            places[place] = object_value(ordinary_object_create_empty(heap, Value()));
        }
        std::vector<Value> const before = places;
        CapacityClass const cls = class_for_length(c.length);
        uint32_t stored = heap.element_arrays.allocate(cls, places, std::nullopt).value();
        ArrayIndex array = heap.arrays.push({ OrdinaryObjectIndex(), { c.length, stored, cls, true } });
        std::vector<Value> roots { Value::heap(ValueTag::Array, array.value()), error };
        SweepFigures figures = mark_and_sweep(heap, roots);
        EXPECT_EQ(figures.removed_records, 1u);
        std::span<Value const> after
            = heap.element_arrays.elements_vector_get(heap.arrays.elements(ArrayIndex::from_u32(roots[0].index())));
        ASSERT_EQ(after.size(), size_t(c.length));
        for (uint32_t k = 0; k < c.length; ++k) {
            SCOPED_TRACE(::testing::Message() << "place " << k);
            bool const is_object = std::find(c.places.begin(), c.places.end(), k) != c.places.end();
            if (is_object) {
                ASSERT_EQ(after[k].tag(), ValueTag::Object);
                EXPECT_EQ(after[k].index(), before[k].index() - 1);
            } else {
                EXPECT_EQ(after[k].bits(), before[k].bits());
            }
        }
        EXPECT_EQ(roots[1].bits(), error.bits());
        EXPECT_EQ(error_of(heap, roots[1]).message, Value::integer(5));
    }
}

// Realms, global and module environments, module requests, modules, namespace objects and
// scripts: the first of each kind is garbage, so every kept one moves down onto the number of
// the one below it (the second namespace onto the first's, the third onto the second's), and
// every reference among them, the weak map keyed by the namespaces among them, follows.
TEST(Sweep, scripts_modules_and_their_environments_move_onto_the_numbers_below)
{
    Heap heap(Heap::InitialContents::Empty);
    heap.realms.push(RealmRecord {});
    heap.environments.globals.push(GlobalEnvironmentRecord {});
    GlobalEnvironmentIndex global = heap.environments.globals.push(GlobalEnvironmentRecord {});
    RealmRecord realm_record;
    realm_record.global_environment = global;
    RealmIndex realm = heap.realms.push(std::move(realm_record));
    heap.module_requests.push(ModuleRequestRecord { Value::small_string("./a"), {}, 1 });
    ModuleRequestIndex request = heap.module_requests.push(ModuleRequestRecord { Value::small_string("./b"), {}, 2 });
    heap.environments.modules.push(ModuleEnvironmentRecord {});
    ModuleEnvironmentIndex first_environment = heap.environments.modules.push(ModuleEnvironmentRecord {});
    ModuleEnvironmentRecord importing;
    uint64_t const name = binding_name_key(Value::small_string("x"));
    importing.indirect_bindings[name] = IndirectBinding { first_environment, Value::small_string("y") };
    ModuleEnvironmentIndex second_environment = heap.environments.modules.push(std::move(importing));
    SourceTextModuleIndex dead_module = heap.source_text_modules.push(SourceTextModuleRecord {});
    SourceTextModuleIndex first_module = heap.source_text_modules.push(SourceTextModuleRecord {});
    SourceTextModuleIndex second_module = heap.source_text_modules.push(SourceTextModuleRecord {});
    {
        SourceTextModuleRecord& first = heap.source_text_modules[first_module];
        first.realm = realm;
        first.environment = first_environment;
        first.loaded_modules = { { request, second_module } };
        first.requested_modules = { request };
        SourceTextModuleRecord& second = heap.source_text_modules[second_module];
        second.realm = realm;
        second.environment = second_environment;
        second.cycle_root = first_module;
    }
    auto name_space = [&](SourceTextModuleIndex module) {
        return Value::heap(ValueTag::Module, heap.modules.push(ModuleNamespaceRecord { module, {} }).value());
    };
    Value dead_namespace = name_space(dead_module);
    Value first_namespace = name_space(first_module);
    Value second_namespace = name_space(second_module);
    WeakMapHeapData map;
    map.entries.insert_or_assign(dead_namespace, Value::integer(1));
    map.entries.insert_or_assign(first_namespace, Value::integer(2));
    map.entries.insert_or_assign(second_namespace, Value::integer(3));
    Value weak_map = Value::heap(ValueTag::WeakMap, heap.weak_maps.push(std::move(map)).value());
    heap.scripts.push(ScriptRecord {});
    ScriptRecord script_record;
    script_record.realm = realm;
    script_record.loaded_modules = { { request, first_module } };
    ScriptIndex script = heap.scripts.push(std::move(script_record));

    std::vector<Value> roots = { weak_map, first_namespace, second_namespace };
    auto mark = [&](Marker& marker) {
        marker.set_weak_ref_target_kinds(swept_kind_flags());
        for (Value root : roots) {
            marker.push(root);
        }
        marker.push(script);
        push_keys_of_kept_storage(marker, heap);
        marker.run();
    };
    SweepFigures figures;
    {
        Marker marker(heap);
        mark(marker);
        figures = sweep(heap, marker.bits(), [&](RewriteEdges const& rewrite) {
            for (Value& root : roots) {
                rewrite(root);
            }
            rewrite(script);
        });
    }
    Marker again(heap);
    mark(again);
    check_swept_kinds_reached(heap, again.bits());

    EXPECT_EQ(figures.removed_records, 7u);
    ASSERT_EQ(heap.realms.size(), 1u);
    ASSERT_EQ(heap.environments.globals.size(), 1u);
    ASSERT_EQ(heap.module_requests.size(), 1u);
    ASSERT_EQ(heap.environments.modules.size(), 2u);
    ASSERT_EQ(heap.source_text_modules.size(), 2u);
    ASSERT_EQ(heap.modules.size(), 2u);
    ASSERT_EQ(heap.scripts.size(), 1u);
    auto const one = [](auto handle) { return decltype(handle)::from_u32(1); };
    auto const two = [](auto handle) { return decltype(handle)::from_u32(2); };
    EXPECT_EQ(heap.realms[one(realm)].global_environment, one(global));
    EXPECT_EQ(heap.module_requests[one(request)].specifier, Value::small_string("./b"));
    EXPECT_EQ(script, one(script));
    ScriptRecord const& kept_script = heap.scripts[script];
    EXPECT_EQ(kept_script.realm, one(realm));
    ASSERT_EQ(kept_script.loaded_modules.size(), 1u);
    EXPECT_EQ(kept_script.loaded_modules[0], std::pair(one(request), one(first_module)));
    SourceTextModuleRecord const& first = heap.source_text_modules[one(first_module)];
    EXPECT_EQ(first.realm, one(realm));
    EXPECT_EQ(first.environment, one(first_environment));
    ASSERT_EQ(first.loaded_modules.size(), 1u);
    EXPECT_EQ(first.loaded_modules[0], std::pair(one(request), two(second_module)));
    EXPECT_EQ(first.requested_modules, std::vector { one(request) });
    SourceTextModuleRecord const& second = heap.source_text_modules[two(second_module)];
    EXPECT_EQ(second.environment, two(second_environment));
    EXPECT_EQ(second.cycle_root, one(first_module));
    ModuleEnvironmentRecord const& kept_importing = heap.environments.modules[two(second_environment)];
    ASSERT_EQ(kept_importing.indirect_bindings.size(), 1u);
    EXPECT_EQ(kept_importing.indirect_bindings.at(name).target_environment, one(first_environment));
    EXPECT_EQ(roots[1].index(), 1u);
    EXPECT_EQ(roots[2].index(), 2u);
    EXPECT_EQ(heap.modules[ModuleIndex::from_u32(1)].module, one(first_module));
    EXPECT_EQ(heap.modules[ModuleIndex::from_u32(2)].module, two(second_module));
    WeakMapHeapData& swept = heap.weak_maps[WeakMapIndex::from_u32(roots[0].index())];
    EXPECT_EQ(swept.entries.size(), 2u);
    for (auto [at, value] : { std::pair { roots[1], 2 }, std::pair { roots[2], 3 } }) {
        WeakEntry* entry = swept.entries.find(at);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, Value::integer(value));
    }
}

// Shapes and their key vectors, swept twice. Prototypes p0 (garbage), p1 and p2 each have a
// root shape; the keys are heap strings k0 to k4. Under p1's root: a {k0} is garbage, c {k1}
// is kept, d {k1, k3} is garbage (its key k3 shares c's key vector), b {k1, k2} is kept (a
// vector of its own). The first sweep removes p0's root shape and the shapes of a and d with
// a's key vector; p2 moves onto p1's old number and its root shape follows; the transition to
// d's shape is erased, d's place in the shared vector is a filler again (a new child shares
// it), and the lookup cache forgets d's shape while it finds b's and c's under their new
// words; k0 and k3 go with the shapes that held them, so k1 and k2 move onto the numbers k0
// and k1 had, and the transition tables find them there. A second sweep finds nothing to move.
TEST(Sweep, shapes_and_key_vectors_move_onto_the_numbers_below)
{
    Heap heap(Heap::InitialContents::Empty);
    std::vector<Value> k;
    for (std::string_view text :
        { "garbage key zero", "first kept key", "second kept key", "garbage key three", "late kept key four" }) {
        k.push_back(heap.string_from_str(text));
        ASSERT_EQ(k.back().tag(), ValueTag::String);
    }
    auto at = [&](std::vector<Value> const& keys, size_t i) { return PropertyKey::from_string_value(keys[i]); };
    OrdinaryObjectIndex p0 = ordinary_object_create_empty(heap, Value());
    OrdinaryObjectIndex p1 = ordinary_object_create_empty(heap, Value());
    OrdinaryObjectIndex p2 = ordinary_object_create_empty(heap, Value());
    OrdinaryObjectIndex o0 = ordinary_object_create_empty(heap, object_value(p0));
    auto with_keys = [&](std::initializer_list<size_t> keys) {
        OrdinaryObjectIndex object = ordinary_object_create_empty(heap, object_value(p1));
        for (size_t i : keys) {
            EXPECT_TRUE(
                ordinary_object_append_property(heap, object, at(k, i), Value::integer(int32_t(10 * i)), std::nullopt)
                    .has_value());
        }
        return object;
    };
    OrdinaryObjectIndex a = with_keys({ 0 });
    OrdinaryObjectIndex c = with_keys({ 1 });
    OrdinaryObjectIndex d = with_keys({ 1, 3 });
    OrdinaryObjectIndex b = with_keys({ 1, 2 });
    OrdinaryObjectIndex o2 = ordinary_object_create_empty(heap, object_value(p2));
    static_cast<void>(o0);
    static_cast<void>(a);
    uint32_t const dead_word = heap.objects[d].shape_word;
    uint32_t const cache = lookup_cache_insert(heap, at(k, 1));
    for (OrdinaryObjectIndex object : { c, d, b }) {
        PropertyLookupCache::insert_own(heap, cache, heap.objects[object].shape_word, 0);
    }
    ASSERT_EQ(heap.shapes.count(), 8u); // 1, three roots, a's, c's, d's and b's
    ASSERT_EQ(heap.element_arrays.keys(CapacityClass::E1).vector_count(), 3u);
    EXPECT_EQ(heap.shapes.shape(dead_word).keys, heap.shapes.shape(heap.objects[c].shape_word).keys);

    // Roots: b, c, o2, and the kept keys (as values, so that the test follows their numbers).
    std::vector<Value> roots = { object_value(b), object_value(c), object_value(o2), k[1], k[2], k[4] };
    auto kept = [&](size_t root) { return OrdinaryObjectIndex::from_u32(roots[root].index()); };
    auto word = [&](size_t root) { return heap.objects[kept(root)].shape_word; };
    auto prototype_of = [&](size_t root) { return heap.shapes.shape(word(root)).prototype; };
    auto key_at = [&](size_t key) { return PropertyKey::from_string_value(roots[3 + key]); }; // k1, k2, k4
    auto read = [&](size_t root, size_t key) {
        std::optional<PropertyDescriptor> found = ordinary_get_own_property(heap, kept(root), key_at(key));
        return found ? found->value : Value();
    };
    uint32_t const k1_number = roots[3].index();
    uint32_t const k2_number = roots[4].index();
    SweepFigures figures = mark_and_sweep(heap, roots);
    EXPECT_EQ(figures.removed_key_vectors, 1u);
    EXPECT_EQ(heap.strings.size(), 3u);
    EXPECT_EQ(roots[3].index(), k1_number - 1); // k0's old number
    EXPECT_EQ(roots[4].index(), k2_number - 1); // k1's old number
    EXPECT_EQ(heap.shapes.count(), 5u);
    ASSERT_EQ(heap.objects.size(), 5u); // p1, p2, c, b, o2
    EXPECT_EQ(prototype_of(0), prototype_of(1));
    EXPECT_EQ(prototype_of(2).index(), 2u); // p2, onto p1's old number
    EXPECT_EQ(heap.shapes.root_shape_of(prototype_of(2)), word(2));
    uint32_t const root1 = heap.shapes.root_shape_of(prototype_of(0));
    ASSERT_NE(root1, 0u);
    EXPECT_NE(root1, word(2));
    EXPECT_EQ(read(0, 0), Value::integer(10));
    EXPECT_EQ(read(0, 1), Value::integer(20));
    EXPECT_EQ(read(1, 0), Value::integer(10));
    EXPECT_EQ(read(1, 1), Value());
    ASSERT_EQ(heap.element_arrays.keys(CapacityClass::E1).vector_count(), 2u);
    uint32_t const c_word = word(1);
    EXPECT_EQ(heap.shapes.shape_transition_lookup(c_word, key_at(1)), word(0));
    EXPECT_EQ(heap.shapes.transitions(c_word).transitions.items(), 1u);
    EXPECT_EQ(heap.shapes.shape_transition_lookup(root1, key_at(0)), c_word);
    EXPECT_EQ(heap.shapes.transitions(word(0)).parent, c_word);
    PropertyLookupCacheRecord const& record = heap.lookup_cache_keys.records.at(cache - 1);
    EXPECT_EQ(std::count(record.shapes.begin(), record.shapes.end(), 0u), 2);
    for (size_t root : { 0, 1 }) {
        EXPECT_EQ(PropertyLookupCache::lookup(heap, cache, word(root)).code, PropertyLookupCache::Hit::Code::Own);
    }
    // A new child of c's shape shares c's vector again: no vector is made.
    OrdinaryObjectIndex late = ordinary_object_create_empty(heap, prototype_of(1));
    roots.push_back(object_value(late));
    for (size_t key : { 0, 2 }) {
        ASSERT_TRUE(ordinary_object_append_property(heap, late, key_at(key), Value::integer(int32_t(key)), std::nullopt)
                        .has_value());
    }
    EXPECT_EQ(heap.element_arrays.keys(CapacityClass::E1).vector_count(), 2u);
    EXPECT_EQ(heap.shapes.shape(word(6)).keys, heap.shapes.shape(c_word).keys);

    uint32_t const shapes_before = uint32_t(heap.shapes.count());
    EXPECT_EQ(mark_and_sweep(heap, roots).removed_records, 0u);
    EXPECT_EQ(heap.shapes.count(), shapes_before);
    EXPECT_EQ(read(0, 0), Value::integer(10));
    EXPECT_EQ(read(0, 1), Value::integer(20));
    EXPECT_EQ(read(6, 2), Value::integer(2));
    EXPECT_EQ(heap.shapes.shape_transition_lookup(root1, key_at(0)), word(1));
    EXPECT_EQ(heap.shapes.shape_transition_lookup(word(1), key_at(1)), word(0));
    EXPECT_EQ(heap.shapes.shape_transition_lookup(word(1), key_at(2)), word(6));
    // Adding a key the transitions know makes no shape.
    EXPECT_EQ(shape_with_added_key(heap, word(1), key_at(1)).value(), word(0));
    EXPECT_EQ(heap.shapes.count(), shapes_before);
}

// A thousand garbage objects, each with a key and so a shape and a key vector of its own: the
// sweep leaves the heap's estimate where it was before they were made.
TEST(Sweep, garbage_shapes_and_key_vectors_leave_the_estimate)
{
    Heap heap(Heap::InitialContents::Empty);
    OrdinaryObjectIndex kept = ordinary_object_create_empty(heap, Value());
    ASSERT_TRUE(ordinary_object_append_property(heap, kept, key("kept"), Value::integer(1), std::nullopt).has_value());
    std::vector<Value> roots = { object_value(kept) };
    mark_and_sweep(heap, roots);
    uint64_t const before = heap_size_estimate(heap);
    for (int i = 0; i < 1000; ++i) {
        OrdinaryObjectIndex object = ordinary_object_create_empty(heap, object_value(kept));
        Value name = heap.string_from_str("a key of its own " + std::to_string(i));
        ASSERT_TRUE(ordinary_object_append_property(
            heap, object, PropertyKey::from_string_value(name), Value::integer(i), std::nullopt)
                        .has_value());
    }
    EXPECT_GT(heap_size_estimate(heap), before + 1000 * 60);
    SweepFigures figures = mark_and_sweep(heap, roots);
    EXPECT_EQ(figures.removed_key_vectors, 1000u);
    EXPECT_EQ(heap_size_estimate(heap), before);
}

// The sweep's string table holds the kept strings it held before, under their new numbers,
// and nothing else, whether it walks the table (many kept) or looks up the kept strings (few):
// the first `kept` of 400 interned strings live, with three strings outside the table (a copy
// under its stored hash, a copy of the text of interned string 1, an imported source text),
// which count among the kept strings but must not be entered.
TEST(Sweep, the_string_table_keeps_what_it_held_of_the_kept_strings_and_only_that)
{
    size_t const rows[] = { 0, 1, 4, 96, 97, 98, 99, 300, 400 };
    for (size_t const kept : rows) {
        SCOPED_TRACE(kept);
        Heap heap(Heap::InitialContents::Empty);
        auto text = [](size_t i) { return "interned text " + std::to_string(i); };
        std::vector<Value> roots;
        for (size_t i = 0; i < 400; ++i) {
            Value string = heap.string_from_str(text(i));
            if (i < kept) {
                roots.push_back(string);
            }
        }
        for (std::string const& copy : { std::string("a text outside the table"), text(1) }) {
            auto index = heap.strings.push(StringRecord::copy_of(copy, heap.string_hasher().hash_bytes(0, copy)));
            roots.push_back(Value::heap(ValueTag::String, index.value()));
        }
        roots.push_back(heap.create_source_string("an imported source text"));
        mark_and_sweep(heap, roots);
        EXPECT_EQ(heap.strings.size(), kept + 3);
        EXPECT_EQ(heap.string_table().items(), kept);
        for (size_t i = 0; i < 400; ++i) {
            auto find = heap.string_table_find(text(i));
            ASSERT_EQ(find.found.has_value(), i < kept) << i;
            if (find.found) {
                EXPECT_EQ(*find.found, roots[i]);
                EXPECT_EQ(heap.string_record(*find.found).text(), text(i));
            }
        }
        EXPECT_FALSE(heap.string_table_find("a text outside the table").found.has_value());
        EXPECT_FALSE(heap.string_table_find("an imported source text").found.has_value());
        // A second collection keeps everything, and new strings find their place.
        mark_and_sweep(heap, roots);
        EXPECT_EQ(heap.string_table().items(), kept);
        Value made = heap.string_from_str(text(1));
        EXPECT_EQ(made == roots[1], kept > 1);
        EXPECT_EQ(heap.string_from_str(text(1)), made);
    }
}

// A chain of 10^6 errors, each naming the one before through its cause and a number through
// its message, with a garbage number between each two: the sweep rewrites it on a small
// stack.
// The verifier's check of the string table finds each entry by its stored hash without
// reading every text, yet still stops on a hash that is not its text's and on a second entry
// holding the same text.
TEST(Sweep, the_string_table_check_stops_on_a_wrong_hash_and_on_a_second_copy)
{
    std::string const twice = "a text entered twice";
    struct Case {
        char const* name;
        std::function<void(Heap&)> add;
        std::string_view stop;
    };
    Case const cases[] = {
        { "sound", [](Heap&) {}, "(no stop)" },
        { "wrong hash",
            [](Heap& heap) { heap.create_string(StringRecord::copy_of("a text under a wrong hash", 12345)); },
            vm::texts::unreachable },
        { "second copy",
            [&](Heap& heap) {
                heap.string_from_str(twice);
                heap.create_string(StringRecord::copy_of(twice, heap.string_hasher().hash_bytes(0, twice)));
            },
            vm::texts::unreachable },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Heap heap;
        for (int i = 0; i < 100; ++i) {
            heap.string_from_str("a text of its own " + std::to_string(i));
        }
        c.add(heap);
        EXPECT_EQ(testing::stop_text([&] { check_keyed_tables(heap); }), c.stop);
    }
}

TEST(Sweep, rewrites_a_million_long_chain_in_constant_stack)
{
    constexpr int length = 1000000;
    Heap heap(Heap::InitialContents::Empty);
    Value last;
    for (int i = 0; i < length; ++i) {
        static_cast<void>(heap.create_number(-1.0 / (i + 3)));
        last = error_with(heap, heap.create_number(i + 0.25), last);
    }
    std::vector<Value> roots = { last };
    SweepFigures figures;
    testing::on_small_stack([&] { figures = mark_and_sweep(heap, roots); });
    EXPECT_EQ(figures.removed_records, uint64_t(length));
    ASSERT_EQ(heap.numbers.size(), size_t(length));
    // The vector's room follows the capacity rule.
    EXPECT_LE(heap.numbers.capacity(), size_t(length) + length / 4);
    int expected = length - 1;
    bool all_equal = true;
    for (Value at = roots[0]; !at.is_empty(); at = error_of(heap, at).cause, --expected) {
        all_equal &= number_of(heap, error_of(heap, at).message) == expected + 0.25;
    }
    EXPECT_TRUE(all_equal);
    EXPECT_EQ(expected, -1);
}

}
}
