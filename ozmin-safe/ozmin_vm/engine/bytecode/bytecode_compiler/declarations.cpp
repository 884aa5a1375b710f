/*
 * Emits bytecode that creates, initializes and destructures bindings: the names of a block, the
 * declarators of `var`, `let` and `const`, and binding patterns at any depth. On block entry
 * `declare_block_bindings` gives names either value-stack slots or bindings in one lexical
 * environment, opened when first needed, and records the order in a `BlockScopes`, which
 * `close_block_scopes` later undoes backwards. Values travel through the result register: an
 * initializer leaves its value there and `bind_pattern`, which recurses through nested patterns,
 * or a direct store takes it from there. A false answer from the binding functions tells the
 * caller to stop emitting the rest of its construct. The compile-time count of value-stack entries
 * in `context` has to match the emitted pushes and pops on each path, early exits included.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declarations.h"

#include <algorithm>
#include <charconv>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/place.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/small_name_map.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/vellum/vellum_semantic/vellum_ast_visit/visit.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::DeclarationKind;
using vellum::ast::Node;
using vellum::ast::NodeKind;
namespace NodeFlags = vellum::ast::NodeFlags;

// An empty answer covers both a compilation without semantic analysis and an identifier without a
// node id. Callers then fall back to binding by name in an environment.
std::optional<vellum::semantic::SymbolId> symbol_of(Node const& identifier, CompileContext const& context)
{
    if (context.analysis == nullptr || identifier.node_id == vellum::ast::no_node_id) {
        return std::nullopt;
    }
    auto const symbol = context.analysis->nodes().symbol_of(vellum::semantic::NodeId::from_u32(identifier.node_id));
    if (!symbol) {
        return std::nullopt;
    }
    return *symbol;
}

Value name_value(std::string_view name, CompileContext& context) { return context.executable.name_string(name); }

// The environment is opened at the first name that needs it, so a block whose names all fit in
// slots creates none. The entry is pushed at that moment, which keeps its position relative to the
// slots around it right for `close_block_scopes`.
void open_lexical_scope_once(BlockScopes& scopes, CompileContext& context)
{
    if (!scopes.has_lexical_scope) {
        context.enter_lexical_scope();
        scopes.entries.push_back(BlockScopes::Entry::LexicalScope);
        scopes.has_lexical_scope = true;
    }
}

// Whether a read of the symbol may come before its initialization at run time (from a later
// case clause of a switch, for one): a slot would give undefined there, an environment binding
// throws the ReferenceError of the dead zone.
bool has_dead_zone_read(vellum::semantic::SymbolId symbol, CompileContext const& context)
{
    // `context.analysis` is used without a null test: the caller must hold a symbol from
    // `symbol_of`, which gives none when there is no analysis.
    return context.analysis->scoping().any_resolved_reference(
        symbol, [&](auto reference) { return context.analysis->reference_needs_dead_zone_check(reference); });
}

}

// A false answer guarantees that `symbol_of` has a value for the identifier, and callers
// dereference it on that ground. A name without a symbol cannot be tracked in a slot, so it counts
// as needing an environment.
bool lexical_name_needs_environment(Node const& identifier, CompileContext const& context)
{
    auto const symbol = symbol_of(identifier, context);
    // The missing symbol has to be tested first, since the other two tests dereference both the
    // symbol and the analysis.
    return !symbol || context.analysis->binding_needs_environment(*symbol) || has_dead_zone_read(*symbol, context);
}

// Expects the value in the result register. `Load` pushes it, and that very stack entry becomes
// the slot of the name, so nothing else may be pushed between the two steps. The identifier must
// have a symbol, which holds when `lexical_name_needs_environment` answered false.
void bind_value_to_new_slot(Node const& identifier, BlockScopes& scopes, CompileContext& context)
{
    context.executable.add_instruction(Opcode::Load);
    context.bind_pushed_slot(*symbol_of(identifier, context));
    scopes.entries.push_back(BlockScopes::Entry::Slot);
}

namespace {

// Declares one lexical name: an environment binding when `lexical_name_needs_environment`,
// else a value-stack slot that starts as undefined. Answers whether it went to the
// environment.
bool declare_lexical_name(Node const& identifier, bool immutable, BlockScopes& scopes, CompileContext& context)
{
    if (!lexical_name_needs_environment(identifier, context)) {
        context.reserve_named_slot(*symbol_of(identifier, context));
        scopes.entries.push_back(BlockScopes::Entry::Slot);
        return false;
    }
    // The scope must be entered before the create instruction, or the binding would land in the
    // surrounding environment.
    open_lexical_scope_once(scopes, context);
    context.executable.add_instruction_with_identifier(
        immutable ? Opcode::CreateImmutableBinding : Opcode::CreateMutableBinding,
        name_value(identifier.text_view(), context));
    return true;
}

// Parentheses are looked through and `a` holds the own name of a function or class expression. So
// `(class {})` and `() => 1` answer true, `(class A {})` and a call that returns a function answer
// false, and a null expression answers false.
bool is_anonymous_function_definition(Node const* expression)
{
    while (expression != nullptr && expression->kind == NodeKind::ParenthesizedExpression) {
        expression = expression->a;
    }
    if (expression == nullptr) {
        return false;
    }
    switch (expression->kind) {
    case NodeKind::ArrowFunctionExpression:
        return true;
    case NodeKind::FunctionExpression:
    case NodeKind::ClassExpression:
        return expression->a == nullptr;
    default:
        return false;
    }
}

// Compiles an initializer into the result register for the binding `name`: an anonymous
// function takes the name (`StoreConstant` of it, the name source the result register), and a
// reference the place holds is kept across the initializer's own references.
bool compile_initializer(Node const& initializer, Place const& place, std::string_view name, CompileContext& context)
{
    // A literal evaluates no reference of its own, so the place's reference survives it without
    // the push and pop.
    bool const pushed = place.has_reference() && !is_literal(initializer);
    if (pushed) {
        context.executable.add_instruction(Opcode::PushReference);
    }
    if (is_anonymous_function_definition(&initializer)) {
        context.executable.add_constant(Opcode::StoreConstant, name_value(name, context));
        // The name is put into the result register right before the function is compiled, since 0
        // tells the function's code to take its name from there.
        context.anonymous_function_name_source = 0;
    }
    bool const throws = compile_expression_to_value(initializer, context).throws();
    // Reset before the early return as well, or the next function compiled in this context would
    // take a name that is no longer in the result register.
    context.anonymous_function_name_source = 2;
    // An initializer that always throws leaves the code after it unreachable, so neither
    // `PopReference` nor a store is emitted.
    if (throws) {
        return false;
    }
    if (pushed) {
        context.executable.add_instruction(Opcode::PopReference);
    }
    return true;
}

// Binds the result register to an identifier by the mode.
bool bind_identifier(Node const& identifier, BindingMode mode, CompileContext& context)
{
    // The value is already in the result register while the binding resolves. Storing with `Put`
    // can fail and passes that on, while initializing is treated as succeeding.
    Place const place = place_for_binding_identifier(identifier, context);
    if (mode == BindingMode::Put) {
        return put_value(place, context);
    }
    initialize_binding(place, context, false);
    return true;
}

// `resolved` is the identifier target's place when its binding was resolved before the value
// was read, its reference in the reference register.
bool bind_with_default(Node const& target, Node const& initializer, BindingMode mode, CompileContext& context,
    std::optional<Place> resolved = std::nullopt)
{
    // Both branches must meet at `keep` with one extra entry on the value stack. For the value 5,
    // the copy is pushed, the test fails, the jump is taken, and the final `Store` brings 5 back.
    // For undefined, the copy is popped, a default of 7 is evaluated and pushed by `Load`, and the
    // final `Store` yields 7.
    ExecutableContext& code = context.executable;
    bool const identifier = target.kind == NodeKind::BindingIdentifier;
    std::optional<Place> place = resolved;
    // The name resolves before the default runs, so side effects of the default cannot change
    // which binding is written. A place handed in by the caller is used as it is, and the name is
    // not resolved twice.
    if (identifier && !place) {
        place = place_for_binding_identifier(target, context);
    }
    // The value stays when it is not undefined; else the default replaces it.
    context.push_copy();
    code.add_instruction(Opcode::IsUndefined);
    JumpIndex const keep = code.add_jump(Opcode::JumpIfNot);
    code.add_instruction(Opcode::Store);
    context.pop_stack_value_entry();
    bool const named = identifier && is_anonymous_function_definition(&initializer);
    if (named) {
        code.add_constant(Opcode::StoreConstant, name_value(target.text_view(), context));
        context.anonymous_function_name_source = 0;
    }
    // The push and its pop both sit on the default branch. The jump to `keep` bypasses the two
    // together, so the reference stack is balanced either way.
    bool const pushed = identifier && place->has_reference() && !is_literal(initializer);
    if (pushed) {
        code.add_instruction(Opcode::PushReference);
    }
    bool const throws = compile_expression_to_value(initializer, context).throws();
    context.anonymous_function_name_source = 2;
    // A default that always throws does not end the compilation of the pattern: the other branch,
    // where the value was not undefined, still reaches `keep`. Only the code that would follow the
    // throw is left out.
    if (!throws) {
        if (pushed) {
            code.add_instruction(Opcode::PopReference);
        }
        code.add_instruction(Opcode::Load);
    }
    // Counted even when the default throws, because the path that jumps to `keep` arrives with its
    // copy still on the stack.
    context.push_stack_value_entry();
    code.set_jump_target_here(keep);
    code.add_instruction(Opcode::Store);
    context.pop_stack_value_entry();
    if (!identifier) {
        return bind_pattern(target, mode, context);
    }
    if (mode == BindingMode::Put) {
        return put_value(*place, context);
    }
    initialize_binding(*place, context, false);
    return true;
}

// ECMA-262 CanonicalNumericIndexString-like test of the compiler's keys: "0", or a decimal
// integer text without leading zeros within the safe integers, becomes an integer key.
Value property_key_from_str(std::string_view text, CompileContext& context)
{
    // "42" becomes the integer 42 and "-7" becomes -7. "007", "1.5" and "-" fail the digit test
    // and stay strings, and so does "-0", because the zero case compares the whole text and not
    // the digits after the sign.
    std::string_view digits = text;
    bool const negative = !digits.empty() && digits.front() == '-';
    if (negative) {
        digits.remove_prefix(1);
    }
    bool const canonical = text == "0"
        || (!digits.empty() && digits.front() >= '1' && digits.front() <= '9'
            && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // Sixteen digits are enough for the largest safe integer, 9007199254740991, and cannot
    // overflow an `int64_t`, so the result of `from_chars` needs no check. The comparison that
    // follows sorts out the rest: "9007199254740992" has sixteen digits too but stays a string.
    if (canonical && digits.size() <= 16) {
        int64_t value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (value <= (int64_t(1) << 53) - 1) {
            return Value::integer(negative ? -value : value);
        }
    }
    return name_value(text, context);
}

// The key of a property of a simple object pattern, none when the key is no identifier name
// and no plain string literal.
std::optional<Value> simple_pattern_key(Node const& property, CompileContext& context)
{
    // Numeric and BigInt literal keys also end in no answer, so `{0: a}` is not a simple pattern,
    // while `{'0': a}` is and gets the integer key 0.
    if (property.has(NodeFlags::Computed)) {
        return std::nullopt;
    }
    Node const& key = *property.a;
    if (key.kind == NodeKind::IdentifierName || key.kind == NodeKind::IdentifierReference
        || key.kind == NodeKind::BindingIdentifier
        || (key.kind == NodeKind::StringLiteral && !key.has(NodeFlags::LoneSurrogates))) {
        return property_key_from_str(key.text_view(), context);
    }
    return std::nullopt;
}

// A pattern without defaults and computed keys at any depth, whose object keys are names or
// plain strings and whose object rest targets are identifiers.
bool is_simple_pattern(Node const* pattern, CompileContext& context)
{
    // An explicit work list replaces recursion, so the depth of the pattern costs no native stack
    // here. Null entries are the holes of array patterns and are skipped.
    vellum::ast_visit::SmallStack<Node const*, 32> pending;
    pending.push_back(pattern);
    while (!pending.empty()) {
        Node const* node = pending.back();
        pending.pop_back();
        if (node == nullptr) {
            continue;
        }
        switch (node->kind) {
        case NodeKind::BindingIdentifier:
            break;
        case NodeKind::ObjectPattern:
            // An object rest must be a plain name, but the rest of an array may itself be a
            // pattern and is queued below like an element.
            if (node->a != nullptr && node->a->a->kind != NodeKind::BindingIdentifier) {
                return false;
            }
            for (Node const* property : node->list) {
                if (!simple_pattern_key(*property, context)) {
                    return false;
                }
                pending.push_back(property->b);
            }
            break;
        case NodeKind::ArrayPattern:
            if (node->a != nullptr) {
                pending.push_back(node->a->a);
            }
            for (Node const* element : node->list) {
                pending.push_back(element);
            }
            break;
        // `AssignmentPattern` ends up here, which is what rules out defaults at any depth.
        default:
            return false;
        }
    }
    return true;
}

// No answer means that the name has no slot, and the pattern code then emits the instruction that
// binds by name.
std::optional<uint32_t> named_slot_of(Node const& identifier, CompileContext const& context)
{
    auto const symbol = symbol_of(identifier, context);
    return symbol ? context.stack_slot_of(*symbol) : std::nullopt;
}

// The operand order is fixed: the slot first, then the index of the constant.
void emit_slot_and_constant(CompileContext& context, Opcode opcode, uint32_t slot, Value constant)
{
    context.executable.push_opcode(opcode);
    context.executable.add_index_operand(slot);
    context.executable.add_index_operand(context.executable.constant_operand(constant));
}

void bind_simple_array_pattern(Node const& pattern, BindingMode mode, CompileContext& context);

// Requires a pattern that `is_simple_pattern` accepted; it has no failure answer. Without slots,
// `{a, b: c, d: {e}}` becomes a begin instruction, a bind of `a`, a named bind of `c` from `b`, a
// get of `d`, then the inner pattern with its own begin and finish, and the outer finish.
void bind_simple_object_pattern(Node const& pattern, BindingMode mode, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    code.push_opcode(Opcode::BeginSimpleObjectBindingPattern);
    code.add_index_operand(uint8_t(mode));
    for (Node const* property : pattern.list) {
        // The key can be dereferenced because `is_simple_pattern` has already tried each property
        // of each nested object pattern with the same function.
        Value const key = *simple_pattern_key(*property, context);
        Node const& value = *property->b;
        if (value.kind == NodeKind::BindingIdentifier) {
            if (auto slot = named_slot_of(value, context)) {
                emit_slot_and_constant(context, Opcode::BindingPatternBindToIndex, *slot, key);
            } else if (property->has(NodeFlags::Shorthand)) {
                // A shorthand name is an identifier, so its key is never turned into an integer
                // and one constant can serve as both the property key and the binding name.
                code.add_instruction_with_identifier(Opcode::BindingPatternBind, key);
            } else {
                // The binding name comes before the property key: `{b: c}` emits `c`, then `b`.
                code.push_opcode(Opcode::BindingPatternBindNamed);
                code.add_index_operand(code.constant_operand(name_value(value.text_view(), context)));
                code.add_index_operand(code.constant_operand(key));
            }
            continue;
        }
        code.add_constant(Opcode::BindingPatternGetValueNamed, key);
        if (value.kind == NodeKind::ObjectPattern) {
            bind_simple_object_pattern(value, mode, context);
        } else {
            bind_simple_array_pattern(value, mode, context);
        }
    }
    // The rest instruction takes the place of `FinishBindingPattern`; exactly one of them ends the
    // sequence.
    if (pattern.a != nullptr) {
        Node const& rest = *pattern.a->a;
        if (auto slot = named_slot_of(rest, context)) {
            emit_with_slot(code, Opcode::BindingPatternBindRestToIndex, *slot);
        } else {
            code.add_instruction_with_identifier(Opcode::BindingPatternBindRest, name_value(rest.text_view(), context));
        }
    } else {
        code.add_instruction(Opcode::FinishBindingPattern);
    }
}

void bind_simple_array_pattern(Node const& pattern, BindingMode mode, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    code.push_opcode(Opcode::BeginSimpleArrayBindingPattern);
    // The count includes holes but not the rest element: `[a, , ...r]` gives 2. Unlike the object
    // form, the mode is the second operand here.
    code.add_index_operand(pattern.list.size);
    code.add_index_operand(uint8_t(mode));
    // `BindingPatternBindToIndex` is shared with object patterns and takes a constant after the
    // slot. There it is the property key, here the element's name. The rest instruction has no
    // such operand, hence the separate case.
    auto bind_one = [&](Node const& target, Opcode get, Opcode to_slot, Opcode by_name, bool rest) {
        if (target.kind == NodeKind::BindingIdentifier) {
            Value const name = name_value(target.text_view(), context);
            if (auto slot = named_slot_of(target, context)) {
                if (rest) {
                    emit_with_slot(code, to_slot, *slot);
                } else {
                    emit_slot_and_constant(context, to_slot, *slot, name);
                }
            } else {
                code.add_instruction_with_identifier(by_name, name);
            }
            return;
        }
        code.add_instruction(get);
        if (target.kind == NodeKind::ObjectPattern) {
            bind_simple_object_pattern(target, mode, context);
        } else {
            bind_simple_array_pattern(target, mode, context);
        }
    };
    for (Node const* element : pattern.list) {
        // A hole still needs an instruction, or the following elements would bind values one
        // position too early.
        if (element == nullptr) {
            code.add_instruction(Opcode::BindingPatternSkip);
            continue;
        }
        bind_one(*element, Opcode::BindingPatternGetValue, Opcode::BindingPatternBindToIndex,
            Opcode::BindingPatternBind, false);
    }
    // A nested rest such as `[...[a]]` emits `BindingPatternGetRestValue` and then the inner
    // pattern with its own finish; the outer pattern gets no finish of its own.
    if (pattern.a != nullptr) {
        bind_one(*pattern.a->a, Opcode::BindingPatternGetRestValue, Opcode::BindingPatternBindRestToIndex,
            Opcode::BindingPatternBindRest, true);
    } else {
        code.add_instruction(Opcode::FinishBindingPattern);
    }
}

// The name of a computed-key property's element that is a name, with or without a default,
// when there is no rest element to record the key for.
Node const* resolved_first(Node const& element, bool has_rest)
{
    // `{[k]: x}` and `{[k]: x = 1}` both give `x`, and `{[k]: [x]}` gives null. With a rest
    // element the answer is null too, so that such properties take the path that pushes their
    // reference for the rest copy.
    if (has_rest) {
        return nullptr;
    }
    Node const& target = element.kind == NodeKind::AssignmentPattern ? *element.a : element;
    return target.kind == NodeKind::BindingIdentifier ? &target : nullptr;
}

// The converted object stays on the value stack for the whole pattern, and `StoreCopy` brings it
// back to the result register for each property. Each exit therefore has to account for that
// entry: `pop_stack_value_entry` corrects the count where execution has ended, and `drop_value` or
// `pop_value_to_result` removes it where execution goes on.
bool bind_object_pattern(Node const& pattern, BindingMode mode, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    bool const has_rest = pattern.a != nullptr;
    code.add_instruction(Opcode::ToObject);
    context.push_value();
    for (Node const* property : pattern.list) {
        Node const& key = *property->a;
        code.add_instruction(Opcode::StoreCopy);
        std::optional<Place> place;
        if (!property->has(NodeFlags::Computed) && key.kind != NodeKind::StringLiteral
            && key.kind != NodeKind::NumericLiteral && key.kind != NodeKind::BigIntLiteral) {
            // String, numeric and BigInt literal keys take this branch as well as computed ones,
            // provided the element is a name.
            place = place_for_static_key(key.text_view(), context);
        } else if (Node const* name = resolved_first(*property->b, has_rest)) {
            // ECMA-262 KeyedBindingInitialization: the computed key converts, then the name's
            // binding resolves, before the property is read.
            context.push_value();
            if (compile_expression_to_value(key, context).throws()) {
                // Two entries are open here: the object kept for the whole pattern and the copy
                // pushed as the base of this property.
                context.pop_stack_value_entry();
                context.pop_stack_value_entry();
                return false;
            }
            code.add_instruction(Opcode::ToPropertyKey);
            // The stack now holds the object, its copy and the converted key. The key waits there
            // while the name resolves, and then returns to the result register for the property
            // access.
            context.push_value();
            Place const target = place_for_binding_identifier(*name, context);
            bool const pushed = target.has_reference();
            if (pushed) {
                // The property access needs the reference register, so the name's reference is set
                // aside until the value has been read.
                code.add_instruction(Opcode::PushReference);
            }
            context.pop_value_to_result();
            // Adjusts the count only: the access instruction emitted next consumes the base copy.
            context.pop_stack_value_entry();
            code.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
            Place source;
            source.kind = Place::Kind::PropertyReference;
            if (!get_value(source, context)) {
                context.pop_stack_value_entry();
                return false;
            }
            if (pushed) {
                code.add_instruction(Opcode::PopReference);
            }
            Node const& element = *property->b;
            bool bound = true;
            if (element.kind == NodeKind::AssignmentPattern) {
                // Passing `target` keeps the default from resolving the name again, and its
                // reference is back in the register by now.
                bound = bind_with_default(*name, *element.b, mode, context, target);
            } else if (mode == BindingMode::Put) {
                bound = put_value(target, context);
            } else {
                initialize_binding(target, context, false);
            }
            if (!bound) {
                context.pop_stack_value_entry();
                return false;
            }
            // Skips the common read and bind below, which this branch has already done in its own
            // order.
            continue;
        } else {
            // Reached by literal and computed keys whose element is a pattern, or when the pattern
            // has a rest element.
            context.push_value();
            ExpressionResult const key_value = compile_expression_to_value(key, context);
            context.pop_stack_value_entry();
            if (key_value.throws()) {
                context.pop_stack_value_entry();
                return false;
            }
            code.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
            Place property_place;
            property_place.kind = Place::Kind::PropertyReference;
            // A constant string key, as in `{'a': [x]}`, is recorded in the place as a static key.
            // Other constants, such as a number, leave it unset.
            if (key_value.constant && code.constants().get(*key_value.constant).is_string()) {
                property_place.static_key = *key_value.constant;
            }
            place = property_place;
        }
        bool const read = has_rest ? get_value_keep_reference(*place, context) : get_value(*place, context);
        if (!read) {
            context.pop_stack_value_entry();
            return false;
        }
        if (has_rest) {
            // One reference is left on the reference stack per property, so that the rest copy
            // knows which keys to leave out. The read above must therefore keep its reference.
            code.add_instruction(Opcode::PushReference);
        }
        if (!bind_pattern(*property->b, mode, context)) {
            context.pop_stack_value_entry();
            return false;
        }
    }
    if (!has_rest) {
        context.drop_value();
        return true;
    }
    context.pop_value_to_result();
    code.push_opcode(Opcode::CopyDataPropertiesIntoObject);
    // The operand must equal the number of references pushed in the loop: `{a, b, ...r}` pushes
    // two and emits 2.
    code.add_index_operand(pattern.list.size);
    return bind_identifier(*pattern.a->a, mode, context);
}

// Expects the iterable in the result register. From `GetIteratorSync` on, an exception handler and
// a finaliser entry guard the iterator, and both have to be removed on the normal path before
// `IteratorPop`.
bool bind_array_pattern(Node const& pattern, BindingMode mode, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    code.add_instruction(Opcode::GetIteratorSync);
    JumpIndex const handler = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
    context.finaliser_stack.push(FinaliserKind::Iterator);
    // `[]` still obtains an iterator and closes it without a step. The handler here does not close
    // it again, because the close itself is what it guards.
    if (pattern.list.empty() && pattern.a == nullptr) {
        code.add_instruction(Opcode::IteratorClose);
        context.finaliser_stack.pop(FinaliserKind::Iterator);
        code.add_instruction(Opcode::PopExceptionJumpTarget);
        code.add_instruction(Opcode::IteratorPop);
        JumpIndex const done = code.add_jump_instruction(Opcode::Jump);
        code.set_jump_target_here(handler);
        code.add_instruction(Opcode::IteratorPop);
        code.add_instruction(Opcode::Throw);
        code.set_jump_target_here(done);
        return true;
    }
    bool bound = true;
    if (is_simple_pattern(&pattern, context)) {
        bind_simple_array_pattern(pattern, mode, context);
    } else {
        for (Node const* element : pattern.list) {
            // The step is emitted for a hole too: `[, b]` steps twice and ignores the first value.
            code.add_instruction(Opcode::IteratorStepValueOrUndefined);
            if (element != nullptr && !bind_pattern(*element, mode, context)) {
                bound = false;
                break;
            }
        }
        if (bound) {
            // A rest element reads the iterator to its end, so the explicit close is emitted only
            // for patterns without one.
            if (pattern.a != nullptr) {
                code.add_instruction(Opcode::IteratorRestIntoArray);
                bound = bind_pattern(*pattern.a->a, mode, context);
            } else {
                code.add_instruction(Opcode::IteratorClose);
            }
        }
    }
    // Removed before the handler is emitted, since the handler closes and pops the iterator
    // itself.
    context.finaliser_stack.pop(FinaliserKind::Iterator);
    std::optional<JumpIndex> done;
    // When an element always throws, there is no normal exit to emit. The handler below is still
    // needed, because that throw lands in it.
    if (!code.is_unreachable()) {
        code.add_instruction(Opcode::PopExceptionJumpTarget);
        code.add_instruction(Opcode::IteratorPop);
        done = code.add_jump_instruction(Opcode::Jump);
    }
    code.set_jump_target_here(handler);
    code.add_instruction(Opcode::IteratorCloseWithError);
    code.add_instruction(Opcode::IteratorPop);
    code.add_instruction(Opcode::Throw);
    if (done) {
        code.set_jump_target_here(*done);
    }
    // `done` is empty when the end of the pattern cannot be reached, which the caller must treat
    // like a failed binding.
    return bound && done.has_value();
}

}

// The kind is tested first because `is_simple_pattern` also accepts a lone identifier, which
// `bind_simple_pattern` would take for an array pattern.
bool is_simple_binding_pattern(Node const& pattern, CompileContext& context)
{
    return (pattern.kind == NodeKind::ObjectPattern || pattern.kind == NodeKind::ArrayPattern)
        && is_simple_pattern(&pattern, context);
}

// Call it only after `is_simple_binding_pattern` answered true. For an array pattern it emits no
// `GetIteratorSync`, which `bind_array_pattern` places before the same instructions.
void bind_simple_pattern(Node const& pattern, BindingMode mode, CompileContext& context)
{
    if (pattern.kind == NodeKind::ObjectPattern) {
        bind_simple_object_pattern(pattern, mode, context);
    } else {
        bind_simple_array_pattern(pattern, mode, context);
    }
}

// Binds the value in the result register to a target of any kind.
bool bind_pattern(Node const& pattern, BindingMode mode, CompileContext& context)
{
    // Nested patterns come back through this function, so checking here bounds the recursion.
    // Running out sets a compile error, and the false answer unwinds the callers just as a
    // throwing element does.
    if (context.native_stack_exhausted()) {
        context.set_compile_error(texts::source_too_deep);
        return false;
    }
    switch (pattern.kind) {
    case NodeKind::BindingIdentifier:
        return bind_identifier(pattern, mode, context);
    case NodeKind::AssignmentPattern:
        return bind_with_default(*pattern.a, *pattern.b, mode, context);
    case NodeKind::ObjectPattern:
        return bind_object_pattern(pattern, mode, context);
    case NodeKind::ArrayPattern:
        return bind_array_pattern(pattern, mode, context);
    default:
        // A binding pattern is one of the four kinds above; the parser builds no other.
        engine_stop(texts::unexpected_pattern);
    }
}

namespace {

// Labels may be stacked: `a: b: function f() {}` gives the function declaration.
Node const* without_labels(Node const* statement)
{
    while (statement->kind == NodeKind::LabeledStatement) {
        statement = statement->b;
    }
    return statement;
}

// Instantiates a function declaration of a block when the block is entered: the function
// object goes into the name's slot, or into its binding in the block's environment. A name
// that several declarations of the list share lives in the environment, and the last
// declaration in source order wins.
void declare_block_function(
    Node const& declaration, bool duplicate, SmallNameMap<bool>& seen, BlockScopes& scopes, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    Node const& identifier = *declaration.a;
    std::string_view const name = identifier.text_view();
    if (!duplicate && !lexical_name_needs_environment(identifier, context)) {
        compile_function_instantiation(declaration, context);
        code.add_instruction(Opcode::Load);
        context.bind_pushed_slot(*symbol_of(identifier, context));
        scopes.entries.push_back(BlockScopes::Entry::Slot);
        return;
    }
    open_lexical_scope_once(scopes, context);
    // Stays true for a name declared once. For a repeated name `try_emplace` overwrites it, giving
    // true at the first declaration and false at the later ones.
    bool first = true;
    if (duplicate) {
        (void)seen.try_emplace(name, true, &first);
    }
    if (first) {
        code.add_instruction_with_identifier(Opcode::CreateMutableBinding, name_value(name, context));
    }
    compile_function_instantiation(declaration, context);
    code.add_instruction_with_identifier(Opcode::ResolveBinding, name_value(name, context));
    // With two declarations of `f`, the first creates and initializes the binding and the second
    // stores over it, so the last one remains. Initializing twice would not be a valid store to an
    // existing binding.
    code.add_instruction(first ? Opcode::InitializeReferencedBinding : Opcode::PutValue);
}

}

bool declare_block_bindings(vellum::ast::NodeList statements, BlockScopes& scopes, CompileContext& context)
{
    // The names that more than one function declaration of the list declares.
    // (The value of a name tells whether it is declared more than once.)
    SmallNameMap<bool> names;
    // A separate first pass is needed because the first declaration of a name must already know
    // about later ones; otherwise it would be given a slot. For `f`, `g`, `f` the map ends with
    // `f` true and `g` false.
    for (Node const* statement : statements) {
        Node const* at = without_labels(statement);
        if (at->kind == NodeKind::FunctionDeclaration && at->a != nullptr) {
            bool inserted = false;
            bool& repeated = names.try_emplace(at->a->text_view(), false, &inserted);
            repeated = repeated || !inserted;
        }
    }
    SmallNameMap<bool> seen;
    for (Node const* statement : statements) {
        Node const* at = statement;
        while (at->kind == NodeKind::LabeledStatement) {
            at = at->b;
        }
        switch (at->kind) {
        case NodeKind::VariableDeclaration:
            // `var` names are not declared on block entry, so just `let` and `const` are handled.
            if (DeclarationKind(at->op) == DeclarationKind::Let || DeclarationKind(at->op) == DeclarationKind::Const) {
                declare_lexical_declaration(*at, scopes, nullptr, context);
            }
            break;
        case NodeKind::ClassDeclaration:
            if (at->a != nullptr) {
                (void)declare_lexical_name(*at->a, false, scopes, context);
            }
            break;
        case NodeKind::FunctionDeclaration:
            if (at->a != nullptr) {
                // In sloppy code the declaration's evaluation also stores the function into its
                // var binding (`compile_function_declaration_evaluation`).
                bool const* repeated = names.find(at->a->text_view());
                bool const duplicate = repeated != nullptr && *repeated;
                declare_block_function(*at, duplicate, seen, scopes, context);
            }
            break;
        default:
            break;
        }
    }
    return true;
}

// Fills `per_iteration`, when given, with the names that are mutable and live in the environment.
// Names in slots and `const` names are left out.
void declare_lexical_declaration(
    Node const& declaration, BlockScopes& scopes, std::vector<std::string_view>* per_iteration, CompileContext& context)
{
    bool const immutable = DeclarationKind(declaration.op) == DeclarationKind::Const;
    for (Node const* declarator : declaration.list) {
        for_each_bound_identifier(declarator->a, [&](Node const& identifier) {
            // The declaring call has to stay first in the condition: it does the work for each
            // name, even when `per_iteration` is null.
            if (declare_lexical_name(identifier, immutable, scopes, context) && per_iteration != nullptr
                && !immutable) {
                per_iteration->push_back(identifier.text_view());
            }
        });
    }
}

// Entries are undone from last to first, because slots sit on the value stack in the order they
// were made. Slot, scope, slot becomes release, exit, release. An empty list emits nothing.
void close_block_scopes(BlockScopes const& scopes, CompileContext& context)
{
    for (size_t i = scopes.entries.size(); i-- > 0;) {
        if (scopes.entries[i] == BlockScopes::Entry::LexicalScope) {
            context.exit_lexical_scope();
            continue;
        }
        context.release_named_slot();
    }
}

StatementResult compile_variable_declaration(Node const& declaration, CompileContext& context)
{
    auto const thrown = StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    DeclarationKind const kind = DeclarationKind(declaration.op);
    if (kind == DeclarationKind::Using || kind == DeclarationKind::AwaitUsing) {
        context.set_compile_error(
            kind == DeclarationKind::Using ? texts::using_not_supported : texts::await_using_not_supported);
        return StatementResult::no_value();
    }
    // A `var` binding exists before its declaration is reached, so its initializer is an ordinary
    // store, while `let` and `const` end their dead zone here.
    BindingMode const mode = kind == DeclarationKind::Var ? BindingMode::Put : BindingMode::Initialize;
    for (Node const* declarator : declaration.list) {
        Node const& target = *declarator->a;
        Node const* const initializer = declarator->b;
        if (target.kind != NodeKind::BindingIdentifier) {
            // Early errors give every pattern declarator an initializer.
            if (initializer == nullptr || compile_expression_to_value(*initializer, context).throws()
                || !bind_pattern(target, mode, context)) {
                return thrown;
            }
            continue;
        }
        if (initializer == nullptr) {
            // `var x;` emits nothing, so a value that `x` already holds is kept.
            if (mode == BindingMode::Put) {
                continue;
            }
            // `let x;` initializes to undefined; a slot holds undefined already.
            Place const place = place_for_binding_identifier(target, context);
            if (place.kind != Place::Kind::StackSlot) {
                context.executable.add_constant(Opcode::StoreConstant, Value::undefined());
                initialize_binding(place, context, false);
            }
            continue;
        }
        // The name resolves before its initializer is evaluated, and `compile_initializer` keeps
        // the resulting reference alive for the store below.
        Place const place = place_for_binding_identifier(
            target, context, mode == BindingMode::Put ? TopLevelVarStore::AtSite : TopLevelVarStore::ThroughCache);
        if (!compile_initializer(*initializer, place, target.text_view(), context)) {
            return thrown;
        }
        if (mode == BindingMode::Put) {
            if (!put_value(place, context)) {
                return thrown;
            }
        } else {
            initialize_binding(place, context, false);
        }
    }
    return StatementResult::no_value();
}

}
