/*
 * Checks that visiting a heap record reports the values and handles stored in it, in a fixed
 * order, and that a visitor can rewrite them in place. A table of cases fills one record per kind
 * with distinct numbers, pushes it into a heap, runs the visit with a recording visitor and
 * compares the resulting strings; a second test holds that table against the engine's own list of
 * kinds. The remaining tests act out what a moving collector needs: renumbering edges, marking
 * through weak edges and dropping what died, and re-keying hash tables whose keys contain string
 * numbers. Order matters in the collection test, where marking must finish before anything is
 * renumbered and emptied keys are dropped last.
 */
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/record_edges.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

// Writes each edge as "value <n>" (the values placed are integers) or "<Kind> <handle>".
struct Recorder {
    // Strings are kept in the order the visit reports them, and the tests compare whole vectors,
    // so the order of edges is checked along with their presence.
    std::vector<std::string> edges;
    // Reads the value as an inline integer, so cases must not let an object or symbol value reach
    // this visitor as a strong edge. Weak targets and keys may be such values because this visit
    // is expected to leave them out.
    void operator()(Value& value) { edges.push_back("value " + std::to_string(value.inline_integer())); }
    template<typename Kind> void operator()(BaseIndex<Kind>& handle)
    {
        // Kind is deduced from the handle's type, so this one template serves all handle kinds and
        // a handle reported under the wrong type shows up as a wrong name even when its number is
        // right.
        edges.push_back(std::string(Kind::printed_name) + " " + std::to_string(handle.value()));
    }
};

Value v(int64_t n) { return Value::integer(n); }
// The number need not belong to a record in the heap: the visits report a handle's number and do
// not follow it.
OrdinaryObjectIndex backing(uint32_t n) { return OrdinaryObjectIndex::from_u32(n); }

struct Case {
    // Doubles as the key of the coverage test, so it has to match the printed name in the engine's
    // list of kinds exactly, as "VoidArray" does for the typed array record.
    std::string kind;
    // Places distinct values and handles in a new record of the kind, visits it and answers
    // what the visit reported.
    std::function<std::vector<std::string>(Heap&)> visit;
    // Compared element by element with the visit's answer: a missing, extra, repeated or reordered
    // edge fails the case.
    std::vector<std::string> expected;
};

// The index type selects which record storage the visit reads, so a case needs to pass on just
// what push returned.
template<typename Index> std::vector<std::string> visited(Heap& heap, Index index)
{
    Recorder recorder;
    visit_record_edges(heap, index, recorder);
    return recorder.edges;
}

// A suspended generator's frame as the interpreter reports it: two values, its executable and
// its realm.
class FakeGeneratorFrame final : public GeneratorFrame {
public:
    // The numbers 50 to 53 run on in visiting order, so the Generator case can tell the frame's
    // four edges apart from each other and from the record's own backing object, 54.
    Value values[2] { v(50), v(51) };
    ExecutableIndex executable = ExecutableIndex::from_u32(52);
    RealmIndex realm = RealmIndex::from_u32(53);
    // A frame hands its edges over by reference through one call per type, which lets a visitor
    // rewrite the frame's own fields. The order of these calls is the order the Generator case
    // expects.
    void visit_edges(FrameEdges& edges) override
    {
        edges.value(values[0]);
        edges.value(values[1]);
        edges.executable(executable);
        edges.realm(realm);
    }
};

// A kind whose record holds only its backing object.
template<typename Record> Case backing_only(std::string kind, auto member)
{
    // The pointer to member names the heap's storage for the kind. It is captured by value because
    // the lambda runs long after this function has returned, on a heap that does not exist yet.
    return { kind,
        [member](Heap& heap) {
            // Value-initialised, so fields other than the backing object hold their defaults, and
            // the expected list shows that those defaults must not be reported as edges.
            Record record {};
            record.backing_object = backing(77);
            return visited(heap, (heap.*member).push(std::move(record)));
        },
        { "OrdinaryObject 77" } };
}

