/*
 * Compiles for-in, for-of and for-await-of loops into one layout: head, step, binding, body,
 * exception handlers, exits. The head leaves an iterator guarded by an outer exception target, and
 * the loop adds the completion value V and an inner target for its body. The finaliser stack
 * mirrors this from bottom to top as Iterator, HeldStackValue and the loop's own entry, and they
 * must be popped in the reverse order. Jumps out of the loop are collected in its entry and given
 * their targets once the landing code is emitted.
 */
#include <span>
#include <string_view>

#include <absl/container/inlined_vector.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declarations.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/destructuring_assignment.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/statements.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::DeclarationKind;
using vellum::ast::Node;
using vellum::ast::NodeKind;

enum class IterationKind : uint8_t { Enumerate = 0, Iterate = 1, AsyncIterate = 2 };
// Assignment stands for a left side without a declaration: a pattern, a name, or another
// expression such as `o.p`.
enum class LeftKind : uint8_t { Assignment = 0, VarBinding = 1, LexicalBinding = 2 };

Value name_value(std::string_view name, CompileContext& context) { return context.executable.name_string(name); }

// The head: the iterated expression (with the lexical names of the left side in a temporary
// dead zone around it) and the iterator or property enumerator, with its exception target H0
// under an `Iterator` entry. Answers H0, and the jump of a for-in over null or undefined; none
// when the expression always throws.
struct Head {
    // Guards the whole loop; its landing code pops the iterator and throws the error on.
    JumpIndex handler;
    // Taken before the iterator and its exception target exist, so it must land after the code
    // that removes them.
    std::optional<JumpIndex> exit;
};

std::optional<Head> compile_head(
    std::span<std::string_view const> dead_zone, Node const& right, IterationKind kind, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    if (!dead_zone.empty()) {
        context.enter_lexical_scope();
        // The bindings are created and never initialized, so `for (let x of x)` throws when the
        // expression on the right reads `x`.
        for (std::string_view name : dead_zone) {
            code.add_instruction_with_identifier(Opcode::CreateMutableBinding, name_value(name, context));
        }
    }
    ExpressionResult const value = compile_expression_to_value(right, context);
    // The scope is left before the test for an expression that always throws, so the early return
    // leaves no scope open in the compiler's state.
    if (!dead_zone.empty()) {
        context.exit_lexical_scope();
    }
    if (value.throws()) {
        return std::nullopt;
    }
    Head head;
    if (kind != IterationKind::Enumerate) {
        code.add_instruction(kind == IterationKind::Iterate ? Opcode::GetIteratorSync : Opcode::GetIteratorAsync);
        head.handler = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
        // Pushed after the exception target is emitted, since the exit of this entry removes both
        // the target and the iterator.
        context.finaliser_stack.push(FinaliserKind::Iterator);
        return head;
    }
    bool const nullish_constant = value.constant
        && (code.constants().get(*value.constant).is_undefined() || code.constants().get(*value.constant).is_null());
    // For a literal as in `for (k in null)` no test is needed at run time. The rest of the head is
    // still gone through, so the caller finds the same finaliser entries in both cases.
    if (nullish_constant) {
        code.add_constant(Opcode::StoreConstant, Value::undefined());
        head.exit = code.add_jump_instruction(Opcode::Jump);
    } else {
        // Null and undefined enumerate nothing: the statement's value is undefined.
        context.push_copy();
        // The test puts its answer in the result register, which is why a copy of the value was
        // pushed first.
        code.add_instruction(Opcode::IsNullOrUndefined);
        JumpIndex const not_nullish = code.add_jump(Opcode::JumpIfNot);
        context.pop_value_to_result();
        code.add_constant(Opcode::StoreConstant, Value::undefined());
        head.exit = code.add_jump_instruction(Opcode::Jump);
        code.set_jump_target_here(not_nullish);
        // The pop on the nullish branch also removed the compiler's entry for the copy. On this
        // branch the copy is still on the stack, so the entry is put back before the value is
        // popped.
        context.push_stack_value_entry();
        context.pop_value_to_result();
    }
    code.add_instruction(Opcode::EnumerateObjectProperties);
    head.handler = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
    context.finaliser_stack.push(FinaliserKind::Iterator);
    return head;
}

