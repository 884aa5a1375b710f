#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ozmin-safe/vellum/vellum_semantic/diagnostics.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"

namespace vellum::semantic::detail {

using ast::Node;
using AstKind = ast::NodeKind;

struct PendingReference {
    std::string_view name;
    ReferenceId reference;
    // Where the scope-chain walk starts: the reference's scope, or the scope around the
    // function or catch clause whose parameter pass left it unresolved.
    ScopeId start;
};

struct Label {
    std::string_view name;
    NodeId statement;
    bool used { false };
};

// A sloppy-mode function declared in a block, hoisted to its var scope once that scope's
// names are all known (ECMA-262 Annex B, Block-Level Function Declarations).
struct BlockFunction {
    SymbolId symbol;
    std::string_view name;
    ScopeId block;
};

// The one walk over a program that fills the tables and checks the early errors.
class SemanticBuilder {
public:
    SemanticBuilder(std::string_view source, bool is_module, SemanticOptions options);
    SemanticBuildResult build(Node& program, bool has_hashbang);

    // Core (builder.cpp).
    // Appends the node's row and makes it current; every 4096th node polls the interrupt.
    NodeId enter_node(NodeKind kind, Node* node)
    {
        auto const id = m_result.nodes.append({ kind, node, m_current_scope }, m_current_node, m_node_flags);
        if (from_ast(node->kind) == kind) {
            // A binding identifier carries its symbol (set by the binder before the node is
            // entered) in the id cell until now.
            if (kind == from_ast(ast::NodeKind::BindingIdentifier) && node->node_id != ast::no_node_id) {
                m_result.nodes.set_cell(id, SymbolId::from_u32(node->node_id).raw());
            }
            node->node_id = id.value();
        }
        m_current_node = id;
        if ((id.value() & 4095) == 0) [[unlikely]] {
            poll_at_node();
        }
        return id;
    }
    void poll_at_node();
    NodeId enter_ast(Node* node) { return enter_node(from_ast(node->kind), node); }
    void leave_node() { m_current_node = m_result.nodes.close_and_parent(m_current_node); }
    ScopeId enter_scope(std::uint16_t flags);
    void leave_scope();
    bool poll_interrupt();
    void report(Diagnostic diagnostic);
    bool checking() const { return m_check; }
    bool stop() const { return m_interrupted; }

    // The stack check at each level of the walk's recursion; out of stack, it reports the
    // nesting error once and stops the walk.
    [[nodiscard, gnu::always_inline]] bool has_stack_for_level(Span span)
    {
        if (m_stack.exhausted()) [[unlikely]] {
            report_too_deep(span);
            return false;
        }
        return true;
    }
    [[gnu::noinline, gnu::cold]] void report_too_deep(Span span);
    bool strict() const { return m_result.scoping.scope_is_strict(m_current_scope); }
    std::uint16_t scope_flags() const { return m_result.scoping.scope_flags(m_current_scope); }
    NodeKind kind_of(NodeId id) const { return m_result.nodes.kind(id); }
    Node* node_of(NodeId id) const { return m_result.nodes.node(id); }
    NodeId parent_of(NodeId id) const { return m_result.nodes.parent(id); }
    bool charge_work(std::size_t units);

    // Statements and module items (walk_statements.cpp).
    void visit_statement(Node* statement);
    void visit_statements(ast::NodeList list, std::uint32_t first = 0);
    void visit_block(Node* block);
    void visit_directives(ast::NodeList list, std::uint32_t& first_statement);
    void visit_variable_declaration(Node* declaration);
    void visit_if_branch(Node* branch);
    void visit_break_continue(Node* statement);
    void visit_labeled(Node* statement);
    void visit_switch(Node* statement);
    void visit_for_in_of(Node* statement);
    void visit_import(Node* declaration);
    void visit_export_named(Node* declaration);
    void visit_export_default(Node* declaration);
    void visit_export_all(Node* declaration);
    void visit_module_export_name(Node* name);
    void visit_with_clause(Node* clause);
    void visit_catch_clause(Node* clause);
    void check_module_position(Node* declaration, bool is_import);
    void check_function_as_body(Node* body);
    void check_jump_target(Node* statement, bool is_continue);

    // Functions and classes (walk_functions.cpp).
    void visit_function(Node* function, std::uint16_t flags);
    void visit_arrow(Node* arrow);
    void visit_formal_parameters(Node* parameters);
    void visit_function_body(Node* body);
    void visit_class(Node* class_node);
    void visit_class_elements(Node* class_node);
    void check_directive(Node* directive);
    void check_duplicate_function(Node* function, SymbolId symbol);
    void check_class(Node* class_node, std::uint32_t class_index);
    void check_duplicate_private_names();
    void decide_block_functions(std::size_t first);
    // Adds `own` to the environment-use flags of the innermost function or arrow and
    // `enclosing` to those of each function beyond it up to the first that is not an arrow.
    void note_environment_use(std::uint16_t own, std::uint16_t enclosing);

