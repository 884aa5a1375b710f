#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/classes.h"

#include <optional>
#include <string_view>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/place.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::MethodKind;
using vellum::ast::Node;
using vellum::ast::NodeKind;
using vellum::semantic::OptionalId;
namespace NodeFlags = vellum::ast::NodeFlags;

// Whether a reference to the class's name lies inside the class scope, or a direct eval there
// could make one: the class scope then holds an immutable binding of the name.
bool needs_inner_binding(Node const& definition, CompileContext const& context)
{
    if (context.analysis == nullptr || definition.a == nullptr || definition.node_id == vellum::ast::no_node_id
        || definition.a->node_id == vellum::ast::no_node_id) {
        return false;
    }
    auto const& nodes = context.analysis->nodes();
    auto const& scoping = context.analysis->scoping();
    auto const class_scope = nodes.scope_of(NodeId::from_u32(definition.node_id));
    auto const symbol = nodes.symbol_of(NodeId::from_u32(definition.a->node_id));
    if (!class_scope || !symbol) {
        return false;
    }
    if ((scoping.scope_flags(*class_scope) & vellum::semantic::ScopeFlags::DirectEval) != 0) {
        return true;
    }
    for (ReferenceId reference : scoping.resolved_references(*symbol)) {
        for (OptionalId<ScopeId> at = scoping.reference(reference).scope; at; at = scoping.scope_parent(*at)) {
            if (*at == *class_scope) {
                return true;
            }
        }
    }
    return false;
}

// FIXME(#16): heritage, fields, private names, static blocks and decorators compile once their
// parts of the class compiler exist; until then a class with any of them makes the unit a
// thrower of this SyntaxError.
bool uses_parts_not_compiled(Node const& definition)
{
    if (definition.b != nullptr || definition.c != nullptr) {
        return true;
    }
    for (Node const* element : definition.list) {
        if (element->kind != NodeKind::MethodDefinition || element->c != nullptr
            || element->a->kind == NodeKind::PrivateIdentifier) {
            return true;
        }
    }
    return false;
}

class ClassCompiler {
public:
    ClassCompiler(Node const& definition, CompileContext& context)
        : m_definition(definition)
        , m_context(context)
        , m_code(context.executable)
    {
    }

    bool run();

private:
    // Defines one method or accessor on the home object its placement needs. Answers false
    // when its key always throws.
    bool define_method(Node const& method);
    void ensure_on_top(bool prototype)
    {
        if (m_prototype_on_top != prototype) {
            m_code.add_instruction(Opcode::Swap);
            m_prototype_on_top = prototype;
        }
    }
    Value string_value(std::string_view text) { return m_context.agent().heap.string_from_str(text); }

    Node const& m_definition;
    CompileContext& m_context;
    ExecutableContext& m_code;
    bool m_prototype_on_top { false };
};

bool ClassCompiler::define_method(Node const& method)
{
    ensure_on_top(!method.has(NodeFlags::Static));
    Node const& key = *method.a;
    if (!method.has(NodeFlags::Computed)
        && (key.kind == NodeKind::IdentifierName || key.kind == NodeKind::StringLiteral)) {
        m_code.add_constant(Opcode::LoadConstant,
            js_string_from_ast_text(m_context.agent(), key.text_view(), key.has(NodeFlags::LoneSurrogates)));
        m_context.push_stack_value_entry();
    } else {
        if (compile_expression_to_value(key, m_context).throws()) {
            return false;
        }
        m_context.push_value();
    }
    Opcode opcode = Opcode::ObjectDefineMethod;
    if (MethodKind(method.op) == MethodKind::Get) {
        opcode = Opcode::ObjectDefineGetter;
    } else if (MethodKind(method.op) == MethodKind::Set) {
        opcode = Opcode::ObjectDefineSetter;
    }
    uint32_t const index
        = add_function_entry(m_context, compile_function_record(*method.b, m_context, std::nullopt, ForceStrict::Yes));
    m_code.push_opcode(opcode);
    m_code.add_index_operand(index);
    // Class methods are not enumerable.
    m_code.add_index_operand(0);
    m_context.pop_stack_value_entry();
    return true;
}

