/*
 * Compiles calls, `new`, `import()`, member accesses and optional chains to bytecode.
 * compile_member yields a place rather than a value, so its user chooses to read it, write it or
 * keep its reference as the `this` of a call. For a call the callee is pushed first,
 * compile_arguments puts the arguments above it, and finish_argument_count must run before the
 * call instruction is emitted. compile_chain opens the shared list optional_chain_jumps, the
 * optional links add their exits to it, and the chain that opened it binds them to one landing.
 * Computed keys and ordinary call arguments hide the list while they compile.
 */
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expression_compilers.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
using vellum::ast::NodeKind;
namespace NodeFlags = vellum::ast::NodeFlags;

// At most this many arguments take their count as the call's operand; more, or a spread,
// count in a value-stack slot.
constexpr uint32_t max_direct_arguments = 65534;

bool has_spread(vellum::ast::NodeList arguments)
{
    for (Node const* argument : arguments) {
        if (argument->kind == NodeKind::SpreadElement) {
            return true;
        }
    }
    return false;
}

// Describes a property reference that an emitted instruction has already made. The key is a
// constant's index when known at compile time, and empty when the key was computed at run time or
// is private.
Place property_place(std::optional<uint32_t> static_key)
{
    Place place;
    place.kind = Place::Kind::PropertyReference;
    place.static_key = static_key;
    return place;
}

// The key constant of a computed access when it converts to a property key without running
// script.
std::optional<uint32_t> simple_key(ExpressionResult const& key, CompileContext& context)
{
    // A key without a constant is known only at run time, so the caller must use the instruction
    // that takes the key as a value.
    if (!key.constant) {
        return std::nullopt;
    }
    // Only what the interpreter reads as a key operand: a string or an integer. Other
    // primitives (`o[null]`, `o[true]`, `o[1.5]`) go through ToPropertyKey at run time.
    Heap& heap = context.agent().heap;
    Value const value = context.executable.constants().get(*key.constant);
    if (!(value.is_string() || value.is_integer()) || !property_key_from_primitive(heap, value)) {
        return std::nullopt;
    }
    return key.constant;
}

// The argument count slot of a list with a spread or too many arguments for the operand, its
// count of plain arguments pushed; none for the others.
std::optional<uint32_t> prepare_argument_count(vellum::ast::NodeList arguments, CompileContext& context)
{
    if (!has_spread(arguments) && arguments.size <= max_direct_arguments) {
        return std::nullopt;
    }
    // The slot starts at the number of plain arguments and each spread element adds one at run
    // time. For `f(a, ...b, c)` with three elements in `b` it starts at 2 and ends at 5.
    uint32_t plain = 0;
    for (Node const* argument : arguments) {
        plain += argument->kind == NodeKind::SpreadElement ? 0 : 1;
    }
    context.executable.add_constant(Opcode::LoadConstant, Value::integer(plain));
    // The depth before it is raised is the index of the value just loaded. The held entry makes
    // later pushes count above this slot, so the index stays valid while the arguments are
    // compiled.
    uint32_t const slot = context.executable.stack_depth();
    context.executable.raise_stack_depth();
    context.finaliser_stack.push(FinaliserKind::HeldStackValue);
    return slot;
}

void pop_entries(CompileContext& context, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        context.pop_stack_value_entry();
    }
}

}

