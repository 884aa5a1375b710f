#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"

#include <algorithm>
#include <string_view>

#include <absl/container/flat_hash_set.h>

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm {

namespace {

using vellum::semantic::from_ast;
using vellum::semantic::NodeKind;
using vellum::semantic::OptionalId;
namespace ScopeFlags = vellum::semantic::ScopeFlags;
namespace SymbolFlags = vellum::semantic::SymbolFlags;
using AstKind = vellum::ast::NodeKind;

constexpr std::uint16_t dynamic_scope_flags = ScopeFlags::Top | ScopeFlags::Function | ScopeFlags::Arrow
    | ScopeFlags::ClassStaticBlock | ScopeFlags::TsModuleBlock | ScopeFlags::DirectEval | ScopeFlags::With;
constexpr std::uint16_t function_scope_flags
    = ScopeFlags::Function | ScopeFlags::Arrow | ScopeFlags::ClassStaticBlock | ScopeFlags::TsModuleBlock;

// The flags that only the scopes of functions, arrows, static blocks, catch clauses, `with`
// bodies and the program are opened with (a later pass adds `DirectEval` alone to outer scopes).
constexpr std::uint16_t non_class_owner_flags = ScopeFlags::Top | ScopeFlags::Function | ScopeFlags::Arrow
    | ScopeFlags::ClassStaticBlock | ScopeFlags::TsModuleBlock | ScopeFlags::CatchClause | ScopeFlags::With;

bool is_field_with_initializer(vellum::ast::Node const* node)
{
    return (node->kind == AstKind::PropertyDefinition || node->kind == AstKind::AccessorProperty) && node->b != nullptr;
}

}

ScopeAnalysis::ScopeAnalysis(vellum::semantic::NodeTable const& nodes, vellum::semantic::Scoping const& scoping)
    : m_nodes(nodes)
    , m_scoping(scoping)
{
    index_scopes();
    index_nodes();
    find_block_function_var_bindings();
    find_forced_environments();
}

void ScopeAnalysis::find_forced_environments()
{
    // OPTIMIZATION: one pass over the reference table instead of a list of references per
    // symbol; each reference costs a few table reads.
    m_forced_by_reference.assign(m_scoping.symbol_count(), false);
    for (std::uint32_t i = 0; i < m_scoping.reference_count(); ++i) {
        auto const id = ReferenceId::from_u32(i);
        auto const& reference = m_scoping.reference(id);
        auto const symbol = reference.symbol;
        if (symbol && !m_forced_by_reference[(*symbol).value()]
            && reference_forces_environment(*symbol, id, reference)) {
            m_forced_by_reference[(*symbol).value()] = true;
        }
    }
    // A var declared inside a `with` body is written through its name (the var statement
    // resolves it, and the object may hold the name), so it must be reachable by name.
    // OPTIMIZATION: without a `with` body or a direct `eval` a var's path is static (its scope
    // encloses its declaration), and its declaration row stays unread; a simple catch parameter,
    // which the analysis marks as a var, is declared outside the scope it binds in.
    for (std::uint32_t i = 0; i < m_scoping.symbol_count(); ++i) {
        auto const symbol = SymbolId::from_u32(i);
        if (m_forced_by_reference[i]) {
            continue;
        }
        auto const flags = m_scoping.symbol_flags(symbol);
        if ((flags & SymbolFlags::Var) == 0 || (m_names_static && (flags & SymbolFlags::CatchParam) == 0)) {
            continue;
        }
        if (!var_declared_statically(symbol, m_scoping.symbol_declaration(symbol))) {
            m_forced_by_reference[i] = true;
        }
    }
}

bool ScopeAnalysis::var_declared_statically(SymbolId symbol, NodeId declaration) const
{
    return scope_path_is_static(m_nodes.scope(declaration), m_scoping.symbol_scope(symbol));
}

void ScopeAnalysis::index_scopes()
{
    auto const count = m_scoping.scope_count();
    m_scope_depth.assign(count, 0);
    m_nearest_dynamic.assign(count, no_scope);
    m_nearest_function.assign(count, no_scope);
    // A parent scope is created before its children, so one pass in id order sees every
    // parent first.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto const id = ScopeId::from_u32(i);
        auto const flags = m_scoping.scope_flags(id);
        auto const parent = m_scoping.scope_parent(id);
        if (parent) {
            auto const p = (*parent).value();
            BASE_CHECK(p < i);
            m_scope_depth[i] = m_scope_depth[p] + 1;
            m_nearest_dynamic[i] = m_nearest_dynamic[p];
            m_nearest_function[i] = m_nearest_function[p];
        }
        if ((flags & dynamic_scope_flags) != 0) {
            m_nearest_dynamic[i] = i;
        }
        if ((flags & (ScopeFlags::With | ScopeFlags::DirectEval)) != 0) {
            m_names_static = false;
        }
        if ((flags & function_scope_flags) != 0) {
            m_nearest_function[i] = i;
            ++m_function_scope_count;
        }
    }
}

