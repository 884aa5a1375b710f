/*
 * Checks that a script compiled in one engine can leave it as a record, pass through a byte form
 * and run in another engine with the same result. A helper engine joins an agent, a realm, an
 * interpreter and a stress mode, and turns completions and thrown values into text, so that two
 * engines can be compared by strings. Transfer tests parse, export, import and list before they
 * evaluate, because an evaluation may collect and renumber heap records. Refusal tests damage the
 * source heap before the export, or a good record before it is written, and expect a fixed text.
 * The last tests drive the cache and watch its count of compilations.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_bytes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_cache.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code_record.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

// Each instance has its own heap and realm, so an index taken from one means nothing in another;
// what crosses between two instances is a CompiledScript or plain text. Members are destroyed in
// reverse order, so the interpreter goes first and the agent it was given is still alive at that
// point.
struct Engine {
    Engine()
    {
        agent.stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
        realm = create_realm(agent).realm;
        interpreter = std::make_unique<bytecode::Interpreter>(agent, stress.options());
        // The stress mode starts last, after the realm exists and the interpreter has taken the
        // stress options, so the realm's set-up does not run under it. Its dead filler records are
        // why the tests find executables by position or by a test for code, not by assuming that
        // each slot is live.
        stress.start(agent);
    }

    // A failed parse is reported with the first diagnostic but does not end the test: the none
    // index is still returned to the caller.
    ScriptIndex parse(std::string const& source)
    {
        auto parsed = parse_script(agent, source, realm, 0);
        EXPECT_TRUE(!parsed.script.is_none()) << (parsed.diagnostics.empty() ? "" : parsed.diagnostics.front());
        return parsed.script;
    }

    ScriptIndex import(CompiledScript const& record)
    {
        // The import is called from outside a running script, so a context naming the target realm
        // is pushed for its duration. It is popped before the return, which leaves the stack as
        // evaluate() expects to find it.
        agent.execution_context_stack.push_back(ExecutionContext { Value(), std::nullopt, Value(), realm });
        ScriptIndex script = import_compiled_script(agent, realm, record);
        agent.execution_context_stack.pop_back();
        return script;
    }

    // "value: " and the completion's text, or "throws Name: message".
    std::string evaluate(ScriptIndex script)
    {
        auto result = script_evaluation(agent, script);
        if (result.is_error()) {
            Value thrown = result.error().value;
            // A thrown object is described by its name and message, read with get() so that
            // inherited properties count too. The corpus script that throws a RangeError gives
            // "throws RangeError: thrown from the body". A thrown primitive has no such properties
            // to read and is converted directly.
            auto object = Object::try_from(thrown);
            if (!object.has_value()) {
                return "throws " + text(thrown);
            }
            return "throws " + text(get(agent, *object, property_key_from_str(agent.heap, "name"))) + ": "
                + text(get(agent, *object, property_key_from_str(agent.heap, "message")));
        }
        return "value: " + text(*result);
    }

    // Takes a JsResult so that the outcome of get() and a plain Value can both be passed. A failed
    // read and a failed conversion (a symbol, for example, has no implicit string form) both
    // become "?", so describing one error does not raise a second one.
    std::string text(JsResult<Value> value)
    {
        if (value.is_error()) {
            return "?";
        }
        auto string = to_string(agent, *value);
        return string.is_error() ? "?" : std::string(string_bytes(agent.heap, *string));
    }

    // The listings of the executables from `first` (a 0-based position) on, sorted: the import
    // makes them in dependency order, the compiler in its own.
    std::string listings(size_t first)
    {
        // `first` is the length of the executable list before the parse or import, so the
        // executables that the realm made for itself stay out of the comparison. Equal listings
        // are kept, not merged: two engines match only if they also made the same number of each.
        std::vector<std::string> each;
        for (size_t i = first; i < agent.heap.executables.size(); ++i) {
            ExecutableRecord const& record = agent.heap.executables[ExecutableIndex::from_position(uint32_t(i))];
            // The stress mode's dead fillers have no code.
            if (record.code != nullptr) {
                each.push_back(bytecode::list_executable_record(agent.heap, record));
            }
        }
        std::sort(each.begin(), each.end());
        std::string out;
        for (std::string const& listing : each) {
            out += listing + "\n--\n";
        }
        return out;
    }

    // Only the address is used: the constructor hands it to the agent as the stack base.
    char stack_mark = 0;
    Agent agent;
    RealmIndex realm;
    testing::EnvironmentStress stress;
    std::unique_ptr<bytecode::Interpreter> interpreter;
};

// On a refused export the test is marked as failed and an empty record comes back, so a caller
// that needs its contents asserts on the lists before it calls front() or back().
CompiledScript export_of(Engine& engine, std::string const& source)
{
    auto exported = export_compiled_script(engine.agent, engine.parse(source));
    EXPECT_TRUE(exported.has_value()) << (exported.has_value() ? "" : exported.error());
    return exported.has_value() ? std::move(exported).value() : CompiledScript {};
}

// Scripts that reach every part of the record: functions of every kind, classes with fields and
// heritage, templates (with an invalid escape), RegExp literals, heap numbers and BigInts, long,
// short and lone-surrogate strings, switch tables, global declarations of every kind.
char const* const corpus[] = {
    "1 + 2",
    "var a = 1; let b = 2; const c = 3; function f(x) { return x + a + b + c; } f(10);",
    "function outer() { let n = 0; return function inner() { return ++n; }; } var g = outer(); g(); g(); g();",
    "var s = ''; for (var i = 0; i < 5; i++) { s += [i, i * 1.5, i / 3].join(':') + ','; } s;",
    "class A { x = 4; static s = 'st'; m() { return this.x; } get g() { return 'got'; } }"
    "class B extends A { constructor() { super(); this.y = 5; } m() { return super.m() + this.y; } }"
    "var o = new B(); [o.m(), o.g, B.s, o instanceof A].join();",
    "function tag(strings, ...values) { return strings.raw.join('|') + '/' + strings.join('|') + '/' + values.join(); }"
    "tag`a${1}b${2}\\u{41}` + tag`x\\unicode`.length + String(tag`x\\unicode`.startsWith('x\\\\unicode'))",
    "var r = /a(b+)c/gi; var m = 'xxABBBCaBc'.match(r); [m.length, m[0], m[1], r.flags, /x/y.sticky].join();",
    "[10n ** 30n, -(2n ** 64n), 5n, 0.1 + 0.2, 1e300 * 10, -0 === 0, 123456789.125].join(';')",
    "var long = 'a string longer than seven bytes'; var lone = '\\uD800x'; "
    "[long.length, lone.length, lone.charCodeAt(0), 'short', '\\u00e9t\\u00e9 long text'].join();",
    "function sw(x) { switch (x) { case 1: return 'one'; case 2: return 'two'; case 3: case 4: return 'few'; "
    "case 'x': return 'ex'; default: return 'many'; } } [sw(1), sw(2), sw(4), sw('x'), sw(9), sw(-0)].join();",
    "function* gen() { yield 1; yield* [2, 3]; return 4; } var out = []; for (var v of gen()) out.push(v); out.join();",
    "var arrows = [1, 2, 3].map((x) => x * 2); var self = { k: 1, f() { return () => this.k; } }; "
    "arrows.concat(self.f()()).join();",
    "var { p, q: [r1, ...rest] } = { p: 'P', q: [1, 2, 3] }; `${p}${r1}${rest.length}`;",
    "var o2 = { a: 1, 'b c': 2, 3: 'three', [Symbol.iterator]: null, __proto__: null }; Object.keys(o2).join();",
    "if (true) { function hoisted() { return 'h'; } } hoisted();",
    "'use strict'; var t = typeof this; (function () { return typeof this; })() + t;",
    "try { null.x; } catch (e) { e instanceof TypeError; }",
    "throw new RangeError('thrown from the body');",
    "let later = (() => { try { return before; } catch (e) { return e.name; } })(); let before = 1; later;",
    "async function af() { return 1; } typeof af();",
    "label: for (var i = 0; i < 3; i++) { for (;;) { continue label; } } i;",
};

// Runs each corpus script three ways: compiled directly, imported from the exported record, and
// imported from the record after a trip through bytes. The direct run sets the expected listing
// and result, so the corpus needs no written answers.
TEST(CompiledScriptTransfer, an_imported_script_runs_as_the_source_does_and_lists_the_same)
{
    for (char const* source : corpus) {
        SCOPED_TRACE(source);
        Engine direct;
        size_t const direct_first = direct.agent.heap.executables.size();
        ScriptIndex direct_script = direct.parse(source);
        // Listed before the script runs, as in both importing engines below, so that the three
        // listings show the same moment.
        std::string const direct_listing = direct.listings(direct_first);
        std::string const expected = direct.evaluate(direct_script);

        // Held by a pointer, unlike the other engines here, so that it can be destroyed before the
        // record is used. A record that still pointed into the old heap would then fail in the
        // import below.
        auto exporting = std::make_unique<Engine>();
        CompiledScript record = export_of(*exporting, source);
        exporting.reset(); // The record depends on nothing of the engine it came from.

        Engine target;
        size_t const first = target.agent.heap.executables.size();
        ScriptIndex imported = target.import(record);
        EXPECT_EQ(target.listings(first), direct_listing);
        EXPECT_EQ(target.evaluate(imported), expected);

        // The byte form reads back into the same record and runs the same.
        std::vector<uint8_t> const bytes = encode_compiled_script(record);
        auto decoded = decode_compiled_script(bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        // Writing the decoded record again and comparing bytes stands in for a field-by-field
        // comparison. It also requires the writer to give one fixed form for one record.
        EXPECT_EQ(encode_compiled_script(*decoded), bytes);
        Engine from_bytes;
        size_t const bytes_first = from_bytes.agent.heap.executables.size();
        ScriptIndex decoded_script = from_bytes.import(*decoded);
        EXPECT_EQ(from_bytes.listings(bytes_first), direct_listing);
        EXPECT_EQ(from_bytes.evaluate(decoded_script), expected);
    }
}

TEST(CompiledScriptTransfer, one_record_imports_into_many_engines_sharing_its_code)
{
    Engine source;
    CompiledScript record = export_of(source, "var n; function f() { return n = (n || 0) + 1; } f() + f();");
    // One executable for f and one for the script body.
    ASSERT_GE(record.executables.size(), 2u);
    for (int i = 0; i < 3; ++i) {
        Engine target;
        ScriptIndex script = target.import(record);
        // The record lists an executable after the ones it depends on, so the script's own body is
        // the last entry and is the one to compare with back().
        ExecutableIndex executable = target.agent.heap.scripts[script].executable;
        // The instruction bytes are the export's very buffer, not a copy.
        EXPECT_EQ(target.agent.heap.executables[executable].code.get(), record.executables.back().code.get());
        // Each target has a fresh realm, so n starts undefined: the calls give 1 and 2, and their
        // sum is 3. A result other than 3 in a later round would mean that state leaked through
        // the shared code.
        EXPECT_EQ(target.evaluate(script), "value: 3");
    }
    // A second import into the same engine makes a fresh script record that runs once more.
    Engine twice;
    // Both imports run in one realm, so the global n outlives the first run. The first run leaves
    // n at 2; the second gets 3 and 4 and so gives 7.
    EXPECT_EQ(twice.evaluate(twice.import(record)), "value: 3");
    EXPECT_EQ(twice.evaluate(twice.import(record)), "value: 7");
}

TEST(CompiledScriptTransfer, lists_are_shared_by_source_record_and_meet_the_target_tables)
{
    Engine source;
    // One heap string used by two functions is listed once; the cache of `.length` is one key.
    CompiledScript record = export_of(source,
        "function a() { return 'a shared long string'.length; } function b() { return 'a shared long string'.length; }"
        "a() + b();");
    // The import relies on a text having one entry, so that positions in the string list can stand
    // for the text itself. Two functions use this string, and a list made per function would count
    // 2.
    size_t listed = 0;
    for (CompiledString const& entry : record.strings) {
        listed += entry.bytes == "a shared long string" ? 1 : 0;
    }
    EXPECT_EQ(listed, 1u);
    size_t length_keys = 0;
    for (CompiledKey const& key : record.keys) {
        // The test accepts either form of the key, listed or inline, but only one entry in total.
        // Each line adds 0 or 1.
        length_keys += key.kind == CompiledKeyKind::Listed && record.strings[key.payload].bytes == "length";
        // An inline key packs its bytes lowest first: 6C 65 6E 67 74 68 spell "length", and the FF
        // above them is padding.
        length_keys += key.kind == CompiledKeyKind::Inline && key.payload == 0xFF6874676E656CULL;
    }
    EXPECT_EQ(length_keys, 1u);

    // The target already has a cache for "length": the import reuses it.
    Engine target;
    // Inserted before the import, so the number exists in the target's table first. If the import
    // made a second cache for the same key, its number would differ from this one and `reused`
    // would stay false.
    uint32_t const existing
        = lookup_cache_insert(target.agent.heap, property_key_from_str(target.agent.heap, "length"));
    ScriptIndex script = target.import(record);
    bool reused = false;
    for (size_t i = 0; i < target.agent.heap.executables.size(); ++i) {
        auto const& code = target.agent.heap.executables[ExecutableIndex::from_position(uint32_t(i))].executable_code;
        if (code == nullptr) {
            continue; // A dead filler of the stress mode.
        }
        for (uint32_t cache : code->property_names) {
            reused = reused || cache == existing;
        }
    }
    EXPECT_TRUE(reused);
    // The text has 20 bytes, all ASCII, so each function returns 20 and the sum is 40.
    EXPECT_EQ(target.evaluate(script), "value: 40");
}

TEST(CompiledScriptTransfer, the_source_text_is_stored_apart_from_the_intern_table_and_padded_when_short)
{
    // One text is too short to be a heap string and one has exactly eight bytes, the shortest
    // length that needs no padding.
    struct Case {
        std::string text;
        std::string stored;
    };
    Case const cases[] = { { "1", "1          " }, { "12345678", "12345678" } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        Engine source;
        ScriptIndex script = source.parse(c.text);
        // The source record refers to its text by a heap string index, so even a text of one byte
        // has to live on the heap. The record is attached to the script by hand here, between the
        // parse and the export.
        Value text = source.agent.heap.create_source_string(c.text);
        source.agent.heap.scripts[script].source_code
            = create_source_code(source.agent.heap, HeapStringIndex::from_u32(text.index()), 1);
        auto record = export_compiled_script(source.agent, script);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->source_text, c.stored);
        Engine target;
        ScriptIndex imported = target.import(*record);
        SourceCodeIndex code = target.agent.heap.scripts[imported].source_code;
        ASSERT_TRUE(!code.is_none());
        Value stored = Value::heap(ValueTag::String, target.agent.heap.source_codes[code].source.value());
        // Strings of up to seven bytes are not kept on the heap, so a stored text below eight
        // bytes could not be named by the index that the source record holds.
        EXPECT_GE(string_bytes(target.agent.heap, stored).size(), 8u);
        // Only the front is compared, so the import may add padding of its own after the stored
        // text.
        EXPECT_EQ(string_bytes(target.agent.heap, stored).substr(0, c.stored.size()), c.stored);
    }
}

// The export's refusals, each made by changing the source heap after the parse the way the
// refused record would look.
// Copies of an executable's tables, to change and store back with `change_tables`.
struct TableCopies {
    std::vector<Value> constants;
    std::vector<uint32_t> property_names;
    std::vector<uint32_t> object_shapes;
};
// Applies `change` to copies of three tables and stores the whole set back. The lists must be
// copied out first, because the store replaces the tables that `contents` was read from.
template<typename Change> void change_tables(ExecutableRecord& record, Change change)
{
    ExecutableTableContents contents = executable_table_contents(record);
    TableCopies copies { { contents.constants.begin(), contents.constants.end() },
        { contents.property_names.begin(), contents.property_names.end() },
        { contents.object_shapes.begin(), contents.object_shapes.end() } };
    change(copies);
    std::vector<BindingSiteCache> const sites(contents.binding_sites.begin(), contents.binding_sites.end());
    std::vector<Value> const wide(contents.wide_constants.begin(), contents.wide_constants.end());
    std::vector<ArrowFunctionRecord> const arrows(contents.arrows.begin(), contents.arrows.end());
    std::vector<ClassInitializerRecord> const classes(contents.classes.begin(), contents.classes.end());
    // The code stays where it is: its pointer keeps the old block.
    auto const code = record.code;
    // The four lists that `change` cannot touch are passed again as well: a list left out here
    // would be stored empty, and the code would lose the entries it refers to by position.
    set_executable_tables(record,
        { .constants = copies.constants,
            .wide_constants = wide,
            .property_names = copies.property_names,
            .binding_sites = sites,
            .object_shapes = copies.object_shapes,
            .arrows = arrows,
            .classes = classes });
    // Put back after the store, so the record keeps its own instruction bytes whatever the store
    // did to the pointer.
    record.code = code;
}

TEST(CompiledScriptTransfer, the_export_refuses_what_it_cannot_carry_with_its_texts)
{
    using Change = void (*)(Engine&, ScriptIndex);
    struct Case {
        char const* name;
        char const* source;
        // A plain function pointer, so the lambdas in the table may capture nothing. That is why
        // the two helpers they call, newest_regexp and code_of, are static: a static local can be
        // used without a capture.
        Change change;
        std::string_view expected;
    };
    // The script's RegExp: the newest record (the stress mode puts a dead filler below it).
    static auto newest_regexp = [](Heap& heap) -> RegExpHeapData& {
        return heap.regexps[RegExpIndex::from_position(uint32_t(heap.regexps.size() - 1))];
    };
    auto script_code = [](Engine& engine, ScriptIndex script) -> ExecutableRecord& {
        return engine.agent.heap.executables[engine.agent.heap.scripts[script].executable];
    };
    static auto code_of = script_code;
    Case const cases[] = {
        { "a RegExp whose lastIndex moved", "/a/g;",
            [](Engine& engine, ScriptIndex) { newest_regexp(engine.agent.heap).last_index = 5; },
            compiled_script_texts::used_regexp },
        { "a RegExp with own properties", "/a/g;",
            [](Engine& engine, ScriptIndex) {
                // A backing object is where a RegExp keeps its own properties, so attaching even
                // an empty one is enough for the refusal.
                OrdinaryObjectIndex backing = engine.agent.heap.create_empty_object_record();
                newest_regexp(engine.agent.heap).backing_object = backing;
            },
            compiled_script_texts::used_regexp },
        { "a symbol constant", "'x';",
            [](Engine& engine, ScriptIndex script) {
                // The symbol is only appended to the constant table. No instruction uses it, which
                // shows that the export checks the whole table and not just the constants that the
                // code loads.
                SymbolIndex symbol = engine.agent.heap.create_symbol(Value());
                change_tables(code_of(engine, script),
                    [&](TableCopies& c) { c.constants.push_back(Value::heap(ValueTag::Symbol, symbol.value())); });
            },
            compiled_script_texts::object_constant },
        { "an ordinary object constant", "'x';",
            [](Engine& engine, ScriptIndex script) {
                Value const object
                    = Value::heap(ValueTag::Object, engine.agent.heap.create_empty_object_record().value());
                change_tables(code_of(engine, script), [&](TableCopies& c) { c.constants.push_back(object); });
            },
            compiled_script_texts::object_constant },
        { "a function that is its own body", "function f() {} f;",
            [](Engine& engine, ScriptIndex script) {
                ExecutableRecord& code = code_of(engine, script);
                // The function now points back at the script's executable that holds it. Such a
                // cycle has no dependency order, in which a body comes before its holder, so the
                // export must notice it and end with a text.
                code.functions.front().executable = engine.agent.heap.scripts[script].executable;
            },
            compiled_script_texts::refers_to_itself },
        { "a heap string of seven bytes", "'x';",
            [](Engine& engine, ScriptIndex script) {
                Heap& heap = engine.agent.heap;
                // Built with create_string directly, since "seven b" has exactly seven bytes and
                // is short enough not to need the heap. The reader refuses a listed string of this
                // length too, so the export must not write one.
                Value made = heap.create_string(StringRecord::copy_of("seven b", 0));
                change_tables(code_of(engine, script), [&](TableCopies& c) { c.constants.push_back(made); });
            },
            compiled_script_texts::short_heap_string },
        { "a cache of a symbol key", "var o = {}; o.p;",
            [](Engine& engine, ScriptIndex script) {
                SymbolIndex symbol = engine.agent.heap.create_symbol(Value());
                // The cache itself is valid in this heap. Its key is the trouble: a symbol is
                // known by its identity in one heap and has no text to carry to another.
                uint32_t const cache = lookup_cache_insert(engine.agent.heap, PropertyKey::symbol(symbol.value()));
                change_tables(code_of(engine, script), [&](TableCopies& c) { c.property_names.push_back(cache); });
            },
            compiled_script_texts::symbol_key },
        { "a cache without a key", "var o = {}; o.p;",
            [](Engine& engine, ScriptIndex script) {
                change_tables(code_of(engine, script), [](TableCopies& c) { c.property_names.push_back(0xFFFFFF); });
            },
            compiled_script_texts::cache_without_key },
        { "a template whose raw list holds undefined", "function t(s) { return s; } t`a${1}b`;",
            [](Engine& engine, ScriptIndex) {
                // The cooked array is the newest array of strings; its "raw" property holds the other.
                Heap& heap = engine.agent.heap;
                // Walks from the newest array down and stops at the first one that fits. For
                // `a${1}b` the cooked and the raw array both start with the string "a", so the
                // lookup of "raw" tells them apart: only the cooked array has that property.
                for (size_t i = heap.arrays.size(); i > 0; --i) {
                    ArrayIndex array = ArrayIndex::from_position(uint32_t(i - 1));
                    auto values = heap.element_arrays.elements_vector_get(heap.arrays.elements(array));
                    if (values.empty() || !values[0].is_string() || heap.arrays.backing_object(array).is_none()) {
                        continue;
                    }
                    auto raw = ordinary_get_own_property(
                        heap, heap.arrays.backing_object(array), property_key_from_str(heap, "raw"));
                    if (raw.has_value()) {
                        ArrayIndex raw_array = ArrayIndex::from_u32(raw->value.index());
                        // A cooked entry may be undefined, after an invalid escape, but a raw
                        // entry is always a string. So this one change makes the pair something
                        // that no template literal can produce.
                        heap.element_arrays.elements_vector_get_mut(heap.arrays.elements(raw_array))[0]
                            = Value::undefined();
                        return;
                    }
                }
            },
            compiled_script_texts::not_template_object },
        { "an object shape over another prototype", "'x';",
            [](Engine& engine, ScriptIndex script) {
                Heap& heap = engine.agent.heap;
                OrdinaryObjectIndex prototype = heap.create_empty_object_record();
                ObjectShapeRecord root;
                // The prototype is an object made just now, not one that a realm provides, so a
                // target engine has no counterpart to build the shape over.
                root.prototype = Value::heap(ValueTag::Object, prototype.value());
                uint32_t const shape = heap.shapes.shape_push(root, 0, heap.alloc_counter);
                change_tables(code_of(engine, script), [&](TableCopies& c) { c.object_shapes.push_back(shape); });
            },
            compiled_script_texts::shape_prototype },
    };
    (void)script_code;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        ScriptIndex script = engine.parse(c.source);
        c.change(engine, script);
        auto exported = export_compiled_script(engine.agent, script);
        ASSERT_FALSE(exported.has_value());
        // The whole text must match, unlike the reader's faults further down, where only the start
        // is compared.
        EXPECT_EQ(exported.error(), c.expected);
    }
}

TEST(CompiledScriptTransfer, an_evaluated_script_exports_no_record_and_an_unevaluated_one_exports_alike_twice)
{
    Engine engine;
    // A global root: the evaluation may collect and renumber the script. (A root scope here
    // would make the rooting check watch the engine's own fields in this frame.)
    uint32_t const root = engine.agent.heap.global_roots.create_typed(
        engine.parse("function f() { return /r/; } var s = `t${f()}`; s;"));
    // The index is read from the root at each use. An index saved before the evaluation could name
    // another script afterwards.
    auto script = [&] { return ScriptIndex::from_u32(engine.agent.heap.global_roots.read(root).index); };
    auto first = export_compiled_script(engine.agent, script());
    auto second = export_compiled_script(engine.agent, script());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    // The first export must leave the script as it was, or the second would differ or be refused.
    EXPECT_EQ(encode_compiled_script(*first), encode_compiled_script(*second));
    EXPECT_EQ(engine.evaluate(script()), "value: t/r/");
    // The run has changed the script's state, so it can no longer be carried as a fresh
    // compilation, and the export gives no record.
    auto after = export_compiled_script(engine.agent, script());
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error(), "");
}

TEST(CompiledScriptTransfer, shapes_keep_their_high_bit_and_meet_the_target_prototype)
{
    Engine source;
    ScriptIndex script = source.parse("'x';");
    Heap& heap = source.agent.heap;
    Value object_prototype
        = intrinsic_prototype_for(realm_intrinsic_bases(heap, source.realm), ProtoIntrinsics::Object);
    uint32_t root = heap.shapes.root_shape_of(object_prototype);
    ASSERT_NE(root, 0u);
    // Adds one key to the root shape over Object.prototype, so the shape has a length of 1, which
    // the target's copy is checked against below.
    auto shape = shape_with_added_key(heap, root, property_key_from_str(heap, "key"));
    ASSERT_TRUE(shape.has_value());
    ExecutableRecord& code = heap.executables[heap.scripts[script].executable];
    // The same shape appears twice, once plain and once with the flag bit set, followed by the
    // word 1, which the export reports as a shape with a null prototype. The order matters, since
    // the checks go by position.
    change_tables(code, [&](TableCopies& c) { c.object_shapes = { *shape, *shape | shape_word_flag, 1 }; });
    auto record = export_compiled_script(source.agent, script);
    ASSERT_TRUE(record.has_value());
    ASSERT_EQ(record->shapes.size(), 3u);
    EXPECT_TRUE(record->shapes[0].high_bit_clear);
    EXPECT_FALSE(record->shapes[1].high_bit_clear);
    EXPECT_TRUE(record->shapes[2].null_prototype);

    Engine target;
    ScriptIndex imported = target.import(*record);
    ExecutableRecord const& made = target.agent.heap.executables[target.agent.heap.scripts[imported].executable];
    ASSERT_EQ(made.object_shapes.size(), 3u);
    EXPECT_EQ(made.object_shapes[0] & shape_word_flag, 0u);
    EXPECT_EQ(made.object_shapes[1] & shape_word_flag, shape_word_flag);
    Value target_prototype
        = intrinsic_prototype_for(realm_intrinsic_bases(target.agent.heap, target.realm), ProtoIntrinsics::Object);
    ObjectShapeRecord const& made_shape = target.agent.heap.shapes.shape(made.object_shapes[0]);
    // The prototype must be the target realm's own Object.prototype. An index carried over from
    // the source heap could name an unrelated object here.
    EXPECT_TRUE(made_shape.prototype == target_prototype);
    EXPECT_EQ(made_shape.len, 1u);
    EXPECT_TRUE(target.agent.heap.shapes.shape(made.object_shapes[2]).prototype.is_empty());
}

// Records with one fault each, written with the writer (which writes what it is given).
TEST(CompiledScriptBytes, the_reader_refuses_every_fault_with_its_text)
{
    Engine source;
    CompiledScript const good = export_of(source,
        "function f(x) { switch (x) { case 1: return 'one'; case 2: return 'two'; } return String.raw`t${x}` + /p/g + "
        "123456789012345678901234567890n; }"
        "f(1);");
    // The cases below call front() on these lists, which is undefined on an empty one, so the
    // script has to produce at least one entry of each kind.
    ASSERT_FALSE(good.executables.empty());
    ASSERT_FALSE(good.objects.empty());
    ASSERT_FALSE(good.bigints.empty());
    using Break = void (*)(CompiledScript&);
    // Each change is applied to a copy of one good record, so a refusal can only come from that
    // change. In this record the script body is the last executable and f comes before it; a
    // function must name an executable below its holder, so both the holder's own position and a
    // later one give bad_order.
    struct Case {
        char const* name;
        Break change;
        std::string_view expected;
    };
    namespace t = compiled_bytes_texts;
    Case const cases[] = {
        { "a string of seven bytes",
            [](CompiledScript& r) {
                r.strings.push_back({ "seven b", false });
            },
            t::bad_string },
        { "a string that is not UTF-8",
            [](CompiledScript& r) {
                // Eleven bytes, so the length is fine and only the byte FF, which never occurs in
                // UTF-8, can cause the refusal.
                r.strings.push_back({ "long text \xFF", false });
            },
            t::bad_string },
        { "a lone surrogate called UTF-8",
            [](CompiledScript& r) {
                // ED A0 80 is the surrogate U+D800 in three bytes. The flag false claims plain
                // UTF-8, which forbids surrogates; with the flag true a lone one would be allowed.
                r.strings.push_back({ "long text \xED\xA0\x80", false });
            },
            t::bad_string },
        { "a surrogate pair called WTF-8",
            [](CompiledScript& r) {
                // U+D800 followed by U+DC00 is a pair, which WTF-8 writes as one sequence of four
                // bytes. Accepting the two halves apart would give one text two byte forms, and
                // equal strings would no longer have equal bytes.
                r.strings.push_back({ "long \xED\xA0\x80\xED\xB0\x80", true });
            },
            t::bad_string },
        { "a listed key past the strings",
            [](CompiledScript& r) {
                r.keys.push_back({ CompiledKeyKind::Listed, 1000000 });
            },
            t::bad_position },
        { "an inline key with bytes after its padding",
            [](CompiledScript& r) {
                // Read lowest byte first this is 41, FF, 41. The padding starts at the second
                // byte, so nothing but padding may follow it.
                r.keys.push_back({ CompiledKeyKind::Inline, 0x41FF41 });
            },
            t::bad_string },
        { "an integer key past 2^53",
            [](CompiledScript& r) {
                r.keys.push_back({ CompiledKeyKind::Integer, uint64_t(1) << 54 });
            },
            t::bad_payload },
        { "a BigInt with a high zero digit", [](CompiledScript& r) { r.bigints.front().digits.push_back(0); },
            t::bad_payload },
        { "a negative zero BigInt",
            [](CompiledScript& r) {
                // The sign is set but there are no digits. BigInt has a single zero, so this would
                // be a second form of the same value.
                r.bigints.push_back({ true, {} });
            },
            t::bad_payload },
        { "a template of uneven lists",
            [](CompiledScript& r) {
                for (auto& object : r.objects) {
                    if (object.kind == CompiledObjectKind::Template) {
                        // String.raw`t${x}` has two strings, "t" and an empty one, in both lists.
                        // Removing one leaves two cooked entries against one raw.
                        object.raw.pop_back();
                    }
                }
            },
            t::bad_template },
        { "an undefined raw entry",
            [](CompiledScript& r) {
                for (auto& object : r.objects) {
                    if (object.kind == CompiledObjectKind::Template) {
                        object.raw.back() = { CompiledConstantKind::Undefined, CompiledStringKind::None, 0 };
                    }
                }
            },
            t::bad_template },
        { "a constant naming a later object",
            [](CompiledScript& r) {
                // With n objects the valid positions are 0 to n - 1, so the list's size is the
                // first position out of range.
                r.executables.front().constants.push_back(
                    { CompiledConstantKind::Object, CompiledStringKind::None, r.objects.size() });
            },
            t::bad_position },
        { "an integer constant past 2^53",
            [](CompiledScript& r) {
                // The payload 2^53 itself must already be refused, so the bound for this kind is
                // exclusive.
                r.executables.front().constants.push_back(
                    { CompiledConstantKind::Integer, CompiledStringKind::None, uint64_t(1) << 53 });
            },
            t::bad_payload },
        { "a function of a later executable",
            [](CompiledScript& r) { r.executables.back().functions.front().executable = r.executables.size(); },
            t::bad_order },
        { "a function that is its own body",
            [](CompiledScript& r) { r.executables.back().functions.front().executable = r.executables.size() - 1; },
            t::bad_order },
        { "a function kind out of range",
            [](CompiledScript& r) { r.executables.back().functions.front().fields.kind = 9; }, t::bad_entry },
        { "a cache past the keys", [](CompiledScript& r) { r.executables.back().caches.push_back(1000000); },
            t::bad_position },
        { "an environment requirement out of range",
            [](CompiledScript& r) { r.executables.back().environment_requirement = 3; }, t::bad_entry },
        { "code that does not decode",
            [](CompiledScript& r) {
                std::vector<uint8_t> code = r.executables.back().code->to_vector();
                code.insert(code.begin(), 0xFF);
                r.executables.back().code = make_code_bytes(code);
            },
            t::bad_code },
        { "a switch target inside an instruction",
            [](CompiledScript& r) {
                for (auto& executable : r.executables) {
                    if (executable.switch_tables != nullptr && !executable.switch_tables->empty()) {
                        // Copying a record copies only the pointer to its switch tables, so a
                        // change in place would also damage `good` and each later case. The vector
                        // is therefore copied and the pointer replaced; the code bytes above are
                        // handled the same way.
                        auto tables = std::make_shared<std::vector<SwitchTableRecord>>(*executable.switch_tables);
                        // Moves the first target one byte on, from the start of an instruction to
                        // its inside.
                        tables->front().pairs.front().second += 1;
                        executable.switch_tables = tables;
                    }
                }
            },
            t::bad_switch },
        { "no executable", [](CompiledScript& r) { r.executables.clear(); }, t::no_executable },
        { "a name that is not UTF-8", [](CompiledScript& r) { r.var_names.push_back("\xC0\x80"); }, t::bad_string },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CompiledScript broken = good;
        c.change(broken);
        auto decoded = decode_compiled_script(encode_compiled_script(broken));
        ASSERT_FALSE(decoded.has_value());
        // Only the start is compared, so the reader may add details after the fixed text.
        EXPECT_EQ(decoded.error().substr(0, c.expected.size()), c.expected);
    }
}

TEST(CompiledScriptBytes, every_cut_and_every_changed_header_byte_is_refused_or_imports)
{
    Engine source;
    CompiledScript const record = export_of(source, "function f() { return [1, 'two', 3n, /4/]; } f().join();");
    std::vector<uint8_t> const bytes = encode_compiled_script(record);
    // Starts at 0, so the empty input is covered, and stops one byte short of the full length. A
    // record has no shorter prefix that is complete in itself.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        auto decoded = decode_compiled_script(std::span(bytes).first(cut));
        ASSERT_FALSE(decoded.has_value()) << cut;
    }
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(decode_compiled_script(longer).error(), compiled_bytes_texts::trailing);
    std::vector<uint8_t> magic = bytes;
    magic[0] = 'X';
    EXPECT_EQ(decode_compiled_script(magic).error(), compiled_bytes_texts::bad_magic);
    std::vector<uint8_t> version = bytes;
    version[4] = 2;
    EXPECT_EQ(decode_compiled_script(version).error(), compiled_bytes_texts::bad_version);
    std::vector<uint8_t> huge = bytes;
    // The string count, right after the header and the source flag.
    huge[9] = huge[10] = huge[11] = huge[12] = 0xFF;
    EXPECT_EQ(decode_compiled_script(huge).error(), compiled_bytes_texts::bad_count);
    // Every single-byte change is either refused or imports and lists without a stop.
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::vector<uint8_t> changed = bytes;
        // XOR with a value other than zero changes the byte for certain, so no round repeats the
        // original input.
        changed[i] ^= 0x5A;
        auto decoded = decode_compiled_script(changed);
        if (decoded.has_value()) {
            // An accepted change may be a different but valid script, so it is imported and listed
            // but not run: there is no expected result to compare with.
            Engine target;
            size_t const first = target.agent.heap.executables.size();
            EXPECT_NO_THROW({
                (void)target.import(*decoded);
                (void)target.listings(first);
            }) << i;
        }
    }
}

// A chain of executables, each holding the previous one as its one function, exports, writes,
// reads and imports without native recursion.
TEST(CompiledScriptTransfer, long_chains_of_nested_executables_transfer_without_recursion)
{
    // A million levels would exhaust the native stack if a step called itself once per level, so
    // each of the four steps must work through the chain with its own list.
    constexpr size_t depth = 1000000;
    Engine source;
    ScriptIndex script = source.parse("0;");
    Heap& heap = source.agent.heap;
    ExecutableIndex previous = heap.scripts[script].executable;
    // Copied field by field and before the loop, because push_executable adds to the list that the
    // reference points into. The function list is left empty, so each new link holds exactly one
    // function.
    ExecutableRecord const base = [&] {
        ExecutableRecord const& record = heap.executables[previous];
        ExecutableRecord copy;
        copy.code = record.code;
        copy.switch_tables = record.switch_tables;
        copy.executable_code = record.executable_code;
        copy.environment_requirement = record.environment_requirement;
        return copy;
    }();
    for (size_t i = 0; i < depth; ++i) {
        ExecutableRecord next = base;
        FunctionExpressionRecord function;
        function.executable = previous;
        next.functions.push_back(function);
        previous = bytecode::push_executable(heap, std::move(next));
    }
    // The script now starts at the outermost link. The export must find the original body a
    // million levels down and still list it first.
    heap.scripts[script].executable = previous;
    auto record = export_compiled_script(source.agent, script);
    ASSERT_TRUE(record.has_value());
    // The million links and the original body make 1000001.
    EXPECT_EQ(record->executables.size(), depth + 1);
    auto decoded = decode_compiled_script(encode_compiled_script(*record));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    Engine target;
    ScriptIndex imported = target.import(*decoded);
    // Each link carries the code of "0;", which makes no use of its function list, so only the
    // outermost link runs and the result is 0.
    EXPECT_EQ(target.evaluate(imported), "value: 0");
}

TEST(CompiledScriptCacheTest, each_text_compiles_once_per_name_and_at_most_four_texts_per_name)
{
    CompiledScriptCache cache;
    auto first = cache.find_or_compile("bundle.js", "var x = 1; x;");
    auto again = cache.find_or_compile("bundle.js", "var x = 1; x;");
    ASSERT_NE(first, nullptr);
    // The same pointer, not merely an equal record, shows that the second call found the stored
    // entry.
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(cache.compilations(), 1u);
    // The same text under another name compiles again.
    auto other = cache.find_or_compile("other.js", "var x = 1; x;");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other.get(), first.get());
    EXPECT_EQ(cache.compilations(), 2u);
    // Three more texts fill the name; the fifth and later are never compiled.
    for (char const* text : { "2;", "3;", "4;" }) {
        EXPECT_NE(cache.find_or_compile("bundle.js", text), nullptr) << text;
    }
    // Two earlier compilations and these three make 5. The limit is kept per name: bundle.js now
    // holds four texts, and the one under other.js does not count against it.
    EXPECT_EQ(cache.compilations(), 5u);
    // Asked twice, to show that a refusal for a full name neither compiles the text nor pushes out
    // one of the four stored ones.
    EXPECT_EQ(cache.find_or_compile("bundle.js", "5;"), nullptr);
    EXPECT_EQ(cache.find_or_compile("bundle.js", "5;"), nullptr);
    EXPECT_EQ(cache.compilations(), 5u);
    // The four cached texts stay found.
    EXPECT_EQ(cache.find_or_compile("bundle.js", "var x = 1; x;").get(), first.get());
}

TEST(CompiledScriptCacheTest, a_text_that_cannot_compile_is_tried_once)
{
    struct Case {
        char const* name;
        std::string text;
    };
    Case const cases[] = {
        { "a syntax error", "var = ;" },
        { "an early error", "let a; let a;" },
        { "text that is not UTF-8", "'\xFF';" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CompiledScriptCache cache;
        EXPECT_EQ(cache.find_or_compile("bundle.js", c.text), nullptr);
        EXPECT_EQ(cache.find_or_compile("bundle.js", c.text), nullptr);
        // A failed attempt counts as a compilation and is remembered, so the second call gives
        // null without another try.
        EXPECT_EQ(cache.compilations(), 1u);
    }
}

TEST(CompiledScriptCacheTest, a_compilation_past_its_time_bound_fails_and_leaves_the_cache_usable)
{
    // Long enough for the parser's interrupt poll to ask.
    std::string text;
    // 10000 bytes of source. The name x is not defined, which does not matter, since the text is
    // only compiled and never run.
    for (int i = 0; i < 5000; ++i) {
        text += "x;";
    }
    // A negative bound lies in the past as soon as the compilation starts, so the failure comes at
    // the first poll and does not depend on the speed of the machine.
    CompiledScriptCache cache(std::chrono::milliseconds(-1));
    EXPECT_EQ(cache.find_or_compile("slow.js", text), nullptr);
    EXPECT_EQ(compile_in_throwaway_engine(text, std::chrono::milliseconds(-1)), nullptr);
    // The same text compiles under the default bound, which shows that the time limit and not the
    // text caused the two failures above.
    EXPECT_NE(compile_in_throwaway_engine(text), nullptr);
    EXPECT_EQ(cache.find_or_compile("other.js", text + "y;"), nullptr);
    // One attempt for slow.js and one for other.js. The direct calls to
    // compile_in_throwaway_engine bypass the cache and are not counted.
    EXPECT_EQ(cache.compilations(), 2u);
}

}

}