// Leaves the arguments on the runtime stack and returns the operand for the call instruction:
// their number, or argument_count_in_result when the number is in the result register. Returns
// none when an argument always throws. On success the entry of the count slot is left for
// finish_argument_count to release.
std::optional<uint16_t> compile_arguments(vellum::ast::NodeList arguments, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    auto const count_slot = prepare_argument_count(arguments, context);
    uint32_t pushed = 0;
    std::vector<JumpIndex> spread_handlers;
    // A failing argument releases all that this list recorded, the count slot included, so the
    // caller has only its own entries left to remove.
    auto give_up = [&]() -> std::optional<uint16_t> {
        pop_entries(context, pushed);
        if (count_slot) {
            context.pop_stack_value_entry();
        }
        return std::nullopt;
    };
    for (Node const* argument : arguments) {
        if (argument->kind != NodeKind::SpreadElement) {
            if (compile_expression_to_value(*argument, context).throws()) {
                return give_up();
            }
            context.push_value();
            ++pushed;
            continue;
        }
        if (compile_expression_to_value(*argument->a, context).throws()) {
            return give_up();
        }
        // The finaliser entry covers the iterator while the loop is compiled, and the exception
        // target catches an error raised while stepping it. Both are removed at the loop's end,
        // before the next argument is compiled.
        context.finaliser_stack.push(FinaliserKind::Iterator);
        executable.add_instruction(Opcode::GetIteratorSync);
        spread_handlers.push_back(executable.add_jump_instruction(Opcode::PushExceptionJumpTarget));
        uint32_t const loop = executable.position();
        executable.mark_jump_target();
        JumpIndex const done = executable.add_jump(Opcode::IteratorStepValue);
        // Elements pushed here are not added to `pushed`, as their number is unknown at compile
        // time. The count slot lies beneath them and is addressed by its index, so the loop can
        // update it however many elements are above.
        executable.add_instruction(Opcode::Load);
        emit_with_slot(executable, Opcode::GetValueFromIndex, *count_slot);
        executable.add_instruction(Opcode::Increment);
        emit_with_slot(executable, Opcode::PutValueToIndex, *count_slot);
        executable.add_jump_to(Opcode::Jump, loop);
        executable.set_jump_target_here(done);
        context.finaliser_stack.pop(FinaliserKind::Iterator);
        executable.add_instruction(Opcode::PopExceptionJumpTarget);
        executable.add_instruction(Opcode::IteratorPop);
    }
    // Without a count slot `pushed` is at most max_direct_arguments, so it fits sixteen bits. With
    // one, the narrowed number is replaced by the marker below.
    uint16_t operand = uint16_t(pushed);
    if (count_slot) {
        // The total now sits in the result register, so a caller must not emit anything that
        // overwrites the register before its call instruction.
        emit_with_slot(executable, Opcode::GetValueFromIndex, *count_slot);
        operand = argument_count_in_result;
    }
    // Only the compile-time entries go; the argument values stay on the runtime stack for the call
    // to consume.
    pop_entries(context, pushed);
    // All spreads of the list share one handler, which removes the iterator and throws the error
    // again. The normal path jumps over it.
    if (!spread_handlers.empty()) {
        JumpIndex const end = executable.add_jump_instruction(Opcode::Jump);
        executable.set_jumps_target_here(spread_handlers);
        executable.add_instruction(Opcode::IteratorPop);
        executable.add_instruction(Opcode::Throw);
        executable.set_jump_target_here(end);
    }
    return operand;
}

// Releases the count slot's entry, which compile_arguments keeps only on success. After a failure
// that entry is already gone, so callers return before reaching this.
void finish_argument_count(std::optional<uint16_t> operand, CompileContext& context)
{
    if (operand == argument_count_in_result) {
        // The call instruction consumes the count slot below the arguments.
        context.pop_stack_value_entry();
    }
}

// Evaluates the object and, for an optional link, adds the exit taken when it is null or
// undefined. The object ends up in different places: in the result register for a plain access,
// but on the runtime stack for an optional one. compile_member evens this out in each of its
// cases.
bool compile_member_object(Node const& object, bool optional, CompileContext& context)
{
    if (compile_expression_to_value(object, context).throws()) {
        return false;
    }
    if (optional) {
        if (!context.optional_chain_jumps) {
            engine_stop(texts::optional_link_outside_chain);
        }
        // The copy survives the test, which overwrites the result register. For `a?.b` with `a`
        // null the jump leaves that null on the stack, and the landing in compile_chain takes it
        // off.
        context.executable.add_instruction(Opcode::LoadCopy);
        context.executable.add_instruction(Opcode::IsNullOrUndefined);
        context.optional_chain_jumps->push_back(context.executable.add_jump(Opcode::JumpIfTrue));
    }
    return true;
}