void ScopeAnalysis::index_nodes()
{
    auto const count = m_nodes.size();
    // OPTIMIZATION: fields are found through the class scopes, which are far fewer than the
    // rows; most programs have no field with an initializer, and then no field table is made.
    std::vector<std::uint32_t> fields;
    m_switch_scopes.assign(m_scoping.scope_count(), false);
    for (std::uint32_t i = 0; i < m_scoping.scope_count(); ++i) {
        // OPTIMIZATION: a scope opened with one of these flags belongs to a function, arrow,
        // static block, catch clause, `with` body or the program, never to a class or a
        // `switch`: its owner's row stays unread (one random row read a scope otherwise).
        if ((m_scoping.scope_flags(ScopeId::from_u32(i)) & non_class_owner_flags) != 0) {
            continue;
        }
        // The row's kind first: most scopes are not classes, and their nodes stay unread.
        auto const owner_id = m_scoping.scope_node(ScopeId::from_u32(i));
        auto const owner_kind = m_nodes.kind(owner_id);
        if (owner_kind == from_ast(AstKind::SwitchStatement)) {
            m_switch_scopes[i] = true;
        }
        if (owner_kind != from_ast(AstKind::ClassDeclaration) && owner_kind != from_ast(AstKind::ClassExpression)) {
            continue;
        }
        ++m_class_scope_count;
        auto const* owner = m_nodes.node(owner_id);
        for (vellum::ast::Node const* element : owner->list) {
            if (is_field_with_initializer(element) && element->node_id != vellum::ast::no_node_id
                && element->node_id < count) {
                fields.push_back(element->node_id);
            }
        }
    }
    if (fields.empty()) {
        return;
    }
    // The class scopes come in source order, so the fields mostly do too: only a class nested
    // in an earlier class's element puts them out of order.
    if (!std::is_sorted(fields.begin(), fields.end())) {
        std::sort(fields.begin(), fields.end());
    }
    // A subtree is a run of rows, and two runs nest or stay apart. The nearest field of a row
    // is a step function of the row: `steps` holds where it changes, in row order (the last
    // of several steps at one row holds), each field from its first row and the field around
    // it again from the end of its run.
    struct Step {
        std::uint32_t row;
        std::uint32_t field;
    };
    std::vector<Step> steps;
    steps.reserve(2 * fields.size());
    std::vector<Step> open; // The runs around the current row: their ends and fields.
    auto const close_until = [&](std::uint32_t row) {
        while (!open.empty() && open.back().row <= row) {
            auto const end = open.back().row;
            open.pop_back();
            steps.push_back({ end, open.empty() ? no_node : open.back().field });
        }
    };
    for (std::uint32_t const field : fields) {
        close_until(field);
        steps.push_back({ field, field });
        open.push_back({ m_nodes.subtree_end(NodeId::from_u32(field)), field });
    }
    close_until(0xFFFFFFFFu);
    // The references come in row order (the walk makes them as it goes): one sweep over the
    // steps serves them all; a reference before the last one finds its step by search.
    auto const references = m_scoping.reference_count();
    m_nearest_field.resize(references);
    std::size_t next = 0; // The first step past the current row.
    std::uint32_t last_row = 0;
    for (std::uint32_t i = 0; i < references; ++i) {
        auto const row = m_scoping.reference(ReferenceId::from_u32(i)).node.value();
        if (row < last_row) [[unlikely]] {
            next
                = std::size_t(std::upper_bound(steps.begin(), steps.end(), row, [](std::uint32_t at, Step const& step) {
                      return at < step.row;
                  }) - steps.begin());
        } else {
            while (next < steps.size() && steps[next].row <= row) {
                ++next;
            }
        }
        last_row = row;
        m_nearest_field[i] = next == 0 ? no_node : steps[next - 1].field;
    }
}