    // Expressions and patterns (walk_expressions.cpp).
    void visit_expression(Node* expression);
    // The kinds of `visit_expression` other than an identifier reference, after its checks.
    void visit_expression_kinds(Node* expression);
    void visit_identifier_reference(Node* identifier);
    void visit_property_key(Node* key, bool computed);
    void visit_private_identifier(Node* identifier);
    // A left-deep chain (`a+b+…`, `a.b.c…`, `f()()…`, tagged templates) from its outermost
    // link: the links' own work runs in the same order as a recursive walk, with the spine
    // on `m_chain` instead of the native stack.
    void visit_chain(Node* outermost);
    void enter_chain_link(Node* link);
    void leave_chain_link(Node* link);
    // One link's own work before and after its operand `a`, by kind (walk_expressions.cpp).
    template<AstKind Kind> void visit_link(Node* link);
    template<AstKind Kind> [[gnu::always_inline]] void enter_link(Node* link);
    template<AstKind Kind> [[gnu::always_inline]] void leave_link(Node* link);
    template<AstKind Kind> [[gnu::always_inline]] void prefetch_link_rest(Node* link);
    void visit_meta_property(Node* meta);
    void visit_template_literal(Node* literal);
    void visit_object_expression(Node* object);
    void visit_assignment_target(Node* target);
    void visit_target_maybe_default(Node* target);
    void visit_binding_pattern(Node* pattern);
    void visit_binding_rest(Node* rest);
    void visit_regexp(Node* literal);
    void mark_write_if_simple(Node* target);

    // Binder (binder.cpp).
    SymbolId declare_binding(
        Span span, std::string_view name, ScopeId scope, std::uint32_t includes, std::uint32_t excludes);
    OptionalId<SymbolId> find_conflicting_binding(
        ScopeId scope, Span span, std::string_view name, std::uint32_t excludes);
    OptionalId<SymbolId> find_conflicting_binding(
        ScopeId scope, Span span, std::string_view name, std::uint32_t excludes, std::size_t hash);
    void declare_pattern_names(Node* pattern, std::uint32_t includes, std::uint32_t excludes);
    void hoist_var_names(Node* pattern);
    std::uint32_t parameter_excludes(Node* parameters) const;
    void check_var_after_function(Node* declarator);
    void resolve_parameter_references(ScopeId function_scope, bool arrow_or_catch);
    void resolve_remaining_references();
    bool resolve_in_chain(PendingReference const& entry, OptionalId<ScopeId> stop_after);
    void create_reference(Node* identifier);

    // Early-error checks (checks.cpp).
    enum class ContextWord : std::uint8_t { Free, Reserved, StaticBlock };
    ContextWord contextual_keyword_context(std::uint16_t asked) const;
    void check_reserved_word(std::string_view name, Span span);
    void check_binding_identifier(Node* identifier);
    void check_identifier_reference(Node* identifier, std::uint8_t flags);
    void check_duplicate_label(Node* statement);
    void check_labelled_function(Node* statement);
    void check_for_in_of_declaration(Node* statement);
    void check_super(Node* super_node);
    void check_await(Node* expression);
    void check_yield(Node* expression);
    void check_delete(Node* expression);
    void check_duplicate_proto(Node* object);
    void check_string_literal(Node* literal, Span span, std::string_view raw);
    void check_numeric_literal(Node* literal);
    void check_in_formal_parameter(Node* expression, YieldOrAwait word);
    void check_unresolved_exports(Node& program);
    void check_import_redeclarations();
    // Whether `name` is one of the private names declared around the code (a direct eval's).
    bool is_outer_private_name(std::string_view name) const;

    std::string_view m_source;
    bool m_is_module;
    bool m_check;
    SemanticOptions m_options;
    SemanticBuildResult m_result;

    NodeId m_current_node;
    ScopeId m_current_scope;
    NodeId m_current_function;
    std::uint8_t m_node_flags { 0 };
    std::uint8_t m_reference_flags { 0 };
    std::uint32_t m_countdown { 4096 };
    bool m_interrupted { false };
    // The walk stopped at the nesting bound (and `m_interrupted` is set to end it).
    bool m_too_deep { false };
    StackCheck m_stack;
    std::vector<Node*> m_chain;
    bool m_reporting { false };

    std::vector<PendingReference> m_pending;
    std::size_t m_parameter_start { 0 };
    std::vector<Label> m_labels;
    absl::flat_hash_map<std::uint32_t, absl::flat_hash_map<std::string_view, SymbolId, NameHash, NameEqual>>
        m_hoisted_names;
    std::vector<BlockFunction> m_block_functions;

    // The functions and arrows around the walk, innermost last, whose scopes take the
    // environment-use flags; a field initializer or static block is an entry without a scope,
    // which no flag passes.
    struct UseContext {
        OptionalId<ScopeId> scope;
        bool arrow { false };
    };
    std::vector<UseContext> m_use_contexts;

    bool m_in_class { false };
    std::uint32_t m_current_class { 0 };
};

// Small syntax-tree questions shared by the walk files.
bool is_simple_target(Node const* target);
bool is_function_kind(NodeKind kind);
bool is_loop_kind(NodeKind kind);
bool has_simple_parameters(Node const* parameters);
Node const* skip_parentheses(Node const* node);

}