// Emits the object, and the key where it is computed, then returns a place without reading the
// property. The optional flag matters only for where compile_member_object left the object.
ExpressionResult compile_member(Node const& expression, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    bool const optional = expression.has(NodeFlags::Optional);
    Node const& object = *expression.a;
    switch (expression.kind) {
    case NodeKind::StaticMemberExpression: {
        std::string_view const name = expression.b->text_view();
        if (object.kind == NodeKind::Super) {
            uint16_t const key = identifier_operand(executable, name);
            executable.push_opcode(Opcode::MakeSuperPropertyReferenceWithIdentifierKey);
            executable.add_index_operand(key);
            return ExpressionResult::of_place(property_place(key));
        }
        if (!compile_member_object(object, optional, context)) {
            return ExpressionResult::always_throws();
        }
        // The optional test left the object on the stack, while the place for a static key expects
        // it in the result register.
        if (optional) {
            executable.add_instruction(Opcode::Store);
        }
        return { ExpressionResult::Variant::Place, std::nullopt, place_for_static_key(name, context) };
    }
    case NodeKind::ComputedMemberExpression: {
        if (object.kind == NodeKind::Super) {
            // ECMA-262 SuperProperty: the this binding is read before the key is evaluated, so
            // `super[super()]` throws for the uninitialised this before its key calls super().
            if (!is_literal(*expression.b)) {
                executable.add_instruction(Opcode::ResolveThisBinding);
            }
            ExpressionResult const key = compile_expression_to_value(*expression.b, context);
            if (key.throws()) {
                return key;
            }
            if (auto constant = simple_key(key, context)) {
                executable.push_opcode(Opcode::MakeSuperPropertyReferenceWithIdentifierKey);
                executable.add_index_operand(*constant);
                return ExpressionResult::of_place(property_place(*constant));
            }
            executable.add_instruction(Opcode::MakeSuperPropertyReferenceWithExpressionKey);
            return ExpressionResult::of_place(property_place(std::nullopt));
        }
        if (!compile_member_object(object, optional, context)) {
            return ExpressionResult::always_throws();
        }
        if (!optional) {
            executable.add_instruction(Opcode::Load);
        }
        // Records the object that waits beneath the key, whether Load or the optional test put it
        // there.
        context.push_stack_value_entry();
        // The key is an expression of its own, so its optional links must not leave through the
        // outer chain. In `a?.[b?.c]` a null `b` makes only the key undefined; with the list
        // hidden, the inner chain opens its own.
        auto saved = std::exchange(context.optional_chain_jumps, std::nullopt);
        ExpressionResult const key = compile_expression_to_value(*expression.b, context);
        context.optional_chain_jumps = std::move(saved);
        if (key.throws()) {
            context.pop_stack_value_entry();
            return key;
        }
        // With a constant key the object returns to the result register, replacing the key there,
        // since the key travels as an operand. `o["x"]` and `o[0]` go this way, while `o[k]` keeps
        // the object on the stack and the key in the register.
        if (auto constant = simple_key(key, context)) {
            context.pop_value_to_result();
            executable.push_opcode(Opcode::EvaluatePropertyAccessWithIdentifierKey);
            executable.add_index_operand(*constant);
            return ExpressionResult::of_place(property_place(*constant));
        }
        context.pop_stack_value_entry();
        executable.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
        return ExpressionResult::of_place(property_place(std::nullopt));
    }
    // The remaining kind is a private member. Its name is passed to the instruction as a string,
    // so the resulting place has no static key.
    default: {
        if (!compile_member_object(object, optional, context)) {
            return ExpressionResult::always_throws();
        }
        if (optional) {
            executable.add_instruction(Opcode::Store);
        }
        executable.add_instruction_with_identifier(
            Opcode::MakePrivateReference, context.executable.name_string(expression.b->text_view()));
        return ExpressionResult::of_place(property_place(std::nullopt));
    }
    }
}