ScopeId ScopeAnalysis::var_scope_of(ScopeId scope) const
{
    for (auto at = scope;;) {
        if ((m_scoping.scope_flags(at) & ScopeFlags::VarScope) != 0) {
            return at;
        }
        auto const parent = m_scoping.scope_parent(at);
        BASE_CHECK(parent.has_value()); // The top scope is a var scope.
        at = *parent;
    }
}

void ScopeAnalysis::find_block_function_var_bindings()
{
    // Only sloppy code has them, and strict code holds no sloppy code: a strict program (a
    // module, most bundles) has none to look for.
    if (m_scoping.scope_count() == 0 || m_scoping.scope_is_strict(ScopeId::from_u32(0))) {
        return;
    }
    for (std::uint32_t i = 0; i < m_nodes.size(); ++i) {
        auto const id = NodeId::from_u32(i);
        if (m_nodes.kind(id) != from_ast(AstKind::FunctionDeclaration)) {
            continue;
        }
        auto const* declaration = m_nodes.node(id);
        auto const block = m_nodes.scope(id);
        auto const block_flags = m_scoping.scope_flags(block);
        if ((block_flags & (ScopeFlags::VarScope | ScopeFlags::StrictMode)) != 0 || declaration->a == nullptr
            || declaration->has(vellum::ast::NodeFlags::Async) || declaration->has(vellum::ast::NodeFlags::Generator)
            || declaration->a->node_id == vellum::ast::no_node_id) {
            continue;
        }
        auto const function = m_nodes.symbol_of(NodeId::from_u32(declaration->a->node_id));
        if (!function) {
            continue;
        }
        auto const var_scope = var_scope_of(block);
        OptionalId<SymbolId> var_binding;
        if (m_scoping.symbol_scope(*function) == var_scope) {
            var_binding = *function; // Hoisted by the analysis: one symbol for both bindings.
        } else {
            // Replacing the declaration by `var` must not meet a binding of the name in a
            // scope between the block and the var scope (a simple catch parameter allows the
            // `var`, ECMA-262 B.3.4; a function of an enclosing block that the analysis
            // hoisted still binds the name there), and the var scope's own binding of the
            // name must be one a `var` may share: not lexical, not a parameter.
            auto const name = declaration->a->text_view();
            auto const existing = m_scoping.get_binding(var_scope, name);
            if (!existing) {
                continue;
            }
            auto const existing_declaration = m_scoping.symbol_declaration(*existing);
            std::optional<ScopeId> hoisted_from;
            if (m_nodes.kind(existing_declaration) == from_ast(AstKind::FunctionDeclaration)) {
                hoisted_from = m_nodes.scope(existing_declaration);
            }
            bool conflict = false;
            for (auto at = m_scoping.scope_parent(block); at && !(*at == var_scope); at = m_scoping.scope_parent(*at)) {
                auto const between = m_scoping.get_binding(*at, name);
                if ((between && !vellum::semantic::is_simple_catch_parameter(m_scoping.symbol_flags(*between)))
                    || (hoisted_from && *hoisted_from == *at)) {
                    conflict = true;
                    break;
                }
            }
            if (conflict) {
                continue;
            }
            auto const flags = m_scoping.symbol_flags(*existing);
            auto const declared_at = m_nodes.kind(m_scoping.symbol_declaration(*existing));
            if ((flags & (SymbolFlags::Lexical | SymbolFlags::Class | SymbolFlags::Import)) != 0
                || (flags & (SymbolFlags::Var | SymbolFlags::FunctionName)) == 0
                || declared_at == NodeKind::FormalParameter || declared_at == NodeKind::FormalParameterRest) {
                continue;
            }
            var_binding = *existing;
        }
        auto const index = static_cast<std::uint32_t>(m_block_functions.size());
        m_block_functions.push_back({ id, *function, *var_binding, var_scope, block });
        m_block_function_index[id.value()] = index;
        m_block_function_writes[(*var_binding).value()].push_back(index);
    }
    absl::flat_hash_set<std::uint64_t> listed;
    for (auto const& entry : m_block_functions) {
        auto const scope = entry.var_scope.value();
        if (entry.hoisted() && listed.insert((std::uint64_t(scope) << 32) | entry.var_binding.value()).second) {
            m_hoisted_names[scope].push_back(entry.var_binding);
        }
    }
}

