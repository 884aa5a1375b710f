#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"

namespace vellum::ast {
struct Node;
}

// The statement compilers that `compile_statement` dispatches to, and the operations on
// expressions they share.
namespace ozmin::vm::bytecode {

// The labels of the labelled statements whose body a loop or switch statement is, outermost
// first; empty when it is not labelled.
using LabelSet = std::vector<std::string_view>;

// What an expression compiled for its value left in the result register.
struct ValueResult {
    bool always_throws { false };
    // The constant-table index of its value when that is a constant known at compile time.
    std::optional<uint32_t> known_constant;
};

// Compiles `expression` and reads its value (GetValue of a place) into the result register.
ValueResult compile_value(vellum::ast::Node const& expression, CompileContext& context);
// Compiles a condition as jumps taken when its value is `jump_when`; none when the code always
// throws. Control falls through when the value is the other one.
std::optional<JumpList> compile_condition(vellum::ast::Node const& test, bool jump_when, CompileContext& context);
// Compiles an expression for its effects only; true when the code always throws.
bool compile_for_effect(vellum::ast::Node const& expression, CompileContext& context);
// Whether `expression`, seen through parentheses, is the literal `true` (or `false` with
// `value` false).
bool is_boolean_literal(vellum::ast::Node const* expression, bool value);

// Blocks, expression statements, if, return, throw and with.
StatementResult compile_block_statement(vellum::ast::Node const& block, CompileContext& context);
// The evaluation of a function declaration: in sloppy code a block's function is also stored
// into its `var` binding of the same name (ECMA-262 B.3.2); otherwise nothing.
StatementResult compile_function_declaration_evaluation(vellum::ast::Node const& declaration, CompileContext& context);
StatementResult compile_expression_statement(vellum::ast::Node const& statement, CompileContext& context);
StatementResult compile_if_statement(vellum::ast::Node const& statement, CompileContext& context);
StatementResult compile_return_statement(vellum::ast::Node const& statement, CompileContext& context);
StatementResult compile_throw_statement(vellum::ast::Node const& statement, CompileContext& context);
StatementResult compile_with_statement(vellum::ast::Node const& statement, CompileContext& context);

// Labels, break, continue and the loops.
StatementResult compile_break_or_continue(vellum::ast::Node const& statement, CompileContext& context);
// Emits the exits of the constructs a `break` (or `continue`) with `label` (empty for none)
// leaves and its `Jump`, recorded at its target.
void compile_jump_out(bool is_break, std::string_view label, CompileContext& context);
StatementResult compile_labelled_statement(
    vellum::ast::Node const& statement, LabelSet labels, CompileContext& context);
StatementResult compile_while_statement(vellum::ast::Node const& statement, LabelSet labels, CompileContext& context);
StatementResult compile_do_while_statement(
    vellum::ast::Node const& statement, LabelSet labels, CompileContext& context);
StatementResult compile_for_statement(vellum::ast::Node const& statement, LabelSet labels, CompileContext& context);
// for-in, for-of and for-await-of: the head with its dead zone, the iterator or enumerator,
// the loop with its completion value and the binding of each value to the left side.
StatementResult compile_for_in_of_statement(
    vellum::ast::Node const& statement, LabelSet labels, CompileContext& context);

// Switch and try.
StatementResult compile_switch_statement(vellum::ast::Node const& statement, LabelSet labels, CompileContext& context);
StatementResult compile_try_statement(vellum::ast::Node const& statement, CompileContext& context);

// The loop frame that while, do-while and for loops share: the completion value V on the value
// stack, the exception target whose handler drops it, and the `Loop` entry.
struct LoopFrame {
    JumpIndex handler;
};
LoopFrame enter_loop(LabelSet labels, CompileContext& context);
// Emits the handler (`UpdateEmpty`, `Throw`) at the current position.
void emit_loop_handler(LoopFrame const& frame, CompileContext& context);
// Pops the `Loop` entry: continues go to `continue_target`, breaks here; the exit
// `PopExceptionJumpTarget`, `UpdateEmpty` unless nothing reaches it; then V's entry is popped.
void end_loop(uint32_t continue_target, CompileContext& context);

}
