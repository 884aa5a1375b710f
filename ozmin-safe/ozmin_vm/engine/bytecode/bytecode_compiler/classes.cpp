#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/classes.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/inlined_vector.h"
#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/access_emitters.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declaration_instantiation.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declarations.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/place.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/small_name_map.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::MethodKind;
using vellum::ast::Node;
using vellum::ast::NodeKind;
using vellum::semantic::OptionalId;
namespace NodeFlags = vellum::ast::NodeFlags;

// The error kind operand of `ThrowError` for a TypeError.
constexpr uint16_t type_error_kind = 6;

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
    return scoping.any_resolved_reference(*symbol, [&](ReferenceId reference) {
        for (OptionalId<ScopeId> at = scoping.reference(reference).scope; at; at = scoping.scope_parent(*at)) {
            if (*at == *class_scope) {
                return true;
            }
        }
        return false;
    });
}

// DEVIATION: decorators are a proposal past ECMA-262 2025 that the parser reads but this
// compiler does not apply; a decorated class is refused like the other unsupported syntax
// (a SyntaxError when the unit runs) rather than built without its decorators.
bool has_decorators(Node const& definition)
{
    if (definition.c != nullptr) {
        return true;
    }
    for (Node const* element : definition.list) {
        if ((element->kind == NodeKind::MethodDefinition || element->kind == NodeKind::PropertyDefinition
                || element->kind == NodeKind::AccessorProperty)
            && element->c != nullptr) {
            return true;
        }
    }
    return false;
}

bool has_private_key(Node const& element)
{
    return (element.kind == NodeKind::MethodDefinition || element.kind == NodeKind::PropertyDefinition)
        && element.a != nullptr && element.a->kind == NodeKind::PrivateIdentifier;
}

// ECMA-262 IsAnonymousFunctionDefinition of an initializer, seen through parentheses.
bool is_anonymous_function_definition(Node const& expression)
{
    Node const& inner = without_parentheses(expression);
    switch (inner.kind) {
    case NodeKind::ArrowFunctionExpression:
        return true;
    case NodeKind::FunctionExpression:
    case NodeKind::ClassExpression:
        return inner.a == nullptr;
    default:
        return false;
    }
}

// A field of the class body, or a static block, as the element loop records it; its code is
// emitted later (instance fields in the field initializer, static ones after the methods).
struct FieldRecord {
    enum class Kind : uint8_t { Named, Computed, Private, StaticBlock };
    Kind kind { Kind::Named };
    Node const* element { nullptr };
    // Named: the key's text. Private: the name without "#".
    std::string_view text;
    // Computed: the class-scope binding holding the key, made when the class was defined.
    std::string hidden;
    // Private: the name's number in the class's private environment.
    uint32_t private_index { 0 };
};

