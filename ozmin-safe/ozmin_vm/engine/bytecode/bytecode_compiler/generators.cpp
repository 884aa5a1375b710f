#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/generators.h"

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
namespace NodeFlags = vellum::ast::NodeFlags;

ExpressionResult compile_plain_yield(Node const& yield, CompileContext& context, bool async)
{
    ExecutableContext& code = context.executable;
    if (yield.a == nullptr) {
        code.add_constant(Opcode::StoreConstant, Value::undefined());
    } else if (compile_expression_to_value(*yield.a, context).throws()) {
        return ExpressionResult::always_throws();
    }
    if (async) {
        code.add_instruction(Opcode::Await);
        code.add_instruction(Opcode::Yield);
    } else {
        code.add_instruction(Opcode::YieldValue);
    }
    JumpIndex const after = code.add_jump_instruction(Opcode::Jump);
    context.compile_return(true);
    code.set_jump_target_here(after);
    return ExpressionResult::value();
}

// ECMA-262 YieldExpression : yield * AssignmentExpression, as a loop over the inner iterator's
// next, throw and return methods.
ExpressionResult compile_delegating_yield(Node const& yield, CompileContext& context, bool async)
{
    ExecutableContext& code = context.executable;
    BASE_CHECK(yield.a != nullptr);
    if (compile_expression_to_value(*yield.a, context).throws()) {
        return ExpressionResult::always_throws();
    }
    context.finaliser_stack.push(FinaliserKind::Iterator);
    code.add_instruction(async ? Opcode::GetIteratorAsync : Opcode::GetIteratorSync);
    JumpIndex const iterator_error = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
    // The first value sent to the inner iterator.
    code.add_constant(Opcode::StoreConstant, Value::undefined());
    JumpIndex const to_call = code.add_jump_instruction(Opcode::Jump);

    // Each normal resumption drops the throw handler of its suspension.
    code.mark_jump_target();
    uint32_t const loop = code.position();
    code.add_instruction(Opcode::PopExceptionJumpTarget);
    code.set_jump_target_here(to_call);
    code.add_instruction(Opcode::IteratorCallNextMethod);
    code.mark_jump_target();
    uint32_t const after_next = code.position();
    if (async) {
        code.add_instruction(Opcode::Await);
    }
    JumpIndex const done = code.add_jump_instruction(Opcode::IteratorComplete);
    code.mark_jump_target();
    uint32_t const prepare = code.position();
    if (async) {
        code.add_instruction(Opcode::IteratorValue);
    }
    JumpIndex const throw_path = context.push_exception_target();
    code.add_instruction(Opcode::Yield);
    code.add_jump_to(Opcode::Jump, loop);
    context.pop_exception_target();

    // The return path. In an async generator the resumption value is awaited first
    // (ECMA-262 AsyncGeneratorUnwrapYieldResumption), under the suspension's throw handler: a
    // rejection is a throw resumption and goes to the inner throw method. A return resumption
    // does not pass through the loop head, so that handler is dropped here: an exception of the
    // inner return method must leave through the loop's own handler, not call the inner throw
    // method.
    if (async) {
        code.add_instruction(Opcode::Await);
    }
    code.add_instruction(Opcode::PopExceptionJumpTarget);
    JumpIndex const no_return = code.add_jump_instruction(Opcode::IteratorReturn);
    if (async) {
        code.add_instruction(Opcode::Await);
    }
    JumpIndex const returned = code.add_jump_instruction(Opcode::IteratorComplete);
    // A result of return that is not done is yielded again.
    code.add_jump_to(Opcode::Jump, prepare);
    JumpIndex const return_done[] = { no_return, returned };
    code.set_jumps_target_here(return_done);
    context.compile_return(true);

    // A throw resumption: the thrown value goes to the inner throw method, whose result is
    // treated like that of next.
    code.set_jump_target_here(throw_path);
    JumpIndex const no_throw = code.add_jump_instruction(Opcode::IteratorThrow);
    code.add_jump_to(Opcode::Jump, after_next);
    code.set_jump_target_here(no_throw);
    if (async) {
        code.add_instruction(Opcode::AsyncIteratorClose);
        code.add_instruction_with_identifier(
            Opcode::VerifyIsObject, context.executable.name_string(texts::return_not_object));
        code.add_instruction(Opcode::Store);
    } else {
        code.add_instruction(Opcode::IteratorClose);
    }
    context.finaliser_stack.pop(FinaliserKind::Iterator);
    code.add_instruction(Opcode::PopExceptionJumpTarget);
    code.add_instruction(Opcode::IteratorPop);
    code.add_constant(Opcode::StoreConstant, context.executable.name_string(texts::no_throw_method));
    code.push_opcode(Opcode::ThrowError);
    code.add_index_operand(uint8_t(ExceptionType::TypeError));

    // An exception anywhere in the loop drops the inner iterator without closing it.
    code.set_jump_target_here(iterator_error);
    code.add_instruction(Opcode::IteratorPop);
    code.add_instruction(Opcode::Throw);

    // The inner iterator is done: its value is in the result register.
    code.set_jump_target_here(done);
    code.add_instruction(Opcode::PopExceptionJumpTarget);
    code.add_instruction(Opcode::IteratorPop);
    return ExpressionResult::value();
}

}

ExpressionResult compile_yield(Node const& yield, CompileContext& context)
{
    bool const async = context.generator_kind == GeneratorKind::AsyncGenerator;
    if (yield.has(NodeFlags::Delegate)) {
        return compile_delegating_yield(yield, context, async);
    }
    return compile_plain_yield(yield, context, async);
}

}