// Binds the iterated value in the result register to the left side. False when the code always
// throws.
bool bind_left(Node const& left, LeftKind kind, BlockScopes& scopes, CompileContext& context)
{
    switch (kind) {
    case LeftKind::LexicalBinding: {
        Node const& target = *left.list[0]->a;
        // A name that needs no environment is kept in a slot, so no binding has to be created for
        // it.
        if (target.kind == NodeKind::BindingIdentifier && !lexical_name_needs_environment(target, context)) {
            // The slot takes the value itself.
            bind_value_to_new_slot(target, scopes, context);
            return true;
        }
        // This code lies inside the loop, so every iteration creates its bindings anew, and a
        // closure made in one iteration keeps that iteration's variable. The caller closes the
        // scopes opened here.
        declare_lexical_declaration(left, scopes, nullptr, context);
        return bind_pattern(target, BindingMode::Initialize, context);
    }
    case LeftKind::VarBinding:
        // A `var` exists before the loop starts, so the value is assigned to it and not used to
        // initialize a binding.
        return bind_pattern(*left.list[0]->a, BindingMode::Put, context);
    case LeftKind::Assignment:
        break;
    }
    if (left.kind == NodeKind::ArrayPattern || left.kind == NodeKind::ObjectPattern) {
        return compile_assignment_pattern(left, context);
    }
    if (left.kind == NodeKind::IdentifierReference) {
        // Resolving a name leaves the result register alone.
        ExpressionResult const target = compile_expression(left, context);
        return !target.throws() && put_value(target.place, context);
    }
    // Evaluating a target such as `o[f()]` overwrites the result register, so the iterated value
    // waits on the stack meanwhile.
    context.push_value();
    ExpressionResult const target = compile_expression(left, context);
    if (target.throws()) {
        // Code after a certain throw never runs, so only the compiler's entry for the saved value
        // is removed and no instruction is needed.
        context.pop_stack_value_entry();
        return false;
    }
    // A target such as the call in `for (f() of xs)` is evaluated first, and the error is thrown
    // when the assignment is due.
    if (!target.is_place()) {
        context.pop_stack_value_entry();
        emit_not_a_reference_throw(context);
        return false;
    }
    context.pop_value_to_result();
    return put_value(target.place, context);
}

}

