#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/destructuring_assignment.h"

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/place.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
using vellum::ast::NodeKind;
namespace NodeFlags = vellum::ast::NodeFlags;

bool is_pattern(Node const& target)
{
    return target.kind == NodeKind::ArrayPattern || target.kind == NodeKind::ObjectPattern;
}

bool is_anonymous_function_definition(Node const* expression)
{
    while (expression != nullptr && expression->kind == NodeKind::ParenthesizedExpression) {
        expression = expression->a;
    }
    if (expression == nullptr) {
        return false;
    }
    return expression->kind == NodeKind::ArrowFunctionExpression
        || ((expression->kind == NodeKind::FunctionExpression || expression->kind == NodeKind::ClassExpression)
            && expression->a == nullptr);
}

// The place of a simple target; none when its code always throws. The parser takes only an
// identifier or a member expression (through parentheses) as a simple target of a pattern, and
// each compiles to a place.
std::optional<Place> simple_target_place(Node const& target, CompileContext& context)
{
    ExpressionResult const result = compile_expression(target, context);
    if (result.throws()) {
        return std::nullopt;
    }
    if (!result.is_place()) {
        engine_stop(texts::unexpected_assignment_target);
    }
    return result.place;
}

// Replaces an undefined value in the result register by the default's value.
bool apply_default(Node const& initializer, Node const& target, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    context.push_copy();
    code.add_instruction(Opcode::IsUndefined);
    JumpIndex const keep = code.add_jump(Opcode::JumpIfNot);
    context.pop_value_to_result();
    if (target.kind == NodeKind::IdentifierReference && is_anonymous_function_definition(&initializer)) {
        code.add_constant(Opcode::StoreConstant, context.executable.name_string(target.text_view()));
        context.anonymous_function_name_source = 0;
    }
    bool const throws = compile_expression_to_value(initializer, context).throws();
    context.anonymous_function_name_source = 2;
    if (throws) {
        context.push_stack_value_entry();
    } else {
        context.push_value();
    }
    code.set_jump_target_here(keep);
    context.pop_value_to_result();
    return !throws;
}

bool assign_to_target(Node const& target, CompileContext& context)
{
    if (is_pattern(target)) {
        return compile_assignment_pattern(target, context);
    }
    if (target.kind == NodeKind::IdentifierReference) {
        auto const place = simple_target_place(target, context);
        return place && put_value(*place, context);
    }
    context.push_value();
    auto const place = simple_target_place(target, context);
    if (!place) {
        context.pop_stack_value_entry();
        return false;
    }
    context.pop_value_to_result();
    return put_value(*place, context);
}

// The property place of a key of the object in the result register.
std::optional<Place> key_place(Node const& property, CompileContext& context)
{
    Node const& key = *property.a;
    bool const static_name = !property.has(NodeFlags::Computed)
        && (key.kind == NodeKind::IdentifierName || key.kind == NodeKind::IdentifierReference
            || (key.kind == NodeKind::StringLiteral && !key.has(NodeFlags::LoneSurrogates)));
    if (static_name) {
        return place_for_static_key(key.text_view(), context);
    }
    context.push_value();
    ExpressionResult const value = compile_expression_to_value(key, context);
    context.pop_stack_value_entry();
    if (value.throws()) {
        return std::nullopt;
    }
    context.executable.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
    Place place;
    place.kind = Place::Kind::PropertyReference;
    if (value.constant && context.executable.constants().get(*value.constant).is_string()) {
        place.static_key = *value.constant;
    }
    return place;
}

