/*
 * Compiles the unary operators, the increment and decrement operators, and the test for a private
 * name in an object. Operands are compiled first and leave either a value or a place; operators
 * that need a value load it, while typeof, delete and the updates look at the kind of place to
 * choose their instructions. An always_throws result tells the caller that the emitted code cannot
 * complete normally, so each method stops emitting its own operation as soon as it sees one.
 * Updates try compact step instructions first and fall back to a general load, convert, step and
 * store sequence.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expression_compilers.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/identifier_classification.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
using vellum::ast::NodeKind;
using vellum::ast::UnaryOperator;
using vellum::ast::UpdateOperator;
namespace NodeFlags = vellum::ast::NodeFlags;

// The largest slot `StepIndex` names.
constexpr uint32_t max_step_slot = step_slot_mask;

// The operand is compiled as a place and not straight to a value, because a plain read of an
// unresolvable global would throw before Typeof could answer.
ExpressionResult compile_typeof(Node const& operand, CompileContext& context)
{
    ExpressionResult const result = compile_expression(operand, context);
    if (result.throws()) {
        return result;
    }
    if (result.is_place()) {
        Place const& place = result.place;
        switch (place.kind) {
        case Place::Kind::StackSlot:
        case Place::Kind::UninitializedBinding:
            // A stack slot has no reference for Typeof to look through, so its value is loaded. An
            // uninitialised binding takes the same path, and a failed load ends the compilation of
            // this expression: typeof of a let variable in its dead zone throws, unlike typeof of
            // an undeclared name.
            if (!get_value(place, context)) {
                return ExpressionResult::always_throws();
            }
            break;
        case Place::Kind::BindingAtSite:
            emit_with_site(context.executable, Opcode::ResolveBindingAtSite, place.name, place.index);
            break;
        case Place::Kind::GlobalAtSite:
            // An unresolvable name reaches `Typeof` as a reference: "undefined", not a throw.
            emit_with_site(context.executable, Opcode::ResolveGlobalAtSite, place.name, place.index);
            break;
        default:
            break;
        }
    }
    context.executable.add_instruction(Opcode::Typeof);
    return ExpressionResult::value();
}

ExpressionResult compile_delete(Node const& operand, CompileContext& context)
{
    ExpressionResult const result = compile_expression(operand, context);
    if (result.throws()) {
        return result;
    }
    if (!result.is_place()) {
        // The operand's code has already been emitted, so its side effects remain: delete f()
        // calls f and then gives true.
        return store_constant(Value::boolean(true), context);
    }
    Place const& place = result.place;
    switch (place.kind) {
    case Place::Kind::StackSlot:
        // Local variables cannot be deleted, so the answer is known without any run-time work.
        return store_constant(Value::boolean(false), context);
    case Place::Kind::UninitializedBinding:
        emit_dead_zone_throw(place.name, context);
        return ExpressionResult::always_throws();
    case Place::Kind::BindingAtSite:
        emit_with_site(context.executable, Opcode::ResolveBindingAtSite, place.name, place.index);
        break;
    case Place::Kind::GlobalAtSite:
        emit_with_site(context.executable, Opcode::ResolveGlobalAtSite, place.name, place.index);
        break;
    default:
        break;
    }
    context.executable.add_instruction(Opcode::Delete);
    return ExpressionResult::value();
}

// The operand's place of an update or a private member: an identifier, a static or computed
// member, or a private member made a reference without a static key.
std::optional<Place> compile_target_place(Node const& target, CompileContext& context)
{
    ExpressionResult const result = compile_expression(target, context);
    if (result.throws()) {
        return std::nullopt;
    }
    if (!result.is_place()) {
        // The target has been evaluated by now, so f()++ calls f before it throws.
        emit_not_a_reference_throw(context);
        return std::nullopt;
    }
    return result.place;
}

}

ExpressionResult compile_unary(Node const& expression, CompileContext& context)
{
    Node const& operand = *expression.a;
    // Parentheses are stripped only for the literal checks, so -(5) folds just as -5 does.
    Node const& bare = without_parentheses(operand);
    ExecutableContext& executable = context.executable;
    Heap& heap = context.agent().heap;
    switch (UnaryOperator(expression.op)) {
    case UnaryOperator::Plus:
        if (bare.kind == NodeKind::NumericLiteral) {
            return store_constant(number_from_f64(heap, bare.number), context);
        }
        if (compile_expression_to_value(operand, context).throws()) {
            return ExpressionResult::always_throws();
        }
        executable.add_instruction(Opcode::ToNumber);
        return ExpressionResult::value();
    case UnaryOperator::Minus:
        if (bare.kind == NodeKind::NumericLiteral) {
            // Negating the double keeps the sign of zero: -0 is stored as negative zero, which an
            // integer negation would lose.
            return store_constant(number_from_f64(heap, -bare.number), context);
        }
        if (compile_expression_to_value(operand, context).throws()) {
            return ExpressionResult::always_throws();
        }
        // No ToNumber comes first, because ECMAScript lets minus negate a BigInt, whereas unary
        // plus on a BigInt throws.
        executable.add_instruction(Opcode::UnaryMinus);
        return ExpressionResult::value();
    case UnaryOperator::LogicalNot:
    case UnaryOperator::BitwiseNot:
        if (compile_expression_to_value(operand, context).throws()) {
            return ExpressionResult::always_throws();
        }
        executable.add_instruction(
            UnaryOperator(expression.op) == UnaryOperator::LogicalNot ? Opcode::LogicalNot : Opcode::BitwiseNot);
        return ExpressionResult::value();
    case UnaryOperator::Typeof:
        return compile_typeof(operand, context);
    case UnaryOperator::Void:
        // A literal has no side effects, so void 0 emits just the constant; void f() still runs
        // the call before undefined replaces its result.
        if (!is_literal(operand) && compile_expression_to_value(operand, context).throws()) {
            return ExpressionResult::always_throws();
        }
        executable.add_constant(Opcode::StoreConstant, Value::undefined());
        return ExpressionResult::value();
    case UnaryOperator::Delete:
        return compile_delete(operand, context);
    }
    return ExpressionResult::value();
}

// value_needed tells whether the surrounding code uses the result. When it is false, as for a bare
// i++ statement, no copy of the old or new value is kept.
ExpressionResult compile_update(Node const& expression, bool value_needed, CompileContext& context)
{
    bool const decrement = UpdateOperator(expression.op) == UpdateOperator::Decrement;
    bool const prefix = expression.has(NodeFlags::Prefix);
    ExecutableContext& executable = context.executable;
    auto place = compile_target_place(*expression.a, context);
    if (!place) {
        return ExpressionResult::always_throws();
    }
    if (place->kind == Place::Kind::StackSlot && place->flag) {
        if (!value_needed) {
            emit_with_slot(executable, decrement ? Opcode::DecrementIndex : Opcode::IncrementIndex, place->index);
            return ExpressionResult::value();
        }
        // The slot shares one 16-bit operand with the flags, so a slot above the mask would spill
        // into them; such slots take the general path below. For slot 5, a postfix decrement packs
        // 5 | step_decrement | step_keeps_value_before.
        if (place->index <= max_step_slot) {
            uint16_t word = uint16_t(place->index);
            word |= decrement ? step_decrement : 0;
            word |= prefix ? step_keeps_new_value : step_keeps_value_before;
            executable.push_opcode(Opcode::StepIndex);
            executable.add_index_operand(word);
            return ExpressionResult::value();
        }
    }
    // The reference is kept because the same place is written after being read; evaluating the
    // target again would repeat its side effects, as in a[f()]++.
    if (!get_value_keep_reference(*place, context)) {
        return ExpressionResult::always_throws();
    }
    if (place->kind == Place::Kind::PropertyReference && place->static_key) {
        // With a lookup cache for the static key, one instruction replaces the conversion, step
        // and store below. A mode of 0 means an increment whose value is not kept. Without a cache
        // the general path handles the property.
        if (auto cache = lookup_cache_of_constant(executable, *place->static_key)) {
            uint16_t mode = decrement ? step_flag_decrement : 0;
            if (value_needed) {
                mode |= prefix ? step_flag_keeps_new_value : step_flag_keeps_value_before;
            }
            uint16_t const cache_index = executable.property_name_operand(*cache);
            executable.push_opcode(Opcode::StepValueWithCache);
            executable.add_index_operand(cache_index);
            executable.add_index_operand(mode);
            return ExpressionResult::value();
        }
    }
    executable.add_instruction(Opcode::ToNumeric);
    // The postfix copy is taken after ToNumeric, because the result is the converted old value:
    // with x holding "5", x++ gives the number 5 and stores 6. The prefix copy is taken after the
    // step, so ++x gives 6.
    if (value_needed && !prefix) {
        context.push_copy();
    }
    executable.add_instruction(decrement ? Opcode::Decrement : Opcode::Increment);
    if (value_needed && prefix) {
        context.push_copy();
    }
    bool const stored = put_value(*place, context);
    // The pop happens even when put_value reports a throw, so that the copy pushed above is always
    // matched and the context's stack record stays balanced.
    if (value_needed) {
        context.pop_value_to_result();
    }
    return stored ? ExpressionResult::value() : ExpressionResult::always_throws();
}

ExpressionResult compile_private_in(Node const& expression, CompileContext& context)
{
    // The object is compiled first because its value has to be in place when MakePrivateReference
    // pairs it with the private name. HasPrivateElement then tests that reference without reading
    // the element, so an object lacking the name gives false and not a throw.
    if (compile_expression_to_value(*expression.b, context).throws()) {
        return ExpressionResult::always_throws();
    }
    context.executable.add_instruction_with_identifier(
        Opcode::MakePrivateReference, context.executable.name_string(expression.a->text_view()));
    context.executable.add_instruction(Opcode::HasPrivateElement);
    return ExpressionResult::value();
}

}
