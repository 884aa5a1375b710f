#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/object_literals.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/exports.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/identifier_classification.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
using vellum::ast::NodeKind;
using vellum::ast::PropertyKind;
namespace NodeFlags = vellum::ast::NodeFlags;

// Leaves the property's key in the result register: an identifier name as its string, a
// literal key through the expression compiler (the define instruction converts it). A computed
// key is converted with ToPropertyKey at once, before the value is evaluated (ECMA-262
// ComputedPropertyName evaluation). Answers false when that always throws.
bool compile_property_key(Node const& property, CompileContext& context)
{
    Node const& key = *property.a;
    if (!property.has(NodeFlags::Computed) && key.kind == NodeKind::IdentifierName) {
        context.executable.add_constant(Opcode::StoreConstant, context.executable.name_string(key.text_view()));
        return true;
    }
    Node const& expression = without_parentheses(key);
    if (compile_expression_to_value(expression, context).throws()) {
        return false;
    }
    // A primitive literal converts without script, so the define instruction may do it.
    if (property.has(NodeFlags::Computed) && (!is_literal(expression) || expression.kind == NodeKind::RegExpLiteral)) {
        context.executable.add_instruction(Opcode::ToPropertyKey);
    }
    return true;
}

// The define instruction of an accessor or a method, with its function entry and the
// enumerable flag.
void define_function_property(Node const& property, CompileContext& context)
{
    Opcode opcode = Opcode::ObjectDefineMethod;
    if (PropertyKind(property.op) == PropertyKind::Get) {
        opcode = Opcode::ObjectDefineGetter;
    } else if (PropertyKind(property.op) == PropertyKind::Set) {
        opcode = Opcode::ObjectDefineSetter;
    }
    Node const& function = *property.b;
    // The parser makes a function expression of every method and accessor.
    BASE_CHECK(function.kind == NodeKind::FunctionExpression);
    uint32_t const index = add_function_entry(context, compile_method_record(property, context, ForceStrict::No));
    context.executable.push_opcode(opcode);
    context.executable.add_index_operand(index);
    context.executable.add_index_operand(1);
}

// How a prototype setter's value leaves the shape path: a null prototype, the realm's
// %Object.prototype% (undefined, which changes nothing), or no shape at all (any other value).
enum class ShapePrototype : uint8_t { Null, ObjectPrototype, None };

ShapePrototype shape_prototype_of(Node const& value, CompileContext const& context)
{
    Node const& bare = without_parentheses(value);
    if (bare.kind == NodeKind::NullLiteral) {
        return ShapePrototype::Null;
    }
    if (bare.kind == NodeKind::UnaryExpression
        && vellum::ast::UnaryOperator(bare.op) == vellum::ast::UnaryOperator::Void) {
        return ShapePrototype::ObjectPrototype;
    }
    // Only the global `undefined` is sure to be undefined: a local binding of that name may
    // hold an object.
    if (bare.kind == NodeKind::IdentifierReference && bare.text_view() == "undefined"
        && resolves_to_global_binding(bare, context)) {
        return ShapePrototype::ObjectPrototype;
    }
    return ShapePrototype::None;
}

// The shape of a literal of plain `name: value` pairs with distinct identifier names, made at
// compile time from the root shape of its prototype along the same transitions as the step by
// step path takes, so that both make objects of one shape; none when the literal takes that
// path. The prototype is the running realm's, so a compilation outside any realm (a listing
// alone) builds every literal step by step.
std::optional<uint32_t> literal_shape(Node const& object, CompileContext& context)
{
    Agent& agent = context.agent();
    if (object.list.empty() || agent.execution_context_stack.empty()) {
        return std::nullopt;
    }
    ShapePrototype prototype = ShapePrototype::ObjectPrototype;
    bool prototype_set = false;
    std::vector<std::string_view> names;
    names.reserve(object.list.size);
    for (Node const* property : object.list) {
        if (property->kind != NodeKind::Property || PropertyKind(property->op) != PropertyKind::Init
            || property->has(NodeFlags::Method) || property->has(NodeFlags::Computed)
            || property->a->kind != NodeKind::IdentifierName) {
            return std::nullopt;
        }
        if (is_prototype_setter(*property)) {
            ShapePrototype const chosen = shape_prototype_of(*property->b, context);
            if (chosen == ShapePrototype::None) {
                return std::nullopt;
            }
            // A second prototype setter is an early error; the first decides.
            if (!prototype_set) {
                prototype = chosen;
                prototype_set = true;
            }
        }
        names.push_back(property->a->text_view());
    }
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
        return std::nullopt;
    }
    Heap& heap = agent.heap;
    uint32_t word = 1;
    if (prototype == ShapePrototype::ObjectPrototype) {
        Value const object_prototype
            = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
        word = heap.shapes.root_shape_of(object_prototype);
        if (word == 0) {
            ObjectShapeRecord root;
            root.prototype = object_prototype;
            word = heap.shapes.shape_push(root, 0, heap.alloc_counter);
        }
    }
    for (Node const* property : object.list) {
        if (is_prototype_setter(*property)) {
            continue;
        }
        auto child = shape_with_added_key(heap, word, property_key_from_str(heap, property->a->text_view()));
        if (!child.has_value()) {
            // Storage for the shape's keys is refused: the step by step path needs none now.
            return std::nullopt;
        }
        word = *child;
    }
    return word;
}

