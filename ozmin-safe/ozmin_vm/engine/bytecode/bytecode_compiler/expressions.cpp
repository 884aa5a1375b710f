/*
 * Turns expression nodes into bytecode by a recursive dispatch on their kind. Each compiler emits
 * its code and answers where the outcome is: in the result register, possibly with a known
 * constant index, in a place that is still to be read, or nowhere because the code always throws.
 * `compile_expression` may answer a place, which callers that need the value itself avoid by going
 * through `compile_expression_to_value`, and callers that discard it use
 * `compile_expression_for_effect`. An always-throws answer is passed upwards so that parents stop
 * emitting unreachable code.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"

#include <string>

#include <gmp.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/classes.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expression_compilers.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/generators.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/identifier_classification.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/literals.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/object_literals.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
namespace NodeFlags = vellum::ast::NodeFlags;
using vellum::ast::NodeKind;

// ECMA-262 BigInt literal value: the digits in the base of their prefix.
Value bigint_literal_value(Node const& literal, Heap& heap)
{
    std::string_view digits = literal.text_view();
    if (digits.empty()) {
        engine_stop(texts::bigint_without_raw_text);
    }
    int base = 10;
    // A prefix needs at least one character after it, so `0n`, with two characters, stays decimal.
    // For `0xFFn` the base becomes 16, the prefix is dropped to leave `FFn`, and the suffix step
    // below leaves `FF`, which is 255.
    if (digits.size() > 2 && digits[0] == '0') {
        switch (digits[1]) {
        case 'x':
        case 'X':
            base = 16;
            break;
        case 'o':
        case 'O':
            base = 8;
            break;
        case 'b':
        case 'B':
            base = 2;
            break;
        default:
            break;
        }
        if (base != 10) {
            digits.remove_prefix(2);
        }
    }
    // `n` is not a digit in any of the four bases, so a trailing one can only be the BigInt
    // suffix.
    if (!digits.empty() && (digits.back() == 'n')) {
        digits.remove_suffix(1);
    }
    // GMP reads a NUL-terminated string, which a `string_view` does not guarantee, hence the copy.
    std::string const text(digits);
    mpz_t value;
    mpz_init(value);
    if (mpz_set_str(value, text.c_str(), base) != 0) {
        mpz_set_ui(value, 0);
    }
    // The heap value has to be made before `mpz_clear`, which releases the number it is made from.
    Value const result = bigint_normalise(heap, value);
    mpz_clear(value);
    return result;
}

// A RegExp literal: its record (source and flags, matcher not compiled) made now as a constant,
// and `InstantiateRegExpLiteral`, which makes a new RegExp of it at every evaluation.
ExpressionResult compile_regexp_literal(Node const& literal, CompileContext& context)
{
    Agent& agent = context.agent();
    Value pattern = js_string_from_ast_text(agent, literal.text_view(), false);
    RegExpHeapData record;
    record.source = pattern;
    record.flags = uint8_t(literal.flags);
    record.matcher = std::make_shared<RegExpMatcher>();
    uint64_t bytes = literal.text_view().size();
    auto index = agent.heap.regexps.push(std::move(record));
    // The charge grows with the pattern, 64 bytes for each byte of source, so a 10-byte pattern
    // charges 640. The division guards the multiplication: a size whose product would wrap to a
    // small number charges the maximum instead.
    agent.heap.charge(bytes > UINT64_MAX / 64 ? UINT64_MAX : 64 * bytes);
    (void)store_constant(Value::heap(ValueTag::RegExp, index.value()), context);
    // Works on the record that `store_constant` has just put in the result register. That call's
    // answer is dropped on purpose: its index names the shared record, not the new object, so
    // reporting it as the known constant of this expression would be wrong.
    context.executable.add_instruction(Opcode::InstantiateRegExpLiteral);
    return ExpressionResult::value();
}

// Answers a place instead of a finished value, so the caller can still choose between reading the
// identifier and using it in another way.
ExpressionResult compile_identifier_reference(Node const& identifier, CompileContext& context)
{
    ResolutionClass const resolution = classify_identifier_reference(identifier, context);
    // The place is made in the answer itself, not copied into it.
    return { ExpressionResult::Variant::Place, std::nullopt,
        place_from_resolution(resolution, identifier.text_view(), context) };
}

}

// `(1)` is a literal here, but `-1` is a unary expression and a template literal has its own kind,
// so both answer false.
bool is_literal(Node const& expression)
{
    switch (without_parentheses(expression).kind) {
    case NodeKind::BooleanLiteral:
    case NodeKind::NullLiteral:
    case NodeKind::NumericLiteral:
    case NodeKind::BigIntLiteral:
    case NodeKind::RegExpLiteral:
    case NodeKind::StringLiteral:
        return true;
    default:
        return false;
    }
}

Node const& without_parentheses(Node const& expression)
{
    // Expects a child under every parenthesised node; there is no null check as in a version that
    // takes a pointer.
    Node const* at = &expression;
    while (at->kind == NodeKind::ParenthesizedExpression) {
        at = at->a;
    }
    return *at;
}

ExpressionResult store_constant(Value value, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    Heap& heap = context.agent().heap;
    // This test must come before `constant_operand`, whose index has only 16 bits. Once the table
    // has reached the threshold, a value not yet in it takes the other path and is answered
    // without a known constant; a value already present is still reused by its index.
    if (executable.constants().size() >= wide_constant_threshold && !executable.constants().find(heap, value)) {
        executable.add_constant(Opcode::StoreConstant, value);
        return ExpressionResult::value();
    }
    uint16_t const index = executable.constant_operand(value);
    executable.add_constant_at(Opcode::StoreConstant, index);
    return ExpressionResult::known_constant(index);
}

ExpressionResult read_expression_result(ExpressionResult const& result, CompileContext& context)
{
    // Values and always-throws answers pass through unchanged, so a known constant survives. A
    // value read from a place never carries one, since it is fetched at run time.
    if (!result.is_place()) {
        return result;
    }
    if (!get_value(result.place, context)) {
        return ExpressionResult::always_throws();
    }
    return ExpressionResult::value();
}

ExpressionResult compile_expression_to_value(Node const& expression, CompileContext& context)
{
    // `read_expression_result` in place: a value is answered as it came, not copied.
    ExpressionResult result = compile_expression(expression, context);
    if (result.is_place()) {
        // OPTIMIZATION: a slot, the commonest place, is read inline (its read never throws).
        if (result.place.kind == Place::Kind::StackSlot) {
            emit_slot_read(context.executable, result.place.index);
            result = ExpressionResult::value();
        } else {
            // `get_value` answers false when the read itself always throws.
            result = get_value(result.place, context) ? ExpressionResult::value() : ExpressionResult::always_throws();
        }
    }
    return result;
}

ExpressionResult compile_expression(Node const& expression, CompileContext& context)
{
    // Nested expressions recurse through this function, so testing here stops very deep source,
    // such as thousands of nested parentheses, before the native stack overflows. The
    // always-throws answer makes the callers unwind without compiling more, and the recorded error
    // reports the real cause.
    if (context.native_stack_exhausted()) {
        context.set_compile_error(texts::source_too_deep);
        return ExpressionResult::always_throws();
    }
    Heap& heap = context.agent().heap;
    ExecutableContext& executable = context.executable;
    switch (expression.kind) {
    case NodeKind::BooleanLiteral:
        return store_constant(Value::boolean(expression.has(NodeFlags::True)), context);
    case NodeKind::NullLiteral:
        return store_constant(Value::null(), context);
    case NodeKind::NumericLiteral:
        return store_constant(number_from_f64(heap, expression.number), context);
    case NodeKind::BigIntLiteral:
        return store_constant(bigint_literal_value(expression, heap), context);
    case NodeKind::StringLiteral:
        return store_constant(js_string_from_ast_text(context.executable, expression.text_view(),
                                  expression.has(NodeFlags::LoneSurrogates)),
            context);
    case NodeKind::RegExpLiteral:
        return compile_regexp_literal(expression, context);
    case NodeKind::IdentifierReference:
        return compile_identifier_reference(expression, context);
    case NodeKind::ThisExpression:
        executable.add_instruction(Opcode::ResolveThisBinding);
        return ExpressionResult::value();
    case NodeKind::Super:
        // Only reached as the object of a member access or as a callee, which handle it.
        return ExpressionResult::value();
    case NodeKind::MetaProperty:
        // `a` is the word before the dot: `import` gives `import.meta`, and the other meta
        // property is `new.target`.
        executable.add_instruction(expression.a->text_view() == "import" ? Opcode::ImportMeta : Opcode::GetNewTarget);
        return ExpressionResult::value();
    case NodeKind::ParenthesizedExpression:
        // The inner answer is handed on unread, so `(x)` is still the place of `x` and `(1)` keeps
        // its known constant.
        return compile_expression(*expression.a, context);
    case NodeKind::AwaitExpression: {
        // The operand must be a value in the result register before `Await` runs. If it always
        // throws, the instruction would be unreachable and is left out.
        if (compile_expression_to_value(*expression.a, context).throws()) {
            return ExpressionResult::always_throws();
        }
        executable.add_instruction(Opcode::Await);
        return ExpressionResult::value();
    }
    // The compilers of the other kinds are called straight from here, so that their answer is
    // made in place.
    case NodeKind::BinaryExpression:
        return compile_binary(expression, context);
    case NodeKind::LogicalExpression:
        return compile_logical(expression, context);
    case NodeKind::ConditionalExpression:
        return compile_conditional(expression, context);
    case NodeKind::SequenceExpression:
        return compile_sequence(expression, context);
    case NodeKind::UnaryExpression:
        return compile_unary(expression, context);
    case NodeKind::UpdateExpression:
        // This entry point cannot tell whether the value will be used, so it asks for it;
        // `compile_expression_for_effect` passes false for updates and assignments instead.
        return compile_update(expression, true, context);
    case NodeKind::PrivateInExpression:
        return compile_private_in(expression, context);
    case NodeKind::StaticMemberExpression:
    case NodeKind::ComputedMemberExpression:
    case NodeKind::PrivateFieldExpression:
        return compile_member(expression, context);
    case NodeKind::CallExpression:
        return compile_call(expression, context);
    case NodeKind::NewExpression:
        return compile_new(expression, context);
    case NodeKind::ChainExpression:
        return compile_chain(expression, context);
    case NodeKind::ImportExpression:
        return compile_import_call(expression, context);
    case NodeKind::AssignmentExpression:
        return compile_assignment(expression, true, context);
    case NodeKind::FunctionExpression:
        compile_function_instantiation(expression, context);
        return ExpressionResult::value();
    case NodeKind::ArrowFunctionExpression:
        compile_arrow_function_instantiation(expression, context);
        return ExpressionResult::value();
    case NodeKind::ArrayExpression:
        return compile_array_literal(expression, context);
    case NodeKind::TemplateLiteral:
        return compile_template_literal(expression, context);
    case NodeKind::TaggedTemplateExpression:
        return compile_tagged_template(expression, context);
    case NodeKind::ObjectExpression:
        return compile_object_literal(expression, context);
    case NodeKind::ClassExpression:
        // `compile_class` answers true when the emitted class code always throws.
        if (compile_class(expression, context)) {
            return ExpressionResult::always_throws();
        }
        return ExpressionResult::value();
    case NodeKind::YieldExpression:
        return compile_yield(expression, context);
    default:
        break;
    }
    // Every expression kind is compiled above; the kinds left (patterns, properties, spread
    // elements, names) are parts that their parents compile and never stand as expressions of
    // their own.
    engine_stop(texts::unexpected_expression);
}

bool compile_expression_for_effect(Node const& expression, CompileContext& context)
{
    switch (expression.kind) {
    case NodeKind::ParenthesizedExpression:
        return compile_expression_for_effect(*expression.a, context);
    case NodeKind::SequenceExpression:
        for (Node const* element : expression.list) {
            // A literal has no effect, so `1, a++, 2` emits only the update, and that without
            // keeping its value. The skip applies to elements of a comma expression; a literal
            // standing alone reaches the last line and is stored.
            if (is_literal(*element)) {
                continue;
            }
            // Elements after one that always throws can never run, so they are not compiled.
            if (compile_expression_for_effect(*element, context)) {
                return true;
            }
        }
        return false;
    // Assignments and updates whose value is not needed.
    case NodeKind::UpdateExpression:
        return compile_update(expression, false, context).throws();
    case NodeKind::AssignmentExpression:
        return compile_assignment(expression, false, context).throws();
    default:
        break;
    }
    // The value is discarded but a place must still be read: for `x` or `o.p` the read itself can
    // throw or run a getter, and stopping at the place would lose that effect.
    return compile_expression_to_value(expression, context).throws();
}

}