// A computed key with a simple target, the object in the result register, in the order of
// ECMA-262 KeyedDestructuringAssignmentEvaluation: the key and its ToPropertyKey, then the
// target's reference (a member target's own key converts only when it is written), then the
// read, the default and the write.
bool assign_computed_property(
    Node const& property, Node const& target, Node const* initializer, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    context.push_value();
    if (compile_expression_to_value(*property.a, context).throws()) {
        context.pop_stack_value_entry();
        return false;
    }
    code.add_instruction(Opcode::ToPropertyKey);
    context.push_value();
    auto const target_place = simple_target_place(target, context);
    if (!target_place) {
        context.pop_stack_value_entry();
        context.pop_stack_value_entry();
        return false;
    }
    bool const pushed = target_place->has_reference();
    if (pushed) {
        code.add_instruction(Opcode::PushReference);
    }
    context.pop_value_to_result();
    context.pop_stack_value_entry();
    code.add_instruction(Opcode::EvaluatePropertyAccessWithExpressionKey);
    Place source;
    source.kind = Place::Kind::PropertyReference;
    if (!get_value(source, context) || (initializer != nullptr && !apply_default(*initializer, target, context))) {
        return false;
    }
    if (pushed) {
        code.add_instruction(Opcode::PopReference);
    }
    return put_value(*target_place, context);
}

// One property of an object pattern, the object in the result register.
bool assign_property(Node const& property, bool has_rest, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    Node const* target = property.b;
    Node const* initializer = nullptr;
    if (target->kind == NodeKind::AssignmentPattern) {
        initializer = target->b;
        target = target->a;
    }
    auto read = [&](Place const& place) {
        if (has_rest) {
            if (!get_value_keep_reference(place, context)) {
                return false;
            }
            code.add_instruction(Opcode::PushReference);
            return true;
        }
        return get_value(place, context);
    };
    if (property.has(NodeFlags::Shorthand)) {
        Place const place = place_for_static_key(target->text_view(), context);
        if (!read(place) || (initializer != nullptr && !apply_default(*initializer, *target, context))) {
            return false;
        }
        return assign_to_target(*target, context);
    }
    if (property.has(NodeFlags::Computed) && !has_rest && !is_pattern(*target)) {
        return assign_computed_property(property, *target, initializer, context);
    }
    if (property.has(NodeFlags::Computed) || has_rest || is_pattern(*target)) {
        auto const place = key_place(property, context);
        if (!place || !read(*place) || (initializer != nullptr && !apply_default(*initializer, *target, context))) {
            return false;
        }
        return assign_to_target(*target, context);
    }
    // A simple target is evaluated before the property is read.
    context.push_value();
    auto const target_place = simple_target_place(*target, context);
    if (!target_place) {
        context.pop_stack_value_entry();
        return false;
    }
    bool const pushed = target_place->has_reference();
    if (pushed) {
        code.add_instruction(Opcode::PushReference);
    }
    context.pop_value_to_result();
    auto const place = key_place(property, context);
    if (!place || !get_value(*place, context)
        || (initializer != nullptr && !apply_default(*initializer, *target, context))) {
        return false;
    }
    if (pushed) {
        code.add_instruction(Opcode::PopReference);
    }
    return put_value(*target_place, context);
}

bool assign_object_pattern(Node const& pattern, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    bool const has_rest = pattern.a != nullptr;
    uint32_t const count = pattern.list.size;
    code.add_instruction(Opcode::ToObject);
    if (count == 1 && !has_rest) {
        return assign_property(*pattern.list[0], false, context);
    }
    bool copied = false;
    if (count > 0) {
        context.push_copy();
        copied = true;
    }
    // The object stays on the value stack until the last property that needs it.
    int64_t const last = has_rest ? int64_t(count) - 1 : int64_t(count) - 2;
    for (uint32_t i = 0; i < count; ++i) {
        if (!assign_property(*pattern.list[i], has_rest, context)) {
            if (copied) {
                context.pop_stack_value_entry();
            }
            return false;
        }
        if (int64_t(i) < last) {
            code.add_instruction(Opcode::StoreCopy);
        } else if (int64_t(i) == last) {
            context.pop_value_to_result();
            copied = false;
        }
    }
    if (!has_rest) {
        return true;
    }
    code.push_opcode(Opcode::CopyDataPropertiesIntoObject);
    code.add_index_operand(count);
    return assign_to_target(*pattern.a->a, context);
}