// One declaration of a private name, and the four lists the definitions run over.
struct PrivateDeclaration {
    std::string_view name;
    Node const* element { nullptr };
};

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
    // The heritage, leaving the prototype (and for a derived class the constructor parent)
    // on the stack. Answers false when it always throws.
    bool compile_heritage();
    // Collects the private names and enters the private environment when there are any.
    void collect_private_names();
    void define_private_elements();
    // Defines one method or accessor on the home object its placement needs. Answers false
    // when its key always throws.
    bool define_method(Node const& method);
    // Records a field; a key that is neither an identifier name nor a private name is
    // evaluated now into its hidden binding. Answers false when the key always throws.
    bool record_field(Node const& field);
    // The code that defines one field on the object on top of the stack. Answers false when
    // it always throws.
    bool define_field(FieldRecord const& field, CompileContext& context);
    // The field initializer's executable, none when the class needs none.
    ExecutableIndex compile_field_initializer();
    ExecutableIndex compile_constructor(Node const& function, ExecutableIndex fields);
    // The static fields and blocks, against the constructor on top of the stack. Answers false
    // when their code always throws.
    bool compile_static_elements();
    bool compile_static_block(Node const& block);
    // Leaves the class after the code always throws: the values on the stack, the private
    // environment and the class scope.
    bool abandon(unsigned values_on_stack);
    void ensure_on_top(bool prototype)
    {
        if (m_prototype_on_top != prototype) {
            m_code.add_instruction(Opcode::Swap);
            m_prototype_on_top = prototype;
        }
    }
    Value string_value(std::string_view text) { return m_context.executable.name_string(text); }
    bool has_instance_private_elements() const
    {
        return !m_instance_private_fields.empty() || !m_instance_private_methods.empty();
    }

    Node const& m_definition;
    CompileContext& m_context;
    ExecutableContext& m_code;
    bool m_prototype_on_top { false };
    bool m_derived { false };
    bool m_private_environment { false };
    uint32_t m_computed_fields { 0 };
    // Most classes have few of each: the lists stay inside the compiler.
    using PrivateDeclarations = absl::InlinedVector<PrivateDeclaration, 4>;
    PrivateDeclarations m_instance_private_fields;
    PrivateDeclarations m_instance_private_methods;
    PrivateDeclarations m_static_private_fields;
    PrivateDeclarations m_static_private_methods;
    // The number of each private field, by name.
    SmallNameMap<uint32_t> m_private_field_index;
    absl::InlinedVector<FieldRecord, 4> m_instance_fields;
    absl::InlinedVector<FieldRecord, 4> m_static_elements;
};

bool ClassCompiler::abandon(unsigned values_on_stack)
{
    for (unsigned i = 0; i < values_on_stack; ++i) {
        m_context.drop_value();
    }
    if (m_private_environment) {
        m_context.exit_private_scope();
    }
    m_context.exit_lexical_scope();
    return true;
}

bool ClassCompiler::compile_heritage()
{
    if (m_definition.b == nullptr) {
        m_code.add_instruction(Opcode::ObjectCreate);
        m_context.push_stack_value_entry();
        return true;
    }
    // NOTE: a heritage that is the literal null makes a derived class too (ECMA-262
    // ClassDefinitionEvaluation); its constructor parent is Function.prototype.
    m_derived = true;
    if (compile_expression_to_value(*m_definition.b, m_context).throws()) {
        return false;
    }
    m_code.add_instruction(Opcode::LoadCopy);
    m_code.add_instruction(Opcode::IsNull);
    JumpIndex const not_null = m_code.add_jump(Opcode::JumpIfNot);
    // The superclass is null: the prototype inherits from nothing, and a null parent stands
    // for the running realm's Function.prototype, which the constructor instruction takes.
    m_code.add_instruction(Opcode::ObjectCreate);
    m_code.add_instruction(Opcode::Swap);
    m_code.add_instruction(Opcode::Store);
    m_code.add_instruction(Opcode::ObjectSetPrototype);
    m_code.add_constant(Opcode::LoadConstant, Value::null());
    JumpIndex const end = m_code.add_jump_instruction(Opcode::Jump);
    m_code.set_jump_target_here(not_null);
    m_code.add_instruction(Opcode::StoreCopy);
    m_code.add_instruction(Opcode::IsConstructor);
    JumpIndex const constructor = m_code.add_jump(Opcode::JumpIfTrue);
    m_code.add_instruction(Opcode::Store);
    m_code.add_constant(Opcode::StoreConstant, string_value(texts::heritage_not_constructor));
    m_code.push_opcode(Opcode::ThrowError);
    m_code.add_index_operand(type_error_kind);
    m_code.set_jump_target_here(constructor);
    m_code.add_instruction(Opcode::StoreCopy);
    m_code.add_instruction_with_identifier(Opcode::EvaluatePropertyAccessWithIdentifierKey, string_value("prototype"));
    emit_with_property_cache(m_code, Opcode::GetValueWithCache, lookup_cache_of_name(m_code, "prototype"));
    m_code.add_instruction(Opcode::LoadCopy);
    m_code.add_instruction(Opcode::IsNull);
    JumpIndex const null_prototype = m_code.add_jump(Opcode::JumpIfTrue);
    m_code.add_instruction(Opcode::Store);
    m_code.add_instruction_with_identifier(Opcode::VerifyIsObject, string_value(texts::heritage_prototype_not_object));
    m_code.add_instruction(Opcode::Load);
    m_code.set_jump_target_here(null_prototype);
    m_code.add_instruction(Opcode::ObjectCreate);
    m_code.add_instruction(Opcode::Swap);
    m_code.add_instruction(Opcode::Store);
    m_code.add_instruction(Opcode::ObjectSetPrototype);
    m_code.add_instruction(Opcode::Swap);
    m_code.set_jump_target_here(end);
    // Both paths leave the prototype and the constructor parent.
    m_context.push_stack_value_entry();
    m_context.push_stack_value_entry();
    return true;
}