// Compiles a target into a place for a later store. None covers both a target that always throws
// and one that is not a place, and no throw is emitted for the latter here.
std::optional<Place> compile_simple_target(Node const& target, CompileContext& context)
{
    ExpressionResult const result = compile_expression(target, context);
    if (result.throws() || !result.is_place()) {
        return std::nullopt;
    }
    Place place = result.place;
    // The global is looked up at this point rather than at the store, so code that runs in between
    // cannot change which binding is written.
    if (place.kind == Place::Kind::GlobalAtSite && !place.flag) {
        emit_with_site(context.executable, Opcode::ResolveGlobalAtSite, place.name, place.index);
        place.kind = Place::Kind::ResolvedGlobalSite;
    }
    return place;
}

namespace {

// The method-call rewrite: a property read keeping its reference, then the push of the callee,
// become one instruction that pushes the function and its `this`. Answers whether it applied.
bool rewrite_method_call(CompileContext& context)
{
    // Works on instructions already emitted, matching the last one or two. A false answer leaves
    // the code untouched, and the caller goes on with the ordinary call.
    ExecutableContext& executable = context.executable;
    auto operand = [&](uint32_t position) { return read_u16(executable.code().data() + position); };
    auto rewrite = [&](uint32_t start, unsigned dropped, Opcode fused, unsigned operands) {
        uint16_t values[3] = { 0, 0, 0 };
        for (unsigned i = 0; i < operands; ++i) {
            // Operands are two bytes each after a one-byte opcode: for an instruction at 40 they
            // start at 41, 43 and 45. They must be copied out before the drop below removes those
            // bytes.
            values[i] = operand(start + 1 + 2 * i);
        }
        executable.drop_recent_instructions(start, dropped);
        executable.push_opcode(fused);
        for (unsigned i = 0; i < operands; ++i) {
            executable.add_index_operand(values[i]);
        }
        // The fused index instruction takes one operand more than the read it replaces, so the
        // fourth is written as 0.
        if (operands == 3) {
            executable.add_index_operand(0);
        }
    };
    if (auto load = executable.recent_instruction_is(0, Opcode::LoadPropertyWithCachePushReference)) {
        rewrite(*load, 1, Opcode::LoadPropertyWithCachePushThis, 2);
        return true;
    }
    // Without an already merged load, the last instruction must be the push of the callee and the
    // one before it the property read. Anything else between them would be lost by dropping two
    // instructions.
    auto last = executable.recent_instruction(0);
    if (!last || (last->first != Opcode::Load && last->first != Opcode::PushReferenceAndLoad)) {
        return false;
    }
    if (auto read = executable.recent_instruction_is(1, Opcode::GetPropertyWithCacheKeepReference)) {
        rewrite(*read, 2, Opcode::LoadPropertyWithCachePushThis, 2);
        return true;
    }
    if (auto read = executable.recent_instruction_is(1, Opcode::GetIndexPropertyWithCacheKeepReference)) {
        rewrite(*read, 2, Opcode::LoadIndexPropertyWithCachePushThis, 3);
        return true;
    }
    // A read on `this` has no object in the result register, so `this` is resolved into it first
    // and the common fused instruction can follow.
    if (auto read = executable.recent_instruction_is(1, Opcode::GetThisPropertyWithCacheKeepReference)) {
        uint16_t const key = operand(*read + 1);
        uint16_t const cache = operand(*read + 3);
        executable.drop_recent_instructions(*read, 2);
        executable.push_opcode(Opcode::ResolveThisBinding);
        executable.push_opcode(Opcode::LoadPropertyWithCachePushThis);
        executable.add_index_operand(key);
        executable.add_index_operand(cache);
        return true;
    }
    return false;
}

// ECMA-262 SuperCall: the super constructor is read before the arguments are evaluated, and
// waits beneath them on the stack.
ExpressionResult compile_super_call(Node const& expression, CompileContext& context)
{
    context.executable.add_instruction(Opcode::GetSuperConstructor);
    context.push_value();
    auto const count = compile_arguments(expression.list, context);
    // The constructor's entry is released whether or not the arguments compiled, and before the
    // count slot is dealt with.
    context.pop_stack_value_entry();
    if (!count) {
        return ExpressionResult::always_throws();
    }
    finish_argument_count(count, context);
    context.executable.push_opcode(Opcode::EvaluateSuper);
    context.executable.add_index_operand(*count);
    return ExpressionResult::value();
}

}

