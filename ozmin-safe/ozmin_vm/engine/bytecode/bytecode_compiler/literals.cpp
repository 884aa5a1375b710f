/*
 * Emits bytecode for array and template literals, leaving the finished value in the result
 * register. Operands wait on the value stack while later parts are evaluated, and the compile
 * context keeps a matching record of entries that has to balance on each way out. A simple array
 * pushes its elements and collects them with one instruction, while one with holes or spreads is
 * created first and filled in place under an exception handler. A template pushes its strings and
 * converted substitutions and joins them at the end. When a part is known to throw, the rest is
 * not compiled and the caller is told so.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/literals.h"

#include <algorithm>
#include <vector>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
using vellum::ast::NodeKind;
namespace NodeFlags = vellum::ast::NodeFlags;

// Whether evaluating the element can throw: anything but a literal or a hole.
bool element_may_throw(Node const* element) { return element != nullptr && !is_literal(*element); }

// Changes only the context's record of the stack. The values themselves are consumed by the
// instruction emitted next, or abandoned when the expression throws.
void pop_entries(CompileContext& context, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        context.pop_stack_value_entry();
    }
}

// The cooked string of a template part, which an untagged template always has.
Value cooked_string(Node const& part, CompileContext& context)
{
    return js_string_from_ast_text(context.executable, part.text_view(), part.has(NodeFlags::LoneSurrogates));
}

// Pushes the elements of the iterable in the result register onto the array below it on the
// value stack. Answers the handler target that an exception inside the loop leaves through.
JumpIndex emit_spread_loop(CompileContext& context)
{
    ExecutableContext& code = context.executable;
    context.finaliser_stack.push(FinaliserKind::Iterator);
    // Emitted before the handler is installed, so a failure to get the iterator goes to the
    // array's handler, which does not expect an iterator on the stack.
    code.add_instruction(Opcode::GetIteratorSync);
    JumpIndex const handler = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
    // The loop's start is the target of a backward jump, so it is marked before its position is
    // taken.
    code.mark_jump_target();
    uint32_t const loop = code.position();
    // Jumps out when the iterator has no more values. Otherwise the value is in the result
    // register for the append that follows.
    JumpIndex const exhausted = code.add_jump_instruction(Opcode::IteratorStepValue);
    code.add_instruction(Opcode::ArrayPush);
    code.add_jump_to(Opcode::Jump, loop);
    code.set_jump_target_here(exhausted);
    context.finaliser_stack.pop(FinaliserKind::Iterator);
    // The normal exit removes the handler and then the iterator, which leaves the array on top for
    // the next element. The handler's own target is still unset and must be bound by the caller.
    code.add_instruction(Opcode::PopExceptionJumpTarget);
    code.add_instruction(Opcode::IteratorPop);
    return handler;
}

}

ExpressionResult compile_array_literal(Node const& array, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    uint32_t const count = array.list.size;
    // The one-instruction form needs between 1 and 65535 elements and neither holes nor spreads,
    // because its operand is the exact number of values on the stack.
    bool const plain = count >= 1 && count <= 0xFFFF && std::none_of(array.list.begin(), array.list.end(), [](Node* e) {
        return e == nullptr || e->kind == NodeKind::SpreadElement;
    });
    if (plain) {
        for (uint32_t i = 0; i < count; ++i) {
            if (compile_expression_to_value(*array.list[i], context).throws()) {
                // Exactly `i` values were pushed before this one. In `[a, b, c]`, if `b` always
                // throws, `i` is 1 and one entry is dropped.
                pop_entries(context, i);
                return ExpressionResult::always_throws();
            }
            context.push_value();
        }
        pop_entries(context, count);
        code.push_opcode(Opcode::ArrayFromStack);
        code.add_index_operand(count);
        return ExpressionResult::value();
    }
    code.push_opcode(Opcode::ArrayCreate);
    // Caps the operand only, not the array: 70000 elements give the operand 65535, and the loop
    // below still emits an append for each of them.
    code.add_index_operand(std::min<uint32_t>(count, 0xFFFF));
    if (count == 0) {
        return ExpressionResult::value();
    }
    context.push_value();
    // The half-built array sits on the value stack, so an exception has to remove it. With
    // literals and holes alone, as in `[1,,2]`, no handler is emitted.
    bool const handled = std::any_of(array.list.begin(), array.list.end(), element_may_throw);
    JumpIndex handler {};
    if (handled) {
        handler = context.push_exception_target();
    }
    // Gathers one handler per spread so that they can share a single cleanup. They are bound only
    // in the `handled` block, which relies on a spread counting as an element that may throw.
    std::vector<JumpIndex> spread_handlers;
    bool throws = false;
    for (Node const* element : array.list) {
        if (element == nullptr) {
            code.add_instruction(Opcode::ArrayElision);
            continue;
        }
        if (element->kind == NodeKind::SpreadElement) {
            if (compile_expression_to_value(*element->a, context).throws()) {
                throws = true;
                // Later elements cannot be reached, but the handler and the pushed array still
                // have to be closed below, hence a break and not a return.
                break;
            }
            spread_handlers.push_back(emit_spread_loop(context));
            continue;
        }
        if (compile_expression_to_value(*element, context).throws()) {
            throws = true;
            break;
        }
        code.add_instruction(Opcode::ArrayPush);
    }
    if (handled) {
        // The handler is removed on the normal path first, then a jump leads around the cleanup
        // code.
        context.pop_exception_target();
        JumpIndex const end = code.add_jump_instruction(Opcode::Jump);
        if (!spread_handlers.empty()) {
            // An exception inside a spread loop drops the loop's handler and its iterator, then
            // falls into the array's own handler.
            code.set_jumps_target_here(spread_handlers);
            code.add_instruction(Opcode::PopExceptionJumpTarget);
            code.add_instruction(Opcode::IteratorPop);
        }
        code.set_jump_target_here(handler);
        // Drops the array; the thrown value stays in the result register.
        code.add_instruction(Opcode::UpdateEmpty);
        // Passes the same exception on to whatever handler encloses the literal.
        code.add_instruction(Opcode::Throw);
        code.set_jump_target_here(end);
    }
    // Balances the push made after the array was created, also when an element is known to throw.
    context.pop_value_to_result();
    return throws ? ExpressionResult::always_throws() : ExpressionResult::value();
}

ExpressionResult compile_template_literal(Node const& literal, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    // A single part means there are no substitutions, so the whole literal is a constant and needs
    // no stack.
    if (literal.list.size == 1) {
        Node const& part = *literal.list[0];
        // An untagged template with an invalid escape is an early error.
        BASE_CHECK(!part.has(NodeFlags::InvalidCooked));
        return store_constant(cooked_string(part, context), context);
    }
    uint32_t pushed = 0;
    for (uint32_t i = 0; i < literal.list.size; ++i) {
        Node const& item = *literal.list[i];
        // Strings stand at even positions and substitutions at odd ones: `a${x}b` is the list
        // string, `x`, string.
        if (i % 2 == 0) {
            BASE_CHECK(!item.has(NodeFlags::InvalidCooked));
            code.add_constant(Opcode::LoadConstant, cooked_string(item, context));
            // The load puts the constant on the stack itself, so only the context's record is
            // updated. A substitution arrives in the result register and needs a real push.
            context.push_stack_value_entry();
            ++pushed;
            continue;
        }
        if (compile_expression_to_value(item, context).throws()) {
            // In `a${x}b` with an `x` that always throws, one string has been pushed and one entry
            // is dropped.
            pop_entries(context, pushed);
            return ExpressionResult::always_throws();
        }
        NodeKind const kind = without_parentheses(item).kind;
        // These two kinds already produce strings, even inside parentheses, so the conversion is
        // left out. For the others it runs right after the evaluation, because ECMAScript converts
        // each substitution before evaluating the next, and a conversion can run user code.
        if (kind != NodeKind::StringLiteral && kind != NodeKind::TemplateLiteral) {
            code.add_instruction(Opcode::ToStringSubstitution);
        }
        context.push_value();
        ++pushed;
    }
    // The record is cleared before the join, whose operand tells it how many values to take: 3 for
    // `a${x}b`.
    pop_entries(context, pushed);
    code.push_opcode(Opcode::ConcatStrings);
    code.add_index_operand(pushed);
    return ExpressionResult::value();
}

}