StatementResult compile_for_in_of_statement(Node const& statement, LabelSet labels, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    IterationKind const kind = statement.kind == NodeKind::ForInStatement ? IterationKind::Enumerate
        : statement.has(vellum::ast::NodeFlags::Await)                    ? IterationKind::AsyncIterate
                                                                          : IterationKind::Iterate;
    Node const& left = *statement.a;
    LeftKind left_kind = LeftKind::Assignment;
    absl::InlinedVector<std::string_view, 4> dead_zone;
    if (left.kind == NodeKind::VariableDeclaration) {
        DeclarationKind const declared = DeclarationKind(left.op);
        if (declared == DeclarationKind::Using || declared == DeclarationKind::AwaitUsing) {
            // Recorded in the context, from which finish makes a unit that throws a SyntaxError.
            context.set_compile_error(
                declared == DeclarationKind::Using ? texts::using_not_supported : texts::await_using_not_supported);
            return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
        }
        left_kind = declared == DeclarationKind::Var ? LeftKind::VarBinding : LeftKind::LexicalBinding;
        if (left_kind == LeftKind::LexicalBinding) {
            for_each_bound_identifier(left.list[0]->a, [&](Node const& identifier) {
                // Only names that live in an environment get a dead zone in the head; names kept
                // in slots are left out.
                if (lexical_name_needs_environment(identifier, context)) {
                    dead_zone.push_back(identifier.text_view());
                }
            });
        }
    }
    if (left_kind == LeftKind::VarBinding && left.list[0]->b != nullptr) {
        // Sloppy `for (var a = init in o)` (ECMA-262 B.3.5): the initializer is evaluated and
        // assigned once, before the object.
        if (compile_variable_declaration(left, context).is_abrupt()) {
            return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
        }
    }
    auto const head = compile_head(dead_zone, *statement.b, kind, context);
    if (!head) {
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    bool const tracking = !context.ignore_completion_value;
    (void)context.push_completion_value(true);
    std::optional<JumpIndex> handler;
    FinaliserKind const loop_kind = kind == IterationKind::Enumerate ? FinaliserKind::Loop
        : kind == IterationKind::Iterate                             ? FinaliserKind::ForOfIterator
                                                                     : FinaliserKind::ForAwaitIterator;
    if (kind == IterationKind::Enumerate) {
        // The inner target of a for-in or for-of is pushed once before the loop head and stays in
        // force across iterations.
        handler = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
        context.finaliser_stack.push_target(FinaliserKind::Loop, labels);
    } else if (kind == IterationKind::Iterate) {
        context.finaliser_stack.push_target(FinaliserKind::ForOfIterator, labels);
        handler = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
    }
    code.mark_jump_target();
    uint32_t const loop_head = code.position();
    JumpIndex done;
    if (kind == IterationKind::AsyncIterate) {
        // The next call, its await and the reading of the result run before the inner target is
        // pushed. An error in them therefore goes to the head's handler, which drops the iterator
        // without closing it.
        code.add_instruction(Opcode::IteratorCallNextMethod);
        code.add_instruction(Opcode::Await);
        done = code.add_jump_instruction(Opcode::IteratorComplete);
        code.add_instruction(Opcode::IteratorValue);
        context.finaliser_stack.push_target(FinaliserKind::ForAwaitIterator, labels);
        handler = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
    } else {
        done = code.add_jump_instruction(Opcode::IteratorStepValue);
    }
    BlockScopes scopes;
    bool const bound = bind_left(left, left_kind, scopes, context);
    // Without this, `for (x of [1]) ;` would give 1, the value just bound, as the value of the
    // loop.
    if (bound && tracking && !code.is_unreachable()) {
        // The iterated value is no completion value of the body.
        code.add_instruction(Opcode::Empty);
    }
    if (bound) {
        (void)compile_statement(*statement.c, context);
    }
    close_block_scopes(scopes, context);
    // The continue point: the body's value becomes V, and the next step.
    code.mark_jump_target();
    // Lies after the block scopes are closed, so a `continue` must have left those scopes before
    // it jumps here.
    uint32_t const continue_target = code.position();
    if (kind == IterationKind::AsyncIterate) {
        // The next pass pushes this target again, so without the pop the targets would pile up by
        // one an iteration.
        code.add_instruction(Opcode::PopExceptionJumpTarget);
    }
    if (tracking) {
        code.add_instruction(Opcode::LoadReplace);
    }
    code.add_jump_to(Opcode::Jump, loop_head);
    // An exception in the body drops V, closes the iterator with it and passes on; one in the
    // head's scope only drops the iterator.
    code.set_jump_target_here(*handler);
    code.add_instruction(Opcode::UpdateEmpty);
    if (kind == IterationKind::Iterate) {
        code.add_instruction(Opcode::IteratorCloseWithError);
    } else if (kind == IterationKind::AsyncIterate) {
        code.add_instruction(Opcode::AsyncIteratorCloseWithError);
        code.add_instruction(Opcode::PopExceptionJumpTarget);
        code.add_instruction(Opcode::Store);
    }
    // The code runs on into the head's handler. An exception arrives there with the head's target
    // already used up, so on this path it has to be removed by hand.
    code.add_instruction(Opcode::PopExceptionJumpTarget);
    code.set_jump_target_here(head->handler);
    code.add_instruction(Opcode::IteratorPop);
    code.add_instruction(Opcode::Throw);

    FinaliserEntry const entry = context.finaliser_stack.pop(loop_kind);
    for (JumpIndex jump : entry.targets->continue_jumps) {
        code.set_jump_target(jump, continue_target);
    }
    // All breaks share one landing, where the loop's exit is emitted once. They arrive with V, the
    // inner target and the iterator still in place.
    if (!entry.targets->break_jumps.empty()) {
        code.set_jumps_target_here(entry.targets->break_jumps);
        if (!code.is_unreachable()) {
            exit_entry(code, loop_kind, true);
        }
    }
    // V has two ways off the stack: the break exit above takes it with UpdateEmpty, the finished
    // loop with Store below. The compiler's entry and depth are therefore lowered once for both.
    context.finaliser_stack.pop(FinaliserKind::HeldStackValue);
    code.lower_stack_depth();
    std::optional<JumpIndex> past_done;
    // The handlers end in a throw, so this point is reached only through a break, which has to
    // skip the code for a finished loop.
    if (!code.is_unreachable()) {
        past_done = code.add_jump_instruction(Opcode::Jump);
    }
    code.set_jump_target_here(done);
    // A for-await has no inner target when its step finds the end, since it is pushed after the
    // step.
    if (kind != IterationKind::AsyncIterate) {
        code.add_instruction(Opcode::PopExceptionJumpTarget);
    }
    code.add_instruction(Opcode::Store);
    if (past_done) {
        code.set_jump_target_here(*past_done);
    }
    // Breaks and the finished loop meet here with just the head's target and the iterator left to
    // remove.
    context.finaliser_stack.pop(FinaliserKind::Iterator);
    if (!code.is_unreachable()) {
        code.add_instruction(Opcode::PopExceptionJumpTarget);
        code.add_instruction(Opcode::IteratorPop);
    }
    // A for-in over null or undefined joins after the cleanup, having pushed neither a target nor
    // an iterator; its value undefined is already in the result register.
    if (head->exit) {
        code.set_jump_target_here(*head->exit);
    }
    if (kind == IterationKind::Enumerate || bound) {
        return StatementResult::runtime_value();
    }
    return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
}

}
