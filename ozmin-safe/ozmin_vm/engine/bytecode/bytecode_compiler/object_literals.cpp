#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/object_literals.h"

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/exports.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"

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
        context.executable.add_constant(Opcode::StoreConstant, context.agent().heap.string_from_str(key.text_view()));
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
    ExecutableContext& code = context.executable;
    // FIXME(#16): literals of plain distinct names take one `ObjectCreateWithShape` once the
    // heap's shape services exist.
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
