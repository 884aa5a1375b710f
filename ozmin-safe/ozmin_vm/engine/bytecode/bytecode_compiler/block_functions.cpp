#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/place.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/statements.h"

// The evaluation of a function declaration: nothing, as the scope that declares it made the
// function object already; except that in sloppy code a block's function is also assigned to
// its `var` binding of the same name (ECMA-262 B.3.2.1 and B.3.2.2), when the analysis found
// that binding.
namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
namespace ScopeFlags = vellum::semantic::ScopeFlags;

// The slot of the `var` binding: for a hoisted name, whose one symbol stands for both bindings,
// the oldest slot of the symbol (the block's slot came after it); else the symbol's slot.
std::optional<uint32_t> var_binding_slot(BlockFunctionVarBinding const& binding, CompileContext const& context)
{
    if (!binding.hoisted()) {
        return context.stack_slot_of(binding.var_binding);
    }
    for (StackBinding const& entry : context.stack_bindings) {
        if (entry.kind == StackBinding::Kind::NamedSlot && entry.symbol == binding.var_binding) {
            return entry.slot;
        }
    }
    return std::nullopt;
}

}

StatementResult compile_function_declaration_evaluation(Node const& declaration, CompileContext& context)
{
    if (context.analysis == nullptr || declaration.node_id == vellum::ast::no_node_id || declaration.a == nullptr) {
        return StatementResult::no_value();
    }
    auto const binding = context.analysis->block_function_var_binding(NodeId::from_u32(declaration.node_id));
    if (!binding) {
        return StatementResult::no_value();
    }
    Node const& identifier = *declaration.a;
    std::string_view const name = identifier.text_view();
    // A function's block function named "arguments" leaves the arguments object alone.
    if (name == "arguments"
        && (context.analysis->scoping().scope_flags(binding->var_scope) & ScopeFlags::Function) != 0) {
        return StatementResult::no_value();
    }
    // A script's own top level (eval code, whose `this` is another, does not get here).
    bool const global = context.script_or_dynamic_function
        && (context.analysis->scoping().scope_flags(binding->var_scope) & ScopeFlags::Top) != 0;
    std::optional<uint32_t> const slot = global ? std::nullopt : var_binding_slot(*binding, context);
    // The declaration completes empty: the function passes through the result register only.
    bool const held = context.hold_completion_value();
    bool const written = [&] {
        // The function object from the block's binding.
        if (!get_value(place_for_binding_identifier(identifier, context), context)) {
            return false;
        }
        if (slot) {
            context.executable.push_opcode(Opcode::PutValueToIndex);
            context.executable.add_index_operand(*slot);
            return true;
        }
        if (!global) {
            // A binding in the function's or eval code's variable environment, by name past the
            // block's own binding of it.
            context.executable.add_instruction_with_identifier(
                Opcode::SetVariableBinding, context.executable.name_string(name));
            return true;
        }
        // The global var binding is a property of the global object, which is the script's
        // `this`: stored there, past every lexical binding of the name.
        context.push_value();
        context.executable.add_instruction(Opcode::ResolveThisBinding);
        Place const property = place_for_static_key(name, context);
        context.pop_value_to_result();
        return put_value(property, context);
    }();
    context.restore_completion_value(held);
    return written ? StatementResult::no_value() : StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
}

}