// Builds a new table on each call. The lambdas do no heap work until a test passes them a heap, so
// the coverage test can read the kinds without creating a record.
std::vector<Case> cases()
{
    // The HeapString case is the one that pushes nothing: it visits string 1 of the heap that the
    // test builds with BuiltinNames. It, the number, the bigint and the empty ordinary object
    // expect no edges at all.
    return {
        { "HeapString", [](Heap& heap) { return visited(heap, HeapStringIndex::from_u32(1)); }, {} },
        { "Symbol", [](Heap& heap) { return visited(heap, heap.symbols.push(SymbolHeapData { v(3) })); },
            { "value 3" } },
        { "HeapNumber", [](Heap& heap) { return visited(heap, heap.numbers.push(2.5)); }, {} },
        { "HeapBigInt",
            [](Heap& heap) {
                // The value needs 97 bits, so it does not fit a 64-bit integer. The mpz_t owns
                // memory from mpz_init_set_str on, and mpz_clear has to release it once the record
                // has been built from it.
                mpz_t digits;
                mpz_init_set_str(digits, "123456789012345678901234567890", 10);
                auto index = heap.bigints.push(BigIntHeapData(digits));
                mpz_clear(digits);
                return visited(heap, index);
            },
            {} },
        { "OrdinaryObject", [](Heap& heap) { return visited(heap, heap.objects.push(ObjectRecord {})); }, {} },
        { "BuiltinFunction",
            [](Heap& heap) {
                BuiltinFunctionHeapData record;
                record.name = v(4);
                record.realm = RealmIndex::from_u32(5);
                record.backing_object = backing(6);
                return visited(heap, heap.builtin_functions.push(std::move(record)));
            },
            { "value 4", "Realm 5", "OrdinaryObject 6" } },
        { "BoundFunction",
            [](Heap& heap) {
                BoundFunctionHeapData record;
                record.bound_this = v(1);
                record.target = v(2);
                record.name = v(3);
                record.backing_object = backing(4);
                // Bound arguments are reported after the backing object, one edge per argument in
                // call order, hence "value 5" and "value 6" at the end.
                record.bound_arguments = { v(5), v(6) };
                return visited(heap, heap.bound_functions.push(std::move(record)));
            },
            { "value 1", "value 2", "value 3", "OrdinaryObject 4", "value 5", "value 6" } },
        { "ECMAScriptFunction",
            [](Heap& heap) {
                ECMAScriptFunctionHeapData record;
                // Stored as an integer value but expected back as "SourceTextModule 1": the visit
                // presents this field as a module handle, so a visitor that renumbers modules sees
                // it in its handle overload and not as a plain value.
                record.script_or_module = v(1);
                record.name = v(2);
                record.home_object = v(3);
                record.executable = ExecutableIndex::from_u32(4);
                record.source_code = SourceCodeIndex::from_u32(7);
                record.realm = RealmIndex::from_u32(5);
                record.private_environment = PrivateEnvironmentIndex::from_u32(8);
                record.backing_object = backing(6);
                return visited(heap, heap.ecmascript_functions.push(std::move(record)));
            },
            { "SourceTextModule 1", "value 2", "value 3", "Executable 4", "SourceCode 7", "Realm 5",
                "PrivateEnvironment 8", "OrdinaryObject 6" } },
        { "BuiltinConstructorFunction",
            [](Heap& heap) {
                BuiltinConstructorFunctionHeapData record;
                record.class_name = v(1);
                record.realm = RealmIndex::from_u32(2);
                record.source_code = SourceCodeIndex::from_u32(5);
                record.backing_object = backing(3);
                record.field_initializer = ExecutableIndex::from_u32(4);
                record.private_environment = PrivateEnvironmentIndex::from_u32(6);
                return visited(heap, heap.builtin_constructor_functions.push(std::move(record)));
            },
            { "value 1", "Realm 2", "SourceCode 5", "OrdinaryObject 3", "Executable 4", "PrivateEnvironment 6" } },
        { "BuiltinPromiseResolvingFunction",
            [](Heap& heap) {
                BuiltinPromiseResolvingFunctionHeapData record;
                record.backing_object = backing(1);
                record.promise = PromiseIndex::from_u32(2);
                // The two resolving functions refer to each other by handle. The visit reports the
                // sibling and does not go on into it, so a pair that points at itself cannot make
                // a visit loop.
                record.sibling = BuiltinPromiseResolvingFunctionIndex::from_u32(3);
                return visited(heap, heap.promise_resolving_functions.push(std::move(record)));
            },
            { "OrdinaryObject 1", "Promise 2", "BuiltinPromiseResolvingFunction 3" } },
        { "BuiltinPromiseFinallyFunction",
            [](Heap& heap) {
                BuiltinPromiseFinallyFunctionHeapData record;
                record.on_finally = v(1);
                record.constructor = v(2);
                record.value = v(3);
                record.backing_object = backing(4);
                return visited(heap, heap.promise_finally_functions.push(std::move(record)));
            },
            { "value 1", "value 2", "value 3", "OrdinaryObject 4" } },
        { "PrimitiveObject",
            [](Heap& heap) {
                return visited(heap, heap.primitive_objects.push(PrimitiveObjectRecord { v(8), backing(9) }));
            },
            { "value 8", "OrdinaryObject 9" } },
        { "Array",
            [](Heap& heap) {
                // No elements are placed, so the backing object is the one edge expected. This
                // kind is also the one the coverage test adds by hand.
                ArrayHeapData record;
                record.backing_object = backing(10);
                return visited(heap, heap.arrays.push(record));
            },
            { "OrdinaryObject 10" } },
        backing_only<DateHeapData>("Date", &Heap::dates),
        { "Error",
            [](Heap& heap) {
                // The exception type is a plain enumerator and leaves no trace in the expected
                // list; the two values and the backing object do.
                return visited(
                    heap, heap.errors.push(ErrorHeapData { v(11), v(12), backing(13), ExceptionType::TypeError }));
            },
            { "value 11", "value 12", "OrdinaryObject 13" } },
        { "FinalizationRegistry",
            [](Heap& heap) {
                FinalizationRegistryHeapData record;
                // The arguments are target, held value and token. Target 40 and token 42 are weak,
                // so they must be absent here, while the held value 41 is strong because the
                // cleanup callback still needs it after the target has died.
                record.cells.add(Value::heap(ValueTag::Object, 40), v(41), Value::heap(ValueTag::Object, 42));
                record.cleanup_callback = v(43);
                record.realm = RealmIndex::from_u32(44);
                record.backing_object = backing(45);
                return visited(heap, heap.finalization_registries.push(std::move(record)));
            },
            { "value 41", "value 43", "Realm 44", "OrdinaryObject 45" } },
        { "Map",
            [](Heap& heap) {
                MapHeapData record;
                // All keys are reported before all values, not pair by pair: 14, 15, then 16, 17.
                record.keys = { v(14), v(15) };
                record.values = { v(16), v(17) };
                record.backing_object = backing(18);
                return visited(heap, heap.maps.push(std::move(record)));
            },
            { "value 14", "value 15", "value 16", "value 17", "OrdinaryObject 18" } },
        { "Promise",
            [](Heap& heap) {
                PromiseHeapData record;
                record.result = v(19);
                record.backing_object = backing(20);
                // A reaction list stores its first entry inline and the others in `more`. The
                // visit has to cover both parts, giving 34 and 35, before it moves on to the
                // reject list with 36.
                record.fulfil_reactions.first = PromiseReactionIndex::from_u32(34);
                record.fulfil_reactions.more = { PromiseReactionIndex::from_u32(35) };
                record.reject_reactions.first = PromiseReactionIndex::from_u32(36);
                return visited(heap, heap.promises.push(std::move(record)));
            },
            { "value 19", "OrdinaryObject 20", "PromiseReaction 34", "PromiseReaction 35", "PromiseReaction 36" } },
        { "Proxy",
            [](Heap& heap) {
                // A proxy record has no backing object among its edges, just these two values.
                return visited(heap, heap.proxies.push(ProxyHeapData { v(21), v(22) }));
            },
            { "value 21", "value 22" } },
        { "RegExp",
            [](Heap& heap) {
                RegExpHeapData record;
                record.source = v(30);
                record.utf16_cache_key = v(31);
                record.backing_object = backing(32);
                return visited(heap, heap.regexps.push(std::move(record)));
            },
            { "value 30", "value 31", "OrdinaryObject 32" } },
        { "Set",
            [](Heap& heap) {
                SetHeapData record;
                record.values = { v(23), v(24) };
                record.backing_object = backing(25);
                return visited(heap, heap.sets.push(std::move(record)));
            },
            { "value 23", "value 24", "OrdinaryObject 25" } },
        { "WeakMap",
            [](Heap& heap) {
                WeakMapHeapData record;
                // Neither key 46 nor value 47 may appear in this visit. The value counts as
                // reachable only while its key is, so the pair belongs to the weak visit;
                // reporting 47 here would keep it alive for as long as the map lives.
                record.entries.insert_or_assign(Value::heap(ValueTag::Object, 46), v(47));
                record.backing_object = backing(48);
                return visited(heap, heap.weak_maps.push(std::move(record)));
            },
            { "OrdinaryObject 48" } },
        { "WeakRef",
            [](Heap& heap) {
                // Two records show both sides of `keeps_target`. With the flag set the target is a
                // strong edge, reported after the backing object (50, then 49); without it target
                // 51 must be missing and just backing object 52 remains.
                WeakRefHeapData kept;
                kept.target = v(49);
                kept.keeps_target = true;
                kept.backing_object = backing(50);
                WeakRefHeapData weak;
                weak.target = v(51);
                weak.backing_object = backing(52);
                auto edges = visited(heap, heap.weak_refs.push(std::move(kept)));
                auto more = visited(heap, heap.weak_refs.push(std::move(weak)));
                edges.insert(edges.end(), more.begin(), more.end());
                return edges;
            },
            { "OrdinaryObject 50", "value 49", "OrdinaryObject 52" } },
        { "WeakSet",
            [](Heap& heap) {
                WeakSetHeapData record;
                // Weak sets use the same table type as weak maps, so a member is a key with an
                // empty value beside it.
                record.members.insert_or_assign(Value::heap(ValueTag::Object, 53), Value());
                record.backing_object = backing(54);
                return visited(heap, heap.weak_sets.push(std::move(record)));
            },
            { "OrdinaryObject 54" } },
        backing_only<ArrayBufferHeapData>("ArrayBuffer", &Heap::array_buffers),
        { "DataView",
            [](Heap& heap) {
                DataViewHeapData record;
                record.buffer = ArrayBufferIndex::from_u32(25);
                record.backing_object = backing(26);
                return visited(heap, heap.data_views.push(std::move(record)));
            },
            { "ArrayBuffer 25", "OrdinaryObject 26" } },
        backing_only<AsyncGeneratorHeapData>("AsyncGenerator", &Heap::async_generators),
        { "ArrayIterator",
            [](Heap& heap) {
                ArrayIteratorHeapData record;
                record.iterated = v(4);
                // A position in the iteration, not an edge: no 2 may turn up in the expected list.
                // The position 5 in the StringIterator case works the same way.
                record.next_index = 2;
                record.backing_object = backing(5);
                return visited(heap, heap.array_iterators.push(std::move(record)));
            },
            { "value 4", "OrdinaryObject 5" } },
        { "SetIterator",
            [](Heap& heap) {
                SetIteratorHeapData record;
                record.backing_object = backing(6);
                record.set = SetIndex::from_u32(7);
                return visited(heap, heap.set_iterators.push(std::move(record)));
            },
            { "OrdinaryObject 6", "Set 7" } },
        { "MapIterator",
            [](Heap& heap) {
                MapIteratorHeapData record;
                record.backing_object = backing(8);
                record.map = MapIndex::from_u32(9);
                return visited(heap, heap.map_iterators.push(std::move(record)));
            },
            { "OrdinaryObject 8", "Map 9" } },
        { "StringIterator",
            [](Heap& heap) {
                StringIteratorHeapData record;
                record.iterated = v(2);
                record.position = 5;
                record.backing_object = backing(3);
                return visited(heap, heap.string_iterators.push(std::move(record)));
            },
            { "value 2", "OrdinaryObject 3" } },
        { "RegExpStringIterator",
            [](Heap& heap) {
                RegExpStringIteratorHeapData record;
                record.iterating_regexp = v(33);
                record.iterated_string = v(34);
                record.backing_object = backing(35);
                return visited(heap, heap.regexp_string_iterators.push(std::move(record)));
            },
            { "value 33", "value 34", "OrdinaryObject 35" } },
        { "Generator",
            [](Heap& heap) {
                GeneratorHeapData record;
                record.backing_object = backing(54);
                record.state = GeneratorState::SuspendedYield;
                // The record owns the frame through this pointer. Its edges follow the record's
                // own, so the visit must reach through the virtual call to report 50 to 53 after
                // object 54.
                record.frame = std::make_unique<FakeGeneratorFrame>();
                return visited(heap, heap.generators.push(std::move(record)));
            },
            { "OrdinaryObject 54", "value 50", "value 51", "Executable 52", "Realm 53" } },
        { "Module",
            [](Heap& heap) {
                ModuleNamespaceRecord record;
                record.module = SourceTextModuleIndex::from_u32(3);
                record.exports = { v(1), v(2) };
                return visited(heap, heap.modules.push(std::move(record)));
            },
            { "SourceTextModule 3", "value 1", "value 2" } },
        { "ModuleRequest",
            [](Heap& heap) {
                ModuleRequestRecord record;
                record.specifier = v(1);
                // Each attribute is a pair of values and both halves are edges, reported together
                // after the specifier.
                record.attributes = { { v(2), v(3) } };
                return visited(heap, heap.module_requests.push(std::move(record)));
            },
            { "value 1", "value 2", "value 3" } },
        { "Script",
            [](Heap& heap) {
                ScriptRecord record;
                record.realm = RealmIndex::from_u32(1);
                record.source_code = SourceCodeIndex::from_u32(2);
                record.executable = ExecutableIndex::from_u32(3);
                record.var_names = { "not an edge" };
                // A loaded module maps a request to the module it resolved to, and both handles
                // are edges: "ModuleRequest 4", then "SourceTextModule 5".
                record.loaded_modules = { { ModuleRequestIndex::from_u32(4), SourceTextModuleIndex::from_u32(5) } };
                return visited(heap, heap.scripts.push(std::move(record)));
            },
            { "Realm 1", "SourceCode 2", "Executable 3", "ModuleRequest 4", "SourceTextModule 5" } },
        { "SourceTextModule",
            [](Heap& heap) {
                // The numbers 1 to 25 are given out in the order the visit is expected to report
                // the fields, so a skipped field shows as a gap in the sequence and a misplaced
                // one as a number out of order.
                SourceTextModuleRecord record;
                record.realm = RealmIndex::from_u32(1);
                record.environment = ModuleEnvironmentIndex::from_u32(2);
                record.namespace_object = ModuleIndex::from_u32(3);
                record.loaded_modules = { { ModuleRequestIndex::from_u32(4), SourceTextModuleIndex::from_u32(5) } };
                record.evaluation_error = v(6);
                record.requested_modules = { ModuleRequestIndex::from_u32(7) };
                record.cycle_root = SourceTextModuleIndex::from_u32(8);
                record.top_level_promise = v(9);
                record.async_parent_modules = { SourceTextModuleIndex::from_u32(10) };
                record.source_code = SourceCodeIndex::from_u32(11);
                record.ecmascript_code = ExecutableIndex::from_u32(12);
                record.prologue_code = ExecutableIndex::from_u32(13);
                record.import_meta = v(14);
                // One import entry yields three edges, 15, 16 and the request 17. A local export
                // entry has two values and no request, while an indirect one again has three
                // edges.
                record.import_entries = { { v(15), v(16), ModuleRequestIndex::from_u32(17) } };
                record.local_export_entries = { { v(18), v(19) } };
                record.indirect_export_entries = { { v(20), v(21), ModuleRequestIndex::from_u32(22) } };
                record.star_export_entries = { ModuleRequestIndex::from_u32(23) };
                record.var_declared_names = { v(24) };
                // The flag beside the declared name is plain data, so the list ends with "value
                // 25".
                record.lexical_declarations = { { v(25), true } };
                return visited(heap, heap.source_text_modules.push(std::move(record)));
            },
            { "Realm 1", "ModuleEnvironment 2", "Module 3", "ModuleRequest 4", "SourceTextModule 5", "value 6",
                "ModuleRequest 7", "SourceTextModule 8", "value 9", "SourceTextModule 10", "SourceCode 11",
                "Executable 12", "Executable 13", "value 14", "value 15", "value 16", "ModuleRequest 17", "value 18",
                "value 19", "value 20", "value 21", "ModuleRequest 22", "ModuleRequest 23", "value 24", "value 25" } },
        { "VoidArray",
            [](Heap& heap) {
                // The two trailing zeros are plain numbers and yield no edges. The buffer comes
                // before the backing object, as it does for DataView.
                return visited(heap,
                    heap.typed_arrays.push(TypedArrayRecord { ArrayBufferIndex::from_u32(23), backing(24), 0, 0 }));
            },
            { "ArrayBuffer 23", "OrdinaryObject 24" } },
        { "Realm",
            [](Heap& heap) {
                RealmRecord record;
                record.template_map = { v(29), v(30) };
                record.global_object = v(31);
                // A base is the first index of a run of consecutive records, stored as a bare
                // number. The visit turns it into one handle per record: 900, 901 and so on up to
                // 900 + object_run - 1. The array base 7 yields the single edge "Array 7".
                record.object_base = 900;
                record.array_base = 7;
                record.global_environment = GlobalEnvironmentIndex::from_u32(32);
                return visited(heap, heap.realms.push(std::move(record)));
            },
            // Every record of a reserved run; runs not reserved (base 0) have none.
            [] {
                // The list is built by a lambda called on the spot because its length follows
                // RealmRecord::object_run; a change to that constant needs no edit here.
                std::vector<std::string> edges { "value 29", "value 30", "value 31", "GlobalEnvironment 32" };
                for (uint32_t i = 0; i < RealmRecord::object_run; ++i) {
                    edges.push_back("OrdinaryObject " + std::to_string(900 + i));
                }
                edges.push_back("Array 7");
                return edges;
            }() },
        { "Executable",
            [](Heap& heap) {
                ExecutableRecord record;
                // Wide constants are expected first, so 40 comes before 41 and 42 although the
                // tables are passed below with `constants` in front.
                Value const wide[] = { v(40) };
                Value const constants[] = { v(41), v(42) };
                BindingSiteCache const sites[] = { { v(43), 0 } };
                ArrowFunctionRecord const arrows[] = { { 0, 1, ExecutableIndex::from_u32(45) } };
                ClassInitializerRecord const classes[] = { { true, ExecutableIndex::from_u32(46) } };
                // The source arrays are locals of this lambda. The record is pushed and visited
                // before they go out of scope.
                set_executable_tables(record,
                    { .constants = constants,
                        .wide_constants = wide,
                        .binding_sites = sites,
                        .arrows = arrows,
                        .classes = classes });
                // This table is assigned directly instead of going through the call above, yet its
                // executable 44 is expected between the binding sites (43) and the arrows (45).
                // The name and the two numbers beside the handle are not edges.
                record.functions = { FunctionExpressionRecord { "f", 0, 1, ExecutableIndex::from_u32(44) } };
                record.field_initializer_link = ExecutableIndex::from_u32(47);
                return visited(heap, heap.executables.push(std::move(record)));
            },
            { "value 40", "value 41", "value 42", "value 43", "Executable 44", "Executable 45", "Executable 46",
                "Executable 47" } },
        { "SourceCode",
            [](Heap& heap) {
                // The string handle is the edge; the 1 after it is plain data.
                return visited(heap, heap.source_codes.push(SourceCodeHeapData { HeapStringIndex::from_u32(40), 1 }));
            },
            { "HeapString 40" } },
        { "AwaitReaction",
            [](Heap& heap) {
                AwaitReactionRecord record;
                record.realm = RealmIndex::from_u32(25);
                record.promise = PromiseIndex::from_u32(29);
                return visited(heap, heap.await_reactions.push(std::move(record)));
            },
            { "Realm 25", "Promise 29" } },
        { "PromiseReaction",
            [](Heap& heap) {
                PromiseReactionRecord record;
                record.capability = v(26);
                record.handler = v(27);
                record.await_reaction = AwaitReactionIndex::from_u32(28);
                record.group = PromiseGroupIndex::from_u32(30);
                record.module = SourceTextModuleIndex::from_u32(34);
                return visited(heap, heap.promise_reactions.push(std::move(record)));
            },
            { "value 26", "value 27", "AwaitReaction 28", "PromiseGroup 30", "SourceTextModule 34" } },
        { "PromiseGroup",
            [](Heap& heap) {
                PromiseGroupRecord record;
                record.values = { v(31), v(32) };
                record.promise = PromiseIndex::from_u32(33);
                return visited(heap, heap.promise_groups.push(std::move(record)));
            },
            { "value 31", "value 32", "Promise 33" } },
    };
}