std::optional<BlockFunctionVarBinding> ScopeAnalysis::block_function_var_binding(NodeId declaration) const
{
    auto const found = m_block_function_index.find(declaration.value());
    if (found == m_block_function_index.end()) {
        return std::nullopt;
    }
    return m_block_functions[found->second];
}

std::span<SymbolId const> ScopeAnalysis::hoisted_block_function_names(ScopeId var_scope) const
{
    auto const found = m_hoisted_names.find(var_scope.value());
    if (found == m_hoisted_names.end()) {
        return {};
    }
    return found->second;
}

bool ScopeAnalysis::reference_forces_environment(
    SymbolId symbol, ReferenceId id, vellum::semantic::Reference const& reference) const
{
    auto const declaring = m_scoping.symbol_scope(symbol).value();
    auto const from = reference.scope.value();
    // NOTE: the reference's scope chain holds the declaring scope; should the tables ever say
    // otherwise, the binding is placed where any reference can reach it.
    if (m_scope_depth[from] < m_scope_depth[declaring]) [[unlikely]] {
        return true;
    }
    // A function, arrow, static block, `eval` or `with` between the reference and the
    // declaration: the binding is reached by name or from another frame.
    auto const dynamic = m_nearest_dynamic[from];
    if (dynamic != no_scope && is_below(dynamic, declaring)) {
        return true;
    }
    // A class field initializer between them runs in a frame of its own.
    auto const field = nearest_field(id);
    if (field != no_node && !is_below(declaring, m_nodes.scope(NodeId::from_u32(field)).value())) {
        return true;
    }
    // A lexical binding of a `case` block read from another clause: control may enter there
    // without running the declaration, so the read needs the environment's dead-zone check.
    auto const flags = m_scoping.symbol_flags(symbol);
    if (read_from_other_case_clause(symbol, flags, reference)) {
        return true;
    }
    // A class's reference to itself from inside its own declaration.
    return (flags & SymbolFlags::Class) != 0 && is_descendant(reference.node, m_scoping.symbol_declaration(symbol));
}

bool ScopeAnalysis::read_from_case_block(SymbolId symbol, vellum::semantic::Reference const& reference) const
{
    auto const declaring = m_scoping.symbol_scope(symbol);
    // OPTIMIZATION: only the scope a `switch` opens over its clauses holds case clauses; the
    // scopes' bits are read instead of their nodes' rows.
    if (!m_switch_scopes[declaring.value()]) {
        return false;
    }
    auto const declaration = m_scoping.symbol_declaration(symbol);
    for (auto at = declaration; m_nodes.scope(at) == declaring;) {
        if (m_nodes.kind(at) == from_ast(AstKind::SwitchCase)) {
            return !is_descendant(reference.node, at);
        }
        if (at.value() == 0) {
            break;
        }
        at = m_nodes.parent(at);
    }
    return false;
}

