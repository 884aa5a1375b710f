#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"

namespace ozmin::vm::bytecode {
namespace {

TEST(AstStrings, lone_surrogates_written_by_the_tree_become_code_units)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view bytes;
    };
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
    EXPECT_TRUE(js_string_from_ast_text(agent, "seven77", false).is_small_string());
}

TEST(StatementDispatch, empty_and_debugger_statements_and_unreachable_code)
{
    std::string_view const source = "; debugger; {} function f() {}";
    vellum::StringArena arena;
    auto parsed = vellum::parse(source, arena, {}, vellum::SourceType::Script);
    ASSERT_TRUE(parsed.diagnostics.empty());
    Agent agent;
    CompileContext context(agent);
    for (vellum::ast::Node const* statement : parsed.program->list) {
        EXPECT_EQ(compile_statement(*statement, context).variant, StatementResult::Variant::NoValue);
    }
    std::vector<uint8_t> const debug_only = { uint8_t(Opcode::Debug) };
    EXPECT_EQ(std::vector<uint8_t>(context.executable.code().begin(), context.executable.code().end()), debug_only);
    context.executable.add_instruction(Opcode::Return);
    StatementResult const skipped = compile_statement(*parsed.program->list[1], context);
    EXPECT_EQ(skipped.variant, StatementResult::Variant::Abrupt);
    EXPECT_EQ(skipped.abrupt, StatementResult::Abrupt::Return);
    EXPECT_EQ(context.executable.code().size(), 2u);
}

// The opcode names of the code, in order.
std::vector<std::string_view> opcodes_of(ExecutableContext const& context)
{
    std::vector<std::string_view> names;
    std::span<uint8_t const> const code = context.code();
    DecodedInstruction decoded;
    for (uint32_t ip = 0; decode_instruction(code, ip, decoded) == DecodeStatus::Decoded; ip = decoded.next) {
        names.push_back(opcode_name(decoded.opcode));
    }
    return names;
}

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
                c.compile_return(false);
                c.exit_lexical_scope();
            },
            { "EnterDeclarativeEnvironment", "Return" }, 0 },
        { "a completion value and a finally value",
            [](auto& c) {
                EXPECT_EQ(c.push_completion_value(true), 0u);
                EXPECT_EQ(c.enter_finally_value(false), 2u);
                c.exit_finally_value();
            },
            { "LoadConstant", "LoadConstant", "UpdateEmpty", "Load", "Store" }, 1 },
        { "an if branch without a value",
            [](auto& c) {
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
                Value const names[] = { Value::small_string("i"), Value::small_string("j") };
                c.copy_per_iteration_bindings(names);
            },
            { "CreatePerIterationEnvironment" }, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent;
        CompileContext context(agent);
        c.emit(context);
        EXPECT_EQ(opcodes_of(context.executable), c.expected);
        EXPECT_EQ(context.executable.stack_depth(), c.depth);
    }
}

TEST(SwitchTables, integer_cases_within_256_values_get_a_dense_array)
{
    Agent agent;
    std::vector<Value> const constants = { Value::integer(1), Value::integer(2), Value::integer(200), Value::integer(0),
        Value::integer(256), agent.heap.string_from_str("s"), Value::integer(3) };
    struct Case {
        std::string_view name;
        SwitchTablePairs pairs;
        size_t dense_length;
        int64_t minimum;
        std::vector<std::pair<size_t, uint32_t>> entries;
    };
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
        EXPECT_EQ(table.pairs, c.pairs);
        EXPECT_EQ(table.dense.size(), c.dense_length);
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