// Compiles `super()`, direct eval and ordinary calls. An ordinary callee is evaluated, tested if
// the call is optional, and pushed before the arguments. Its `this` travels either as a reference,
// saved while the arguments run, or as a second stack value when rewrite_method_call applies.
ExpressionResult compile_call(Node const& expression, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    Node const& callee = *expression.a;
    bool const optional = expression.has(NodeFlags::Optional);
    if (callee.kind == NodeKind::Super) {
        return compile_super_call(expression, context);
    }
    Node const& bare_callee = without_parentheses(callee);
    if (bare_callee.kind == NodeKind::IdentifierReference && bare_callee.text_view() == "eval" && !optional) {
        // A direct eval, parenthesised or not (the parentheses keep the reference); the
        // instruction calls the callee as an ordinary function when the binding `eval` does
        // not hold %eval% at run time.
        auto const count = compile_arguments(expression.list, context);
        if (!count) {
            return ExpressionResult::always_throws();
        }
        finish_argument_count(count, context);
        executable.push_opcode(Opcode::DirectEvalCall);
        executable.add_index_operand(*count);
        return ExpressionResult::value();
    }
    // In `(a?.b)()` the call still needs `a` as its `this`. The flag tells compile_chain to keep
    // the reference when it reads the property.
    context.callee_is_chain = without_parentheses(callee).kind == NodeKind::ChainExpression;
    ExpressionResult const compiled = compile_expression(callee, context);
    // A chain clears the flag when it starts; nothing else may keep it.
    context.callee_is_chain = false;
    if (compiled.throws()) {
        return compiled;
    }
    bool pushed_reference = false;
    if (compiled.is_place()) {
        if (!get_value_keep_reference(compiled.place, context)) {
            return ExpressionResult::always_throws();
        }
        // Arguments can make references of their own, so the callee's is saved. With an empty list
        // nothing runs before the call and the current reference can stay where it is.
        if (compiled.place.has_reference() && !expression.list.empty()) {
            executable.add_instruction(Opcode::PushReference);
            pushed_reference = true;
        }
    }
    bool this_call = false;
    if (optional) {
        if (!context.optional_chain_jumps) {
            engine_stop(texts::optional_link_outside_chain);
        }
        context.push_copy();
        executable.add_instruction(Opcode::IsNullOrUndefined);
        // The landing in compile_chain expects the tested value on the stack and drops the current
        // reference. A saved reference therefore has to be popped before leaving, which a single
        // conditional jump could not do.
        if (pushed_reference) {
            JumpIndex const over = executable.add_jump(Opcode::JumpIfNot);
            executable.add_instruction(Opcode::PopReference);
            context.optional_chain_jumps->push_back(executable.add_jump_instruction(Opcode::Jump));
            executable.set_jump_target_here(over);
        } else {
            context.optional_chain_jumps->push_back(executable.add_jump(Opcode::JumpIfTrue));
        }
    } else {
        context.push_value();
        // The fused form is tried only when the argument count fits the operand. It also removes
        // the saving of the reference, so the branch for it below emits no PopReference.
        if (!has_spread(expression.list) && expression.list.size <= max_direct_arguments
            && rewrite_method_call(context)) {
            this_call = true;
            // The fused instruction pushes two values, the function and its `this`, so a second
            // entry is needed to keep slot numbers right within the arguments.
            context.push_stack_value_entry();
        }
    }
    // An optional link within an argument must end that argument's own chain, not the one around
    // this call, so the list is hidden until the arguments are done.
    auto saved = std::exchange(context.optional_chain_jumps, std::nullopt);
    auto const count = compile_arguments(expression.list, context);
    context.optional_chain_jumps = std::move(saved);
    context.pop_stack_value_entry();
    if (this_call) {
        context.pop_stack_value_entry();
    }
    if (!count) {
        return ExpressionResult::always_throws();
    }
    finish_argument_count(count, context);
    if (this_call) {
        executable.push_opcode(Opcode::EvaluateCallOnThis);
        executable.add_index_operand(*count);
    } else {
        // EvaluateCall finds `this` through the current reference, so the saved one is restored
        // after the last argument has run.
        if (pushed_reference) {
            executable.add_instruction(Opcode::PopReference);
        }
        emit_with_slot(executable, Opcode::EvaluateCall, *count);
    }
    return ExpressionResult::value();
}

