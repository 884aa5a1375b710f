/*
 * Compiles binary, logical, conditional and comma expressions so that their value ends up in the
 * result register. A binary operator normally evaluates and pushes its left operand, evaluates the
 * right one and then applies the instruction. Two shortcuts replace this: long string additions
 * become one `ConcatStrings`, and a left operand in a stack slot that the right operand does not
 * write is read by the operator itself. An always-throws answer travels up from the operands, so
 * callers can stop emitting unreachable code. `context.concat_chain_marker` passes between the two
 * addition paths and keeps nested additions from being examined again.
 */
#include <algorithm>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expression_compilers.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/identifier_classification.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/statements.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::BinaryOperator;
using vellum::ast::LogicalOperator;
using vellum::ast::Node;
using vellum::ast::NodeKind;
using vellum::ast::UnaryOperator;
namespace NodeFlags = vellum::ast::NodeFlags;

// The instruction of an arithmetic, bitwise or shift operator; none for the others.
std::optional<Opcode> arithmetic_opcode(BinaryOperator op)
{
    switch (op) {
    case BinaryOperator::Addition:
        return Opcode::ApplyAdditionBinaryOperator;
    case BinaryOperator::Subtraction:
        return Opcode::ApplySubtractionBinaryOperator;
    case BinaryOperator::Multiplication:
        return Opcode::ApplyMultiplicationBinaryOperator;
    case BinaryOperator::Division:
        return Opcode::ApplyDivisionBinaryOperator;
    case BinaryOperator::Remainder:
        return Opcode::ApplyRemainderBinaryOperator;
    case BinaryOperator::Exponential:
        return Opcode::ApplyExponentialBinaryOperator;
    case BinaryOperator::ShiftLeft:
        return Opcode::ApplyShiftLeftBinaryOperator;
    case BinaryOperator::ShiftRight:
        return Opcode::ApplyShiftRightBinaryOperator;
    case BinaryOperator::ShiftRightZeroFill:
        return Opcode::ApplyShiftRightZeroFillBinaryOperator;
    case BinaryOperator::BitwiseOr:
        return Opcode::ApplyBitwiseORBinaryOperator;
    case BinaryOperator::BitwiseXor:
        return Opcode::ApplyBitwiseXORBinaryOperator;
    case BinaryOperator::BitwiseAnd:
        return Opcode::ApplyBitwiseAndBinaryOperator;
    // An empty answer sends `compile_binary` on to `comparison_opcode`, so an arithmetic operator
    // without a case here would be compiled as a comparison.
    default:
        return std::nullopt;
    }
}

// The instructions after both operands of a comparison, `in` or `instanceof`.
std::pair<Opcode, bool> comparison_opcode(BinaryOperator op)
{
    // The flag asks for a `LogicalNot` after the instruction: `a !== b` becomes `IsStrictlyEqual`,
    // then `LogicalNot`.
    switch (op) {
    case BinaryOperator::Equality:
        return { Opcode::IsLooselyEqual, false };
    case BinaryOperator::Inequality:
        return { Opcode::IsLooselyEqual, true };
    case BinaryOperator::StrictEquality:
        return { Opcode::IsStrictlyEqual, false };
    case BinaryOperator::StrictInequality:
        return { Opcode::IsStrictlyEqual, true };
    case BinaryOperator::LessThan:
        return { Opcode::LessThan, false };
    case BinaryOperator::LessEqualThan:
        return { Opcode::LessThanEquals, false };
    case BinaryOperator::GreaterThan:
        return { Opcode::GreaterThan, false };
    case BinaryOperator::GreaterEqualThan:
        return { Opcode::GreaterThanEquals, false };
    case BinaryOperator::In:
        return { Opcode::HasProperty, false };
    // Only `instanceof` should remain here: the caller must first rule out the operators that
    // `arithmetic_opcode` knows, which would end up here too.
    default:
        return { Opcode::InstanceofOperator, false };
    }
}

bool is_addition(Node const& node)
{
    return node.kind == NodeKind::BinaryExpression && BinaryOperator(node.op) == BinaryOperator::Addition;
}

