/*
 * Checks what finish puts on the heap for good, failed and oversized compilations by comparing
 * program listings and the agent's state. Errors are expected as small executables that load a
 * message and throw it, with the kind of the exception as a number. Some contexts are filled by
 * hand to reach the limits, while the memory test compiles real source under a small heap limit.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"

namespace ozmin::vm::bytecode {
namespace {

ExecutableRecord const& record_of(Agent& agent, ExecutableIndex index) { return agent.heap.executables[index]; }

// The offsets follow from the encoding: StoreConstant takes one opcode byte and a two-byte
// operand, so ThrowError starts at 3. The kinds used below are 0 for Error, 5 for SyntaxError and
// 6 for TypeError.
std::string thrower_listing(std::string_view text, int kind)
{
    std::string const quoted = "\"" + std::string(text) + "\"";
    return "\n=== Executing Executable ===\nConstants: [" + quoted + "]\n\nInstructions:\n  0: StoreConstant(" + quoted
        + ")\n  3: ThrowError(" + std::to_string(kind) + ")\n\n";
}

TEST(FinishUnit, limit_and_compile_errors_make_throwers_and_the_agent_keeps_the_first_limit)
{
    Agent agent;
    {
        CompileContext context(agent);
        // This instruction must be absent from the listing, which shows that the thrower does not
        // carry over code from the failed unit.
        context.executable.add_instruction(Opcode::Debug);
        // One value more than 65,536, and all of them different, so sharing equal constants could
        // not keep the table within its limit.
        for (int i = 0; i < 65537; ++i) {
            (void)context.executable.constant_operand(Value::integer(i));
        }
        ExecutableIndex const index = finish(context);
        EXPECT_EQ(list_executable_record(agent.heap, record_of(agent, index)),
            thrower_listing("too many identifiers and constants in one function or script", 5));
    }
    {
        CompileContext context(agent);
        // 70000 is above 65535, the largest value a 16-bit operand holds.
        context.executable.add_index_operand(70000);
        ExecutableIndex const index = finish(context);
        EXPECT_EQ(list_executable_record(agent.heap, record_of(agent, index)),
            thrower_listing("too many variables, arguments or values in one function or script", 5));
    }
    // The second context hit another limit, yet the agent still has the text of the first.
    EXPECT_EQ(agent.compile_limit_error, "too many identifiers and constants in one function or script");
    {
        CompileContext context(agent);
        // The first of two compile errors wins, and it also wins over the operand limit exceeded
        // below.
        context.set_compile_error("using declarations are not supported");
        context.set_compile_error("Class auto-accessors are not supported");
        context.executable.add_index_operand(70000);
        ExecutableIndex const index = finish(context);
        EXPECT_EQ(list_executable_record(agent.heap, record_of(agent, index)),
            thrower_listing("using declarations are not supported", 5));
    }
}

TEST(FinishUnit, records_hold_padded_code_and_functions_without_a_body_get_a_thrower)
{
    Agent agent;
    CompileContext empty(agent);
    ExecutableIndex const empty_index = finish(empty);
    // A unit without instructions still has eight zero bytes of code.
    EXPECT_EQ(record_of(agent, empty_index).code->to_vector(), std::vector<uint8_t>(8, 0));

    CompileContext context(agent);
    // The default index marks a function that has no executable yet, the case for which
    // compile_executable makes a thrower.
    context.executable.tables().functions.push_back({ "f", 0, 10, ExecutableIndex() });
    context.executable.push_opcode(Opcode::InstantiateOrdinaryFunctionExpression);
    context.executable.add_index_operand(0);
    context.executable.add_instruction(Opcode::Return);
    size_t const before = agent.heap.executables.size();
    ExecutableIndex const index = finish(context);
    // Two records are added: the thrower for `f` and the unit itself.
    EXPECT_EQ(agent.heap.executables.size(), before + 2);
    ExecutableRecord const& record = record_of(agent, index);
    ASSERT_EQ(record.functions.size(), 1u);
    ExecutableIndex const body = record.functions[0].executable;
    EXPECT_EQ(list_executable_record(agent.heap, record_of(agent, body)),
        thrower_listing("Class constructor was not compiled", 6));
    // Goes over every record in the heap, so the empty unit and the thrower are checked as well as
    // the unit with the function.
    for (size_t i = 0; i < agent.heap.executables.size(); ++i) {
        ExecutableRecord const& each = agent.heap.executables[ExecutableIndex::from_position(uint32_t(i))];
        EXPECT_EQ(find_code_fault(*each.code, code_tables(each)), std::nullopt);
    }
}

// Compiles `source` as a script in `agent` and answers the listing of the unit made.
std::string compile_script(Agent& agent, std::string_view source)
{
    // The source is parsed but not analysed and the context is given no analysis, which is enough
    // for directives and `debugger` statements.
    vellum::StringArena arena;
    auto parsed = vellum::parse(source, arena, {}, vellum::SourceType::Script);
    EXPECT_TRUE(parsed.diagnostics.empty());
    CompileContext context(agent);
    compile_program_body(*parsed.program, context);
    ExecutableIndex const index = finish(context);
    return list_executable_record(agent.heap, record_of(agent, index));
}

TEST(FinishUnit, a_compilation_over_the_heap_limit_ends_with_the_out_of_memory_termination)
{
    struct Case {
        std::string_view name;
        // Bytes charged before the compilation; the limit is 4096.
        uint64_t charged_before;
        // A directive of this many bytes is the unit's first allocation.
        size_t directive_bytes;
        bool out_of_memory;
    };
    // With a limit of 4096, twice the limit is 8192. The second case reaches 3000 + 2000 = 5000,
    // between the two; 9000 is past 8192 before anything is compiled, and 20000 goes past it
    // through the directive alone.
    Case const cases[] = {
        { "under the limit", 0, 100, false },
        // Over the limit, but a collection could still bring it back: the compile goes on and
        // asks for a collection.
        { "over the limit, under twice", 3000, 2000, false },
        { "the heap was over twice the limit already", 9000, 10, true },
        { "the compile's own allocation goes over twice the limit", 0, 20000, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent;
        agent.heap_limit = 4096;
        // Charges the heap without allocating, so the starting level can be set exactly.
        agent.heap.charge(c.charged_before);
        // The directive sets the size of the allocation, and the `debugger` statements leave a
        // Debug instruction to look for when the compilation succeeds.
        std::string const source = "'" + std::string(c.directive_bytes, 'd') + "'; debugger; debugger;";
        std::string const listing = compile_script(agent, source);
        if (c.out_of_memory) {
            EXPECT_EQ(agent.termination, TerminationState::OutOfMemory);
            EXPECT_EQ(listing, thrower_listing("Script terminated: out of memory", 0));
        } else {
            EXPECT_EQ(agent.termination, TerminationState::Running);
            EXPECT_NE(listing.find("Debug"), std::string::npos) << listing;
            // A threshold of 0 is the request for a collection. It is expected for 5000 bytes but
            // not for 100.
            EXPECT_EQ(agent.collection_threshold == 0, c.charged_before + c.directive_bytes > 4096);
        }
    }
}

}
}