bool assign_array_pattern(Node const& pattern, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    code.add_instruction(Opcode::GetIteratorSync);
    JumpIndex const pop_handler = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
    context.finaliser_stack.push(FinaliserKind::Iterator);
    context.finaliser_stack.push(FinaliserKind::DestructuringIterator);
    JumpIndex const close_handler = code.add_jump_instruction(Opcode::PushExceptionJumpTarget);
    bool assigned = true;
    for (Node const* element : pattern.list) {
        if (element == nullptr) {
            code.add_instruction(Opcode::IteratorStepValueOrUndefined);
            continue;
        }
        Node const* target = element;
        Node const* initializer = nullptr;
        if (element->kind == NodeKind::AssignmentPattern) {
            target = element->a;
            initializer = element->b;
        }
        if (is_pattern(*target)) {
            code.add_instruction(Opcode::IteratorStepValueOrUndefined);
            assigned = (initializer == nullptr || apply_default(*initializer, *target, context))
                && compile_assignment_pattern(*target, context);
        } else {
            // The target's reference is evaluated before the value is taken. It is parked on the
            // reference stack, which the collector sees, because the step calls the iterator's
            // `next`, which may run script.
            auto const place = simple_target_place(*target, context);
            assigned = place.has_value();
            if (assigned) {
                bool const pushed = place->has_reference();
                if (pushed) {
                    code.add_instruction(Opcode::PushReference);
                }
                code.add_instruction(Opcode::IteratorStepValueOrUndefined);
                assigned = initializer == nullptr || apply_default(*initializer, *target, context);
                if (assigned && pushed) {
                    code.add_instruction(Opcode::PopReference);
                }
                assigned = assigned && put_value(*place, context);
            }
        }
        if (!assigned) {
            break;
        }
    }
    if (assigned && pattern.a != nullptr) {
        Node const& rest = *pattern.a->a;
        if (is_pattern(rest)) {
            code.add_instruction(Opcode::IteratorRestIntoArray);
            assigned = compile_assignment_pattern(rest, context);
        } else {
            auto const place = simple_target_place(rest, context);
            assigned = place.has_value();
            if (assigned) {
                bool const pushed = place->has_reference();
                if (pushed) {
                    code.add_instruction(Opcode::PushReference);
                }
                code.add_instruction(Opcode::IteratorRestIntoArray);
                if (pushed) {
                    code.add_instruction(Opcode::PopReference);
                }
                assigned = put_value(*place, context);
            }
        }
    }
    context.finaliser_stack.pop(FinaliserKind::DestructuringIterator);
    if (!code.is_unreachable()) {
        code.add_instruction(Opcode::PopExceptionJumpTarget);
        code.add_instruction(Opcode::IteratorClose);
    }
    context.finaliser_stack.pop(FinaliserKind::Iterator);
    std::optional<JumpIndex> end;
    if (!code.is_unreachable()) {
        code.add_instruction(Opcode::PopExceptionJumpTarget);
        code.add_instruction(Opcode::IteratorPop);
        end = code.add_jump_instruction(Opcode::Jump);
    }
    code.set_jump_target_here(close_handler);
    code.add_instruction(Opcode::PopExceptionJumpTarget);
    code.add_instruction(Opcode::IteratorCloseWithError);
    code.set_jump_target_here(pop_handler);
    code.add_instruction(Opcode::IteratorPop);
    code.add_instruction(Opcode::Throw);
    if (end) {
        code.set_jump_target_here(*end);
    }
    return assigned && end.has_value();
}

}

bool compile_assignment_pattern(Node const& pattern, CompileContext& context)
{
    if (context.native_stack_exhausted()) {
        context.set_compile_error(texts::source_too_deep);
        return false;
    }
    if (pattern.kind == NodeKind::ArrayPattern) {
        return assign_array_pattern(pattern, context);
    }
    return assign_object_pattern(pattern, context);
}

}
