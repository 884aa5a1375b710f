/*
 * Compiles one function into bytecode: a prologue that gives each name a home, either a
 * value-stack slot or a named environment binding, then the body's statements. An `Instantiation`
 * is made for one function and its `run` drives the steps in a fixed order, because the flags and
 * function list set by `analyse` decide what the later steps emit. Parameters are bound first,
 * then `var`, lexical and function names, so that each step can tell which names already exist.
 * The steps share a count of reserved slots, which `run` gives back at the end. The result tells
 * the caller which kind of environment the function needs at run time.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declaration_instantiation.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/declarations.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/function_environment_use.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/kept_captures.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::ast::DeclarationKind;
using vellum::ast::Node;
using vellum::ast::NodeKind;
using vellum::semantic::OptionalId;
namespace ScopeFlags = vellum::semantic::ScopeFlags;

constexpr std::string_view arguments_name = "arguments";

// A set of names searched in order while it is small, as the parameter and var names of most
// functions are, so that it costs no allocation then; hashed past that, so that a function
// with thousands of names stays linear.
class NameSet {
public:
    // Answers true only for a name not held yet, so callers use it both to file a name and to
    // detect a repeat. The set keeps views, not copies, so the texts must outlive it.
    bool insert(std::string_view name)
    {
        // An empty `m_hashed` means the set is still in its small form; nothing is ever removed,
        // so once filled it stays the one in use.
        if (m_hashed.empty()) {
            for (std::string_view held : m_small) {
                if (held == name) {
                    return false;
                }
            }
            if (m_small.size() < small_limit) {
                m_small.push_back(name);
                return true;
            }
            // Reached once, by the 17th distinct name: the 16 held names move to the hash set, and
            // from then on `m_small` is no longer read.
            m_hashed.insert(m_small.begin(), m_small.end());
        }
        return m_hashed.insert(name).second;
    }
    bool contains(std::string_view name) const
    {
        if (!m_hashed.empty()) {
            return m_hashed.contains(name);
        }
        for (std::string_view held : m_small) {
            if (held == name) {
                return true;
            }
        }
        return false;
    }

private:
    static constexpr size_t small_limit = 16;
    absl::InlinedVector<std::string_view, small_limit> m_small;
    absl::flat_hash_set<std::string_view> m_hashed;
};

// The value-stack slots of parameters by their symbol: searched in order while few, as most
// functions have, so that it costs no allocation then; hashed past that, so that a function with
// thousands of parameters stays linear. The first slot given a symbol stays its slot.
class SlotsBySymbol {
public:
    // The small list is filled without looking for a repeat. `find` reads it from the front and
    // `try_emplace` leaves an existing entry alone, so the first slot wins in both forms.
    void add(SymbolId symbol, uint32_t slot)
    {
        if (m_hashed.empty() && m_small.size() < small_limit) {
            m_small.emplace_back(symbol.value(), slot);
            return;
        }
        // The 17th entry arrives with the list full and the map empty: the 16 pairs are copied in
        // order, then the new one follows. Later calls find the map filled and go straight to the
        // last line.
        if (m_hashed.empty()) {
            for (auto const& [held, held_slot] : m_small) {
                m_hashed.try_emplace(held, held_slot);
            }
        }
        m_hashed.try_emplace(symbol.value(), slot);
    }
    std::optional<uint32_t> find(SymbolId symbol) const
    {
        // Once the map is in use it holds all the entries, so a miss here is final and the list
        // need not be searched.
        if (!m_hashed.empty()) {
            auto const found = m_hashed.find(symbol.value());
            return found == m_hashed.end() ? std::nullopt : std::optional<uint32_t>(found->second);
        }
        for (auto const& [held, slot] : m_small) {
            if (held == symbol.value()) {
                return slot;
            }
        }
        return std::nullopt;
    }

private:
    static constexpr size_t small_limit = 16;
    absl::InlinedVector<std::pair<uint32_t, uint32_t>, small_limit> m_small;
    absl::flat_hash_map<uint32_t, uint32_t> m_hashed;
};

// The state of one function's instantiation.
class Instantiation {
public:
    // `m_nodes` and `m_scoping` are read from `m_analysis`, so that member must stay declared
    // before them. `m_parameters` may be null, for a function without a parameter list, and is
    // tested before use; the body may not be null.
    Instantiation(CompileContext& context, FunctionCompileRequest const& request)
        : m_context(context)
        , m_code(context.executable)
        , m_analysis(*request.analysis)
        , m_nodes(m_analysis.nodes())
        , m_scoping(m_analysis.scoping())
        , m_request(request)
        , m_parameters(request.node->b)
        , m_body(request.node->c)
    {
        // A function without a body is a declaration of the typed dialect.
        BASE_CHECK(m_body != nullptr);
    }

    uint8_t run();

private:
    // Empty for a null identifier or one without a node id. `needs_environment` then answers true,
    // so such a name is bound by its text instead of by slot.
    OptionalId<SymbolId> symbol_of(Node const* identifier) const
    {
        if (identifier == nullptr || identifier->node_id == vellum::ast::no_node_id) {
            return {};
        }
        return m_nodes.symbol_of(NodeId::from_u32(identifier->node_id));
    }
    bool needs_environment(OptionalId<SymbolId> symbol) const
    {
        // A name the analysis did not bind is only reached by name.
        return !symbol || m_analysis.binding_needs_environment(*symbol);
    }
    Value name_value(std::string_view name) { return m_context.executable.name_string(name); }
    void emit_with_name(Opcode opcode, std::string_view name)
    {
        m_code.add_instruction_with_identifier(opcode, name_value(name));
    }
    // `CreateMutableBinding`, `ResolveBinding`, `StoreConstant` undefined and
    // `InitializeReferencedBinding`: an environment binding that starts as undefined.
    void emit_undefined_binding(std::string_view name)
    {
        emit_with_name(Opcode::CreateMutableBinding, name);
        emit_with_name(Opcode::ResolveBinding, name);
        m_code.add_constant(Opcode::StoreConstant, Value::undefined());
        m_code.add_instruction(Opcode::InitializeReferencedBinding);
    }
    // Each reservation is counted, because `run` releases exactly `m_reserved` named slots at the
    // end. A slot taken without counting it would stay on the context's list after the function is
    // done.
    void reserve_slot(SymbolId symbol)
    {
        m_context.reserve_named_slot(symbol);
        ++m_reserved;
    }

    void analyse();
    void collect_parameter_names();
    void emit_parameter_bindings();
    void emit_arguments_object();
    void bind_argument_values();
    bool simple_parameters();
    void bind_simple_parameters(size_t count);
    void bind_parameters_in_steps(BindingMode mode);
    void declare_var_names();
    void declare_var_names_in_separate_environment();
    void declare_lexical_names();
    void instantiate_functions();
    void reserve_kept_captures();
    void compile_body();

    // Every `var` name of the body with its symbol, in source order (repeats included): the
    // `var` declarations, the top-level function declarations and the hoisted block functions.
    template<typename F> void for_each_var_name(F const& f);

    CompileContext& m_context;
    ExecutableContext& m_code;
    ScopeAnalysis& m_analysis;
    vellum::semantic::NodeTable const& m_nodes;
    vellum::semantic::Scoping const& m_scoping;
    FunctionCompileRequest const& m_request;
    Node const* m_parameters;
    Node const* m_body;
    ScopeId m_scope;
    // One declaration per name, in the order described at `top_level_functions`; filled by
    // `analyse`, and each has a name node.
    std::vector<Node const*> m_functions;

    bool m_strict { false };
    bool m_uses_function_environment { false };
    bool m_uses_arguments { false };
    bool m_arguments_in_arrow { false };
    bool m_has_direct_eval { false };
    bool m_has_parameter_expressions { false };
    // Set when a parameter name repeats. Binding then uses `BindingMode::Put`, and environment
    // bindings are set to undefined beforehand.
    bool m_has_duplicates { false };
    bool m_has_rest { false };
    bool m_arguments_object_needed { false };
    // The arguments object lives in a value-stack slot instead of a binding named `arguments`;
    // only meaningful when the object is needed at all.
    bool m_arguments_in_slot { false };
    // The body's `var` names get an environment apart from the parameters'. Only possible when the
    // parameters hold expressions.
    bool m_separate_var_environment { false };
    bool m_needs_function_environment { false };
    bool m_has_environment_binding { false };
    // The call's arguments themselves serve as the parameter slots, so no binding instructions are
    // emitted for them.
    bool m_arguments_pushed { false };
    bool m_has_loop { false };
    // Also receives `arguments` once that object is made, so that a `var` of the same name is
    // treated like one that repeats a parameter.
    NameSet m_parameter_names;
    absl::InlinedVector<std::string_view, 8> m_environment_parameters;
    absl::InlinedVector<SymbolId, 8> m_slot_parameters;
    // Filled only when the arguments are not pushed directly, since only then does a binding
    // instruction need a slot number.
    SlotsBySymbol m_parameter_slots;
    // Counts parameters, the arguments object, `var` and lexical names and kept captures that
    // occupy named slots.
    uint32_t m_reserved { 0 };
};

// Whether a parameter list holds a function, arrow or class expression, which would close over
// the parameters' environment. OPTIMIZATION: the
// node table lists the list's subtree as one run of rows in visiting order, so the kinds are
// scanned in a row instead of walking the tree's children; a list without a row is walked.
bool parameter_rows_contain_closure(Node const* parameters, vellum::semantic::NodeTable const& nodes)
{
    using vellum::semantic::from_ast;
    // An id past the end of the table has no row either, so it takes the same walk as a list with
    // no id.
    if (parameters->node_id == vellum::ast::no_node_id || parameters->node_id >= nodes.size()) {
        return parameters_contain_closure(parameters);
    }
    NodeId const list = NodeId::from_u32(parameters->node_id);
    uint32_t const end = nodes.subtree_end(list);
    // Starts after the list's own row and stops before `end`. With the list at row 10 and an end
    // of 14, rows 11, 12 and 13 are read.
    for (uint32_t row = list.value() + 1; row < end; ++row) {
        auto const kind = nodes.kind(NodeId::from_u32(row));
        if (kind == from_ast(NodeKind::ArrowFunctionExpression) || kind == from_ast(NodeKind::FunctionExpression)
            || kind == from_ast(NodeKind::ClassExpression)) {
            return true;
        }
    }
    return false;
}

// False for null, and for destructuring patterns or parameters with a default, which are nodes of
// another kind.
bool is_plain_identifier(Node const* pattern)
{
    return pattern != nullptr && pattern->kind == NodeKind::BindingIdentifier;
}

// A top-level statement's function declaration, through labels.
Node const* function_declaration_in(Node const* statement, bool module)
{
    // Labels can be nested, as in `a: b: function f() {}`, hence the loop.
    while (statement != nullptr && statement->kind == NodeKind::LabeledStatement) {
        statement = statement->b;
    }
    // Unwrapped only for module code. The export may carry no declaration, as in `export { x }`,
    // so the test below checks for null again.
    if (module && statement != nullptr && statement->kind == NodeKind::ExportNamedDeclaration) {
        statement = statement->a;
    }
    // A declaration without a name is not returned, so callers may read the text of `a` without
    // testing it.
    if (statement != nullptr && statement->kind == NodeKind::FunctionDeclaration && statement->a != nullptr) {
        return statement;
    }
    return nullptr;
}

// When a name is declared more than once, the last declaration wins but takes the place of the
// first. For `f`, `g`, `f` the result is the second `f`, then `g`.
std::vector<Node const*> top_level_functions(vellum::ast::NodeList statements, bool module)
{
    std::vector<Node const*> declarations;
    // OPTIMIZATION: most bodies declare no function, and then no name map is made.
    auto const* at = statements.begin();
    while (at != statements.end() && function_declaration_in(*at, module) == nullptr) {
        ++at;
    }
    if (at == statements.end()) {
        return declarations;
    }
    absl::flat_hash_map<std::string_view, size_t> index_of_name;
    for (; at != statements.end(); ++at) {
        Node const* declaration = function_declaration_in(*at, module);
        if (declaration == nullptr) {
            continue;
        }
        // The map stores the position in `declarations`, not the node, so that a repeat can
        // overwrite the earlier entry in place.
        auto [it, inserted] = index_of_name.try_emplace(declaration->a->text_view(), declarations.size());
        if (inserted) {
            declarations.push_back(declaration);
        } else {
            declarations[it->second] = declaration;
        }
    }
    return declarations;
}

// Uses `m_functions` and `m_scope`, so `analyse` must have run. As repeats are passed on, each
// caller filters them with a `NameSet`, and the first occurrence decides the symbol used.
template<typename F> void Instantiation::for_each_var_name(F const& f)
{
    for_each_var_declared_identifier(
        m_body->list, [&](Node const* identifier) { f(identifier->text_view(), symbol_of(identifier)); });
    for (Node const* declaration : m_functions) {
        f(declaration->a->text_view(), symbol_of(declaration->a));
    }
    for (SymbolId symbol : m_analysis.hoisted_block_function_names(m_scope)) {
        f(m_scoping.symbol_name(symbol), OptionalId<SymbolId>(symbol));
    }
}

// Emits nothing: it reads the analysis and the syntax tree and sets the flags the other steps
// depend on. Scope facts are read first, as the choice of environments and the test for the
// arguments object build on them.
void Instantiation::analyse()
{
    m_strict = m_request.strict;
    bool const is_arrow = m_request.kind == FunctionKind::Arrow || m_request.kind == FunctionKind::AsyncArrow;
    // The value of an arrow's expression body is what the call returns, so its completion value
    // must be kept; for a body of statements it is dropped.
    bool const concise = is_arrow && m_request.node->has(vellum::ast::NodeFlags::ExpressionBody);
    m_context.ignore_completion_value = !concise;

    auto const scope = m_nodes.scope_of(NodeId::from_u32(m_request.node->node_id));
    BASE_CHECK(scope.has_value());
    m_scope = *scope;

    FunctionEnvironmentUse const use = function_environment_use_of(m_scoping, m_scope);
    m_uses_function_environment = use.needs_this_environment;
    m_uses_arguments = use.uses_arguments;
    m_arguments_in_arrow = use.arguments_in_nested_scope;
    m_has_loop = use.has_loop;
    m_has_direct_eval = (m_scoping.scope_flags(m_scope) & ScopeFlags::DirectEval) != 0;
    m_has_parameter_expressions = m_parameters != nullptr && has_parameter_expressions(m_parameters);
    m_has_rest = m_parameters != nullptr && m_parameters->a != nullptr;
    // A function body cannot hold export declarations, so the module form is not asked for.
    m_functions = top_level_functions(m_body->list, false);

    if (m_has_parameter_expressions) {
        // The tests have no effects: the walk of the body's `var`s, the dearest, comes last.
        auto const declares_var = [&] {
            bool found = false;
            for_each_var_declared_identifier(m_body->list, [&](Node const*) { found = true; });
            return found;
        };
        // For `(a = 1) => { return a; }` none of the tests holds and the parameters and body share
        // their names. Adding `var b`, a body function, a direct eval or a closure in a default
        // makes the difference observable, and the body gets its own environment.
        m_separate_var_environment = m_has_direct_eval || !m_functions.empty()
            || parameter_rows_contain_closure(m_parameters, m_nodes) || declares_var();
        m_needs_function_environment = m_separate_var_environment || m_uses_function_environment;
    } else {
        m_needs_function_environment = m_uses_function_environment || m_has_direct_eval;
    }

    // ECMA-262 FunctionDeclarationInstantiation decides whether an arguments object exists; it is
    // then made only when the body can reach it. OPTIMIZATION: the name walks below run only for
    // a body that can reach it.
    bool needed = !is_arrow && (m_has_direct_eval || m_uses_arguments);
    // A parameter called `arguments`, also inside a pattern or as the rest target, takes the name
    // for itself, so no object is made. An arrow never gets here, having no arguments object of
    // its own.
    if (needed && m_parameters != nullptr) {
        auto const binds_arguments = [&](Node const* pattern) {
            bool found = false;
            for_each_bound_identifier(
                pattern, [&](Node const& identifier) { found = found || identifier.text_view() == arguments_name; });
            return found;
        };
        for (Node const* parameter : m_parameters->list) {
            needed = needed && !binds_arguments(parameter);
        }
        needed = needed && !(m_has_rest && binds_arguments(m_parameters->a));
    }
    // Skipped when there are parameter expressions: a default may read `arguments` before the
    // body's names exist, so a function, `let` or class of that name in the body does not remove
    // the object.
    if (needed && !m_has_parameter_expressions) {
        for (Node const* declaration : m_functions) {
            needed = needed && declaration->a->text_view() != arguments_name;
        }
        for (Node const* statement : m_body->list) {
            // A `var arguments` does not suppress the object: in the language such a variable
            // starts out holding it.
            if (statement->kind == NodeKind::VariableDeclaration
                && DeclarationKind(statement->op) != DeclarationKind::Var) {
                for (Node const* declarator : statement->list) {
                    for_each_bound_identifier(declarator->a,
                        [&](Node const& identifier) { needed = needed && identifier.text_view() != arguments_name; });
                }
            } else if (statement->kind == NodeKind::ClassDeclaration && statement->a != nullptr) {
                needed = needed && statement->a->text_view() != arguments_name;
            }
        }
    }
    m_arguments_object_needed = needed;
    // A slot can only be reached from this function's own code by compile-time lookup. An eval, a
    // use from a nested scope or a declared binding of the name needs it in an environment.
    m_arguments_in_slot = m_arguments_object_needed && !m_has_direct_eval && !m_arguments_in_arrow
        && !m_scoping.has_binding(m_scope, arguments_name);
    // An arguments object asks for the function environment even when it ends up in a slot.
    if (m_arguments_object_needed) {
        m_needs_function_environment = true;
    }
}

// Sorts each distinct parameter name into the environment list or the slot list, in source order
// with the rest names last. The names inside patterns count one by one, so `({ a, b }, c)` gives
// three names from two parameters.
void Instantiation::collect_parameter_names()
{
    if (m_parameters == nullptr) {
        return;
    }
    auto const add = [&](Node const* identifier) {
        // In `function f(a, a)` the second `a` only sets the flag; it gets no binding or slot of
        // its own.
        if (!m_parameter_names.insert(identifier->text_view())) {
            m_has_duplicates = true;
            return;
        }
        auto const symbol = symbol_of(identifier);
        // The arguments object is unmapped, so it does not alias the parameters, which may
        // then stay in slots (bound from the argument list by `BindArguments`).
        if (needs_environment(symbol)) {
            m_environment_parameters.push_back(identifier->text_view());
        } else {
            m_slot_parameters.push_back(*symbol);
        }
    };
    for (Node const* parameter : m_parameters->list) {
        for_each_bound_identifier(parameter, [&](Node const& identifier) { add(&identifier); });
    }
    if (m_has_rest) {
        for_each_bound_identifier(m_parameters->a, [&](Node const& identifier) { add(&identifier); });
    }
}

void Instantiation::emit_parameter_bindings()
{
    if (!m_strict && m_has_parameter_expressions && m_has_direct_eval) {
        // The parameters' own environment, which an eval in a default may add `var`s to.
        m_code.add_instruction(Opcode::EnterDeclarativeEnvironment);
    }
    bool all_identifiers = true;
    size_t count = 0;
    if (m_parameters != nullptr) {
        for (Node const* parameter : m_parameters->list) {
            all_identifiers = all_identifiers && is_plain_identifier(parameter);
            ++count;
        }
    }
    // Arguments can serve as slots only if each parameter is one plain name in a slot and nothing
    // lies beneath them on the value stack. The count must stay under 65536 because
    // `argument_push_count` is 16 bits wide.
    m_arguments_pushed = !m_arguments_object_needed && !m_has_parameter_expressions && !m_has_duplicates && !m_has_rest
        && m_environment_parameters.empty() && m_code.stack_depth() == 0 && all_identifiers && count < 65536;
    for (SymbolId symbol : m_slot_parameters) {
        // This path does not go through `reserve_slot`, so the slot is counted here.
        if (m_arguments_pushed) {
            m_context.bind_pushed_slot(symbol);
            ++m_reserved;
        } else {
            // The stack depth before the reservation is the number of the slot about to be taken,
            // so it must be recorded before `reserve_slot`.
            m_parameter_slots.add(symbol, m_code.stack_depth());
            reserve_slot(symbol);
        }
    }
    if (!m_environment_parameters.empty()) {
        m_has_environment_binding = true;
    }
    for (std::string_view name : m_environment_parameters) {
        emit_with_name(Opcode::CreateMutableBinding, name);
        // With repeated names the values are assigned rather than initialized, so the binding must
        // already hold undefined. Without repeats it stays uninitialized until bound, which lets
        // `(a = b, b)` throw when the default reads `b` too early.
        if (m_has_duplicates) {
            emit_with_name(Opcode::ResolveBinding, name);
            m_code.add_constant(Opcode::StoreConstant, Value::undefined());
            m_code.add_instruction(Opcode::InitializeReferencedBinding);
        }
    }
}

void Instantiation::emit_arguments_object()
{
    if (!m_arguments_object_needed) {
        return;
    }
    // DEVIATION: every arguments object is unmapped, in sloppy functions too: no parameter is
    // aliased to an index of it.
    m_code.add_instruction(Opcode::CreateUnmappedArgumentsObject);
    // `Load` pushes the new object on the value stack. The binding is recorded with the current
    // depth before the entry is added, as that depth is the object's slot.
    if (m_arguments_in_slot) {
        m_code.add_instruction(Opcode::Load);
        m_context.stack_bindings.push_back({ StackBinding::Kind::Arguments, {}, m_code.stack_depth() });
        m_context.arguments_slot = m_code.stack_depth();
        m_context.arguments_function_scope = m_scope;
        m_context.push_stack_value_entry();
        ++m_reserved;
    } else {
        // In strict code `arguments` cannot be assigned to, hence the immutable binding.
        emit_with_name(m_strict ? Opcode::CreateImmutableBinding : Opcode::CreateMutableBinding, arguments_name);
        emit_with_name(Opcode::ResolveBinding, arguments_name);
        m_code.add_instruction(Opcode::InitializeReferencedBinding);
    }
    // Without this, `var arguments` in the body would be declared as a fresh name and start as
    // undefined, hiding the object.
    m_parameter_names.insert(arguments_name);
}

void Instantiation::bind_argument_values()
{
    if (m_arguments_pushed) {
        // On this path every parameter is a distinct plain name in a slot, so the number of slots
        // equals the number of parameters. For `(a, b)` it is 2. No argument iterator is used, so
        // none is popped.
        m_code.argument_push_count = uint16_t(m_slot_parameters.size());
        return;
    }
    size_t const count = m_parameters == nullptr ? 0 : m_parameters->list.size;
    // With no parameters and no rest there is nothing to bind, and only the iterator is dropped.
    if (count != 0 || m_has_rest) {
        if (!m_has_parameter_expressions && simple_parameters()) {
            bind_simple_parameters(count);
        } else {
            bind_parameters_in_steps(m_has_duplicates ? BindingMode::Put : BindingMode::Initialize);
        }
    }
    m_code.add_instruction(Opcode::IteratorPop);
}

// Whether every parameter and the rest target is an identifier or a pattern the simple pattern
// instructions take.
bool Instantiation::simple_parameters()
{
    auto const simple = [&](Node const* pattern) {
        return is_plain_identifier(pattern) || is_simple_binding_pattern(*pattern, m_context);
    };
    for (Node const* parameter : m_parameters->list) {
        if (!simple(parameter)) {
            return false;
        }
    }
    // `a` of the parameter list is the rest element, and `a` of that element is the name or
    // pattern it binds.
    return !m_has_rest || simple(m_parameters->a->a);
}

// The parameters as one simple array pattern over the arguments, or `BindArguments` when they
// are identifiers in consecutive slots.
void Instantiation::bind_simple_parameters(size_t count)
{
    BindingMode const mode = m_has_duplicates ? BindingMode::Put : BindingMode::Initialize;
    auto const slot_of = [&](Node const* identifier) -> std::optional<uint32_t> {
        auto const symbol = symbol_of(identifier);
        if (!is_plain_identifier(identifier) || !symbol) {
            return std::nullopt;
        }
        // The slots reserved for the parameters, by symbol: a search of the context's list per
        // parameter would take time quadratic in their number.
        return m_parameter_slots.find(*symbol);
    };
    // Holds when each parameter is a plain name whose slot is one above that of the parameter
    // before it. Slots 3, 4 and 5 give `BindArguments` with first 3 and count 3. A repeated name
    // or a rest rules it out from the start.
    bool consecutive = !m_has_duplicates && !m_has_rest && count != 0;
    std::optional<uint32_t> first;
    for (uint32_t i = 0; consecutive && i < count; ++i) {
        auto const slot = slot_of(m_parameters->list[i]);
        // No slot means a pattern or a name kept in the environment; one such parameter sends the
        // whole list to the general form below.
        if (!slot) {
            consecutive = false;
        } else if (i == 0) {
            first = slot;
        } else {
            consecutive = *slot == *first + i;
        }
    }
    if (consecutive) {
        m_code.push_opcode(Opcode::BindArguments);
        m_code.add_index_operand(*first);
        m_code.add_index_operand(count);
        return;
    }
    // The count leaves out the rest element, which is handled after the loop.
    m_code.push_opcode(Opcode::BeginSimpleArrayBindingPattern);
    m_code.add_index_operand(count);
    m_code.add_index_operand(uint8_t(mode));
    // One parameter after another in source order, each in one of three forms: a nested pattern
    // takes the value apart, a slot is written by index, and any other name is bound by its text.
    for (Node const* parameter : m_parameters->list) {
        if (!is_plain_identifier(parameter)) {
            m_code.add_instruction(Opcode::BindingPatternGetValue);
            bind_simple_pattern(*parameter, mode, m_context);
        } else if (auto slot = slot_of(parameter)) {
            m_code.push_opcode(Opcode::BindingPatternBindToIndex);
            m_code.add_index_operand(*slot);
            m_code.add_index_operand(m_code.constant_operand(name_value(parameter->text_view())));
        } else {
            emit_with_name(Opcode::BindingPatternBind, parameter->text_view());
        }
    }
    // `FinishBindingPattern` ends only a list without a rest; otherwise the rest instruction comes
    // last and none follows it.
    if (!m_has_rest) {
        m_code.add_instruction(Opcode::FinishBindingPattern);
        return;
    }
    Node const* target = m_parameters->a->a;
    if (!is_plain_identifier(target)) {
        m_code.add_instruction(Opcode::BindingPatternGetRestValue);
        bind_simple_pattern(*target, mode, m_context);
    } else if (auto slot = slot_of(target)) {
        m_code.push_opcode(Opcode::BindingPatternBindRestToIndex);
        m_code.add_index_operand(*slot);
    } else {
        emit_with_name(Opcode::BindingPatternBindRest, target->text_view());
    }
}

// Parameters with defaults or computed keys (or keys the simple instructions do not take): each
// steps the argument iterator and binds through the pattern compiler in order, so that a default
// sees the parameters before it; a rest element takes what is left.
void Instantiation::bind_parameters_in_steps(BindingMode mode)
{
    for (Node const* parameter : m_parameters->list) {
        m_code.add_instruction(Opcode::IteratorStepValueOrUndefined);
        // When the pattern compiler answers false, neither the remaining parameters nor the
        // closing instruction are emitted.
        if (!bind_pattern(*parameter, mode, m_context)) {
            return;
        }
    }
    if (m_has_rest) {
        m_code.add_instruction(Opcode::IteratorRestIntoArray);
        (void)bind_pattern(*m_parameters->a->a, mode, m_context);
    } else {
        // A rest element drains the iterator, so the close is emitted only when there is none.
        m_code.add_instruction(Opcode::IteratorClose);
    }
}

void Instantiation::declare_var_names()
{
    // Starts from a copy of the parameter names, so `function f(a) { var a; }` declares nothing
    // new and `a` keeps its argument. The copy leaves the member itself unchanged.
    NameSet declared = m_parameter_names;
    for_each_var_name([&](std::string_view name, OptionalId<SymbolId> symbol) {
        if (!declared.insert(name)) {
            return;
        }
        // An empty symbol counts as needing an environment, so the symbol is present where the
        // slot is reserved.
        if (!needs_environment(symbol)) {
            reserve_slot(*symbol);
        } else {
            m_has_environment_binding = true;
            emit_undefined_binding(name);
        }
    });
    if (!m_strict && m_has_direct_eval) {
        // The body's lexical environment, apart from the one an eval adds `var`s to.
        m_code.add_instruction(Opcode::EnterDeclarativeEnvironment);
    }
}

void Instantiation::declare_var_names_in_separate_environment()
{
    // Unlike `declare_var_names`, this starts empty: a `var` that repeats a parameter needs a
    // second binding in the body's environment.
    NameSet declared;
    NameSet function_names;
    for (Node const* declaration : m_functions) {
        function_names.insert(declaration->a->text_view());
    }
    uint32_t pushed = 0;
    for_each_var_name([&](std::string_view name, OptionalId<SymbolId>) {
        if (!declared.insert(name)) {
            return;
        }
        // The name, then its first value on top: the instruction pops the value first.
        m_code.add_constant(Opcode::LoadConstant, name_value(name));
        // A function's name starts as undefined even if it repeats a parameter, since
        // `instantiate_functions` overwrites it. For `(a = 1)` with `var a, b` and a function `g`,
        // `a` gets the parameter's value, `b` and `g` get undefined.
        if (!m_parameter_names.contains(name) || function_names.contains(name)) {
            m_code.add_constant(Opcode::LoadConstant, Value::undefined());
        } else {
            // A `var` that repeats a parameter starts with the parameter's value.
            emit_with_name(Opcode::ResolveBinding, name);
            m_code.add_instruction(Opcode::GetValue);
            m_code.add_instruction(Opcode::Load);
        }
        // The tracked depth follows the two values just pushed for this name. Three names raise it
        // by 6, and the loop after the walk lowers it by the same 6.
        m_code.raise_stack_depth();
        m_code.raise_stack_depth();
        ++pushed;
    });
    // The instruction takes the pairs off the value stack.
    for (uint32_t i = 0; i < pushed * 2; ++i) {
        m_code.lower_stack_depth();
    }
    m_code.push_opcode(Opcode::InitializeVariableEnvironment);
    m_code.add_index_operand(pushed);
    // The operand is 0 only for sloppy code with a direct eval, the case in which
    // `declare_var_names` enters a further environment for the lexical names.
    m_code.add_index_operand(m_strict || !m_has_direct_eval ? 1 : 0);
    m_has_environment_binding = true;
}

// Environment bindings are created here but not initialized, so reading a `let`, `const` or class
// before its declaration runs can be detected. Names inside patterns are declared one by one.
void Instantiation::declare_lexical_names()
{
    auto const declare = [&](Node const* identifier, bool is_const) {
        auto const symbol = symbol_of(identifier);
        if (needs_environment(symbol)) {
            m_has_environment_binding = true;
            emit_with_name(
                is_const ? Opcode::CreateImmutableBinding : Opcode::CreateMutableBinding, identifier->text_view());
        } else {
            reserve_slot(*symbol);
        }
    };
    for (Node const* statement : m_body->list) {
        if (statement->kind == NodeKind::VariableDeclaration) {
            auto const kind = DeclarationKind(statement->op);
            // `var` declarations were handled by the step before.
            if (kind != DeclarationKind::Let && kind != DeclarationKind::Const) {
                continue;
            }
            for (Node const* declarator : statement->list) {
                for_each_bound_identifier(declarator->a,
                    [&](Node const& identifier) { declare(&identifier, kind == DeclarationKind::Const); });
            }
        } else if (statement->kind == NodeKind::ClassDeclaration && statement->a != nullptr) {
            // A class declaration's name can be reassigned in the language, so it is declared like
            // a `let`.
            declare(statement->a, false);
        }
    }
}

// Runs after all names are declared and before the first statement, so a function can be called
// above its declaration and its closure finds the bindings in place.
void Instantiation::instantiate_functions()
{
    for (Node const* declaration : m_functions) {
        compile_function_instantiation(*declaration, m_context);
        auto const symbol = symbol_of(declaration->a);
        std::optional<uint32_t> slot;
        if (symbol) {
            slot = m_context.stack_slot_of(*symbol);
        }
        // A name without a slot, including one without a symbol, is resolved by its text and
        // written through the reference.
        if (slot) {
            m_code.push_opcode(Opcode::PutValueToIndex);
            m_code.add_index_operand(*slot);
        } else {
            emit_with_name(Opcode::ResolveBinding, declaration->a->text_view());
            m_code.add_instruction(Opcode::PutValue);
        }
    }
}

void Instantiation::reserve_kept_captures()
{
    // Captures are kept only for functions with a loop; the others skip the search.
    if (!m_has_loop) {
        return;
    }
    for (SymbolId symbol : kept_captures_of(m_request.node, m_analysis)) {
        // Each kept capture starts as undefined on the value stack. As with the arguments object,
        // its slot is the depth before the entry is added.
        m_code.add_constant(Opcode::LoadConstant, Value::undefined());
        m_context.stack_bindings.push_back({ StackBinding::Kind::KeptCapture, symbol, m_code.stack_depth() });
        m_context.push_stack_value_entry();
        ++m_reserved;
    }
}

void Instantiation::compile_body()
{
    for (Node const* statement : m_body->list) {
        // Directives such as `"use strict"` produce no code here; strictness came in with the
        // request.
        if (statement->kind == NodeKind::Directive) {
            continue;
        }
        // Statements after an abrupt one cannot be reached and are left out. Their `var` names and
        // functions still exist, because the prologue has already declared them.
        if (compile_statement(*statement, m_context).is_abrupt()) {
            break;
        }
    }
}

uint8_t Instantiation::run()
{
    analyse();
    collect_parameter_names();
    emit_parameter_bindings();
    emit_arguments_object();
    bind_argument_values();
    if (m_separate_var_environment) {
        declare_var_names_in_separate_environment();
    } else {
        declare_var_names();
    }
    declare_lexical_names();
    instantiate_functions();
    // Placed after the parameters are bound, so an error thrown by a default surfaces at the call
    // and not at the first `next()`.
    if (m_request.kind == FunctionKind::Generator || m_request.kind == FunctionKind::AsyncGenerator) {
        // The call runs the prologue up to here and makes the generator object around the
        // suspended frame.
        m_code.add_constant(Opcode::StoreConstant, Value::undefined());
        m_code.add_instruction(Opcode::Yield);
    }
    // Async functions and both generator kinds keep no captures in slots.
    if (m_request.kind == FunctionKind::Normal || m_request.kind == FunctionKind::Reserved
        || m_request.kind == FunctionKind::Arrow) {
        reserve_kept_captures();
    }
    compile_body();
    // Must match the reservations one for one, including those made without `reserve_slot`.
    for (uint32_t i = 0; i < m_reserved; ++i) {
        m_context.release_named_slot();
    }
    // Tested first, since a function environment takes precedence over a declarative one. A
    // function that binds nothing by name and needs no function environment, such as `(a) => a`,
    // answers `None`.
    if (m_needs_function_environment) {
        return uint8_t(EnvironmentRequirement::FunctionEnvironment);
    }
    return uint8_t(
        m_has_environment_binding ? EnvironmentRequirement::DeclarativeEnvironment : EnvironmentRequirement::None);
}

}

// A new `Instantiation` for each call, so no flags, names or slot counts carry over from one
// function to the next.
uint8_t function_declaration_instantiation(CompileContext& context, FunctionCompileRequest const& request)
{
    return Instantiation(context, request).run();
}

// The module form, which also finds the function in `export function f() {}`; the rule for
// repeated names is the same.
std::vector<Node const*> top_level_function_declarations(vellum::ast::NodeList statements)
{
    return top_level_functions(statements, true);
}

}