// The shape path: the values pushed in source order (a `void` prototype setter's operand
// evaluated for its effects where it stands), then one `ObjectCreateWithShape`.
ExpressionResult compile_object_literal_with_shape(Node const& object, uint32_t shape_word, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    uint32_t pushed = 0;
    auto fail = [&] {
        for (; pushed > 0; --pushed) {
            context.pop_stack_value_entry();
        }
        return ExpressionResult::always_throws();
    };
    for (Node const* property : object.list) {
        if (is_prototype_setter(*property)) {
            Node const& value = without_parentheses(*property->b);
            if (value.kind == NodeKind::UnaryExpression && compile_expression_for_effect(*value.a, context)) {
                return fail();
            }
            continue;
        }
        if (is_anonymous_function_definition(property->b)) {
            // The function takes the key as its name from the result register.
            code.add_constant(Opcode::StoreConstant, context.executable.name_string(property->a->text_view()));
            context.anonymous_function_name_source = 0;
        }
        bool const throws = compile_expression_to_value(*property->b, context).throws();
        context.anonymous_function_name_source = 2;
        if (throws) {
            return fail();
        }
        context.push_value();
        ++pushed;
    }
    for (; pushed > 0; --pushed) {
        context.pop_stack_value_entry();
    }
    uint16_t const operand = code.shape_operand(shape_word);
    code.push_opcode(Opcode::ObjectCreateWithShape);
    code.add_index_operand(operand);
    return ExpressionResult::value();
}

}

bool is_prototype_setter(Node const& property)
{
    if (property.kind != NodeKind::Property || PropertyKind(property.op) != PropertyKind::Init
        || property.has(NodeFlags::Shorthand) || property.has(NodeFlags::Method) || property.has(NodeFlags::Computed)) {
        return false;
    }
    Node const& key = *property.a;
    return (key.kind == NodeKind::IdentifierName || key.kind == NodeKind::StringLiteral)
        && key.text_view() == "__proto__";
}

ExpressionResult compile_object_literal(Node const& object, CompileContext& context)
{
    if (std::optional<uint32_t> const shape = literal_shape(object, context)) {
        return compile_object_literal_with_shape(object, *shape, context);
    }
    ExecutableContext& code = context.executable;
    code.add_instruction(Opcode::ObjectCreate);
    context.push_stack_value_entry();
    auto const fail = [&] {
        context.pop_stack_value_entry();
        return ExpressionResult::always_throws();
    };
    for (Node const* property : object.list) {
        if (property->kind == NodeKind::SpreadElement) {
            if (compile_expression_to_value(*property->a, context).throws()) {
                return fail();
            }
            code.add_instruction(Opcode::CopyDataProperties);
            continue;
        }
        if (is_prototype_setter(*property)) {
            if (compile_expression_to_value(*property->b, context).throws()) {
                return fail();
            }
            code.add_instruction(Opcode::ObjectSetPrototype);
            continue;
        }
        if (!compile_property_key(*property, context)) {
            return fail();
        }
        context.push_value();
        if (property->has(NodeFlags::Method) || PropertyKind(property->op) != PropertyKind::Init) {
            define_function_property(*property, context);
            context.pop_stack_value_entry();
            continue;
        }
        if (is_anonymous_function_definition(property->b)) {
            // The function takes the key on the value stack as its name.
            context.anonymous_function_name_source = 1;
        }
        bool const throws = compile_expression_to_value(*property->b, context).throws();
        context.anonymous_function_name_source = 2;
        context.pop_stack_value_entry();
        if (throws) {
            return fail();
        }
        code.add_instruction(Opcode::ObjectDefineProperty);
    }
    context.pop_value_to_result();
    return ExpressionResult::value();
}

}