// Judged by syntax alone: a literal or template is certain to give a string, while a variable that
// happens to hold one does not count.
bool is_string_part(Node const& node)
{
    Node const& inner = without_parentheses(node);
    return inner.kind == NodeKind::StringLiteral || inner.kind == NodeKind::TemplateLiteral;
}

// ECMA-262 string concatenation of a left-nested chain of additions that holds a string part:
// the parts from the first string part on are pushed and joined by one `ConcatStrings`. None
// when the chain does not qualify (fewer than two additions after the first string part).
std::optional<ExpressionResult> compile_concatenation(Node const& addition, CompileContext& context)
{
    absl::InlinedVector<Node const*, 16> chain;
    // Right operands are not entered, because in `"s" + (1 + 2)` the right side is the number 3,
    // not two parts to join.
    for (Node const* at = &addition; is_addition(*at); at = &without_parentheses(*at->a)) {
        chain.push_back(at);
    }
    // With the innermost addition first, `chain.front()->a` is the leftmost operand and the `b`
    // operands follow in evaluation order.
    std::reverse(chain.begin(), chain.end());
    size_t split = 0;
    if (!is_string_part(*chain.front()->a)) {
        // Additions before the first string part must stay real additions, as `1 + 2 + "x"` is
        // "3x". In `a + b + "x" + c + d` the string is found at i = 1, so split is 2 and two of
        // the four additions remain to be joined.
        size_t i = 0;
        while (i < chain.size() && !is_string_part(*chain[i]->b)) {
            ++i;
        }
        if (i == chain.size()) {
            return std::nullopt;
        }
        split = i + 1;
    }
    if (chain.size() - split < 2) {
        return std::nullopt;
    }
    // The first value is sure to be a string and needs no conversion: it is the leftmost literal,
    // or the addition whose right operand is the first string part, such as `a + b + "x"` above.
    Node const& first = split == 0 ? *chain.front()->a : *chain[split - 1];
    // This prefix has no additions after its string part, so it cannot qualify by itself; the
    // marker spares `compile_binary` the walk that would find this out.
    if (is_addition(without_parentheses(first))) {
        context.concat_chain_marker = &without_parentheses(first);
    }
    size_t pushed = 0;
    // The compile-time stack must balance even when an operand always throws, so one entry is
    // dropped for each value pushed so far.
    auto give_up = [&] {
        for (; pushed > 0; --pushed) {
            context.pop_stack_value_entry();
        }
        return ExpressionResult::always_throws();
    };
    if (compile_expression_to_value(first, context).throws()) {
        return give_up();
    }
    context.push_value();
    ++pushed;
    for (size_t i = split; i < chain.size(); ++i) {
        Node const& part = *chain[i]->b;
        if (compile_expression_to_value(part, context).throws()) {
            return give_up();
        }
        // The conversion comes before the next operand is evaluated, because converting an object
        // can run script code whose effects later operands see.
        if (!is_string_part(part)) {
            context.executable.add_instruction(Opcode::ToStringOperand);
        }
        context.push_value();
        ++pushed;
    }
    for (size_t i = 0; i < pushed; ++i) {
        context.pop_stack_value_entry();
    }
    // The operand counts the first value and every part after it, chain.size() - split + 1, which
    // is at least 3.
    context.executable.push_opcode(Opcode::ConcatStrings);
    context.executable.add_index_operand(pushed);
    return ExpressionResult::value();
}

// The slot of a stack-slot place whose binding nothing writes inside `span`.
std::optional<uint32_t> slot_unwritten_in(
    Node const& expression, ExpressionResult const& result, vellum::Span span, CompileContext& context)
{
    if (!result.is_place() || result.place.kind != Place::Kind::StackSlot) {
        return std::nullopt;
    }
    Node const& identifier = without_parentheses(expression);
    if (identifier.kind != NodeKind::IdentifierReference) {
        return std::nullopt;
    }
    auto const symbol = reference_symbol(identifier, context);
    if (!symbol) {
        // The slot-held arguments object: a write to the name `arguments` would resolve to it.
        return std::nullopt;
    }
    // A write in the span would change the value the left operand must keep: with x = 1, `x + (x =
    // 2)` is 3, but reading the slot after the right operand would give 4.
    if (!context.analysis->unwritten_in_span(*symbol, span)) {
        return std::nullopt;
    }
    return result.place.index;
}

}