// The names in the failure trace come from `kind`, since the expected lists of several cases look
// alike.
TEST(RecordEdges, each_record_reports_exactly_the_values_and_handles_placed_in_it)
{
    for (auto const& c : cases()) {
        SCOPED_TRACE(c.kind);
        // A new heap for each case keeps the records pushed by one from affecting the next, and it
        // supplies the string that the HeapString case visits.
        Heap heap(Heap::InitialContents::BuiltinNames);
        EXPECT_EQ(c.visit(heap), c.expected);
    }
}

// Guards the table above against going stale: a kind added to the engine without a case here makes
// the two sets differ.
TEST(RecordEdges, the_table_covers_every_kind_that_has_records)
{
    std::set<std::string> stored;
// The engine's kind list calls this macro once per kind. Pasting the kind's storage word onto
// OZMIN_VM_STORAGE_ picks another macro, and that one decides what becomes of the insert
// statement, so kinds are selected by how they are stored. `#printed` turns the printed name into
// the string to insert.
#define OZMIN_VM_STORED_KIND(suffix, Kind, printed, TagName, tag, storage, ...)                                        \
    OZMIN_VM_STORAGE_##storage(stored.insert(#printed);)
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_STORED_KIND)
#undef OZMIN_VM_STORED_KIND
    stored.insert("Array");
    // "Array" was inserted by hand just above. Both sides are sets, so a kind listed twice in the
    // table would not be noticed here.
    std::set<std::string> tested;
    for (auto const& c : cases()) {
        tested.insert(c.kind);
    }
    // Equality works in both directions: a stored kind without a case fails, and so does a case
    // whose name matches no stored kind.
    EXPECT_EQ(tested, stored);
}

