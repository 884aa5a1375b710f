/*
 * Checks the bytecode compiler from the conversion of tree text to strings up to whole programs.
 * Some tests drive a CompileContext by hand over an Agent and look at the bytes, opcode names and
 * stack depth it leaves; others pass whole sources to testing::compile_and_list and report an
 * EngineStop as a test failure. Tables of cases are walked under SCOPED_TRACE, so a failure names
 * its case. The assertions concern emitted code and tables, not the results of running them.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_semantic/vellum_ast_visit/visit.h"

namespace ozmin::vm::bytecode {
namespace {

// With the last argument true, U+FFFD (EF BF BD) followed by four hex digits stands for one
// surrogate code unit. A high one directly followed by a low one joins: d83d and de00 give
// U+1F600, bytes F0 9F 98 80. One that finds no partner keeps its own three-byte form, so d800
// becomes ED A0 80.
TEST(AstStrings, lone_surrogates_written_by_the_tree_become_code_units)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view bytes;
    };
    // The literals are split after each \xBD because a hex escape in C++ swallows every hex digit
    // that follows, and "d83d" would be read as part of it. In the last case no hex digits follow
    // the mark, and the text passes through unchanged.
    Case const cases[] = {
        { "a high and a low surrogate join",
            "a\xEF\xBF\xBD"
            "d83d\xEF\xBF\xBD"
            "de00z",
            "a\xF0\x9F\x98\x80z" },
        { "a lone high surrogate stays",
            "\xEF\xBF\xBD"
            "d800!",
            "\xED\xA0\x80!" },
        { "a low surrogate before a high one stays apart",
            "\xEF\xBF\xBD"
            "dc00\xEF\xBF\xBD"
            "d800",
            "\xED\xB0\x80\xED\xA0\x80" },
        { "a replacement character of the source itself", "x\xEF\xBF\xBDy", "x\xEF\xBF\xBDy" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent;
        Value const string = js_string_from_ast_text(agent, c.text, true);
        EXPECT_EQ(string_bytes(agent.heap, string), c.bytes);
    }
    Agent agent;
    // Seven bytes is the longest text that a small string holds, so this is the upper edge of the
    // form kept in the Value itself.
    EXPECT_TRUE(js_string_from_ast_text(agent, "seven77", false).is_small_string());
}

TEST(StatementDispatch, empty_and_debugger_statements_and_unreachable_code)
{
    // The four statements are an empty one, a debugger statement, an empty block and a function
    // declaration; the index 1 used further down picks the debugger statement.
    std::string_view const source = "; debugger; {} function f() {}";
    vellum::StringArena arena;
    auto parsed = vellum::parse(source, arena, {}, vellum::SourceType::Script);
    ASSERT_TRUE(parsed.diagnostics.empty());
    Agent agent;
    CompileContext context(agent);
    for (vellum::ast::Node const* statement : parsed.program->list) {
        EXPECT_EQ(compile_statement(*statement, context).variant, StatementResult::Variant::NoValue);
    }
    // Only the debugger statement leaves code, a single byte without operands. The function
    // declaration adds nothing when its statement is compiled.
    std::vector<uint8_t> const debug_only = { uint8_t(Opcode::Debug) };
    EXPECT_EQ(std::vector<uint8_t>(context.executable.code().begin(), context.executable.code().end()), debug_only);
    // After a Return the end of the code can't be reached. Compiling the debugger statement again
    // must then report the abrupt end and emit nothing: the code stays at two bytes, Debug and
    // Return, where a reachable one would make three.
    context.executable.add_instruction(Opcode::Return);
    StatementResult const skipped = compile_statement(*parsed.program->list[1], context);
    EXPECT_EQ(skipped.variant, StatementResult::Variant::Abrupt);
    EXPECT_EQ(skipped.abrupt, StatementResult::Abrupt::Return);
    EXPECT_EQ(context.executable.code().size(), 2u);
}

// Every node kind the parser builds in a script or module reaches a compiler that takes it:
// the dispatch fallbacks of statements, expressions and binding patterns are internal stops,
// so a kind that reached one would stop the engine here.
TEST(StatementDispatch, every_node_kind_the_parser_builds_compiles_without_an_internal_stop)
{
    struct Case {
        std::string_view source;
        bool module;
    };
    // Together these sources must contain every node kind at least once, since the check after the
    // loop covers the whole enumeration. A new kind in the tree needs a source here that makes the
    // parser build it.
    Case const cases[] = {
        { "'use strict'; x; { y; } ; debugger; if (a) b; else c; L: for (;;) { break L; }", false },
        { "with (o) { x; } while (a) { continue; } do { a--; } while (a); for (var i = 0; i < 2; ++i) {}", false },
        { "for (k in o) {} for (const [v, ...r] of a) {} switch (a) { case 1: let z; default: }", false },
        { "try { throw 1; } catch ({ e, f: g = 2, ...h }) {} finally {} function f(p = 1, ...q) { return; }", false },
        { "async function* g() { for await (x of y) {} yield* z; await w; } class C extends B { #p = 1; static {} "
          "constructor() { super(); new.target; } get a() { return super.a; } set a(v) {} static m() { #p in this; "
          "this.#p; } }",
            false },
        { "x = [1, , ...a]; x = { a, b: 1, [c]: 2, ...d, m() {}, get g() {}, set g(v) {} }; x = `t${a}u`; tag`t`;",
            false },
        { "x = a?.b[c](...d); new F(1); x = -a + b ** c; x = (a && b) ?? c; x = (a, b) ? 1n : null; x = true; "
          "x = /r/g; x = 'z'; x = function () {}; x = () => 1; x = class {}; x = typeof a; ({ a: x.y } = o); "
          "[x[0] = 1] = a; x ||= 1; import('m');",
            false },
        { "class D { accessor a = 1; }", false },
        { "@d class E {}", false },
        { "import d, * as ns from 'm'; import { a as b } from 'n' with { type: 'json' }; export { b as c }; "
          "export * as e from 'm'; export default 1; x = import.meta;",
            true },
        { "export function f() {} export class K {} export const k = 1;", true },
    };
    // One flag per node kind, shared by all the cases: no single source has to cover much, only
    // their union counts.
    std::vector<bool> seen(vellum::ast::node_kind_count, false);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.source);
        vellum::StringArena arena;
        auto parsed
            = vellum::parse(c.source, arena, {}, c.module ? vellum::SourceType::Module : vellum::SourceType::Script);
        // A source with diagnostics ends the whole test here, as ASSERT returns from the function;
        // the later cases and the coverage check then don't run.
        ASSERT_TRUE(parsed.diagnostics.empty());
        // The walk keeps its own stack instead of recursing. The order of the visits doesn't
        // matter, because only the kinds are recorded.
        std::vector<vellum::ast::Node*> pending { parsed.program };
        while (!pending.empty()) {
            vellum::ast::Node* node = pending.back();
            pending.pop_back();
            seen[size_t(node->kind)] = true;
            vellum::ast_visit::for_each_child(node, [&](vellum::ast::Node* child) { pending.push_back(child); });
        }
        // The compilation starts again from the source text, not from the tree walked above. A
        // stop is caught per case, so the remaining sources are still tried.
        try {
            EXPECT_TRUE(testing::compile_and_list(c.source, c.module).compiled);
        } catch (EngineStop const& stop) {
            ADD_FAILURE() << stop.text();
        }
    }
    // The parse result keeps the hashbang beside the tree, never as a node.
    seen[size_t(vellum::ast::NodeKind::Hashbang)] = true;
    // A kind that no source produced fails under its own name, which shows what to add to the
    // cases.
    for (int kind = 0; kind < vellum::ast::node_kind_count; ++kind) {
        EXPECT_TRUE(seen[size_t(kind)]) << vellum::ast::node_kind_name(vellum::ast::NodeKind(kind));
    }
}

// The parser takes an identifier or a member expression, through parentheses, as the simple
// target of a destructuring assignment, and each compiles to a place: the compiler's stop for a
// target without one is never reached. The other forms the parser refuses.
TEST(DestructuringAssignment, every_simple_target_the_parser_admits_compiles_to_a_place)
{
    struct Case {
        std::string_view source;
        bool parses;
    };
    // Parentheses don't change the verdict: `(b)` and `((c))` pass as `b` does, and `(f())` fails
    // as `f()` does. `arguments` and `eval` are targets only in sloppy code, so their case stands
    // in a plain function and not in a class body, which is strict.
    Case const cases[] = {
        { "[a, (b), ((c))] = o; ({ p: a, q: (b), ...(c) } = o); [...(d)] = o;", true },
        { "[a.b, a[0], (a.c), a.b.c = 1] = o; ({ [k]: a.d, ...a.e } = o);", true },
        { "class A extends B { #p; m() { [this.#p, super.q] = o; ({ r: super[k], ...this.#p } = o); } }", true },
        { "function f() { [arguments, eval] = o; }", true },
        { "[f()] = o;", false },
        { "({ a: f() } = o);", false },
        { "[(f())] = o;", false },
        { "[a?.b] = o;", false },
        { "[this] = o;", false },
        { "function f() { [new.target] = o; }", false },
        { "[...f()] = o;", false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.source);
        try {
            auto const listing = testing::compile_and_list(c.source, false);
            // A refused source comes back with `compiled` false rather than as a stop, so one
            // comparison serves both kinds of case.
            EXPECT_EQ(listing.compiled, c.parses) << listing.text;
        } catch (EngineStop const& stop) {
            ADD_FAILURE() << stop.text();
        }
    }
}

// The opcode names of the code, in order.
std::vector<std::string_view> opcodes_of(ExecutableContext const& context)
{
    std::vector<std::string_view> names;
    std::span<uint8_t const> const code = context.code();
    DecodedInstruction decoded;
    // `decoded.next` steps over the operands to the next opcode. The loop ends at the first
    // position that doesn't decode, be it the end of the code or a malformed instruction; a list
    // cut short then differs from the expected one.
    for (uint32_t ip = 0; decode_instruction(code, ip, decoded) == DecodeStatus::Decoded; ip = decoded.next) {
        names.push_back(opcode_name(decoded.opcode));
    }
    return names;
}

// The helpers are called directly, without a tree. Each case checks the opcodes emitted and also
// the stack depth that the executable keeps count of, as a sequence can look right and still leave
// the depth wrong.
TEST(CompileContext, scope_value_and_binding_copy_operations_emit_their_sequences)
{
    struct Case {
        std::string_view name;
        std::function<void(CompileContext&)> emit;
        std::vector<std::string_view> expected;
        uint32_t depth;
    };
    Case const cases[] = {
        { "a lexical scope",
            [](auto& c) {
                c.enter_lexical_scope();
                c.exit_lexical_scope();
            },
            { "EnterDeclarativeEnvironment", "ExitDeclarativeEnvironment" }, 0 },
        { "a scope left after a return emits no exit",
            [](auto& c) {
                c.enter_lexical_scope();
                // The return makes the rest unreachable. The exit is still called, to pair with
                // the enter, but it adds no opcode.
                c.compile_return(false);
                c.exit_lexical_scope();
            },
            { "EnterDeclarativeEnvironment", "Return" }, 0 },
        { "a completion value and a finally value",
            [](auto& c) {
                // Nothing in this case takes back the pushed completion value, so it alone expects
                // a final depth of 1 instead of 0.
                EXPECT_EQ(c.push_completion_value(true), 0u);
                EXPECT_EQ(c.enter_finally_value(false), 2u);
                c.exit_finally_value();
            },
            { "LoadConstant", "LoadConstant", "UpdateEmpty", "Load", "Store" }, 1 },
        { "an if branch without a value",
            [](auto& c) {
                // The finaliser is pushed by hand, in place of the code that would enter an if
                // branch, before the branch is left.
                c.finaliser_stack.push(FinaliserKind::IfStatement);
                c.exit_if_branch();
            },
            { "LoadConstant", "UpdateEmpty" }, 0 },
        { "one per-iteration binding is copied with its environment",
            [](auto& c) {
                Value const names[] = { Value::small_string("i") };
                c.copy_per_iteration_bindings(names);
            },
            { "CreatePerIterationEnvironment" }, 0 },
        { "two per-iteration bindings are copied with their environment",
            [](auto& c) {
                // Two names give the same single instruction as one: the copying belongs to
                // CreatePerIterationEnvironment, and no code is emitted per binding.
                Value const names[] = { Value::small_string("i"), Value::small_string("j") };
                c.copy_per_iteration_bindings(names);
            },
            { "CreatePerIterationEnvironment" }, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent;
        // A fresh context per case starts with empty code and depth 0, so both results belong to
        // this case alone.
        CompileContext context(agent);
        c.emit(context);
        EXPECT_EQ(opcodes_of(context.executable), c.expected);
        EXPECT_EQ(context.executable.stack_depth(), c.depth);
    }
}

// Each pair holds an index into `constants` and a jump target. The dense array runs from the
// smallest case value to the largest, and a value sits at its distance from the minimum: for 1, 2
// and 200 it has 200 entries, with 200 at position 199.
TEST(SwitchTables, integer_cases_within_256_values_get_a_dense_array)
{
    Agent agent;
    // By index these are 0: 1, 1: 2, 2: 200, 3: 0, 4: 256, 5: "s" and 6: 3. The pairs below name
    // constants by these indexes, not by value.
    std::vector<Value> const constants = { Value::integer(1), Value::integer(2), Value::integer(200), Value::integer(0),
        Value::integer(256), agent.heap.string_from_str("s"), Value::integer(3) };
    struct Case {
        std::string_view name;
        SwitchTablePairs pairs;
        size_t dense_length;
        int64_t minimum;
        std::vector<std::pair<size_t, uint32_t>> entries;
    };
    // A gap holds target 0, as position 2 does for the value 3 in the first case. The values 0 to
    // 256 are 257 in number, one too many for an array. Of two equal cases the first wins, as in a
    // switch, so 3 keeps target 10.
    Case const cases[] = {
        { "1, 2 and 200", { { 0, 10 }, { 1, 20 }, { 2, 30 } }, 200, 1,
            { { 0, 10 }, { 1, 20 }, { 2, 0 }, { 199, 30 } } },
        { "0 and 256", { { 3, 10 }, { 4, 20 } }, 0, 0, {} },
        { "a string case", { { 0, 10 }, { 5, 20 } }, 0, 0, {} },
        { "3 twice keeps the first", { { 6, 10 }, { 6, 20 } }, 1, 3, { { 0, 10 } } },
        { "no case", {}, 0, 0, {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchTableRecord const table = build_switch_table(c.pairs, constants);
        // The pairs are kept as given, duplicates included, whether or not a dense array is made.
        EXPECT_EQ(table.pairs, c.pairs);
        EXPECT_EQ(table.dense.size(), c.dense_length);
        // Without a dense array the minimum has no use, so its value is left unchecked.
        if (c.dense_length != 0) {
            EXPECT_EQ(table.minimum, c.minimum);
        }
        for (auto const& [position, target] : c.entries) {
            EXPECT_EQ(table.dense[position], target);
        }
    }
}

}
}
