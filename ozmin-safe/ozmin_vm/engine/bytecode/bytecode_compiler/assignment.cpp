/*
 * Compiles assignment expressions to bytecode: plain, compound arithmetic, logical and
 * destructuring ones. compile_assignment first offers a store whose value is unused to
 * compile_fused_store, which emits dedicated sequences for simple member targets or declines.
 * Otherwise the target becomes a place, the right side is compiled into the result register, and
 * put_value writes it. Running the right side can disturb the current reference, so
 * expression_is_reference_free decides whether that reference must be saved around it. Stack
 * entries recorded in the compile context mirror values on the runtime stack, so throwing paths
 * must release them too.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/destructuring_assignment.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expression_compilers.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/identifier_classification.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::AssignmentOperator;
using vellum::ast::Node;
using vellum::ast::NodeKind;
namespace NodeFlags = vellum::ast::NodeFlags;

// The instruction of a compound arithmetic operator, in the order `+ - * / % ** << >> >>> | ^ &`.
std::optional<Opcode> compound_opcode(AssignmentOperator op)
{
    // The mapping is arithmetic on two parallel enum ranges, so reordering one without the other
    // selects the wrong instruction. Subtraction is one past Addition and therefore gives the
    // opcode one past ApplyAdditionBinaryOperator. Plain and logical assignment lie outside the
    // range and give none, which the callers use to tell them apart.
    uint8_t const number = uint8_t(op);
    if (number < uint8_t(AssignmentOperator::Addition) || number > uint8_t(AssignmentOperator::BitwiseAnd)) {
        return std::nullopt;
    }
    return Opcode(uint8_t(Opcode::ApplyAdditionBinaryOperator) + number - uint8_t(AssignmentOperator::Addition));
}

// Tells whether the value is a function or class without a name of its own, seen through
// parentheses. An arrow function cannot carry a name; for the other two kinds a null `a` means
// that none was written.
bool is_anonymous_function(Node const& value)
{
    Node const& inner = without_parentheses(value);
    switch (inner.kind) {
    case NodeKind::ArrowFunctionExpression:
        return true;
    case NodeKind::ClassExpression:
    case NodeKind::FunctionExpression:
        return inner.a == nullptr;
    default:
        return false;
    }
}

// The symbol of an identifier kept in a named value-stack slot.
std::optional<SymbolId> named_slot_symbol(Node const& expression, CompileContext const& context)
{
    Node const& identifier = without_parentheses(expression);
    if (identifier.kind != NodeKind::IdentifierReference) {
        return std::nullopt;
    }
    auto const symbol = reference_symbol(identifier, context);
    if (!symbol || !context.stack_slot_of(*symbol)) {
        return std::nullopt;
    }
    return symbol;
}

// The slot of `expression` when it is an identifier in a named slot that no write inside
// `span` changes.
std::optional<uint32_t> local_unwritten_in_span(Node const& expression, vellum::Span span, CompileContext& context)
{
    auto const symbol = named_slot_symbol(expression, context);
    // An unwritten slot still holds the same object after the value has run, so a store can read
    // the object from the slot late instead of keeping a copy on the stack.
    if (!symbol || !context.analysis->unwritten_in_span(*symbol, span)) {
        return std::nullopt;
    }
    return context.stack_slot_of(*symbol);
}

// A static member store `object.key = value` whose value is not needed.
ExpressionResult compile_static_member_store(
    Node const& object, std::string_view key, Node const& value, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    ExpressionResult const base = compile_expression(object, context);
    if (base.throws()) {
        return base;
    }
    // The object needs no stack entry on this path: the value goes to the result register and the
    // store instruction names the slot. In `o.x = o = p` the value writes `o`, so the span test
    // fails and the old object is pushed below instead.
    if (base.is_place() && base.place.kind == Place::Kind::StackSlot) {
        auto const slot = local_unwritten_in_span(object, value.span, context);
        if (slot && *slot == base.place.index) {
            if (compile_expression_to_value(value, context).throws()) {
                return ExpressionResult::always_throws();
            }
            put_slot_property_with_cache(executable, key, *slot);
            return ExpressionResult::value();
        }
    }
    // The object is read and pushed before the value is compiled, so nothing the value does can
    // change which object receives the property.
    if (read_expression_result(base, context).throws()) {
        return ExpressionResult::always_throws();
    }
    context.push_value();
    bool const throws = compile_expression_to_value(value, context).throws();
    // The entry is released before the throw test, so the bookkeeping balances on both outcomes.
    // The object itself stays on the runtime stack for PutPropertyWithCache.
    context.pop_stack_value_entry();
    if (throws) {
        return ExpressionResult::always_throws();
    }
    emit_with_key_and_cache(executable, Opcode::PutPropertyWithCache, identifier_operand(executable, key),
        lookup_cache_of_name(executable, key));
    return ExpressionResult::value();
}

// A computed member store `object[key] = value`: object, key and value pushed in that order.
ExpressionResult compile_computed_member_store(
    Node const& object, Node const& key, Node const& value, CompileContext& context)
{
    // Counts the object and the key only, since the value stays in the result register. If the
    // object throws there is nothing to release; if the key throws, one entry; if the value
    // throws, two.
    unsigned pushed = 0;
    for (Node const* part : { &object, &key, &value }) {
        if (compile_expression_to_value(*part, context).throws()) {
            for (; pushed > 0; --pushed) {
                context.pop_stack_value_entry();
            }
            return ExpressionResult::always_throws();
        }
        if (part != &value) {
            context.push_value();
            ++pushed;
        }
    }
    // The bookkeeping for object and key ends here, while PutValueWithExpressionKey takes the two
    // values themselves from the runtime stack.
    context.pop_stack_value_entry();
    context.pop_stack_value_entry();
    context.executable.add_instruction(Opcode::PutValueWithExpressionKey);
    return ExpressionResult::value();
}

// A compound arithmetic store `object.key op= value` on an object held in a stack slot.
ExpressionResult compile_static_member_update(
    Node const& member, std::string_view key, Opcode opcode, Node const& value, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    Node const& object = *member.a;
    ExpressionResult const base = compile_expression(object, context);
    if (base.throws()) {
        return base;
    }
    // Without a usable slot the object waits on the stack beneath the old property value, so the
    // final store reaches the object that was read first.
    std::optional<uint32_t> slot;
    if (base.is_place() && base.place.kind == Place::Kind::StackSlot
        && local_unwritten_in_span(object, value.span, context) == base.place.index) {
        slot = base.place.index;
    }
    if (!slot) {
        if (read_expression_result(base, context).throws()) {
            return ExpressionResult::always_throws();
        }
        context.push_value();
    }
    // Only a pushed object has an entry to release. Releasing one on the slot path would take away
    // an entry that belongs to the enclosing code.
    auto give_up = [&] {
        if (!slot) {
            context.pop_stack_value_entry();
        }
        return ExpressionResult::always_throws();
    };
    // This reads the property's old value and compiles the object a second time.
    // compile_fused_store admits only an identifier in a named slot here, so no call or other
    // effect in the object expression is repeated.
    if (compile_expression_to_value(member, context).throws()) {
        return give_up();
    }
    context.push_value();
    bool const throws = compile_expression_to_value(value, context).throws();
    context.pop_stack_value_entry();
    if (throws) {
        return give_up();
    }
    // The old value is on the stack and the right side in the result register. For `o.n -= 3` with
    // `o.n` at 10, the stack holds 10, the register 3, and the 7 left in the register is what the
    // store below writes.
    executable.add_instruction(opcode);
    if (slot) {
        put_slot_property_with_cache(executable, key, *slot);
    } else {
        context.pop_stack_value_entry();
        emit_with_key_and_cache(executable, Opcode::PutPropertyWithCache, identifier_operand(executable, key),
            lookup_cache_of_name(executable, key));
    }
    return ExpressionResult::value();
}

// The fused member stores of an assignment whose value is not needed; none when the general
// path must run.
std::optional<ExpressionResult> compile_fused_store(Node const& expression, CompileContext& context)
{
    // Each refusal in this function comes before a store helper is called, so compile_assignment
    // can still compile the whole expression without evaluating a part twice.
    if (context.optional_chain_jumps) {
        return std::nullopt;
    }
    auto const op = AssignmentOperator(expression.op);
    Node const& target = without_parentheses(*expression.a);
    Node const& value = *expression.b;
    if (target.has(NodeFlags::Optional) || target.kind == NodeKind::PrivateFieldExpression) {
        return std::nullopt;
    }
    if (target.kind != NodeKind::StaticMemberExpression && target.kind != NodeKind::ComputedMemberExpression) {
        return std::nullopt;
    }
    Node const& object = *target.a;
    if (object.kind == NodeKind::Super) {
        return std::nullopt;
    }
    if (target.kind == NodeKind::ComputedMemberExpression) {
        // A literal key is left to the general path, where compile_member can make a string or
        // integer key an instruction operand instead of a pushed value. Compound and logical
        // operators on computed keys go there too.
        if (op != AssignmentOperator::Assign || is_literal(*target.b)) {
            return std::nullopt;
        }
        return compile_computed_member_store(object, *target.b, value, context);
    }
    std::string_view const key = target.b->text_view();
    if (!is_narrow_key(context.executable, key)) {
        return std::nullopt;
    }
    if (op == AssignmentOperator::Assign) {
        return compile_static_member_store(object, key, value, context);
    }
    // Logical operators have no opcode and are refused here. The object must be an identifier in a
    // named slot because compile_static_member_update compiles it twice.
    auto const opcode = compound_opcode(op);
    auto const symbol = named_slot_symbol(object, context);
    if (!opcode || !symbol) {
        return std::nullopt;
    }
    // Passing either test is enough. A reference-free value that may still write the object's slot
    // is accepted, because compile_static_member_update repeats the span test and then keeps the
    // object on the stack.
    if (!expression_is_reference_free(value, context) && !context.analysis->unwritten_in_span(*symbol, value.span)) {
        return std::nullopt;
    }
    return compile_static_member_update(target, key, *opcode, value, context);
}

}

// Decides from the syntax tree and the scoping whether running the expression leaves the current
// reference alone. The two callbacks tell the walk which names live in stack slots, including an
// `arguments` object held in one. Without an analysis the answer is false, which costs a saved
// reference but keeps the store correct.
bool expression_is_reference_free(Node const& expression, CompileContext const& context)
{
    if (context.analysis == nullptr) {
        return false;
    }
    return is_reference_free(
        &expression, context.analysis->nodes(), context.analysis->scoping(),
        [&](SymbolId symbol) { return context.stack_slot_of(symbol).has_value(); },
        [&](vellum::semantic::OptionalId<SymbolId> symbol) {
            return context.arguments_slot
                && arguments_is_slot_object(context.analysis->scoping(), symbol, context.arguments_function_scope);
        });
}

ExpressionResult compile_assignment(Node const& expression, bool value_needed, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    auto const op = AssignmentOperator(expression.op);
    Node const& target = *expression.a;
    Node const& value = *expression.b;
    if (!value_needed) {
        if (auto fused = compile_fused_store(expression, context)) {
            return *fused;
        }
    }
    if (target.kind == NodeKind::ObjectPattern || target.kind == NodeKind::ArrayPattern) {
        // The value of a destructuring assignment is its right side, kept on the stack while
        // the pattern's reads and stores use the result register.
        if (compile_expression_to_value(value, context).throws()) {
            return ExpressionResult::always_throws();
        }
        if (value_needed) {
            context.push_copy();
        }
        bool const assigned = compile_assignment_pattern(target, context);
        if (value_needed) {
            context.pop_value_to_result();
        }
        return assigned ? ExpressionResult::value() : ExpressionResult::always_throws();
    }
    // A function takes the target's name only when the target is a bare identifier. In `f = () =>
    // 1` both spans start at 0; in `(f) = () => 1` the assignment starts at 0 and the identifier
    // at 1, so no name is given.
    bool const naming = target.kind == NodeKind::IdentifierReference && target.span.start == expression.span.start
        && is_anonymous_function(value);
    ExpressionResult const compiled = compile_expression(target, context);
    if (compiled.throws()) {
        return compiled;
    }
    // A target that yields a plain value cannot be stored to. Its own code has already been
    // emitted, so its effects happen before the throw.
    if (!compiled.is_place()) {
        emit_not_a_reference_throw(context);
        return ExpressionResult::always_throws();
    }
    Place place = compiled.place;
    bool const value_reference_free = expression_is_reference_free(value, context);
    // A plain assignment to a global looks the name up before the right side runs; a later lookup
    // could find a binding that the right side itself created. Other operators only set the flag,
    // since they read the target before the value anyway.
    if (place.kind == Place::Kind::GlobalAtSite && !place.flag) {
        if (op == AssignmentOperator::Assign) {
            Opcode const check
                = value_reference_free && !naming ? Opcode::CheckGlobalAtSite : Opcode::ResolveGlobalAtSite;
            emit_with_site(executable, check, place.name, place.index);
            place.kind = Place::Kind::ResolvedGlobalSite;
        } else {
            place.flag = true;
        }
    }
    // The reference is saved only when there is one and the value might replace it. The same
    // condition governs each PushReference and PopReference below, so the pairs must stay matched.
    bool const push_reference = place.has_reference() && !value_reference_free;
    auto compile_value = [&] {
        // The name is put in the result register immediately before the value is compiled, as an
        // instruction in between could overwrite it. Compound arithmetic does not use this helper,
        // so it never names a function.
        if (naming) {
            executable.add_constant(Opcode::StoreConstant, context.executable.name_string(target.text_view()));
            context.anonymous_function_name_source = 0;
        }
        return !compile_expression_to_value(value, context).throws();
    };
    // Stores the value in the result register; the value of the assignment stays there.
    auto store = [&] {
        // The write may use the result register, so a needed value is kept as a copy on the stack
        // and brought back afterwards.
        if (value_needed) {
            context.push_copy();
        }
        if (push_reference) {
            executable.add_instruction(Opcode::PopReference);
        }
        bool const stored = put_value(place, context);
        if (value_needed) {
            context.pop_value_to_result();
        }
        return stored ? ExpressionResult::value() : ExpressionResult::always_throws();
    };
    if (op == AssignmentOperator::Assign) {
        if (push_reference) {
            executable.add_instruction(Opcode::PushReference);
        }
        if (!compile_value()) {
            return ExpressionResult::always_throws();
        }
        return store();
    }
    // The old value is read and pushed before the right side runs. With `x` at 1 and `f` setting
    // `x` to 10 and returning 2, `x += f()` adds the saved 1 to 2 and stores 3.
    if (auto const opcode = compound_opcode(op)) {
        if (!get_value_keep_reference(place, context)) {
            return ExpressionResult::always_throws();
        }
        context.push_value();
        if (push_reference) {
            executable.add_instruction(Opcode::PushReference);
        }
        bool const throws = compile_expression_to_value(value, context).throws();
        context.pop_stack_value_entry();
        if (throws) {
            return ExpressionResult::always_throws();
        }
        executable.add_instruction(*opcode);
        return store();
    }
    // ECMA-262 logical assignment: the target is written only when the test says so.
    if (!get_value_keep_reference(place, context)) {
        return ExpressionResult::always_throws();
    }
    if (push_reference) {
        executable.add_instruction(Opcode::PushReference);
    }
    context.push_copy();
    if (op == AssignmentOperator::LogicalOr) {
        executable.add_instruction(Opcode::LogicalNot);
    } else if (op == AssignmentOperator::LogicalNullish) {
        executable.add_instruction(Opcode::IsNullOrUndefined);
    }
    JumpIndex const skip = executable.add_jump(Opcode::JumpIfNot);
    // Only the writing path removes the copy here. The skipping path jumps with its copy still on
    // the stack and needs it as the value of the assignment.
    context.pop_value_to_result();
    // A right side that always throws does not make the whole expression throw, because the
    // skipping path can still complete. That is why this branch binds the jump and returns a
    // value.
    if (!compile_value()) {
        // The skipping path still arrives with the copy on the stack.
        context.push_stack_value_entry();
        executable.set_jump_target_here(skip);
        context.pop_value_to_result();
        if (push_reference) {
            executable.add_instruction(Opcode::PopReference);
        }
        if (place.has_reference()) {
            executable.add_instruction(Opcode::DropReference);
        }
        return ExpressionResult::value();
    }
    // The copy of the new value gives the writing path the same stack height as the skipping path,
    // so both can share the pop after the landing.
    context.push_copy();
    std::optional<JumpIndex> end;
    // With a saved reference the paths cannot share their ending: the writing path has already
    // popped it and must jump past the PopReference of the skipping path. If the write always
    // throws, no such jump is needed.
    if (push_reference) {
        executable.add_instruction(Opcode::PopReference);
        bool const stored = put_value(place, context);
        context.pop_value_to_result();
        if (stored) {
            end = executable.add_jump_instruction(Opcode::Jump);
        }
        context.push_stack_value_entry();
    } else {
        (void)put_value(place, context);
    }
    executable.set_jump_target_here(skip);
    context.pop_value_to_result();
    if (push_reference) {
        executable.add_instruction(Opcode::PopReference);
    }
    // The skipping path performed no store, so the reference kept by the earlier read has to be
    // dropped here.
    if (place.has_reference()) {
        executable.add_instruction(Opcode::DropReference);
    }
    if (end) {
        executable.set_jump_target_here(*end);
    }
    return ExpressionResult::value();
}

}