// Adds 100 to every value and handle it is given.
struct Renumber {
    // Assigning through the reference is the point: the new number must land in the record itself.
    // The offset of 100 keeps new numbers clear of the small ones placed by the test, so an edge
    // that was missed or visited twice is visible.
    void operator()(Value& value) { value = Value::integer(value.inline_integer() + 100); }
    template<typename Kind> void operator()(BaseIndex<Kind>& handle)
    {
        handle = BaseIndex<Kind>::from_u32(handle.value() + 100);
    }
};

// A visitor can rewrite what it is given: the collector moves records and renumbers handles.
TEST(RecordEdges, a_visit_rewrites_the_record_in_place)
{
    Heap heap(Heap::InitialContents::Empty);
    auto index = heap.errors.push(ErrorHeapData { v(1), v(2), backing(3), ExceptionType::Error });
    visit_record_edges(heap, index, Renumber {});
    // Read again from the heap by index, so the checks see the stored record. Each field moved
    // exactly once: 1 to 101, 2 to 102 and the backing object 3 to 103.
    auto const& record = heap.errors[index];
    EXPECT_EQ(record.message.inline_integer(), 101);
    EXPECT_EQ(record.cause.inline_integer(), 102);
    EXPECT_EQ(record.backing_object.value(), 103u);
}