void ClassCompiler::collect_private_names()
{
    // Each getter and setter pair shares one name.
    SmallNameMap<bool> names;
    for (Node const* element : m_definition.list) {
        if (!has_private_key(*element)) {
            continue;
        }
        std::string_view const name = element->a->text_view();
        bool const is_static = element->has(NodeFlags::Static);
        (void)names.try_emplace(name, true);
        if (element->kind == NodeKind::PropertyDefinition) {
            auto& list = is_static ? m_static_private_fields : m_instance_private_fields;
            list.push_back({ name, element });
        } else {
            auto& list = is_static ? m_static_private_methods : m_instance_private_methods;
            list.push_back({ name, element });
        }
    }
    // The names are numbered as the definitions add them: instance fields, instance methods
    // and accessors, static fields, static methods and accessors.
    uint32_t next = 0;
    for (PrivateDeclaration const& field : m_instance_private_fields) {
        m_private_field_index.try_emplace(field.name, 0) = next++;
    }
    SmallNameMap<bool> method_names;
    for (PrivateDeclaration const& method : m_instance_private_methods) {
        bool inserted = false;
        (void)method_names.try_emplace(method.name, true, &inserted);
        if (inserted) {
            ++next;
        }
    }
    for (PrivateDeclaration const& field : m_static_private_fields) {
        m_private_field_index.try_emplace(field.name, 0) = next++;
    }
    if (names.empty()) {
        return;
    }
    m_code.push_opcode(Opcode::EnterPrivateEnvironment);
    m_code.add_index_operand(names.size());
    m_context.finaliser_stack.push(FinaliserKind::PrivateScope);
    m_private_environment = true;
}

void ClassCompiler::define_private_elements()
{
    auto define_fields = [&](PrivateDeclarations const& fields, uint16_t is_static) {
        for (PrivateDeclaration const& field : fields) {
            m_code.push_opcode(Opcode::ClassDefinePrivateProperty);
            m_code.add_index_operand(m_code.constant_operand(string_value(field.name)));
            m_code.add_index_operand(is_static);
        }
    };
    auto define_methods = [&](PrivateDeclarations const& methods, uint16_t is_static) {
        for (PrivateDeclaration const& method : methods) {
            m_code.add_constant(Opcode::StoreConstant, string_value(method.name));
            uint16_t flags = is_static != 0 ? method_flag_static : 0;
            if (MethodKind(method.element->op) == MethodKind::Get) {
                flags |= method_flag_getter;
            } else if (MethodKind(method.element->op) == MethodKind::Set) {
                flags |= method_flag_setter;
            }
            uint32_t const index
                = add_function_entry(m_context, compile_method_record(*method.element, m_context, ForceStrict::Yes));
            m_code.push_opcode(Opcode::ClassDefinePrivateMethod);
            m_code.add_index_operand(index);
            m_code.add_index_operand(flags);
        }
    };
    define_fields(m_instance_private_fields, 0);
    define_methods(m_instance_private_methods, 0);
    define_fields(m_static_private_fields, 1);
    define_methods(m_static_private_methods, 1);
}