ExpressionResult compile_binary(Node const& expression, CompileContext& context)
{
    auto const op = BinaryOperator(expression.op);
    if (op == BinaryOperator::Addition) {
        // The marker names an addition whose chain was already examined as part of a longer one.
        // It is used up here, so it never outlives the next addition compiled.
        bool const examined = context.concat_chain_marker == &expression;
        context.concat_chain_marker = nullptr;
        if (!examined) {
            if (auto concatenated = compile_concatenation(expression, context)) {
                return *concatenated;
            }
        }
        // If this chain did not qualify, its left part cannot either: it has the same first string
        // part or none, and fewer additions after it. Marking it means that a long chain is walked
        // once and not once per level.
        if (is_addition(without_parentheses(*expression.a))) {
            context.concat_chain_marker = &without_parentheses(*expression.a);
        }
    }
    // The left operand may come back as a place that is not read yet, which leaves open whether to
    // push its value or let the operator read the slot later.
    ExpressionResult const left = compile_expression(*expression.a, context);
    if (left.throws()) {
        return left;
    }
    auto const arithmetic = arithmetic_opcode(op);
    if (arithmetic && op != BinaryOperator::Exponential && !is_literal(*expression.b)) {
        auto const slot = slot_unwritten_in(*expression.a, left, expression.b->span, context);
        // The slot shares one operand word with the operator number, so a slot above the limit
        // takes the general path below.
        if (slot && *slot <= max_operator_slot) {
            if (compile_expression_to_value(*expression.b, context).throws()) {
                return ExpressionResult::always_throws();
            }
            apply_operator_with_slot(uint16_t(*slot), *arithmetic, context);
            return ExpressionResult::value();
        }
    }
    if (read_expression_result(left, context).throws()) {
        return ExpressionResult::always_throws();
    }
    context.push_value();
    // The answer is held until the stack entry is popped, so that the entry is removed whether or
    // not the right operand throws.
    bool const right_throws = compile_expression_to_value(*expression.b, context).throws();
    context.pop_stack_value_entry();
    if (right_throws) {
        return ExpressionResult::always_throws();
    }
    if (arithmetic) {
        context.executable.add_instruction(*arithmetic);
    } else {
        auto const [comparison, negated] = comparison_opcode(op);
        context.executable.add_instruction(comparison);
        if (negated) {
            context.executable.add_instruction(Opcode::LogicalNot);
        }
    }
    return ExpressionResult::value();
}

ExpressionResult compile_logical(Node const& expression, CompileContext& context)
{
    ExpressionResult const left = compile_expression_to_value(*expression.a, context);
    if (left.throws()) {
        return left;
    }
    Opcode jump_opcode = Opcode::JumpIfTrueKeep;
    switch (LogicalOperator(expression.op)) {
    case LogicalOperator::Or:
        break;
    case LogicalOperator::And:
        jump_opcode = Opcode::JumpIfNotKeep;
        break;
    case LogicalOperator::Coalesce:
        jump_opcode = Opcode::JumpIfNotNullishKeep;
        break;
    }
    JumpIndex const jump = context.executable.add_jump(jump_opcode);
    ExpressionResult const right = compile_expression_to_value(*expression.b, context);
    context.executable.set_jump_target_here(jump);
    // If the right operand always throws, the jump is the only way past this expression, so
    // whatever is known of the left value holds for the result.
    if (right.throws()) {
        return left;
    }
    if (left.constant && right.constant && *left.constant == *right.constant) {
        return left;
    }
    return ExpressionResult::value();
}