// Plays the collector over the weak records: marks from a root through the strong edges and
// the ephemerons to a fixed point, empties the weak keys whose records died, renumbers the
// survivors as a compaction does (the two dead symbols come first, so every live one moves
// down by two) and drops the cleared entries.
TEST(RecordEdges, weak_edges_are_apart_and_a_collection_drops_what_died)
{
    Heap heap(Heap::InitialContents::Empty);
    // The symbol gets an empty value as its argument, and the lambda wraps the new record's number
    // in a symbol-tagged value. The order of the five calls below therefore decides which numbers
    // are live and which are dead.
    auto symbol = [&] { return Value::heap(ValueTag::Symbol, heap.create_symbol(Value()).value()); };
    Value dead_one = symbol();
    Value dead_two = symbol();
    Value root = symbol();
    Value held = symbol();
    Value chained = symbol();

    WeakMapHeapData map;
    map.entries.insert_or_assign(root, held); // The root keeps `held` alive...
    map.entries.insert_or_assign(held, chained); // ...which keeps `chained` alive.
    // These two entries form a cycle: each key is the other's value. If marking treated the values
    // of a weak map as strong, both symbols would survive.
    map.entries.insert_or_assign(dead_one, dead_two); // A key alive only through its value.
    map.entries.insert_or_assign(dead_two, dead_one);
    auto map_index = heap.weak_maps.push(std::move(map));
    WeakSetHeapData set;
    set.members.insert_or_assign(chained, Value());
    set.members.insert_or_assign(dead_one, Value());
    auto set_index = heap.weak_sets.push(std::move(set));
    WeakRefHeapData cleared;
    // `keeps_target` stays unset, so this reference does not mark its target, and dead_two is free
    // to die.
    cleared.target = dead_two;
    auto cleared_index = heap.weak_refs.push(std::move(cleared));
    WeakRefHeapData kept;
    kept.target = root;
    // Makes the target a strong edge, which is what turns `root` into the starting point of the
    // marking.
    kept.keeps_target = true;
    auto kept_index = heap.weak_refs.push(std::move(kept));
    FinalizationRegistryHeapData registry;
    // The target and the token are live, so this cell should come through with both renumbered.
    // The held values are integers, so they add no symbols to the marking.
    registry.cells.add(held, v(7), chained);
    registry.cells.add(held, v(9), dead_two); // The token died.
    registry.cells.add(dead_one, v(8), root); // The target died: the cell is cleared.
    registry.cells.add(dead_two, v(10), Value()); // Cleared, and without a token.
    auto registry_index = heap.finalization_registries.push(std::move(registry));

    // Holds the symbols' old numbers. It must stay unchanged once renumbering starts, because
    // `moved` looks old numbers up in it.
    std::set<uint32_t> marked;
    // True just when the value is a symbol not seen before, which is what tells the loop that
    // another pass is needed. The symbol check comes first, so integers and empty values are
    // turned away before their index is read.
    auto mark = [&](Value value) { return value.is_symbol() && marked.insert(value.index()).second; };
    // Starts as true so that the first pass runs at all.
    bool grew = true;
    // Takes any edge type, because a visit passes handles as well as values. Handles are skipped
    // at compile time, since this test follows symbols alone.
    auto strong = [&](auto& edge) {
        if constexpr (std::is_same_v<std::decay_t<decltype(edge)>, Value>) {
            // `mark` has to stand on the left. With `grew || mark(edge)` the short circuit would
            // skip the marking of later symbols once one had been found in the same pass.
            grew = mark(edge) || grew;
        }
    };
    // The records have different types, so the callback must be generic. Marking and renumbering
    // both go through this list, which keeps them working on the same five records.
    auto all_records = [&](auto&& each) {
        each(heap.weak_maps[map_index]);
        each(heap.weak_sets[set_index]);
        each(heap.weak_refs[cleared_index]);
        each(heap.weak_refs[kept_index]);
        each(heap.finalization_registries[registry_index]);
    };
    // Nothing else holds a symbol: the kept WeakRef's target is the one root.
    while (grew) {
        // Reset before each pass, so the loop ends after a pass that marks nothing. The first pass
        // visits the map before the kept reference has marked `root`, so it marks just that one.
        // The next reaches `held` through the map, and `chained` in the same pass or the one
        // after, depending on the order of the entries.
        grew = false;
        all_records([&](auto& record) {
            visit_edges(record, strong);
            visit_weak_edges(record, [&](Value& key, Value* value) {
                // The ephemeron rule: a value is marked once its key is. A null pointer stands for
                // a weak edge with no value attached, and such an edge marks nothing.
                if (value != nullptr && marked.contains(key.index())) {
                    grew = mark(*value) || grew;
                }
            });
        });
    }
    // An exact match, so it also proves that the cycle of dead_one and dead_two kept neither
    // alive.
    EXPECT_EQ(marked, (std::set<uint32_t> { root.index(), held.index(), chained.index() }));

    auto moved = [&](Value value) {
        if (!value.is_symbol()) {
            return value;
        }
        // Must be applied once per slot. Were the symbols numbered 1 to 5, the live 3, 4 and 5
        // would become 1, 2 and 3. A second call would find no 1 in `marked` and empty the root,
        // and would take the new 3 for the old root and move it again.
        return marked.contains(value.index()) ? Value::heap(ValueTag::Symbol, value.index() - 2) : Value();
    };
    // Runs after the marking is complete; emptying keys earlier would discard entries whose keys a
    // later pass might still reach.
    all_records([&](auto& record) {
        // The strong and the weak visit cover separate edges, so between them each slot is
        // renumbered once.
        visit_edges(record, [&](auto& edge) {
            if constexpr (std::is_same_v<std::decay_t<decltype(edge)>, Value>) {
                edge = moved(edge);
            }
        });
        visit_weak_edges(record, [&](Value& key, Value* value) {
            // A dead key becomes an empty value. The two dead keys in the map are then briefly
            // equal, which breaks the rule of one entry per key until the drop below removes them.
            key = moved(key);
            if (value != nullptr) {
                *value = moved(*value);
            }
        });
        // Has to follow the weak visit, since it recognises dead entries by their emptied keys.
        // The lookups further down also require the table to find survivors under their new
        // numbers afterwards.
        drop_cleared_weak_entries(record);
    });

    Value new_root = Value::heap(ValueTag::Symbol, root.index() - 2);
    Value new_held = Value::heap(ValueTag::Symbol, held.index() - 2);
    Value new_chained = Value::heap(ValueTag::Symbol, chained.index() - 2);
    WeakTable& entries = heap.weak_maps[map_index].entries;
    // Four entries went in and the two of the dead cycle are gone. The null checks below are
    // ASSERT because the next line dereferences the result.
    EXPECT_EQ(entries.size(), 2u);
    ASSERT_NE(entries.find(new_root), nullptr);
    EXPECT_EQ(entries.find(new_root)->value, new_held);
    ASSERT_NE(entries.find(new_held), nullptr);
    EXPECT_EQ(entries.find(new_held)->value, new_chained);
    WeakTable& members = heap.weak_sets[set_index].members;
    EXPECT_EQ(members.size(), 1u);
    EXPECT_NE(members.find(new_chained), nullptr);
    EXPECT_TRUE(heap.weak_refs[cleared_index].target.is_empty());
    // The same pass that emptied the weak reference above renumbers the strong one.
    EXPECT_EQ(heap.weak_refs[kept_index].target, new_root);
    // Every cell stays: the live ones renumbered, a dead token emptied, the cleared ones
    // waiting for their callback with their held values.
    auto& cells = heap.finalization_registries[registry_index].cells;
    ASSERT_EQ(cells.size(), 4u);
    // The cleared cells are those whose targets were dead_one and dead_two. The cell that lost
    // just its token does not count, since its target is alive.
    EXPECT_EQ(cells.cleared_count(), 2u);
    std::vector<std::tuple<Value, Value, Value>> seen;
    // Copied into tuples so that the three fields of all cells can be compared at once, in the
    // order the cells were added.
    for (FinalizationCell const& cell : cells.cells()) {
        seen.emplace_back(cell.target, cell.held, cell.token);
    }
    EXPECT_EQ(seen,
        (std::vector<std::tuple<Value, Value, Value>> { { new_held, v(7), new_chained }, { new_held, v(9), Value() },
            { Value(), v(8), new_root }, { Value(), v(10), Value() } }));
    // The surviving token unregisters its cleared cell, whose callback then never runs; the
    // other cleared cell is taken once.
    EXPECT_TRUE(cells.unregister(new_root));
    // The first call removed the one cell with this token, so a second finds nothing and answers
    // false.
    EXPECT_FALSE(cells.unregister(new_root));
    // Yields the held value of the remaining cleared cell. The 8 does not appear, because its cell
    // was unregistered before it could be taken.
    EXPECT_EQ(cells.take_cleared(), std::optional<Value>(v(10)));
    EXPECT_EQ(cells.take_cleared(), std::nullopt);
    EXPECT_EQ(cells.cleared_count(), 0u);
    EXPECT_TRUE(cells.unregister(new_chained));
    // Of four cells, two were unregistered and one was taken. The one left has a live target and
    // an emptied token, so neither route can reach it.
    EXPECT_EQ(cells.size(), 1u);
}

