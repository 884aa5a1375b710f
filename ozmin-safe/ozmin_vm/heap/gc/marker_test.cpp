/*
 * Builds small heaps by hand, pushes a root or a few into a `Marker`, drains it with `run` and
 * compares the marked records with those the root should reach. Each heap starts with empty
 * initial contents, so the first record of a kind has index 1 and the expected indexes can be
 * written out as literals. A marker is made only after the records it is to find, because `push`
 * compares an index with the marker's own record counts. Pushing mostly just queues, so marks are
 * read after `run`, and a stop for a bad index is caught around `run` by `stop_text`. The
 * long-chain tests drain on a small native stack, where marking that recursed per link could not
 * finish.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/gc/marker.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/small_stack.h"

namespace ozmin::vm::gc {
namespace {

using testing::stop_text;

// The handle's `value()` is the 1-based index that a heap value carries, so the first call on an
// empty heap gives object 1, the second object 2.
Value object(Heap& heap) { return Value::heap(ValueTag::Object, heap.objects.push(ObjectRecord {}).value()); }

// Carries over the index alone and does not look at the tag, so the caller must pass a value that
// names an ordinary object.
OrdinaryObjectIndex object_index(Value value) { return OrdinaryObjectIndex::from_u32(value.index()); }

// The 1-based indexes of the marked ordinary objects.
std::vector<uint32_t> marked_objects(Marker const& marker, Heap& heap)
{
    std::vector<uint32_t> marked;
    // Runs from 1 up to and including the size, since index 0 names no record. The result is
    // therefore in ascending order, which the exact vector comparisons in the tests rely on.
    for (uint32_t i = 1; i <= heap.objects.size(); ++i) {
        if (marker.is_marked(GcKind::OrdinaryObject, i)) {
            marked.push_back(i);
        }
    }
    return marked;
}

// Each row: a record holding objects 1 to 3 in its fields (object 4 stays unreferenced); the
// marked objects after marking from the record alone are what its edge visit reports.
TEST(Marker, traces_each_record_through_its_edge_visit)
{
    struct Case {
        char const* name;
        // Receives objects 1, 2 and 3 and returns the value to mark from. A row that leaves a
        // parameter unnamed does not reference that object, so its index must be missing from
        // `marked`.
        std::function<Value(Heap&, Value, Value, Value)> make;
        std::vector<uint32_t> marked;
    };
    Case const cases[] = {
        { "error: message, cause and backing object",
            [](Heap& heap, Value a, Value b, Value c) {
                // Each object sits in a different field, so an edge visit that skipped one field
                // would lose exactly one of the indexes 1, 2 and 3.
                ErrorHeapData record { a, b, object_index(c), ExceptionType::TypeError };
                return Value::heap(ValueTag::Error, heap.errors.push(std::move(record)).value());
            },
            { 1, 2, 3 } },
        { "primitive object: value and backing object",
            [](Heap& heap, Value a, Value, Value c) {
                // Object 2 is left out on purpose: the expected { 1, 3 } shows that marking
                // follows the record's fields and not a range of neighbouring indexes.
                PrimitiveObjectRecord record { a, object_index(c) };
                return Value::heap(ValueTag::PrimitiveObject, heap.primitive_objects.push(std::move(record)).value());
            },
            { 1, 3 } },
        { "proxy: target and handler", [](Heap& heap, Value a, Value b, Value) { return heap.create_proxy(a, b); },
            { 1, 2 } },
        { "bound function: this, target, backing object and arguments",
            [](Heap& heap, Value a, Value b, Value c) {
                BoundFunctionHeapData record;
                record.bound_this = a;
                // Target and name hold inline values, which push nothing. The three expected marks
                // then come from the bound this (1), the backing object (2) and the arguments (3).
                record.target = Value::undefined();
                record.name = Value::integer(4);
                record.backing_object = object_index(b);
                // The inline integer comes before the object, so the visit has to go on past an
                // argument that names no record.
                record.bound_arguments = { Value::integer(1), c };
                return Value::heap(ValueTag::BoundFunction, heap.bound_functions.push(std::move(record)).value());
            },
            { 1, 2, 3 } },
        { "map: keys, values and backing object",
            [](Heap& heap, Value a, Value b, Value) {
                MapHeapData record;
                // Keys and values each mix one inline value with one object, at opposite
                // positions: object 1 is reached only as a key and object 2 only as a value.
                record.keys = { a, Value::integer(1) };
                record.values = { Value::null(), b };
                return Value::heap(ValueTag::Map, heap.maps.push(std::move(record)).value());
            },
            { 1, 2 } },
        { "symbol: its description only",
            [](Heap& heap, Value a, Value, Value) {
                return Value::heap(ValueTag::Symbol, heap.symbols.push(SymbolHeapData { a }).value());
            },
            { 1 } },
        { "arguments object: an ordinary object under its own tag",
            [](Heap&, Value, Value b, Value) { return Value::heap(ValueTag::Arguments, b.index()); }, { 2 } },
        { "revoked proxy: its marker names no record",
            [](Heap& heap, Value, Value, Value) { return heap.create_proxy(Value::from_bits(10), Value::null()); },
            {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh heap for each row restarts the indexes at 1, which keeps the literal lists in
        // the table valid.
        Heap heap(Heap::InitialContents::Empty);
        Value a = object(heap);
        Value b = object(heap);
        Value d = object(heap);
        (void)object(heap);
        Value root = c.make(heap, a, b, d);
        Marker marker(heap);
        // An ordinary record is only queued here; its fields are read during `run`. For the
        // revoked proxy's row the pushed proxy exists, and it is the marker in its target field
        // that must push nothing.
        marker.push(root);
        marker.run();
        EXPECT_EQ(marked_objects(marker, heap), c.marked);
    }
}

// An object's properties live in its shape and its values vector, which the marker walks.
TEST(Marker, traces_an_object_through_its_shape_values_and_accessors)
{
    // Every object below has a single route to it, so each expectation at the end checks one
    // route: prototype through the shape, data through the values, getter through a descriptor,
    // symbol through the shape's keys.
    Heap heap(Heap::InitialContents::Empty);
    Value prototype = Value::heap(ValueTag::Object, ordinary_object_create_empty(heap, Value()).value());
    Value data = object(heap);
    Value getter = object(heap);
    Value unreached = object(heap);
    // The description is undefined, so the symbol itself has no edges. It serves as a property key
    // that is a heap record and can thus be seen as marked or unmarked.
    Value symbol = Value::heap(ValueTag::Symbol, heap.symbols.push(SymbolHeapData { Value::undefined() }).value());
    OrdinaryObjectIndex subject = ordinary_object_create_empty(heap, prototype);
    ASSERT_TRUE(ordinary_object_append_property(heap, subject, PropertyKey::symbol(symbol.index()), data, std::nullopt)
                    .has_value());
    // The property's own value is undefined, so the getter is named by the descriptor alone and
    // stays unmarked if descriptors are not walked.
    ElementDescriptor accessor;
    accessor.kind = ElementDescriptor::getter_only;
    accessor.first = getter;
    ASSERT_TRUE(ordinary_object_append_property(heap, subject, PropertyKey::integer(3), Value::undefined(), accessor)
                    .has_value());
    // A second object of the same shape shares it.
    OrdinaryObjectIndex twin = ordinary_object_create_empty(heap, prototype);
    ASSERT_TRUE(ordinary_object_append_property(
        heap, twin, PropertyKey::symbol(symbol.index()), Value::integer(1), std::nullopt)
                    .has_value());

    Marker marker(heap);
    marker.push(Value::heap(ValueTag::Object, subject.value()));
    // The twin's property is an inline integer, so it adds no object of its own. It makes the
    // drain meet a shape that another object has in common with it.
    marker.push(Value::heap(ValueTag::Object, twin.value()));
    marker.run();
    EXPECT_TRUE(marker.is_marked(GcKind::OrdinaryObject, prototype.index()));
    EXPECT_TRUE(marker.is_marked(GcKind::OrdinaryObject, data.index()));
    EXPECT_TRUE(marker.is_marked(GcKind::OrdinaryObject, getter.index()));
    // Guards against marking too much: without it, a marker that set every bit would pass.
    EXPECT_FALSE(marker.is_marked(GcKind::OrdinaryObject, unreached.index()));
    EXPECT_TRUE(marker.is_key_marked(symbol));
    // The mask drops the top bit of the word and leaves the low 31 bits as the shape's index: a
    // word of 0x80000005 would give 5, the same as a word of 5.
    EXPECT_TRUE(marker.is_marked(GcKind::ObjectShape, heap.objects[subject].shape_word & 0x7FFFFFFF));
}

// Shapes along one line of transitions share a key vector, each using a prefix: an object
// at each prefix length keeps exactly the keys of its own prefix, in whichever order the
// shapes are traced.
TEST(Marker, shapes_sharing_a_key_vector_mark_the_keys_of_their_own_prefixes)
{
    // `lengths` gives the prefix lengths in the order their objects are marked. `marked_keys` is
    // the largest of them, since a prefix contains all shorter ones: { 3, 8, 1 } gives 8.
    struct Case {
        char const* name;
        std::vector<size_t> lengths;
        size_t marked_keys;
    };
    Case const cases[] = {
        { "one short prefix", { 2 }, 2 },
        { "short then long", { 2, 5 }, 5 },
        { "long then short", { 5, 2 }, 5 },
        { "the whole vector", { 3, 8, 1 }, 8 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Heap heap(Heap::InitialContents::Empty);
        std::vector<Value> symbols;
        for (int i = 0; i < 8; ++i) {
            symbols.push_back(
                Value::heap(ValueTag::Symbol, heap.symbols.push(SymbolHeapData { Value::undefined() }).value()));
        }
        // objects[n] holds the first n keys.
        std::vector<OrdinaryObjectIndex> objects;
        // Goes from 0 to 8 inclusive, so nine holders are made and `objects[0]` has no keys; a
        // row's length can then be used directly as the index. Appending the symbols in the same
        // order each time keeps the holders on one line of transitions.
        for (size_t n = 0; n <= symbols.size(); ++n) {
            OrdinaryObjectIndex holder = ordinary_object_create_empty(heap, Value());
            for (size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(ordinary_object_append_property(
                    heap, holder, PropertyKey::symbol(symbols[i].index()), Value::integer(int32_t(i)), std::nullopt)
                                .has_value());
            }
            objects.push_back(holder);
        }
        Marker marker(heap);
        for (size_t length : c.lengths) {
            marker.push(Value::heap(ValueTag::Object, objects[length].value()));
            // Drains after each push so that the shapes are traced in the row's order. With { 2, 5
            // } the second trace must still add the third to fifth keys; with { 5, 2 } it finds
            // its two keys already covered. One drain at the end would leave that order to the
            // queues.
            marker.run();
        }
        for (size_t i = 0; i < symbols.size(); ++i) {
            // Checks both sides of the boundary: with 5 marked keys, symbols 0 to 4 must be marked
            // and 5 to 7 must not, though all eight lie in the shared vector.
            EXPECT_EQ(marker.is_key_marked(symbols[i]), i < c.marked_keys) << i;
        }
    }
}

// Covers termination on a cycle, the same root pushed twice and unreachable records, in one small
// graph.
TEST(Marker, marks_a_record_once_and_leaves_the_unreached_unmarked)
{
    Heap heap(Heap::InitialContents::Empty);
    Value a = object(heap);
    Value b = object(heap);
    // A cycle of two proxies reaching a, beside an unreachable proxy reaching b.
    Value first = heap.create_proxy(a, Value::null());
    Value second = heap.create_proxy(first, a);
    // A proxy can only be created with values that exist already, so the cycle is closed
    // afterwards by replacing the first proxy's null handler.
    heap.proxies[ProxyIndex::from_u32(first.index())].handler = second;
    Value lonely = heap.create_proxy(b, Value::null());
    Marker marker(heap);
    marker.push(second);
    // A proxy is not a leaf kind and gets its bit only in the drain, so this second push finds it
    // unmarked and queues it again. The drain has to drop the repeat.
    marker.push(second);
    marker.run();
    EXPECT_TRUE(marker.is_marked(GcKind::Proxy, first.index()));
    EXPECT_TRUE(marker.is_marked(GcKind::Proxy, second.index()));
    EXPECT_FALSE(marker.is_marked(GcKind::Proxy, lonely.index()));
    // Object 1 is reached by two edges, from both proxies, and object 2 only from the unreachable
    // one.
    EXPECT_EQ(marked_objects(marker, heap), std::vector<uint32_t> { 1 });
    // The two proxies, the object and the object's shape.
    EXPECT_EQ(marker.bits().marked_count(), 4u);
}

// An Array's elements are read eight at a time, and a run of eight that names no record is
// passed over: each row's objects, wherever they lie in the runs and the tail past the last
// run, are marked, and the other objects are not. The other places hold holes and every
// inline kind.
TEST(Marker, marks_the_records_an_array_names_at_any_place_among_inline_values)
{
    // `length` is the number of elements and `places` the positions that hold objects. Each place
    // must be below `length`, as it indexes the vector built from it.
    struct Case {
        uint32_t length;
        std::vector<uint32_t> places;
    };
    Case const cases[] = {
        { 0, {} },
        { 1, { 0 } },
        { 7, { 6 } },
        { 8, {} },
        { 8, { 0 } },
        { 8, { 7 } },
        { 9, { 8 } },
        { 16, { 7, 8 } },
        { 17, { 15 } },
        { 17, { 16 } },
        { 24, { 3, 12, 21 } },
        { 63, { 0, 1, 2, 3, 4, 5, 6, 7, 62 } },
        { 64, { 56, 63 } },
        { 64, {} },
    };
    // Eight values, the same number as in a run, so a full run without objects contains each of
    // them once and must be passed over as a whole.
    Value const inline_values[] = { Value(), Value::undefined(), Value::null(), Value::boolean(true),
        Value::small_string("s"), Value::integer(42), Value::small_f64_unchecked(0.5), Value::small_bigint(-3) };
    for (Case const& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << "length " << c.length << ", objects at " << ::testing::PrintToString(c.places));
        Heap heap(Heap::InitialContents::Empty);
        std::vector<Value> places;
        for (uint32_t k = 0; k < c.length; ++k) {
            places.push_back(inline_values[k % 8]);
        }
        std::vector<uint32_t> expected;
        for (uint32_t place : c.places) {
            // Replaces the inline value at that place. With length 17, place 15 is the last slot
            // of the second run and place 16 is the whole tail, so the two rows test either side
            // of that border.
            places[place] = object(heap);
            expected.push_back(places[place].index());
        }
        // Created after the expected objects, so it takes the next index: a marker reading one
        // object too many would show it in the comparison.
        Value unreached = object(heap);
        static_cast<void>(unreached);
        // An empty array has no length to derive a class from, so it is given the smallest class
        // used here and `class_for_length` sees only lengths of at least 1.
        CapacityClass const cls = c.length == 0 ? CapacityClass::E1 : class_for_length(c.length);
        uint32_t stored = heap.element_arrays.allocate(cls, places, std::nullopt).value();
        // The backing object is left at its default, so the elements are the only edges through
        // which the array can reach one of the counted objects.
        ArrayIndex array = heap.arrays.push({ OrdinaryObjectIndex(), { c.length, stored, cls, true } });
        Marker marker(heap);
        marker.push(Value::heap(ValueTag::Array, array.value()));
        marker.run();
        EXPECT_EQ(marked_objects(marker, heap), expected);
    }
}

// The marked 1-based indexes of one kind, among its first `count` records.
std::vector<uint32_t> marked_of(Marker const& marker, GcKind kind, uint32_t count)
{
    std::vector<uint32_t> marked;
    // The caller supplies the count, since each kind has its own record vector. It should include
    // the records expected to stay unmarked, or a stray mark on them goes unseen.
    for (uint32_t i = 1; i <= count; ++i) {
        if (marker.is_marked(kind, i)) {
            marked.push_back(i);
        }
    }
    return marked;
}

// A function's [[ScriptOrModule]] is an inline integer, yet it names its record: marking the
// function marks that script or module and nothing else.
TEST(Marker, a_script_or_module_integer_marks_its_record)
{
    // `stop` is the text `stop_text` gives for the drain, with "(no stop)" for one that ran to its
    // end.
    struct Case {
        char const* name;
        Value script_or_module;
        std::vector<uint32_t> scripts;
        std::vector<uint32_t> modules;
        char const* stop;
    };
    // Indexes are 1-based, while the stop text shows them counted from 0: with two scripts in the
    // heap, script 3 is the first one past the vector and is reported as Script(2).
    Case const cases[] = {
        { "script 2", script_or_module_of(ScriptIndex::from_u32(2)), { 2 }, {}, "(no stop)" },
        { "module 1", script_or_module_of(SourceTextModuleIndex::from_u32(1)), {}, { 1 }, "(no stop)" },
        { "none", Value::undefined(), {}, {}, "(no stop)" },
        { "a script past the vector", script_or_module_of(ScriptIndex::from_u32(3)), {}, {},
            "Invalid handle Script(2)" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Heap heap(Heap::InitialContents::Empty);
        // Two scripts and one module let a mistaken kind or index show: the row for module 1 must
        // leave script 1 unmarked, and the row for script 2 must leave script 1 unmarked too.
        heap.scripts.push(ScriptRecord {});
        heap.scripts.push(ScriptRecord {});
        heap.source_text_modules.push(SourceTextModuleRecord {});
        ECMAScriptFunctionHeapData function;
        function.script_or_module = c.script_or_module;
        Value value
            = Value::heap(ValueTag::ECMAScriptFunction, heap.ecmascript_functions.push(std::move(function)).value());
        Marker marker(heap);
        marker.push(value);
        EXPECT_EQ(stop_text([&] { marker.run(); }), std::string(c.stop));
        // A stop abandons the drain partway, so marks are compared only for rows that finished.
        if (std::string(c.stop) == "(no stop)") {
            EXPECT_EQ(marked_of(marker, GcKind::Script, 2), c.scripts);
            EXPECT_EQ(marked_of(marker, GcKind::SourceTextModule, 1), c.modules);
        }
    }
}

// A realm keeps every record of its reserved runs, whether or not anything else names them;
// a realm still being made (placeholder global object, runs not reserved) stops nothing.
TEST(Marker, a_realm_marks_its_whole_intrinsic_runs)
{
    Heap heap(Heap::InitialContents::Empty);
    // Two objects more than the run. With the run based at 2, object 1 lies just before it and the
    // last object just after it, and both must stay unmarked.
    uint32_t const objects = RealmRecord::object_run + 2;
    for (uint32_t i = 0; i < objects; ++i) {
        object(heap);
    }
    // One record more than the run, based at 2, so the spare record is the first.
    for (uint32_t i = 0; i < RealmRecord::primitive_object_run + 1; ++i) {
        heap.create_primitive_object(Value::integer(i));
    }
    // Here the run is based at 1, so the spare record is the last one and tests the upper end.
    for (uint32_t i = 0; i < RealmRecord::builtin_function_run + 1; ++i) {
        heap.builtin_functions.push(BuiltinFunctionHeapData {});
    }
    heap.arrays.push(ArrayHeapData {});
    // With the array base at 2, only this second array belongs to the realm; the first must stay
    // unmarked.
    heap.arrays.push(ArrayHeapData {});
    RealmRecord made;
    made.object_base = 2;
    made.primitive_object_base = 2;
    made.builtin_function_base = 1;
    made.array_base = 2;
    RealmIndex realm = heap.realms.push(std::move(made));
    RealmIndex unmade = heap.realms.push(RealmRecord {});

    Marker marker(heap);
    marker.push(realm);
    // Marked in the same drain as the finished realm, so the exact comparisons below also show
    // that the unfinished one adds no marks of its own.
    marker.push(unmade);
    EXPECT_EQ(stop_text([&] { marker.run(); }), "(no stop)");
    // Lists consecutive indexes: `run(2, 3)` gives 2, 3 and 4.
    auto run = [](uint32_t first, uint32_t length) {
        std::vector<uint32_t> indexes;
        for (uint32_t i = 0; i < length; ++i) {
            indexes.push_back(first + i);
        }
        return indexes;
    };
    EXPECT_EQ(marked_objects(marker, heap), run(2, RealmRecord::object_run));
    EXPECT_EQ(marked_of(marker, GcKind::PrimitiveObject, RealmRecord::primitive_object_run + 1),
        run(2, RealmRecord::primitive_object_run));
    EXPECT_EQ(marked_of(marker, GcKind::BuiltinFunction, RealmRecord::builtin_function_run + 1),
        run(1, RealmRecord::builtin_function_run));
    EXPECT_EQ(marked_of(marker, GcKind::Array, 2), std::vector<uint32_t> { 2 });
}

// Covers both ways into the marker, since leaf kinds are marked in `push` while other kinds wait
// for the drain, and each must refuse an index its kind does not have.
TEST(Marker, an_index_past_its_kind_stops_the_engine_before_marking_anything)
{
    struct Case {
        char const* name;
        Value value;
        char const* stop;
    };
    // Shared by all rows and holding one object, one proxy, one number and one string, so index 2
    // is the first invalid one for each of those kinds.
    Heap heap(Heap::InitialContents::Empty);
    Value a = object(heap);
    (void)heap.create_proxy(a, Value::null());
    Value number = heap.create_number(0.25);
    Value string = heap.string_from_str("a heap string");
    // Numbers and strings can also be inline values, which would push nothing. The rows below need
    // real heap records, so the tags are asserted first.
    ASSERT_EQ(number.tag(), ValueTag::Number);
    ASSERT_EQ(string.tag(), ValueTag::String);
    // Strings and numbers are marked where they are pushed, not queued: one past its vector
    // must still wait for the drain's check.
    Case const cases[] = {
        { "object past the vector", Value::heap(ValueTag::Object, 2), "Invalid handle OrdinaryObject(1)" },
        { "number past the vector", Value::heap(ValueTag::Number, 2), "Invalid handle HeapNumber(1)" },
        { "string past the vector", Value::heap(ValueTag::String, 2), "Invalid handle HeapString(1)" },
        { "big integer without records", Value::heap(ValueTag::BigInt, 1), "Invalid handle HeapBigInt(0)" },
        { "a number that exists", number, "(no stop)" },
        { "a string that exists", string, "(no stop)" },
        { "proxy past the vector", Value::heap(ValueTag::Proxy, 7), "Invalid handle Proxy(6)" },
        { "a kind without records", Value::heap(ValueTag::BuiltinProxyRevokerFunction, 1),
            "Invalid handle BuiltinProxyRevokerFunction(0)" },
        { "a proxy whose target exists", Value::heap(ValueTag::Proxy, 1), "(no stop)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks and queues belong to the marker, so a new one for each row keeps an earlier row's
        // marks, or what a stop left queued, out of the count.
        Marker marker(heap);
        marker.push(c.value);
        EXPECT_EQ(stop_text([&] { marker.run(); }), std::string(c.stop));
        if (std::string(c.stop) != "(no stop)") {
            // For number 2 of 1, the range test in `push` fails, so the shortcut for leaf kinds is
            // skipped and the index is queued. The drain then stops before setting its bit.
            EXPECT_EQ(marker.bits().marked_count(), 0u);
        } else {
            EXPECT_TRUE(marker.is_marked(kind_of_tag(c.value.raw_tag()), c.value.index()));
        }
    }
    // A proxy reaching an object that does not exist stops once the object is drained.
    heap.proxies[ProxyIndex::from_u32(1)].target = Value::heap(ValueTag::Array, 1);
    // The proxy itself is valid; the bad index appears only when its target is traced. This comes
    // after the table because the last row needs the proxy's original target.
    Marker marker(heap);
    marker.push(Value::heap(ValueTag::Proxy, 1));
    EXPECT_EQ(stop_text([&] { marker.run(); }), "Invalid handle Array(0)");
}

// Each row links 10^6 records of a kind that scripts chain (through the fields its edge visit
// reports) to an object at the end; marking from the head reaches every link and the end on a
// 256 KiB stack. `records` is how many records a link takes.
TEST(Marker, marks_chains_a_million_long_in_a_small_stack)
{
    constexpr uint32_t length = 1000000;
    struct Case {
        char const* name;
        std::function<Value(Heap&, Value)> link;
        // Two where a link goes through a second record: a closure with its environment, or a
        // promise with its reaction. The expected mark count is scaled by it.
        uint64_t records = 1;
    };
    Case const cases[] = {
        { "objects through a property",
            [](Heap& heap, Value next) {
                OrdinaryObjectIndex object = ordinary_object_create_empty(heap, Value());
                // The key is a small string held inline, so it adds no string record to the marks,
                // and every link has the same single property and can share a shape.
                static_cast<void>(ordinary_object_append_property(
                    heap, object, PropertyKey::from_string_value(Value::small_string("next")), next, std::nullopt));
                return Value::heap(ValueTag::Object, object.value());
            } },
        { "arrays through their elements",
            [](Heap& heap, Value next) {
                Value places[1] = { next };
                // The element storage is not counted as a record of its own, which is why this row
                // keeps `records` at 1.
                uint32_t stored = heap.element_arrays.allocate(CapacityClass::E1, places, std::nullopt).value();
                ArrayIndex array = heap.arrays.push({ OrdinaryObjectIndex(), { 1, stored, CapacityClass::E1, true } });
                return Value::heap(ValueTag::Array, array.value());
            } },
        { "closures through their environments",
            [](Heap& heap, Value next) {
                DeclarativeEnvironmentRecord environment;
                environment.bindings.push_back(Binding { binding_name_key(Value::small_string("g")), next });
                ECMAScriptFunctionHeapData function;
                // The function reaches the next closure only through this environment's binding,
                // so both records must be traced for each link.
                function.environment
                    = Environment::declarative(heap.environments.declaratives.push(std::move(environment)));
                return Value::heap(
                    ValueTag::ECMAScriptFunction, heap.ecmascript_functions.push(std::move(function)).value());
            },
            2 },
        { "promises through their reactions' derived promises",
            [](Heap& heap, Value next) {
                PromiseReactionRecord reaction;
                reaction.capability = next;
                // With no handler to follow, the capability is the reaction's one edge to the next
                // promise.
                reaction.handler_code = PromiseReactionRecord::no_handler;
                PromiseHeapData promise;
                promise.fulfil_reactions.first = heap.promise_reactions.push(std::move(reaction));
                return Value::heap(ValueTag::Promise, heap.promises.push(std::move(promise)).value());
            },
            2 },
        { "proxies through their targets", [](Heap& heap, Value next) { return heap.create_proxy(next, next); } },
        { "bound functions through their arguments",
            [](Heap& heap, Value next) {
                BoundFunctionHeapData record;
                record.bound_this = Value::undefined();
                record.target = Value::undefined();
                record.name = Value::undefined();
                record.bound_arguments = { next };
                return Value::heap(ValueTag::BoundFunction, heap.bound_functions.push(std::move(record)).value());
            } },
        { "errors through their causes",
            [](Heap& heap, Value next) {
                ErrorHeapData record { Value(), next, OrdinaryObjectIndex(), ExceptionType::Error };
                return Value::heap(ValueTag::Error, heap.errors.push(std::move(record)).value());
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Heap heap(Heap::InitialContents::Empty);
        Value end = object(heap);
        Value head = end;
        // Built from the end backwards, since a link needs the value it points to. The last record
        // made is the head, and the object at the end is the furthest from it.
        for (uint32_t i = 0; i < length; ++i) {
            head = c.link(heap, head);
        }
        uint64_t marked = 0;
        bool end_marked = false;
        // The heap is built on the normal stack and only the marking runs on the small one. 256
        // KiB spread over a million links is about a quarter of a byte each, so one native frame
        // per link cannot fit. Results are copied out because the marker ends with the lambda.
        vm::testing::on_small_stack([&] {
            Marker marker(heap);
            marker.push(head);
            marker.run();
            marked = marker.bits().marked_count();
            end_marked = marker.is_marked(GcKind::OrdinaryObject, end.index());
        });
        // The chain, the object at its end and the shapes and key vectors that the links and
        // that object share.
        EXPECT_GE(marked, c.records * length + 2);
        // The margin allows for shared records, whose number differs between rows: a row with one
        // record per link may mark 1000002 to 1000004 records, one with two 2000002 to 2000004. A
        // stray mark per link would far exceed it.
        EXPECT_LE(marked, c.records * length + 4);
        EXPECT_TRUE(end_marked);
    }
}

// The numbers in the comments below are positions in `objects`, while the marks are 1-based record
// indexes, so `objects[1]` is record 2.
TEST(Marker, a_weak_entry_lives_exactly_while_its_key_does)
{
    Heap heap(Heap::InitialContents::Empty);
    std::vector<Value> objects;
    for (int i = 0; i < 8; ++i) {
        objects.push_back(object(heap));
    }
    Value symbol = Value::heap(ValueTag::Symbol, heap.symbols.push(SymbolHeapData { Value::undefined() }).value());
    Marker marker(heap);
    // Kept: the key 1 is a root; the key 2 is reached only through the entry under 1, the
    // symbol through the entry under 2.
    marker.push_weak_entry(objects[1], objects[2]);
    marker.push_weak_entry(objects[2], symbol);
    // A symbol can be a key as well as an object. This third step is released only if marking the
    // symbol, itself a released value, looks up entries in turn.
    marker.push_weak_entry(symbol, objects[3]);
    // An unreachable cycle of entries: 5 keeps 6, 6 keeps 5.
    marker.push_weak_entry(objects[5], objects[6]);
    // Each key is named only by the other entry's value, and a waiting value marks nothing, so
    // neither can start the release of the other.
    marker.push_weak_entry(objects[6], objects[5]);
    // An entry whose value is the root but whose key is not reached.
    marker.push_weak_entry(objects[7], objects[1]);
    // Registering an entry marks neither its key nor its value, so all six still wait.
    EXPECT_EQ(marker.pending_weak_entry_count(), 6u);
    marker.push(objects[1]);
    marker.run();
    EXPECT_EQ(marked_objects(marker, heap), (std::vector<uint32_t> { 2, 3, 4 }));
    EXPECT_TRUE(marker.is_key_marked(symbol));
    // The two entries of the cycle and the one under `objects[7]` remain. That last one waits even
    // though its value is marked, because only the key decides.
    EXPECT_EQ(marker.pending_weak_entry_count(), 3u);
    // An entry under a key already marked releases its value at once.
    marker.push_weak_entry(objects[2], objects[0]);
    // The count does not rise: the key is already marked, so the value goes to the queues and not
    // into the table of waiting entries.
    EXPECT_EQ(marker.pending_weak_entry_count(), 3u);
    // The released value has only been queued by now, so a second drain is needed before its mark,
    // on record 1, can be seen.
    marker.run();
    EXPECT_TRUE(marker.is_marked(GcKind::OrdinaryObject, 1));
    // A primitive is never a weak key.
    EXPECT_EQ(stop_text([&] { marker.push_weak_entry(Value::integer(1), objects[0]); }),
        "internal error: entered unreachable code");
}

// Chains the entries so that each released value is the key of the next one, the worst case for a
// marker that rescans its weak entries.
TEST(Marker, releases_a_chain_of_a_million_weak_entries_in_one_pass)
{
    constexpr uint32_t length = 1000000;
    Heap heap(Heap::InitialContents::Empty);
    std::vector<Value> objects;
    // The bound is inclusive: a chain of `length` entries joins `length` + 1 objects.
    for (uint32_t i = 0; i <= length; ++i) {
        objects.push_back(object(heap));
    }
    uint64_t marked = 0;
    size_t pending = 0;
    vm::testing::on_small_stack([&] {
        Marker marker(heap);
        // Registered from the far end, so that a round-by-round rescan would take a million rounds.
        for (uint32_t i = length; i > 0; --i) {
            // Keeps `objects[i]` alive under the object before it, so the first entry registered
            // is the last that can be released.
            marker.push_weak_entry(objects[i - 1], objects[i]);
        }
        // The single strong root; every other object is reachable through weak entries alone.
        marker.push(objects[0]);
        marker.run();
        marked = marker.bits().marked_count();
        pending = marker.pending_weak_entry_count();
    });
    // Every object and the shape they share.
    EXPECT_EQ(marked, uint64_t(length) + 2);
    // Nothing may be left waiting, as every key in the chain ends up marked.
    EXPECT_EQ(pending, 0u);
}

}
}