bool ClassCompiler::run()
{
    uint8_t const name_source = m_context.anonymous_function_name_source;
    m_context.anonymous_function_name_source = 2;
    m_context.enter_lexical_scope();
    bool const inner_binding = needs_inner_binding(m_definition, m_context);
    std::string_view const name = m_definition.a == nullptr ? std::string_view() : m_definition.a->text_view();
    if (inner_binding) {
        m_code.add_instruction_with_identifier(Opcode::CreateImmutableBinding, string_value(name));
    }
    bool name_on_stack = false;
    if (m_definition.a == nullptr && name_source == 0) {
        m_context.push_value();
        name_on_stack = true;
    } else if (m_definition.a == nullptr && name_source == 1) {
        m_code.add_instruction(Opcode::StoreCopy);
        m_context.push_value();
        name_on_stack = true;
    }
    m_code.add_instruction(Opcode::ObjectCreate);
    m_context.push_stack_value_entry();
    if (name_on_stack) {
        m_code.add_instruction(Opcode::Swap);
    } else {
        m_code.add_constant(Opcode::LoadConstant, string_value(name));
        m_context.push_stack_value_entry();
    }

    Node const* constructor = nullptr;
    for (Node const* element : m_definition.list) {
        if (element->kind == NodeKind::MethodDefinition && MethodKind(element->op) == MethodKind::Constructor) {
            constructor = element;
            break;
        }
    }
    std::optional<uint32_t> constructor_entry;
    if (constructor != nullptr) {
        Node const& function = *constructor->b;
        BASE_CHECK(function.c != nullptr);
        FunctionExpressionRecord entry;
        entry.source_start = m_definition.span.start;
        entry.source_end = m_definition.span.end;
        entry.expected_argument_count = expected_argument_count(function.b);
        entry.strict = true;
        entry.own_use_strict = vellum::ast::directives_contain_use_strict(function.c->list);
        size_t const index = m_code.tables().functions.size();
        uint32_t const operand = add_function_entry(m_context, std::move(entry));
        constructor_entry = index;
        m_code.push_opcode(Opcode::ClassDefineConstructor);
        m_code.add_index_operand(operand);
        m_code.add_index_operand(0);
    } else {
        auto& classes = m_code.tables().classes;
        size_t index = classes.size();
        classes.push_back({ false, {} });
        if (index > 0xFFFF) {
            m_code.set_limit_error(texts::too_many_classes);
            index = 0;
        }
        m_code.push_opcode(Opcode::ClassDefineDefaultConstructor);
        m_code.add_index_operand(index);
    }
    // The instruction took the name; the prototype stays below the new constructor.
    m_context.pop_stack_value_entry();
    m_context.push_value();

    for (Node const* element : m_definition.list) {
        if (element == constructor) {
            continue;
        }
        if (!define_method(*element)) {
            m_context.drop_value();
            m_context.drop_value();
            m_context.exit_lexical_scope();
            return true;
        }
    }
    ensure_on_top(true);
    m_context.drop_value();
    if (inner_binding) {
        m_code.add_instruction(Opcode::StoreCopy);
        m_code.add_instruction_with_identifier(Opcode::ResolveBinding, string_value(name));
        m_code.add_instruction(Opcode::InitializeReferencedBinding);
    }
    if (constructor_entry) {
        FunctionCompileRequest request;
        request.kind = FunctionKind::Normal;
        request.node = constructor->b;
        request.analysis = m_context.analysis;
        request.source_text = m_context.source_text;
        request.strict = true;
        ExecutableIndex const executable = compile_function_body(m_context.agent(), request);
        m_code.tables().functions[*constructor_entry].executable = executable;
    }
    m_context.pop_value_to_result();
    m_context.exit_lexical_scope();

    if (m_definition.kind == NodeKind::ClassDeclaration && m_definition.a != nullptr) {
        m_context.push_copy();
        initialize_binding(place_for_binding_identifier(*m_definition.a, m_context), m_context, false);
        m_context.pop_value_to_result();
    }
    return false;
}

}

bool compile_class(Node const& definition, CompileContext& context)
{
    for (Node const* element : definition.list) {
        if (element->kind == NodeKind::AccessorProperty) {
            context.set_compile_error(texts::auto_accessors_not_supported);
        }
    }
    if (uses_parts_not_compiled(definition)) {
        context.anonymous_function_name_source = 2;
        context.set_compile_error(texts::statement_not_compiled);
        return true;
    }
    // Every part of a class is strict code: its computed keys too.
    bool const strict = context.strict;
    context.strict = true;
    bool const throws = ClassCompiler(definition, context).run();
    context.strict = strict;
    return throws;
}

StatementResult compile_class_declaration(Node const& declaration, CompileContext& context)
{
    if (compile_class(declaration, context)) {
        return StatementResult::abrupt_with(StatementResult::Abrupt::Throw);
    }
    return StatementResult::no_value();
}

}
