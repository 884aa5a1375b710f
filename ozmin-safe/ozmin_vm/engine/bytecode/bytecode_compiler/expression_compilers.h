#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/executable_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"
#include "ozmin-safe/vellum/vellum_semantic/vellum_index/ids.h"

// The emitters behind the expression dispatch, one family per source file: operators
// (`operators.cpp`), unary and update expressions (`unary_expressions.cpp`), members,
// arguments and calls (`calls.cpp`) and assignments (`assignment.cpp`).
namespace ozmin::vm::bytecode {

// Binary, logical, conditional and comma expressions, which `compile_expression` hands over by
// their kind.
ExpressionResult compile_binary(vellum::ast::Node const& expression, CompileContext& context);
ExpressionResult compile_logical(vellum::ast::Node const& expression, CompileContext& context);
ExpressionResult compile_conditional(vellum::ast::Node const& expression, CompileContext& context);
ExpressionResult compile_sequence(vellum::ast::Node const& expression, CompileContext& context);

// The binary operator `opcode` (`ApplyAdditionBinaryOperator` to `ApplyBitwiseAndBinaryOperator`,
// not exponentiation) with the left operand in value-stack slot `slot` and the right one just
// compiled into the result register, in its fused slot form.
void apply_operator_with_slot(uint16_t slot, Opcode opcode, CompileContext& context);

// The symbol an identifier reference resolves to, none when unresolved or unrecorded.
std::optional<vellum::semantic::SymbolId> reference_symbol(
    vellum::ast::Node const& identifier, CompileContext const& context);

// Whether evaluating the expression never touches the reference register.
bool expression_is_reference_free(vellum::ast::Node const& expression, CompileContext const& context);

ExpressionResult compile_unary(vellum::ast::Node const& expression, CompileContext& context);
ExpressionResult compile_update(vellum::ast::Node const& expression, bool value_needed, CompileContext& context);
ExpressionResult compile_private_in(vellum::ast::Node const& expression, CompileContext& context);

// Compiles the object of a member access to a value; an optional link also emits its
// short-circuit test (a copy of the object stays on the value stack without an entry). False
// when the object always throws.
bool compile_member_object(vellum::ast::Node const& object, bool optional, CompileContext& context);
// A static, computed or private member access: its property place.
ExpressionResult compile_member(vellum::ast::Node const& expression, CompileContext& context);
// The place a destructuring assignment stores into: an identifier or a member access; a global
// whose store would resolve it is resolved at once, before the value is fetched.
std::optional<Place> compile_simple_target(vellum::ast::Node const& target, CompileContext& context);

// Pushes the arguments of a call or `new` and answers the call instruction's count operand
// (`argument_count_in_result` when a spread or a very long list counts in a value-stack slot
// below the arguments); none when an argument always throws. The arguments' entries are popped
// again: the call instruction consumes them.
std::optional<uint16_t> compile_arguments(vellum::ast::NodeList arguments, CompileContext& context);
// Pops the entry of the count slot when `operand` says the count was in one; the call
// instruction consumes it with the arguments.
void finish_argument_count(std::optional<uint16_t> operand, CompileContext& context);

ExpressionResult compile_call(vellum::ast::Node const& expression, CompileContext& context);
ExpressionResult compile_new(vellum::ast::Node const& expression, CompileContext& context);
ExpressionResult compile_chain(vellum::ast::Node const& expression, CompileContext& context);
ExpressionResult compile_import_call(vellum::ast::Node const& expression, CompileContext& context);
ExpressionResult compile_assignment(vellum::ast::Node const& expression, bool value_needed, CompileContext& context);

}
