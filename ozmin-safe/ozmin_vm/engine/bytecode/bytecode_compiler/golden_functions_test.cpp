// Golden listings of the function side of the compiler: function compilation and declaration
// instantiation, exports, literals, generators and classes. Each case compiles a source and
// compares the listing of every executable made from it (nested functions first).
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

namespace ozmin::vm::bytecode {
namespace {

struct GoldenListing {
    std::string_view name;
    std::string_view source;
    bool module;
    std::string_view listing;
};

// clang-format off
GoldenListing const function_listings[] = {
    { "plain parameters are pushed into slots 0 and 1", "function f(a, b) {}", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: PopStack
  1: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 19 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a function without parameters binds nothing", "function f() {}", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 15 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "duplicate parameters bind in put mode after an undefined start", "function f(a, a) {}", false, R"(
=== Executing Executable ===
Constants: ["a", undefined]

Instructions:
  0: CreateMutableBinding(a)
  3: ResolveBinding(a)
  6: StoreConstant(undefined)
  9: InitializeReferencedBinding
  10: BeginSimpleArrayBindingPattern({ length: 2, env: false })
  15: BindingPatternBind(a)
  18: BindingPatternBind(a)
  21: FinishBindingPattern
  22: IteratorPop


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 19 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a rest element takes the general binding code", "function f(a, ...r) {}", false, R"(
=== Executing Executable ===
Constants: [undefined, "a"]

Instructions:
  0: LoadConstant(undefined)
  3: LoadConstant(undefined)
  6: BeginSimpleArrayBindingPattern({ length: 1, env: true })
  11: BindingPatternBindToIndex({ "a": stack[0] })
  16: BindingPatternBindRestToIndex(1)
  19: IteratorPop
  20: PopStack
  21: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 22 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "the last declaration of a name is instantiated once", "function f() { function g(x) {} function g(y, z) {} }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: PopStack
  1: PopStack


=== Executing Executable ===
Constants: ["g", undefined]

Instructions:
  0: CreateMutableBinding(g)
  3: ResolveBinding(g)
  6: StoreConstant(undefined)
  9: InitializeReferencedBinding
  10: InstantiateOrdinaryFunctionExpression(function g Span { start: 32, end: 51 })
  13: ResolveBinding(g)
  16: PutValue


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 53 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a function in strict code is strict, its entry says whether it said so itself", "function f() { 'use strict'; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 30 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a nested function gets its own slot", "function f() { function g() {} }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: InstantiateOrdinaryFunctionExpression(function g Span { start: 15, end: 30 })
  6: PutValueToIndex(0)
  9: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 32 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a generator's prologue ends with its first yield", "function* g() {}", false, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: StoreConstant(undefined)
  3: Yield


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 16 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
    { "an async generator keeps its pushed parameter", "async function* g(a) {}", false, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: StoreConstant(undefined)
  3: Yield
  4: PopStack


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 23 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
    { "an async function", "async function f(a) {}", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 22 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a pattern parameter is not compiled yet", "function f({a}) {}", false, R"(
=== Executing Executable ===
Constants: ["This parameter list is not compiled yet"]

Instructions:
  0: StoreConstant("This parameter list is not compiled yet")
  3: ThrowError(5)


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 18 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a default parameter is not compiled yet", "function f(a = 1) {}", false, R"(
=== Executing Executable ===
Constants: ["This parameter list is not compiled yet"]

Instructions:
  0: StoreConstant("This parameter list is not compiled yet")
  3: ThrowError(5)


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 20 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "module functions start initialised", "export function f() {} function g() {}", true, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["f", "g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 7, end: 22 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: InstantiateOrdinaryFunctionExpression(function g Span { start: 23, end: 38 })
  10: ResolveBinding(g)
  13: InitializeReferencedBinding
  14: Return

)" },
    { "an anonymous default function is named default", "export default function () {}", true, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["default", "*default*"]

Instructions:
  0: StoreConstant("default")
  3: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 15, end: 29 })
  6: ResolveBinding(*default*)
  9: InitializeReferencedBinding
  10: Return

)" },
    { "a named default function keeps its name", "export default function f() {}", true, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["*default*"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 15, end: 30 })
  3: ResolveBinding(*default*)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "a parenthesised default arrow is named default", "export default (() => 1)", true, R"(
=== Executing Executable ===
Constants: [1]

Instructions:
  0: StoreConstant(1)
  3: Return


=== Executing Executable ===
Constants: ["default", "*default*"]

Instructions:
  0: StoreConstant("default")
  3: InstantiateArrowFunctionExpression(arrow function Span { start: 16, end: 23 })
  6: ResolveBinding(*default*)
  9: InitializeReferencedBinding
  10: Return

)" },
    { "an anonymous default generator", "export default function* () {}", true, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: StoreConstant(undefined)
  3: Yield


=== Executing Executable ===
Constants: ["default", "*default*"]

Instructions:
  0: StoreConstant("default")
  3: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 15, end: 30 })
  6: ResolveBinding(*default*)
  9: InitializeReferencedBinding
  10: Return

)" },
    { "export lists and export-all emit nothing", "import a from 'm'; export { a as b }; export * from 'n';", true, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: Return

)" },
    { "an arguments object reached from an arrow is a binding", "function f() { return () => arguments; }", false, R"(
=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: ResolveBinding(arguments)
  3: GetValue
  4: Return


=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: CreateUnmappedArgumentsObject
  1: CreateMutableBinding(arguments)
  4: ResolveBinding(arguments)
  7: InitializeReferencedBinding
  8: IteratorPop
  9: InstantiateArrowFunctionExpression(arrow function Span { start: 22, end: 37 })
  12: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 40 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a strict arguments binding is immutable", "function f() { 'use strict'; return () => arguments; }", false, R"(
=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: ResolveBinding(arguments)
  3: GetValue
  4: Return


=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: CreateUnmappedArgumentsObject
  1: CreateImmutableBinding(arguments)
  4: ResolveBinding(arguments)
  7: InitializeReferencedBinding
  8: IteratorPop
  9: InstantiateArrowFunctionExpression(arrow function Span { start: 36, end: 51 })
  12: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 54 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "no arguments object when nothing reaches it", "function f() { return 1; }", false, R"(
=== Executing Executable ===
Constants: [1]

Instructions:
  0: StoreConstant(1)
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 26 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a parameter named arguments shadows the object", "function f(arguments) { return arguments; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(0)
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 43 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "nothing after a return is compiled, the var is still declared", "function f() { return; var x = 1; }", false, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: StoreConstant(undefined)
  6: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 35 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a concise arrow returns its value", "function f() { return x => x; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(0)
  3: Return


=== Executing Executable ===
Constants: []

Instructions:
  0: InstantiateArrowFunctionExpression(arrow function Span { start: 22, end: 28 })
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 31 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an arrow with a block body returns nothing of its own", "function f() { return x => { x; }; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(0)
  3: PopStack


=== Executing Executable ===
Constants: []

Instructions:
  0: InstantiateArrowFunctionExpression(arrow function Span { start: 22, end: 33 })
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 36 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "sibling function expressions get entries 0 and 1", "function f() { (function () {}); return function h() {}; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 16, end: 30 })
  3: InstantiateOrdinaryFunctionExpression(function h Span { start: 40, end: 55 })
  6: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 58 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an arrow reaching arguments of an arrow of a function", "function g() { return () => { return () => arguments; }; }", false, R"(
=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: ResolveBinding(arguments)
  3: GetValue
  4: Return


=== Executing Executable ===
Constants: []

Instructions:
  0: InstantiateArrowFunctionExpression(arrow function Span { start: 37, end: 52 })
  3: Return


=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: CreateUnmappedArgumentsObject
  1: CreateMutableBinding(arguments)
  4: ResolveBinding(arguments)
  7: InitializeReferencedBinding
  8: IteratorPop
  9: InstantiateArrowFunctionExpression(arrow function Span { start: 22, end: 55 })
  12: Return


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 58 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
};
// clang-format on

TEST(GoldenFunctions, function_prologues_and_exports_list_as_recorded)
{
    for (GoldenListing const& golden : function_listings) {
        SCOPED_TRACE(golden.name);
        auto const listing = testing::compile_and_list(golden.source, golden.module);
        ASSERT_TRUE(listing.compiled) << listing.text;
        EXPECT_EQ(listing.text, golden.listing);
    }
}

// The records that the listing does not show: the function-table entry of the first function of
// the script and the executable of that function.
struct FunctionFacts {
    std::string_view source;
    uint8_t kind;
    uint32_t expected_argument_count;
    bool strict;
    bool own_use_strict;
    std::optional<uint16_t> argument_push_count;
    uint8_t environment_requirement;
};

TEST(GoldenFunctions, function_entries_and_executables_carry_kind_counts_and_environment)
{
    // clang-format off
    FunctionFacts const cases[] = {
        { "function f(a, b) {}", 0, 2, false, false, 2, 2 },
        { "function f() {}", 0, 0, false, false, 0, 2 },
        { "function f(a, b = 1, c) {}", 0, 1, false, false, std::nullopt, 0 },
        { "function f(a, ...r) {}", 0, 1, false, false, std::nullopt, 2 },
        { "function f() { 'use strict'; }", 0, 0, true, true, 0, 2 },
        { "function f() { \"use\\x20strict\"; }", 0, 0, false, false, 0, 2 },
        { "'use strict'; function f() {}", 0, 0, true, false, 0, 2 },
        { "function f(a, a) {}", 0, 2, false, false, std::nullopt, 1 },
        { "async function f() {}", 1, 0, false, false, 0, 0 },
        { "function* f() {}", 2, 0, false, false, 0, 0 },
        { "async function* f() {}", 3, 0, false, false, 0, 0 },
    };
    // clang-format on
    for (FunctionFacts const& facts : cases) {
        SCOPED_TRACE(facts.source);
        vellum::StringArena arena;
        auto parsed = vellum::parse(facts.source, arena, {}, vellum::SourceType::Script);
        ASSERT_TRUE(parsed.diagnostics.empty());
        auto semantic = vellum::semantic::semantic_build(parsed, facts.source);
        ASSERT_TRUE(semantic.errors.empty());
        Agent agent;
        ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
        CompileContext context(agent);
        context.analysis = &analysis;
        context.strict = vellum::ast::directives_contain_use_strict(parsed.program->list);
        compile_program_body(*parsed.program, context);
        ExecutableRecord const& script = agent.heap.executables[finish(context)];
        ASSERT_EQ(script.functions.size(), 1u);
        FunctionExpressionRecord const& entry = script.functions[0];
        EXPECT_EQ(entry.kind, facts.kind);
        EXPECT_EQ(entry.expected_argument_count, facts.expected_argument_count);
        EXPECT_EQ(entry.strict, facts.strict);
        EXPECT_EQ(entry.own_use_strict, facts.own_use_strict);
        EXPECT_FALSE(entry.is_expression);
        EXPECT_EQ(entry.name, "f");
        ExecutableRecord const& function = agent.heap.executables[entry.executable];
        EXPECT_EQ(function.argument_push_count, facts.argument_push_count);
        EXPECT_EQ(function.environment_requirement, facts.environment_requirement);
    }
}

TEST(GoldenFunctions, the_65537th_function_entry_records_the_function_limit)
{
    Agent agent;
    CompileContext context(agent);
    for (uint32_t i = 0; i < 65536; ++i) {
        add_function_expression(context, {});
    }
    EXPECT_FALSE(context.executable.limit_error().has_value());
    add_function_expression(context, {});
    ASSERT_TRUE(context.executable.limit_error().has_value());
    EXPECT_EQ(*context.executable.limit_error(), "too many functions in one function or script");
    // The last instruction names entry 0; the entry is appended all the same.
    auto const code = context.executable.code();
    EXPECT_EQ(code[code.size() - 2], 0);
    EXPECT_EQ(code[code.size() - 1], 0);
    EXPECT_EQ(context.executable.tables().functions.size(), 65537u);
}

}
}
