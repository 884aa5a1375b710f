/*
 * Compiles the top level of a program into a context and turns a finished context into an
 * executable on the heap. A failed compilation also yields an executable, one that throws the
 * error when it runs, so callers get an index either way. The body is compiled first and finish
 * comes after it; the normal and the error path both end in compile_executable.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

// The order of the tests sets which failure is reported: out of memory before a compile error, and
// a compile error before a table limit.
ExecutableIndex finish(CompileContext& context)
{
    if (context.out_of_memory()) {
        return finish_with_error(context.agent(), vm::texts::terminated_oom, ExceptionType::Error);
    }
    if (context.compile_error) {
        return finish_with_error(context.agent(), *context.compile_error, ExceptionType::SyntaxError);
    }
    if (auto limit = context.executable.limit_error()) {
        Agent& agent = context.agent();
        // Only the first limit met by the agent is kept; later units still throw their own text.
        if (!agent.compile_limit_error) {
            agent.compile_limit_error = *limit;
        }
        return finish_with_error(agent, *limit, ExceptionType::SyntaxError);
    }
    return compile_executable(context.executable);
}

// Builds the thrower in a new context, so nothing emitted for the failed unit gets into it.
ExecutableIndex finish_with_error(Agent& agent, std::string_view text, ExceptionType kind)
{
    ExecutableContext thrower(agent);
    thrower.add_constant(Opcode::StoreConstant, agent.heap.string_from_str(text));
    thrower.push_opcode(Opcode::ThrowError);
    thrower.add_index_operand(uint8_t(kind));
    return compile_executable(thrower);
}

ExecutableIndex compile_executable(ExecutableContext& context)
{
    // A function whose entry has no executable gets one that throws a TypeError. The recursion
    // through finish_with_error ends after one level, since a thrower has no functions.
    for (size_t i = 0; i < context.tables().functions.size(); ++i) {
        if (context.tables().functions[i].executable.is_none()) {
            ExecutableIndex const thrower
                = finish_with_error(context.agent(), texts::class_constructor_not_compiled, ExceptionType::TypeError);
            context.tables().functions[i].executable = thrower;
        }
    }
    return push_executable(context.agent().heap, assemble_executable(context));
}

void compile_program_body(vellum::ast::Node const& program, CompileContext& context)
{
    using vellum::ast::NodeKind;
    // Code emitted earlier means the context is already in use, so the reservation is made just
    // for an empty one. A source of 8,000 bytes reserves 1,000.
    if (context.executable.code().empty()) {
        // The top level's own code only: its functions compile into executables of their own.
        context.executable.reserve_for_source((program.span.end - program.span.start) / 8);
        if (context.analysis != nullptr) {
            // One unit a function, about one a class, and the program's own with its prologue.
            reserve_executables(context.agent().heap,
                size_t(context.analysis->function_scope_count()) + context.analysis->class_scope_count() + 2);
        }
    }
    // Skipped when a module prologue has taken over the functions, which would otherwise be
    // instantiated twice.
    if (context.analysis != nullptr && !context.functions_in_module_prologue) {
        instantiate_program_functions(program, context, program.has(vellum::ast::NodeFlags::Module));
    }
    // The last directive is the program's value until a later statement replaces it: `'a'; 'b';`
    // gives "b".
    if (auto const directive = last_directive_value(context.executable, program)) {
        context.executable.add_constant(Opcode::StoreConstant, *directive);
    }
    for (vellum::ast::Node const* statement : program.list) {
        if (statement->kind == NodeKind::Directive || statement->kind == NodeKind::Hashbang) {
            continue;
        }
        if (compile_statement(*statement, context).is_abrupt()) {
            // Statements after one that always leaves abruptly cannot run, so they are not
            // compiled.
            break;
        }
    }
    if (!context.executable.is_unreachable()) {
        context.executable.add_instruction(Opcode::Return);
    }
}

}