bool ClassCompiler::define_method(Node const& method)
{
    ensure_on_top(!method.has(NodeFlags::Static));
    Node const& key = *method.a;
    if (!method.has(NodeFlags::Computed)
        && (key.kind == NodeKind::IdentifierName || key.kind == NodeKind::StringLiteral)) {
        m_code.add_constant(Opcode::LoadConstant,
            js_string_from_ast_text(m_context.executable, key.text_view(), key.has(NodeFlags::LoneSurrogates)));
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
    uint32_t const index = add_function_entry(m_context, compile_method_record(method, m_context, ForceStrict::Yes));
    m_code.push_opcode(opcode);
    m_code.add_index_operand(index);
    // Class methods are not enumerable.
    m_code.add_index_operand(0);
    m_context.pop_stack_value_entry();
    return true;
}

bool ClassCompiler::record_field(Node const& field)
{
    FieldRecord record;
    record.element = &field;
    Node const& key = *field.a;
    if (key.kind == NodeKind::PrivateIdentifier) {
        record.kind = FieldRecord::Kind::Private;
        record.text = key.text_view();
        uint32_t const* index = m_private_field_index.find(record.text);
        BASE_CHECK(index != nullptr);
        record.private_index = *index;
    } else if (!field.has(NodeFlags::Computed) && key.kind == NodeKind::IdentifierName) {
        record.kind = FieldRecord::Kind::Named;
        record.text = key.text_view();
    } else {
        // The key is evaluated and converted once, now, into a binding of the class scope
        // that every later definition reads; "^" cannot start a script's own name.
        record.kind = FieldRecord::Kind::Computed;
        record.hidden = "^" + std::to_string(m_computed_fields++);
        Value const hidden = string_value(record.hidden);
        m_code.add_instruction_with_identifier(Opcode::CreateImmutableBinding, hidden);
        if (compile_expression_to_value(key, m_context).throws()) {
            return false;
        }
        m_code.add_instruction(Opcode::ToPropertyKey);
        m_code.add_instruction_with_identifier(Opcode::ResolveBinding, hidden);
        m_code.add_instruction(Opcode::InitializeReferencedBinding);
    }
    (field.has(NodeFlags::Static) ? m_static_elements : m_instance_fields).push_back(std::move(record));
    return true;
}

bool ClassCompiler::define_field(FieldRecord const& field, CompileContext& context)
{
    ExecutableContext& code = context.executable;
    Agent& agent = context.agent();
    switch (field.kind) {
    case FieldRecord::Kind::Named:
        code.add_constant(Opcode::LoadConstant, code.name_string(field.text));
        context.push_stack_value_entry();
        break;
    case FieldRecord::Kind::Computed:
        code.add_instruction_with_identifier(Opcode::ResolveBinding, code.name_string(field.hidden));
        code.add_instruction(Opcode::GetValue);
        context.push_value();
        break;
    case FieldRecord::Kind::Private:
    case FieldRecord::Kind::StaticBlock:
        break;
    }
    Node const* initializer = field.element->b;
    if (initializer == nullptr) {
        code.add_constant(Opcode::StoreConstant, Value::undefined());
    } else {
        if (is_anonymous_function_definition(*initializer)) {
            if (field.kind == FieldRecord::Kind::Private) {
                code.add_constant(Opcode::StoreConstant, agent.heap.string_from_str("#" + std::string(field.text)));
                context.anonymous_function_name_source = 0;
            } else {
                context.anonymous_function_name_source = 1;
            }
        }
        bool const throws = compile_expression_to_value(*initializer, context).throws();
        context.anonymous_function_name_source = 2;
        if (throws) {
            if (field.kind != FieldRecord::Kind::Private) {
                context.pop_stack_value_entry();
            }
            return false;
        }
    }
    if (field.kind == FieldRecord::Kind::Private) {
        code.push_opcode(Opcode::ClassInitializePrivateValue);
        code.add_index_operand(field.private_index);
    } else {
        code.add_instruction(Opcode::ObjectDefineProperty);
        context.pop_stack_value_entry();
    }
    return true;
}

// The fields of each new instance, run on it when the constructor has its this value: in a
// code unit of its own, so that new.target there is undefined as in any method.
ExecutableIndex ClassCompiler::compile_field_initializer()
{
    if (m_instance_fields.empty() && !has_instance_private_elements()) {
        return ExecutableIndex();
    }
    CompileContext context(m_context.agent(), &m_context.executable.names());
    context.analysis = m_context.analysis;
    context.source_text = m_context.source_text;
    context.script_or_dynamic_function = m_context.script_or_dynamic_function;
    context.strict = true;
    context.ignore_completion_value = true;
    context.executable.add_instruction(Opcode::ResolveThisBinding);
    context.push_value();
    if (has_instance_private_elements()) {
        context.executable.add_instruction(Opcode::ClassInitializePrivateElements);
    }
    bool throws = false;
    for (FieldRecord const& field : m_instance_fields) {
        if (!define_field(field, context)) {
            throws = true;
            break;
        }
    }
    if (!throws) {
        context.pop_value_to_result();
    } else {
        context.pop_stack_value_entry();
    }
    return finish(context);
}

// The explicit constructor's code, with its field initializer linked: the interpreter runs
// it on the new object once the constructor has its this value.
ExecutableIndex ClassCompiler::compile_constructor(Node const& function, ExecutableIndex fields)
{
    CompileContext context(m_context.agent(), &m_context.executable.names());
    context.analysis = m_context.analysis;
    context.source_text = m_context.source_text;
    context.strict = true;
    if (context.native_stack_exhausted()) {
        context.set_compile_error(texts::source_too_deep);
        return finish(context);
    }
    FunctionCompileRequest request;
    request.kind = FunctionKind::Normal;
    request.node = &function;
    request.analysis = m_context.analysis;
    request.names = &m_context.executable.names();
    request.source_text = m_context.source_text;
    request.strict = true;
    context.executable.environment_requirement = function_declaration_instantiation(context, request);
    context.executable.field_initializer_link = fields;
    return finish(context);
}

// A static block runs inline, in a declarative environment of its own inside the static
// element environment: its `var` names, its lexical names and its functions live there.
bool ClassCompiler::compile_static_block(Node const& block)
{
    BlockScopes scopes;
    // The top-level functions make their own bindings.
    SmallNameMap<bool> declared;
    for (Node const* statement : block.list) {
        Node const* at = statement;
        while (at->kind == NodeKind::LabeledStatement) {
            at = at->b;
        }
        if (at->kind == NodeKind::FunctionDeclaration && at->a != nullptr) {
            (void)declared.try_emplace(at->a->text_view(), true);
        }
    }
    for_each_var_declared_identifier(block.list, [&](Node const* identifier) {
        std::string_view const name = identifier->text_view();
        bool inserted = false;
        (void)declared.try_emplace(name, true, &inserted);
        if (!inserted) {
            return;
        }
        if (!scopes.has_lexical_scope) {
            m_context.enter_lexical_scope();
            scopes.entries.push_back(BlockScopes::Entry::LexicalScope);
            scopes.has_lexical_scope = true;
        }
        Value const binding = string_value(name);
        m_code.add_instruction_with_identifier(Opcode::CreateMutableBinding, binding);
        m_code.add_instruction_with_identifier(Opcode::ResolveBinding, binding);
        m_code.add_constant(Opcode::StoreConstant, Value::undefined());
        m_code.add_instruction(Opcode::InitializeReferencedBinding);
    });
    if (!declare_block_bindings(block.list, scopes, m_context)) {
        return false;
    }
    bool const ignore = m_context.ignore_completion_value;
    m_context.ignore_completion_value = true;
    bool throws = false;
    for (Node const* statement : block.list) {
        StatementResult const result = compile_statement(*statement, m_context);
        if (result.is_abrupt()) {
            throws = true;
            break;
        }
    }
    m_context.ignore_completion_value = ignore;
    close_block_scopes(scopes, m_context);
    return !throws;
}

bool ClassCompiler::compile_static_elements()
{
    if (m_static_elements.empty()) {
        return true;
    }
    m_code.add_instruction(Opcode::EnterClassStaticElementEnvironment);
    m_context.finaliser_stack.push(FinaliserKind::LexicalScope);
    m_context.finaliser_stack.push(FinaliserKind::VariableScope);
    bool completes = true;
    for (FieldRecord const& element : m_static_elements) {
        completes = element.kind == FieldRecord::Kind::StaticBlock ? compile_static_block(*element.element)
                                                                   : define_field(element, m_context);
        if (!completes) {
            break;
        }
    }
    m_context.exit_class_static_element_scope();
    return completes;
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
    if (!compile_heritage()) {
        return abandon(name_on_stack ? 1 : 0);
    }

    Node const* constructor = nullptr;
    for (Node const* element : m_definition.list) {
        if (element->kind == NodeKind::MethodDefinition && MethodKind(element->op) == MethodKind::Constructor) {
            constructor = element;
            break;
        }
    }
    collect_private_names();

    // The name goes on top: above the prototype and, for a derived class, the parent.
    if (!name_on_stack) {
        m_code.add_constant(Opcode::LoadConstant, string_value(name));
        m_context.push_stack_value_entry();
    } else if (m_derived) {
        m_code.add_instruction(Opcode::Store);
        m_code.add_instruction(Opcode::Swap);
        m_code.add_instruction(Opcode::Load);
        m_code.add_instruction(Opcode::Swap);
    } else {
        m_code.add_instruction(Opcode::Swap);
    }

    std::optional<uint32_t> constructor_entry;
    std::optional<size_t> class_entry;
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
        m_code.add_index_operand(m_derived ? 1 : 0);
    } else {
        auto& classes = m_code.tables().classes;
        size_t index = classes.size();
        classes.push_back({ m_derived, {} });
        class_entry = index;
        if (index > 0xFFFF) {
            m_code.set_limit_error(texts::too_many_classes);
            index = 0;
        }
        m_code.push_opcode(Opcode::ClassDefineDefaultConstructor);
        m_code.add_index_operand(index);
    }
    // The instruction took the name and the parent; the prototype stays below the constructor.
    m_context.pop_stack_value_entry();
    if (m_derived) {
        m_context.pop_stack_value_entry();
    }
    m_context.push_value();
    define_private_elements();

    for (Node const* element : m_definition.list) {
        if (element == constructor || element->kind == NodeKind::AccessorProperty) {
            continue;
        }
        if (element->kind == NodeKind::StaticBlock) {
            FieldRecord block;
            block.kind = FieldRecord::Kind::StaticBlock;
            block.element = element;
            m_static_elements.push_back(std::move(block));
            continue;
        }
        if (element->kind == NodeKind::PropertyDefinition) {
            if (!record_field(*element)) {
                return abandon(2);
            }
            continue;
        }
        if (element->kind != NodeKind::MethodDefinition || has_private_key(*element)) {
            continue;
        }
        if (!define_method(*element)) {
            return abandon(2);
        }
    }
    ensure_on_top(true);
    m_context.drop_value();
    if (inner_binding) {
        m_code.add_instruction(Opcode::StoreCopy);
        m_code.add_instruction_with_identifier(Opcode::ResolveBinding, string_value(name));
        m_code.add_instruction(Opcode::InitializeReferencedBinding);
    }
    ExecutableIndex const fields = compile_field_initializer();
    if (constructor_entry) {
        m_code.tables().functions[*constructor_entry].executable = compile_constructor(*constructor->b, fields);
    } else if (class_entry) {
        m_code.tables().classes[*class_entry].field_initializer = fields;
    }
    if (!compile_static_elements()) {
        return abandon(1);
    }
    m_context.pop_value_to_result();
    if (m_private_environment) {
        m_context.exit_private_scope();
    }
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
    if (has_decorators(definition)) {
        context.anonymous_function_name_source = 2;
        context.set_compile_error(texts::decorators_not_supported);
        return true;
    }
    // Every part of a class is strict code: its heritage, computed keys and static elements too.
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