// A weak table keeps one entry per key identity; an erase moves the last entry into the gap.
TEST(RecordEdges, a_weak_table_finds_replaces_and_erases_by_identity)
{
    WeakTable table;
    // A thousand keys take the table well past a small size, so lookups are tested after it has
    // grown.
    for (uint32_t i = 1; i <= 1000; ++i) {
        table.insert_or_assign(Value::heap(ValueTag::Object, i), v(i));
    }
    // The key exists already, so its value is replaced and no entry is added; the count of 500
    // further down relies on that.
    table.insert_or_assign(Value::heap(ValueTag::Object, 5), v(-5));
    EXPECT_EQ(table.find(Value::heap(ValueTag::Object, 5))->value, v(-5));
    // The same index under another kind tag is another key.
    EXPECT_EQ(table.find(Value::heap(ValueTag::Symbol, 5)), nullptr);
    // Erasing every other key makes moved entries common. Removing key 1 moves the last entry, key
    // 1000, into its place, and the lookups below then need to find 1000 at its new position.
    for (uint32_t i = 1; i <= 1000; i += 2) {
        EXPECT_TRUE(table.erase(Value::heap(ValueTag::Object, i)));
    }
    // An absent key is reported as false and must leave the size alone.
    EXPECT_FALSE(table.erase(Value::heap(ValueTag::Object, 1)));
    EXPECT_EQ(table.size(), 500u);
    // The surviving even keys must still have their own values, so an entry moved by an erase has
    // to take its value along. Key 5 with its replaced value is odd and already gone.
    for (uint32_t i = 2; i <= 1000; i += 2) {
        ASSERT_NE(table.find(Value::heap(ValueTag::Object, i)), nullptr) << i;
        EXPECT_EQ(table.find(Value::heap(ValueTag::Object, i))->value, v(i));
    }
}

}

}