ExpressionResult compile_conditional(Node const& expression, CompileContext& context)
{
    // The list holds the jumps taken when the test is false; a true test falls through into the
    // consequent. No list at all means that the test always throws.
    auto const false_jumps = compile_condition(*expression.a, false, context);
    if (!false_jumps) {
        return ExpressionResult::always_throws();
    }
    ExpressionResult const consequent = compile_expression_to_value(*expression.b, context);
    std::optional<JumpIndex> end;
    // A consequent that always throws never reaches its end, so it needs no jump over the
    // alternate.
    if (!consequent.throws()) {
        end = context.executable.add_jump_instruction(Opcode::Jump);
    }
    if (false_jumps->empty()) {
        // The test is never false: nothing reaches the alternate.
        if (end) {
            context.executable.set_jump_target_here(*end);
        }
        return consequent;
    }
    context.executable.set_jumps_target_here(*false_jumps);
    ExpressionResult const alternate = compile_expression_to_value(*expression.c, context);
    if (end) {
        context.executable.set_jump_target_here(*end);
    }
    // An arm that always throws gives no value, so the other arm's answer stands for the whole.
    // When both throw, the alternate's answer says so.
    if (consequent.throws()) {
        return alternate;
    }
    if (alternate.throws()) {
        return consequent;
    }
    // The result is a known constant only if both arms agree, as in `c ? 1 : 1`.
    if (consequent.constant && alternate.constant && *consequent.constant == *alternate.constant) {
        return consequent;
    }
    return ExpressionResult::value();
}

ExpressionResult compile_sequence(Node const& expression, CompileContext& context)
{
    // The list must not be empty, because the last element is taken at `count - 1`.
    uint32_t const count = expression.list.size;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        Node const& element = *expression.list[i];
        // A literal has no effect and its value would be discarded, so it gets no code unless it
        // comes last.
        if (is_literal(element)) {
            continue;
        }
        if (compile_expression_to_value(element, context).throws()) {
            return ExpressionResult::always_throws();
        }
    }
    return compile_expression_to_value(*expression.list[count - 1], context);
}

// Applies `slot op result` once the right operand is compiled, and requires that the right operand
// did not write the slot. When the last instruction only loaded a constant or a slot, it is
// replaced by a combined form.
void apply_operator_with_slot(uint16_t slot, Opcode opcode, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    uint8_t const number = binary_operator_number(opcode);
    auto operand = [&](uint32_t position) { return read_u16(executable.code().data() + position); };
    if (auto store = executable.recent_instruction_is(0, Opcode::StoreConstant)) {
        // Operands are read from the code bytes, so this must happen before the instruction is
        // dropped. They start one byte after the opcode and take two bytes each.
        uint16_t const constant = operand(*store + 1);
        executable.drop_recent_instructions(*store, 1);
        executable.emit_apply_binary_operator_to_index_with_constant(number, slot, constant);
        return;
    }
    // Only the constant of this fused instruction is the right operand. Its load is still needed,
    // so it is emitted again by itself and the constant moves into the operator.
    if (auto fused = executable.recent_instruction_is(0, Opcode::LoadFromIndexStoreConstant)) {
        uint16_t const loaded = operand(*fused + 1);
        uint16_t const constant = operand(*fused + 3);
        executable.drop_recent_instructions(*fused, 1);
        executable.push_opcode(Opcode::LoadFromIndex);
        executable.add_index_operand(loaded);
        executable.emit_apply_binary_operator_to_index_with_constant(number, slot, constant);
        return;
    }
    // Both operands are slots here. The left one must be named first, since operators such as
    // subtraction depend on the order.
    if (auto read = executable.recent_instruction_is(0, Opcode::GetValueFromIndex)) {
        uint16_t const right = operand(*read + 1);
        executable.drop_recent_instructions(*read, 1);
        executable.push_opcode(Opcode::LoadFromIndexGetFromIndex);
        executable.add_index_operand(slot);
        executable.add_index_operand(right);
        executable.add_instruction(opcode);
        return;
    }
    // The right value was computed in some other way, so it is taken from the result register and
    // only the left operand comes from the slot.
    executable.push_opcode(Opcode::ApplyBinaryOperatorToIndexWithResult);
    executable.add_index_operand(operator_word(number, false, slot));
    executable.add_index_operand(0);
}

std::optional<SymbolId> reference_symbol(Node const& identifier, CompileContext const& context)
{
    // An empty answer means that nothing is known about the name: there is no analysis, the node
    // has no id, or no declaration was found for it, as with an undeclared global.
    if (context.analysis == nullptr || identifier.node_id == vellum::ast::no_node_id) {
        return std::nullopt;
    }
    auto const reference = context.analysis->nodes().reference_of(NodeId::from_u32(identifier.node_id));
    if (!reference) {
        return std::nullopt;
    }
    auto const symbol = context.analysis->scoping().reference(*reference).symbol;
    if (!symbol) {
        return std::nullopt;
    }
    return *symbol;
}

}
