// The binder and the reference resolution of the semantic builder.
#include <absl/container/inlined_vector.h>

#include "ozmin-safe/vellum/vellum_semantic/builder.h"

namespace vellum::semantic::detail {

namespace {

// ECMA-262 BoundNames of a binding pattern, in source order.
template<typename F> void for_each_bound_identifier(Node* pattern, F const& f)
{
    switch (pattern->kind) {
    case AstKind::BindingIdentifier:
        f(pattern);
        return;
    case AstKind::ObjectPattern:
        for (Node* property : pattern->list) {
            for_each_bound_identifier(property->b, f);
        }
        if (pattern->a != nullptr) {
            for_each_bound_identifier(pattern->a->a, f);
        }
        return;
    case AstKind::ArrayPattern:
        for (Node* element : pattern->list) {
            if (element != nullptr) {
                for_each_bound_identifier(element, f);
            }
        }
        if (pattern->a != nullptr) {
            for_each_bound_identifier(pattern->a->a, f);
        }
        return;
    case AstKind::AssignmentPattern:
        for_each_bound_identifier(pattern->a, f);
        return;
    case AstKind::RestElement:
        for_each_bound_identifier(pattern->a, f);
        return;
    default:
        return;
    }
}

}

OptionalId<SymbolId> SemanticBuilder::find_conflicting_binding(
    ScopeId scope, Span span, std::string_view name, std::uint32_t excludes)
{
    return find_conflicting_binding(scope, span, name, excludes, NameHash {}(name));
}

OptionalId<SymbolId> SemanticBuilder::find_conflicting_binding(
    ScopeId scope, Span span, std::string_view name, std::uint32_t excludes, std::size_t hash)
{
    auto found = m_result.scoping.get_binding(scope, name, hash);
    if (!found && !m_hoisted_names.empty()) {
        if (auto entry = m_hoisted_names.find(scope.raw()); entry != m_hoisted_names.end()) {
            if (auto hoisted = entry->second.find(name); hoisted != entry->second.end()) {
                found = hoisted->second;
            }
        }
    }
    if (!found) {
        return {};
    }
    auto const symbol = *found;
    auto const flags = m_result.scoping.symbol_flags(symbol);
    // The own name of a function expression never conflicts.
    if ((flags & SymbolFlags::FunctionName) != 0
        && kind_of(m_result.scoping.symbol_declaration(symbol)) == from_ast(AstKind::FunctionExpression)) {
        return {};
    }
    if (m_check && (flags & excludes) != 0) {
        report(semantic_error_redeclaration(name, m_result.scoping.symbol_span(symbol), span));
    }
    return symbol;
}

SymbolId SemanticBuilder::declare_binding(
    Span span, std::string_view name, ScopeId scope, std::uint32_t includes, std::uint32_t excludes)
{
    auto const hash = NameHash {}(name);
    if (auto existing = find_conflicting_binding(scope, span, name, excludes, hash)) {
        m_result.scoping.add_redeclaration(*existing, includes, m_current_node, span);
        m_result.scoping.symbol_flags_mut(*existing) |= includes;
        return *existing;
    }
    auto const symbol = m_result.scoping.create_symbol(span, name, includes, scope, m_current_node);
    m_result.scoping.insert_binding(scope, name, symbol, hash);
    return symbol;
}

void SemanticBuilder::declare_pattern_names(Node* pattern, std::uint32_t includes, std::uint32_t excludes)
{
    for_each_bound_identifier(pattern, [&](Node* identifier) {
        auto const symbol
            = declare_binding(identifier->span, identifier->text_view(), m_current_scope, includes, excludes);
        // Carried in the id cell until the identifier's node is entered.
        identifier->node_id = symbol.value();
    });
}

void SemanticBuilder::hoist_var_names(Node* pattern)
{
    auto& scoping = m_result.scoping;
    // The block scopes between here and the var scope, innermost first.
    absl::InlinedVector<ScopeId, 4> blocks;
    auto var_scope = m_current_scope;
    while ((scoping.scope_flags(var_scope) & ScopeFlags::VarScope) == 0) {
        blocks.push_back(var_scope);
        var_scope = *scoping.scope_parent(var_scope);
    }
    for_each_bound_identifier(pattern, [&](Node* identifier) {
        auto const name = identifier->text_view();
        OptionalId<SymbolId> symbol;
        for (auto const block : blocks) {
            auto const existing = find_conflicting_binding(block, identifier->span, name, SymbolFlags::VarExcludes);
            if (!existing) {
                continue;
            }
            scoping.add_redeclaration(*existing, SymbolFlags::Var, m_current_node, identifier->span);
            if (!scoping.has_binding(var_scope, name)) {
                scoping.remove_binding(block, name);
                scoping.insert_binding(var_scope, name, *existing);
                scoping.set_symbol_scope(*existing, var_scope);
            }
            symbol = existing;
            break;
        }
        if (!symbol) {
            symbol = declare_binding(identifier->span, name, var_scope, SymbolFlags::Var, SymbolFlags::VarExcludes);
        }
        identifier->node_id = (*symbol).value();
        for (auto const block : blocks) {
            m_hoisted_names[block.raw()][name] = *symbol;
        }
    });
}

std::uint32_t SemanticBuilder::parameter_excludes(Node* parameters) const
{
    // ECMA-262 early errors of FormalParameters: duplicates only in a plain sloppy list.
    bool const unique = static_cast<ast::ParameterKind>(parameters->op) != ast::ParameterKind::FormalParameter
        || strict() || !has_simple_parameters(parameters);
    return unique ? SymbolFlags::UniqueParameterExcludes : SymbolFlags::ParameterExcludes;
}

void SemanticBuilder::check_var_after_function(Node* declarator)
{
    for_each_bound_identifier(declarator->a, [&](Node* identifier) {
        auto const cell = identifier->node_id == ast::no_node_id
            ? OptionalId<SymbolId> {}
            : m_result.nodes.symbol_of(NodeId::from_u32(identifier->node_id));
        if (!cell) {
            return;
        }
        auto const* records = m_result.scoping.redeclarations(*cell);
        if (records == nullptr || records->size() < 2) {
            return;
        }
        auto const& previous = (*records)[records->size() - 2];
        if ((previous.flags & SymbolFlags::FunctionName) != 0) {
            report(semantic_error_redeclaration(identifier->text_view(), previous.span, declarator->span));
        }
    });
}

void SemanticBuilder::create_reference(Node* identifier)
{
    std::uint8_t flags = m_reference_flags != 0 ? m_reference_flags : ReferenceFlags::Read;
    m_reference_flags = 0;
    auto const reference = m_result.scoping.create_reference({ m_current_node, m_current_scope, {}, flags });
    m_pending.push_back({ identifier->text_view(), reference, m_current_scope });
    m_result.nodes.set_cell(m_current_node, reference.raw());
    if (m_check) {
        check_identifier_reference(identifier, flags);
    }
}

namespace {

// ECMA-262 reference resolution of this system's tables: a value use binds to any value
// symbol, a type-only use to a type symbol. The reference records its symbol; the caller
// adds it to the symbol's list.
bool try_bind(Scoping& scoping, ReferenceId id, SymbolId symbol)
{
    auto& reference = scoping.reference_mut(id);
    auto const s = scoping.symbol_flags(symbol);
    auto const f = reference.flags;
    bool const value_use = (f & (ReferenceFlags::Read | ReferenceFlags::Write)) != 0;
    bool const type_query_only = (f & ReferenceFlags::TypeQuery) != 0 && !value_use;
    if (type_query_only && (s & SymbolFlags::TypeQuery) == 0 && (f & ReferenceFlags::ValueAsType) == 0) {
        return false;
    }
    bool const ok = (!type_query_only && value_use && (s & SymbolFlags::Value) != 0)
        || ((f & ReferenceFlags::Type) != 0 && (s & SymbolFlags::Type) != 0)
        || ((f & ReferenceFlags::ValueAsType) != 0 && (s & SymbolFlags::ValueAsType) != 0);
    if (!ok) {
        return false;
    }
    if ((s & SymbolFlags::Value) != 0 && value_use) {
        reference.flags = static_cast<std::uint8_t>(f & ~ReferenceFlags::Type);
    } else {
        reference.flags = ReferenceFlags::Type;
    }
    reference.symbol = symbol;
    return true;
}

bool try_resolve(Scoping& scoping, ReferenceId id, SymbolId symbol)
{
    if (!try_bind(scoping, id, symbol)) {
        return false;
    }
    scoping.add_resolved_reference(symbol, id);
    return true;
}

// A walk up the scope chain longer than this hands the reference to the scope-by-scope pass.
constexpr std::uint32_t direct_walk_limit = 32;

// References that are still looking for their name, from one scope up, by name: the indices
// of their pending entries.
using WaitingNames = absl::flat_hash_map<std::string_view, std::vector<std::uint32_t>, NameHash, NameEqual>;

}

bool SemanticBuilder::resolve_in_chain(PendingReference const& entry, OptionalId<ScopeId> stop_after)
{
    auto& scoping = m_result.scoping;
    auto const hash = NameHash {}(entry.name);
    for (OptionalId<ScopeId> scope = entry.start; scope;) {
        if (auto symbol = scoping.get_binding(*scope, entry.name, hash)) {
            if (try_resolve(scoping, entry.reference, *symbol)) {
                return true;
            }
        }
        if (stop_after && *scope == *stop_after) {
            return false;
        }
        scope = scoping.scope_parent(*scope);
    }
    return false;
}

void SemanticBuilder::resolve_parameter_references(ScopeId function_scope, bool arrow_or_catch)
{
    // Parameter expressions see the parameters, the function's own name and the scopes
    // around the function, never the declarations of the body (ECMA-262
    // FunctionDeclarationInstantiation gives the body its own environments when parameters
    // hold expressions). So only the function's scope and the scopes inside it are complete
    // now; what they do not resolve is resolved from the enclosing scope at the end.
    if (m_parameter_start >= m_pending.size()) {
        return;
    }
    auto const outer = m_result.scoping.scope_parent(function_scope);
    std::size_t kept = m_parameter_start;
    for (std::size_t i = m_parameter_start; i < m_pending.size(); ++i) {
        auto entry = m_pending[i];
        if (resolve_in_chain(entry, function_scope)) {
            continue;
        }
        if (!arrow_or_catch && entry.name == "arguments") {
            // The function's own arguments object.
            m_result.scoping.add_root_unresolved_reference(entry.name, entry.reference);
            continue;
        }
        if (!outer) {
            m_result.scoping.add_root_unresolved_reference(entry.name, entry.reference);
            continue;
        }
        entry.start = *outer;
        m_pending[kept++] = entry;
    }
    m_pending.resize(kept);
}

// Every reference left after the walk, now that all scopes are complete. Most find their
// name within a few scopes; those that walk further wait, by name, in the scope they reached,
// and the scopes are then taken from the innermost out (a scope's id is above its parent's):
// each scope resolves the waiting names it binds and hands the rest to its parent, the smaller
// of two waiting tables merged into the larger. So the cost does not grow with references
// times scope depth. Symbols list their references, and the unresolved names theirs, in the
// order of the pending entries, whichever pass resolved them.
void SemanticBuilder::resolve_remaining_references()
{
    auto pending = std::move(m_pending);
    m_pending = {};
    auto& scoping = m_result.scoping;
    constexpr std::uint32_t none = 0xFFFFFFFF;
    std::vector<std::uint32_t> resolved(pending.size(), 0);
    std::vector<std::uint32_t> slot_of;
    std::vector<WaitingNames> waiting;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        auto const& entry = pending[i];
        auto const hash = NameHash {}(entry.name);
        std::uint32_t steps = 0;
        OptionalId<ScopeId> scope = entry.start;
        for (; scope && steps < direct_walk_limit; ++steps) {
            if (auto symbol = scoping.get_binding(*scope, entry.name, hash)) {
                if (try_bind(scoping, entry.reference, *symbol)) {
                    resolved[i] = (*symbol).raw();
                    break;
                }
            }
            scope = scoping.scope_parent(*scope);
        }
        if (resolved[i] != 0 || !scope) {
            continue;
        }
        if (slot_of.empty()) {
            slot_of.assign(scoping.scope_count(), none);
        }
        auto& slot = slot_of[(*scope).value()];
        if (slot == none) {
            slot = static_cast<std::uint32_t>(waiting.size());
            waiting.emplace_back();
        }
        waiting[slot][entry.name].push_back(static_cast<std::uint32_t>(i));
    }
    for (auto index = static_cast<std::uint32_t>(slot_of.size()); index > 0; --index) {
        auto const slot = slot_of[index - 1];
        if (slot == none) {
            continue;
        }
        auto const scope = ScopeId::from_u32(index - 1);
        auto& names = waiting[slot];
        auto const resolve_waiting = [&](std::vector<std::uint32_t>& entries, SymbolId symbol) {
            std::size_t kept = 0;
            for (auto const entry : entries) {
                if (try_bind(scoping, pending[entry].reference, symbol)) {
                    resolved[entry] = symbol.raw();
                } else {
                    entries[kept++] = entry;
                }
            }
            entries.resize(kept);
        };
        auto const& bindings = scoping.bindings(scope);
        if (bindings.size() < names.size()) {
            for (auto const [name, symbol] : bindings) {
                if (auto found = names.find(name); found != names.end()) {
                    resolve_waiting(found->second, symbol);
                    if (found->second.empty()) {
                        names.erase(found);
                    }
                }
            }
        } else {
            for (auto it = names.begin(); it != names.end();) {
                auto symbol = scoping.get_binding(scope, it->first);
                if (symbol) {
                    resolve_waiting(it->second, *symbol);
                }
                if (it->second.empty()) {
                    names.erase(it++);
                } else {
                    ++it;
                }
            }
        }
        auto const parent = scoping.scope_parent(scope);
        if (!parent || names.empty()) {
            continue;
        }
        auto& parent_slot = slot_of[(*parent).value()];
        if (parent_slot == none) {
            parent_slot = slot;
            continue;
        }
        auto const small = waiting[parent_slot].size() < names.size() ? parent_slot : slot;
        auto const large = small == slot ? parent_slot : slot;
        for (auto& [name, entries] : waiting[small]) {
            auto& into = waiting[large][name];
            into.insert(into.end(), entries.begin(), entries.end());
        }
        waiting[small] = {};
        parent_slot = large;
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (resolved[i] != 0) {
            scoping.add_resolved_reference(SymbolId::from_raw(resolved[i]), pending[i].reference);
        } else {
            scoping.add_root_unresolved_reference(pending[i].name, pending[i].reference);
        }
    }
}

}
