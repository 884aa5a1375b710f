/*
 * Compiles a tagged template into a call whose first argument is a template object built during
 * compilation. The tag is compiled and pushed first, the template object is then loaded as a
 * constant, the substitutions are compiled and pushed from left to right, and EvaluateCall ends
 * the sequence. The context's record of stack entries is kept in step with these pushes, so both
 * ways out after the first push hand the entries back.
 */
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expression_compilers.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/literals.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/place.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/template_objects.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::Node;
namespace NodeFlags = vellum::ast::NodeFlags;

void pop_entries(CompileContext& context, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        context.pop_stack_value_entry();
    }
}

}

ExpressionResult compile_tagged_template(Node const& expression, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    Node const& quasi = *expression.b;
    // Text parts sit at even indexes and substitutions at odd ones, with text at both ends:
    // `x${p}y${q}z` gives 5 nodes, and 5 / 2 = 2 substitutions.
    uint32_t const substitutions = quasi.list.size / 2;
    ExpressionResult const tag = compile_expression(*expression.a, context);
    if (tag.throws()) {
        return tag;
    }
    bool pushed_reference = false;
    if (tag.is_place()) {
        if (!get_value_keep_reference(tag.place, context)) {
            return ExpressionResult::always_throws();
        }
        // The reference (and with it the call's this value) outlives the substitutions.
        if (tag.place.has_reference() && substitutions != 0) {
            // Without substitutions no other expression is evaluated between the tag and the call,
            // so the reference needs no saving.
            code.add_instruction(Opcode::PushReference);
            pushed_reference = true;
        }
    }
    context.push_value();
    {
        Agent& agent = context.agent();
        RootScope scope(agent.scoped_roots);
        // Strings made early must survive the allocations that follow, so both lists stay rooted
        // until the finished object is in the constant table.
        RootedVector<Value> cooked(agent.scoped_roots);
        RootedVector<Value> raw(agent.scoped_roots);
        for (uint32_t i = 0; i < quasi.list.size; i += 2) {
            Node const& part = *quasi.list[i];
            cooked.push_back(part.has(NodeFlags::InvalidCooked)
                    ? Value::undefined()
                    : js_string_from_ast_text(agent, part.text_view(), part.has(NodeFlags::LoneSurrogates)));
            std::string_view const source = context.source_text;
            std::string const text = part.span.end <= source.size()
                ? template_raw_text(source.substr(part.span.start, part.span.end - part.span.start))
                : std::string(part.text_view());
            raw.push_back(agent.heap.string_from_str(text));
        }
        code.add_constant(Opcode::LoadConstant, create_template_object(agent, cooked.elements(), raw.elements()));
    }
    context.push_stack_value_entry();
    for (uint32_t i = 1; i < quasi.list.size; i += 2) {
        if (compile_expression_to_value(*quasi.list[i], context).throws()) {
            // Two entries stand for the tag and the template object, plus one for each
            // substitution already pushed: a throw at i = 3 gives 2 + 3 / 2 = 3.
            pop_entries(context, 2 + i / 2);
            return ExpressionResult::always_throws();
        }
        context.push_value();
    }
    if (pushed_reference) {
        code.add_instruction(Opcode::PopReference);
    }
    pop_entries(context, 2 + substitutions);
    // The argument count includes the template object but not the tag: two substitutions mean 4
    // entries popped and 3 arguments passed.
    emit_with_slot(code, Opcode::EvaluateCall, 1 + substitutions);
    return ExpressionResult::value();
}

}