bool ScopeAnalysis::binding_needs_environment(SymbolId symbol) const
{
    if (m_scoping.redeclarations(symbol) != nullptr) {
        return true;
    }
    if ((m_scoping.scope_flags(m_scoping.symbol_scope(symbol)) & ScopeFlags::DirectEval) != 0) {
        return true;
    }
    // A block function with a `var` binding is written from the block by name. Strict code
    // has none: the empty map answers without hashing.
    if (!m_block_function_writes.empty() && m_block_function_writes.contains(symbol.value())) {
        return true;
    }
    return m_forced_by_reference[symbol.value()];
}

bool ScopeAnalysis::reference_needs_dead_zone_check(ReferenceId reference_id) const
{
    auto const& reference = m_scoping.reference(reference_id);
    if (!reference.symbol) {
        return false;
    }
    auto const symbol = *reference.symbol;
    auto const flags = m_scoping.symbol_flags(symbol);
    if ((flags & (SymbolFlags::Lexical | SymbolFlags::Class)) == 0 || (flags & SymbolFlags::CatchParam) != 0) {
        return false;
    }
    auto const declaration = m_scoping.symbol_declaration(symbol);
    auto const* reference_node = m_nodes.node(reference.node);
    // Before the declaration's end: the binding is never initialised there yet.
    if (reference_node->span.start < m_nodes.node(declaration)->span.end) {
        return true;
    }
    // From a closure or a field initializer: it may run before the declaration does.
    auto const declaring = m_scoping.symbol_scope(symbol).value();
    auto const function = m_nearest_function[reference.scope.value()];
    if (function != no_scope && is_below(function, declaring)) {
        return true;
    }
    auto const field = nearest_field(reference_id);
    if (field != no_node && !is_below(declaring, m_nodes.scope(NodeId::from_u32(field)).value())) {
        return true;
    }
    // A declaration in a `case` clause: a later clause is entered without running it.
    return read_from_case_block(symbol, reference);
}

bool ScopeAnalysis::scope_path_is_static(ScopeId start, ScopeId target) const
{
    for (OptionalId<ScopeId> at = start; at; at = m_scoping.scope_parent(*at)) {
        if ((m_scoping.scope_flags(*at) & (ScopeFlags::With | ScopeFlags::DirectEval)) != 0) {
            return false;
        }
        if (*at == target) {
            return true;
        }
    }
    return false;
}

std::vector<vellum::Span> const& ScopeAnalysis::write_spans(SymbolId symbol)
{
    auto [entry, inserted] = m_write_spans.try_emplace(symbol.value());
    if (!inserted) {
        return entry->second;
    }
    auto& spans = entry->second;
    (void)m_scoping.any_resolved_reference(symbol, [&](ReferenceId reference) {
        auto const& record = m_scoping.reference(reference);
        if (record.is_write()) {
            spans.push_back(m_nodes.node(record.node)->span);
        }
        return false;
    });
    if (auto const writes = m_block_function_writes.find(symbol.value()); writes != m_block_function_writes.end()) {
        for (auto const index : writes->second) {
            spans.push_back(m_nodes.node(m_block_functions[index].declaration)->span);
        }
    }
    std::sort(spans.begin(), spans.end(), [](vellum::Span const& a, vellum::Span const& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    spans.shrink_to_fit();
    return spans;
}

bool ScopeAnalysis::unwritten_in_span(SymbolId symbol, vellum::Span span)
{
    auto const& spans = write_spans(symbol);
    auto at = std::lower_bound(spans.begin(), spans.end(), span.start,
        [](vellum::Span const& write, std::uint32_t start) { return write.start < start; });
    for (; at != spans.end() && at->start <= span.end; ++at) {
        if (at->end <= span.end) {
            return false;
        }
    }
    return true;
}

bool ScopeAnalysis::is_ever_written(SymbolId symbol) { return !write_spans(symbol).empty(); }

}