// The constructor is read as a plain value, with no reference kept, since a member before `new`
// supplies no `this`. It waits beneath the arguments: `new F(1, 2)` pushes F, 1 and 2 and passes 2
// as the operand.
ExpressionResult compile_new(Node const& expression, CompileContext& context)
{
    if (compile_expression_to_value(*expression.a, context).throws()) {
        return ExpressionResult::always_throws();
    }
    context.push_value();
    auto const count = compile_arguments(expression.list, context);
    context.pop_stack_value_entry();
    if (!count) {
        return ExpressionResult::always_throws();
    }
    finish_argument_count(count, context);
    context.executable.push_opcode(Opcode::EvaluateNew);
    context.executable.add_index_operand(*count);
    return ExpressionResult::value();
}

// The specifier waits on the stack while the options are evaluated into the result register, and
// ImportCall takes both. The specifier's entry has to be released on the throwing path as well.
ExpressionResult compile_import_call(Node const& expression, CompileContext& context)
{
    if (compile_expression_to_value(*expression.a, context).throws()) {
        return ExpressionResult::always_throws();
    }
    context.push_value();
    if (expression.b != nullptr && compile_expression_to_value(*expression.b, context).throws()) {
        context.pop_stack_value_entry();
        return ExpressionResult::always_throws();
    }
    if (expression.b == nullptr) {
        // The result register holds the options: undefined stands for none.
        context.executable.add_constant(Opcode::StoreConstant, Value::undefined());
    }
    context.pop_stack_value_entry();
    context.executable.add_instruction(Opcode::ImportCall);
    return ExpressionResult::value();
}

ExpressionResult compile_chain(Node const& expression, CompileContext& context)
{
    ExecutableContext& executable = context.executable;
    // Only the chain that creates the list emits the landing. A chain met while a list is open
    // adds its exits to that list and returns early.
    bool const opens = !context.optional_chain_jumps;
    if (opens) {
        context.optional_chain_jumps.emplace();
    }
    // Taken at once, so that the calls and chains inside the chain do not see it.
    bool const keep_reference = std::exchange(context.callee_is_chain, false);
    ExpressionResult result = compile_expression(*expression.a, context);
    // The last link is read inside the chain, so the short-circuit exits skip this read as well.
    // Only a chain used as a callee keeps the reference.
    if (result.is_place()) {
        bool const read
            = keep_reference ? get_value_keep_reference(result.place, context) : get_value(result.place, context);
        result = read ? ExpressionResult::value() : ExpressionResult::always_throws();
    }
    if (!opens) {
        return result;
    }
    // The list is closed before the landing is emitted, so code compiled after this chain does not
    // count as part of it.
    JumpList jumps = std::move(*context.optional_chain_jumps);
    context.optional_chain_jumps.reset();
    if (jumps.empty()) {
        return result;
    }
    std::optional<JumpIndex> end;
    // When the full path always throws there is nothing to jump over the landing. The chain still
    // returns a value in that case, because a short circuit can complete with undefined.
    if (!executable.is_unreachable()) {
        end = executable.add_jump_instruction(Opcode::Jump);
    }
    executable.set_jumps_target_here(jumps);
    // The short-circuit landing: the tested value left on the stack goes, and so does the
    // reference the chain's first link may have made.
    executable.add_instruction(Opcode::Store);
    executable.add_instruction(Opcode::DropReference);
    executable.add_constant(Opcode::StoreConstant, Value::undefined());
    if (end) {
        executable.set_jump_target_here(*end);
    }
    return ExpressionResult::value();
}

}