namespace ozmin::vm {
namespace {

// Renumbers heap strings as a compaction that removed string 1 does: string n becomes n - 1.
struct DropFirstString {
    void operator()(Value& value) const
    {
        // Names short enough to be stored inline are values too, but they have no string number
        // and must pass through unchanged.
        if (value.is_heap_string()) {
            value = Value::heap(ValueTag::String, value.index() - 1);
        }
    }
    template<typename Kind> void operator()(BaseIndex<Kind>& handle) const
    {
        // Handles of other kinds are left alone, which is why the environment handles 7 and 8
        // below keep their numbers.
        if constexpr (std::is_same_v<Kind, kinds::HeapString>) {
            handle = BaseIndex<Kind>::from_u32(handle.value() - 1);
        }
    }
};

// The key is derived from the string's number, so a table keyed this way goes stale when the
// string moves and has to be re-keyed, unlike a field that can simply be overwritten.
uint64_t string_name(uint32_t index) { return binding_name_key(Value::heap(ValueTag::String, index)); }
// The text lies within the value, so the key does not depend on any heap string and should be the
// same before and after the visit.
uint64_t small_name(char const* text) { return binding_name_key(Value::small_string(text)); }

// Strings 2 and 3 move onto 1 and 2, so the second key lands on the first's old number; every
// table keyed by names finds each entry under its new name, with its value, and inline names
// stay.
TEST(RecordEdges, tables_keyed_by_names_follow_the_renumbered_strings)
{
    Heap heap(Heap::InitialContents::Empty);
    {
        GlobalEnvironmentRecord record;
        record.var_names = { string_name(2), string_name(3), small_name("x") };
        // The visitor has no overload for a raw 64-bit key, so the visit must present each name in
        // a form it accepts and build the new key from the result.
        visit_edges(record, DropFirstString {});
        EXPECT_EQ(
            record.var_names, (absl::flat_hash_set<uint64_t> { string_name(1), string_name(2), small_name("x") }));
    }
    {
        ModuleEnvironmentRecord record;
        // This binding refers to strings twice, by its key 2 and by its target name 3. Both must
        // be renumbered, to 1 and 2.
        record.indirect_bindings[string_name(2)]
            = IndirectBinding { ModuleEnvironmentIndex::from_u32(7), Value::heap(ValueTag::String, 3) };
        record.indirect_bindings[string_name(3)] = IndirectBinding { ModuleEnvironmentIndex::from_u32(8), v(1) };
        visit_edges(record, DropFirstString {});
        ASSERT_EQ(record.indirect_bindings.size(), 2u);
        // Entry 2 now lies under 1 and entry 3 under 2. Checking the environments 7 and 8 shows
        // that the bindings moved along with their keys and were not overwritten on the way.
        IndirectBinding const& first = record.indirect_bindings.at(string_name(1));
        EXPECT_EQ(first.target_environment.value(), 7u);
        EXPECT_EQ(first.target_name.index(), 2u);
        EXPECT_EQ(record.indirect_bindings.at(string_name(2)).target_environment.value(), 8u);
    }
    {
        PrivateEnvironmentRecord record;
        // The numbers must follow their names: 6 goes from string 3 to string 2, and 5 from string
        // 2 to string 1. Moving 3 onto 2 while the old 2 was still in the table would lose one of
        // them.
        record.names = { { string_name(3), 6 }, { string_name(2), 5 }, { small_name("y"), 4 } };
        visit_edges(record, DropFirstString {});
        EXPECT_EQ(record.names,
            (absl::flat_hash_map<uint64_t, uint32_t> {
                { string_name(1), 5 }, { string_name(2), 6 }, { small_name("y"), 4 } }));
    }
    {
        // Past sixteen bindings a declarative record keeps a name index, whose filter mixes
        // each string's number.
        DeclarativeEnvironmentRecord record;
        // Created by hand, since the bindings are pushed straight into the record here. The loop
        // has to keep the two in step, entering each name with its position in `bindings`.
        record.name_index = std::make_unique<BindingNameIndex>();
        // Strings 2 to 41 become 1 to 40, so nearly all new numbers were in use as old ones.
        for (uint32_t i = 0; i < 40; ++i) {
            record.bindings.push_back(Binding { string_name(i + 2), v(i) });
            record.name_index->insert(string_name(i + 2), i);
        }
        visit_edges(record, DropFirstString {});
        ASSERT_EQ(record.name_index->positions.size(), 40u);
        for (uint32_t i = 0; i < 40; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(record.bindings[i].name, string_name(i + 1));
            // The filter may answer yes for a name that is absent but must not answer no for one
            // that is present. Left as it was before the renumbering, it could hide bindings that
            // the position table still holds.
            EXPECT_TRUE(record.name_index->may_hold(string_name(i + 1)));
            // Renumbering changes names and not positions, so name i + 1 must still lead to
            // binding i.
            EXPECT_EQ(record.name_index->positions.at(string_name(i + 1)), i);
        }
    }
}

// Re-keying takes every old key out before any new one goes in; a table whose renumbered keys
// collide is a broken heap and stops the engine, and a visit that renumbers nothing leaves it.
TEST(RecordEdges, rekeying_a_table)
{
    struct Case {
        char const* name;
        std::vector<uint64_t> keys;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        uint64_t (*renumber)(uint64_t);
        std::vector<uint64_t> expected;
        // The text `stop_text` is expected to return: "(no stop)" when the call runs to its end,
        // otherwise the message the engine stopped with.
        char const* stop;
    };
    // In the chain 4 goes to 3, 3 to 2 and 2 to 1 while 9 stays. In the swap 3 - key turns 1 into
    // 2 and 2 into 1, so moving one key at a time would collide whichever went first. In the last
    // case both keys become 5; its expected list is empty because the contents are not compared
    // after a stop.
    Case const cases[] = {
        { "nothing moves", { 1, 2, 3 }, [](uint64_t key) { return key; }, { 1, 2, 3 }, "(no stop)" },
        { "a chain onto old numbers", { 2, 3, 4, 9 }, [](uint64_t key) { return key == 9 ? key : key - 1; },
            { 1, 2, 3, 9 }, "(no stop)" },
        { "two keys swap", { 1, 2 }, [](uint64_t key) { return 3 - key; }, { 1, 2 }, "(no stop)" },
        { "two keys meet", { 1, 2 }, [](uint64_t) { return uint64_t(5); }, {}, "Failed to insert key" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        absl::flat_hash_set<uint64_t> set(c.keys.begin(), c.keys.end());
        absl::flat_hash_map<uint64_t, uint64_t> map;
        for (uint64_t key : c.keys) {
            // The value records the original key, so the test can later tell which entry ended up
            // under which new key.
            map[key] = 100 + key;
        }
        // The set and the map are re-keyed separately, and both must end in the same way for the
        // same keys.
        EXPECT_EQ(testing::stop_text([&] { rekey_hash_keys(set, [&](uint64_t& key) { key = c.renumber(key); }); }),
            std::string(c.stop));
        EXPECT_EQ(testing::stop_text([&] { rekey_hash_keys(map, [&](uint64_t& key) { key = c.renumber(key); }); }),
            std::string(c.stop));
        if (std::string(c.stop) == "(no stop)") {
            EXPECT_EQ(set, absl::flat_hash_set<uint64_t>(c.expected.begin(), c.expected.end()));
            for (uint64_t key : c.keys) {
                // After the swap, for example, key 2 must hold 101, the value that started under
                // key 1. Comparing the keys alone could not show such a mix-up, as the set {1, 2}
                // looks the same before and after.
                EXPECT_EQ(map.at(c.renumber(key)), 100 + key);
            }
        }
    }
}

}
}
