// Golden listings of expressions: one table per family, each case a source and the listing of
// every executable made from it. The fixture compiles a script's expression statements and
// places its top-level declarations itself: the names a case lists live in value-stack slots
// 0, 1, ... in that order, the others in environments, and the declarations emit nothing.
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

namespace ozmin::vm::bytecode {
namespace {

struct Golden {
    std::string_view name;
    std::string_view source;
    std::string_view listing;
    // The declared names held in stack slots, separated by spaces.
    std::string_view slots {};
};

// How a table's sources compile: as a script whose statements keep their completion value, or
// whose statements compile for their effects only (as in a function body).
enum class Mode : uint8_t { Completion, Effect };

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t const end = text.find(' ');
        std::string_view const word = text.substr(0, end);
        if (!word.empty()) {
            out.push_back(word);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return out;
}

std::string compile_for_listing(Golden const& golden, Mode mode)
{
    std::string_view const source = golden.source;
    vellum::StringArena arena;
    auto parsed = vellum::parse(source, arena, {}, vellum::SourceType::Script);
    if (!parsed.diagnostics.empty()) {
        return "parse: " + parsed.diagnostics.front().message;
    }
    auto semantic = vellum::semantic::semantic_build(parsed, source);
    if (!semantic.errors.empty()) {
        return "analysis: " + semantic.errors.front().message;
    }
    Agent agent;
    size_t const before = agent.heap.executables.size();
    ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
    CompileContext context(agent);
    context.analysis = &analysis;
    context.ignore_completion_value = mode == Mode::Effect;
    context.strict = vellum::ast::directives_contain_use_strict(parsed.program->list);
    auto const slot_names = words(golden.slots);
    for (size_t i = 0; i < slot_names.size(); ++i) {
        auto const symbol = semantic.scoping.get_binding(ScopeId::from_u32(0), slot_names[i]);
        if (!symbol) {
            return "no top-level declaration of " + std::string(slot_names[i]);
        }
        context.stack_bindings.push_back({ StackBinding::Kind::NamedSlot, *symbol, uint32_t(i) });
        context.executable.raise_stack_depth();
    }
    for (vellum::ast::Node const* statement : parsed.program->list) {
        if (statement->kind == vellum::ast::NodeKind::VariableDeclaration
            || statement->kind == vellum::ast::NodeKind::Directive) {
            continue;
        }
        if (compile_statement(*statement, context).is_abrupt()) {
            break;
        }
    }
    if (!context.executable.is_unreachable()) {
        context.executable.add_instruction(Opcode::Return);
    }
    (void)finish(context);
    std::string text;
    for (size_t i = before; i < agent.heap.executables.size(); ++i) {
        text += list_executable_record(agent.heap, agent.heap.executables[ExecutableIndex::from_position(uint32_t(i))]);
    }
    return text;
}

void expect_listings(std::span<Golden const> table, Mode mode)
{
    for (Golden const& golden : table) {
        SCOPED_TRACE(golden.name);
        std::string const listing = compile_for_listing(golden, mode);
        EXPECT_EQ(listing, golden.listing) << golden.source << "\nlisted:\n" << listing;
    }
}

// clang-format off
Golden const primary_expressions[] = {
    { "literals are known constants", "null; true; 1.5; 's'; 10n;", R"(
=== Executing Executable ===
Constants: [null, true, 1.5, "s", 10]

Instructions:
  0: StoreConstant(null)
  3: StoreConstant(true)
  6: StoreConstant(1.5)
  9: StoreConstant("s")
  12: StoreConstant(10)
  15: Return

)" },
    { "BigInt literals in every base and at the inline limit", "0x10n; 0b11n; 0o7n; 36028797018963967n; 36028797018963968n;", R"(
=== Executing Executable ===
Constants: [16, 3, 7, 36028797018963967, 36028797018963968]

Instructions:
  0: StoreConstant(16)
  3: StoreConstant(3)
  6: StoreConstant(7)
  9: StoreConstant(36028797018963967)
  12: StoreConstant(36028797018963968)
  15: Return

)" },
    { "this, and parentheses that change nothing", "this; (((this))); ((1));", R"(
=== Executing Executable ===
Constants: [1]

Instructions:
  0: ResolveThisBinding
  1: ResolveThisBinding
  2: StoreConstant(1)
  5: Return

)" },
    { "unresolved names are globals at sites, one site per read", "x; x;", R"(
=== Executing Executable ===
Constants: ["x"]

Instructions:
  0: GetGlobalAtSite(x, 0)
  5: GetGlobalAtSite(x, 1)
  10: Return

)" },
    { "undefined, NaN and Infinity fold to constants", "NaN; undefined; Infinity;", R"(
=== Executing Executable ===
Constants: [NaN, undefined, Infinity]

Instructions:
  0: StoreConstant(NaN)
  3: StoreConstant(undefined)
  6: StoreConstant(Infinity)
  9: Return

)" },
    { "top-level let and var of a script are globals at sites", "let t; var v; t; v;", R"(
=== Executing Executable ===
Constants: ["t", "v"]

Instructions:
  0: GetGlobalAtSite(t, 0)
  5: GetGlobalAtSite(v, 1)
  10: Return

)" },
    { "a binding in a stack slot", "let a = 1; const c = 2; a; c;", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(0)
  3: GetValueFromIndex(1)
  6: Return

)", "a c" },
    { "a read before the declaration throws the dead-zone error", "a; let a = 1;", R"(
=== Executing Executable ===
Constants: ["can't access lexical declaration 'a' before initialization"]

Instructions:
  0: StoreConstant("can't access lexical declaration 'a' before initialization")
  3: ThrowError(4)

)", "a" },
    { "nothing after an always-throwing read is compiled", "a; 1; let a;", R"(
=== Executing Executable ===
Constants: ["can't access lexical declaration 'a' before initialization"]

Instructions:
  0: StoreConstant("can't access lexical declaration 'a' before initialization")
  3: ThrowError(4)

)", "a" },
};
// clang-format on

TEST(GoldenExpressions, primary_expressions) { expect_listings(primary_expressions, Mode::Completion); }

}
}
