/*
 * Sorts identifier references into resolution classes, from the direct value-stack slot down to
 * lookup by name. The main classifier runs a chain of tests whose order matters: each early return
 * removes a case that a later test would answer differently. It starts from the reference record
 * of the syntax node, follows it to a symbol if there is one, and then weighs the body's slots,
 * the declaring scope and whether the scope path up to it is static. Slots get a second stage that
 * decides from node order and source spans whether the read comes too early. The tables come from
 * the compile context, and without them the answer falls back to a cached lookup.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/identifier_classification.h"

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace ozmin::vm::bytecode {

namespace {

using vellum::semantic::from_ast;
using vellum::semantic::NodeKind;
using vellum::semantic::OptionalId;
using vellum::semantic::Reference;
namespace SymbolFlags = vellum::semantic::SymbolFlags;
using AstKind = vellum::ast::NodeKind;

// The program's own scope: the semantic build opens it first.
ScopeId top_scope() { return ScopeId::from_u32(0); }

// Leaves `once` false and the payload zero. What `flag` says depends on the kind: for a global
// site it tells a lexical binding from the rest.
ResolutionClass of_kind(ResolutionClass::Kind kind, bool flag = false) { return { kind, flag, false, 0 }; }

// The reference record of an identifier reference, none when the analysis recorded none.
std::optional<ReferenceId> reference_of(vellum::ast::Node const& identifier, ScopeAnalysis const& analysis)
{
    // A node without an id has no row in the node table, so it must be turned away before the id
    // is used as an index.
    if (identifier.node_id == vellum::ast::no_node_id) {
        return std::nullopt;
    }
    auto const reference = analysis.nodes().reference_of(NodeId::from_u32(identifier.node_id));
    if (!reference) {
        return std::nullopt;
    }
    return *reference;
}

// A symbol in a value-stack slot: a slot read, or one certain to meet the dead zone.
ResolutionClass classify_stack_slot(Reference const& reference, SymbolId symbol, uint32_t slot, ScopeAnalysis& analysis)
{
    // Node ids stand in for source order here, which makes the common case a plain integer
    // comparison. Spans are compared only for a reference inside its own declaration.
    auto const& nodes = analysis.nodes();
    auto const& scoping = analysis.scoping();
    uint32_t const flags = scoping.symbol_flags(symbol);
    NodeId const declaration = scoping.symbol_declaration(symbol);
    NodeId const at = reference.node;
    // A reference and a declaration are expected to be two different nodes. The comparisons below
    // have no meaning when they are the same one.
    if (at == declaration) {
        engine_stop(texts::reference_is_declaration);
    }
    // The flag is true when the symbol is not a `const`.
    ResolutionClass const in_slot { ResolutionClass::Kind::StackSlot, (flags & SymbolFlags::Const) == 0, false, slot };
    ResolutionClass const uninitialized = of_kind(ResolutionClass::Kind::Uninitialized);
    bool const block_scoped = (flags & (SymbolFlags::Lexical | SymbolFlags::Class)) != 0;
    // OPTIMIZATION: the declaration's row is read only where the answer depends on it; most
    // references come after their declaration, outside it.
    if (at.value() < declaration.value()) {
        // In `{ x; let x = 1; }` the reference has the lower id and `x` is block-scoped, so the
        // read is certain to meet the dead zone.
        if (block_scoped) {
            return uninitialized;
        }
        auto const declared_kind = nodes.kind(declaration);
        bool const parameter
            = declared_kind == NodeKind::FormalParameter || declared_kind == NodeKind::FormalParameterRest;
        // A parameter read by an earlier default, as `b` in `(a = b, b)`, has no value yet. Other
        // symbols that are not block-scoped, such as a `var`, can be read from their slot before
        // the declaration.
        return parameter ? uninitialized : in_slot;
    }
    // Past this test the reference is a descendant of the declaration, which the climb below
    // relies on to end. A declaration whose node lies in a different scope from its symbol also
    // answers with the slot.
    if (!analysis.is_descendant(at, declaration) || !(nodes.scope(declaration) == scoping.symbol_scope(symbol))) {
        return in_slot;
    }
    // The reference lies inside its own declaration. A `var` holds undefined from the start of
    // its function.
    if ((flags & SymbolFlags::Var) != 0 && nodes.kind(declaration) == from_ast(AstKind::VariableDeclarator)) {
        return in_slot;
    }
    vellum::Span const binding = scoping.symbol_span(symbol);
    uint32_t const reference_start = nodes.node(at)->span.start;
    // Climbs to the first node whose span covers the bound name. In `let x = x` that node is not a
    // pattern, so the read is uninitialized. In `let {a, b = a} = o` it is the object pattern, and
    // `a` ends before the reference starts, so the slot can be read. In `let {a = b, b} = o` the
    // name `b` ends after the reference, so the read is uninitialized.
    for (NodeId ancestor = at;;) {
        vellum::ast::Node const* node = nodes.node(ancestor);
        if (node->span.start <= binding.start && binding.end <= node->span.end) {
            bool const pattern = node->kind == AstKind::ObjectPattern || node->kind == AstKind::ArrayPattern;
            // An earlier element of the same pattern is initialized already.
            return pattern && binding.end <= reference_start ? in_slot : uninitialized;
        }
        // Stops the climb at the declaration, so it never goes on into enclosing code.
        if (ancestor == declaration) {
            return uninitialized;
        }
        ancestor = nodes.parent(ancestor);
    }
}

// Whether `symbol` names a class declaration and `scope` lies inside that class: the name then
// reads the class scope's own immutable binding, not the declaration's outer one.
bool inside_own_class(ScopeAnalysis const& analysis, SymbolId symbol, ScopeId scope)
{
    auto const& nodes = analysis.nodes();
    auto const& scoping = analysis.scoping();
    if ((scoping.symbol_flags(symbol) & SymbolFlags::Class) == 0) {
        return false;
    }
    NodeId const declaration = scoping.symbol_declaration(symbol);
    OptionalId<ScopeId> class_scope;
    // The symbol's declaration may be the class node or a direct child of it, so both are tried.
    // Class expressions do not match.
    for (NodeId candidate : { declaration, nodes.parent(declaration) }) {
        if (nodes.kind(candidate) == from_ast(AstKind::ClassDeclaration)) {
            class_scope = nodes.scope_of(candidate);
            break;
        }
    }
    if (!class_scope) {
        return false;
    }
    // Climbs from the reference's scope, that scope included. In `class K { m() { K; } }` the
    // climb goes from the method to the class scope and answers true, while a `K` after the class
    // never meets it.
    for (OptionalId<ScopeId> at = scope; at; at = scoping.scope_parent(*at)) {
        if (*at == *class_scope) {
            return true;
        }
    }
    return false;
}

// Whether `scope` lies in a function other than an arrow function.
bool in_ordinary_function(vellum::semantic::Scoping const& scoping, ScopeId scope)
{
    namespace ScopeFlags = vellum::semantic::ScopeFlags;
    // Arrow functions are passed over because they have no `arguments` of their own. At top level,
    // or in arrows alone, the answer is false and `arguments` is treated like other unresolved
    // names.
    for (OptionalId<ScopeId> at = scope; at; at = scoping.scope_parent(*at)) {
        uint16_t const flags = scoping.scope_flags(*at);
        if ((flags & ScopeFlags::Function) != 0 && (flags & ScopeFlags::Arrow) == 0) {
            return true;
        }
    }
    return false;
}

}

ResolutionClass classify_identifier_reference(vellum::ast::Node const& identifier, CompileContext const& context)
{
    if (context.analysis == nullptr) {
        return of_kind(ResolutionClass::Kind::CachedResolve);
    }
    ScopeAnalysis& analysis = *context.analysis;
    auto const& scoping = analysis.scoping();
    auto const reference_id = reference_of(identifier, analysis);
    if (!reference_id) {
        return of_kind(ResolutionClass::Kind::CachedResolve);
    }
    Reference const& reference = scoping.reference(*reference_id);
    bool const named_arguments = identifier.text_view() == "arguments";
    // Comes before the symbol tests, so that a body keeping its arguments object in a slot reads
    // it there, whether or not the reference has a symbol.
    if (named_arguments && context.arguments_slot
        && arguments_is_slot_object(scoping, reference.symbol, context.arguments_function_scope)) {
        return { ResolutionClass::Kind::StackSlot, true, false, *context.arguments_slot };
    }
    if (!reference.symbol && named_arguments && in_ordinary_function(scoping, reference.scope)) {
        // The arguments object of the enclosing function, which the analysis does not bind.
        return of_kind(ResolutionClass::Kind::PlainResolve);
    }
    if (!reference.symbol) {
        // With no symbol and a static path to the top scope, only the global environment can
        // supply the name. A `with` on the way could supply it too, so that case keeps the lookup
        // by name.
        if (context.script_or_dynamic_function && analysis.scope_path_is_static(reference.scope, top_scope())) {
            return of_kind(ResolutionClass::Kind::GlobalAtSite, false);
        }
        return of_kind(ResolutionClass::Kind::CachedResolve);
    }
    SymbolId const symbol = *reference.symbol;
    // Must precede the slot lookup: the outer class binding may have a slot, but code inside the
    // class has to read the inner binding.
    if (inside_own_class(analysis, symbol, reference.scope)) {
        return of_kind(ResolutionClass::Kind::PlainResolve);
    }
    if (auto slot = context.stack_slot_of(symbol)) {
        return classify_stack_slot(reference, symbol, *slot, analysis);
    }
    ScopeId const declaring = scoping.symbol_scope(symbol);
    bool const is_static = analysis.scope_path_is_static(reference.scope, declaring);
    // A binding site that also carries the kept-capture slot when the function reserved one for
    // this symbol. `once` is set only for slots up to 0xFFFF: slot 65535 sets it, while slot 65536
    // leaves it false and the site is used without the kept copy.
    auto at_site = [&] {
        ResolutionClass site = of_kind(ResolutionClass::Kind::BindingAtSite);
        if (auto kept = context.stack_slot_of(symbol, StackBinding::Kind::KeptCapture)) {
            site.payload = *kept;
            site.once = *kept <= 0xFFFF;
        }
        return site;
    };
    // Below the top scope, a static path is all that a binding site needs. Otherwise a `with` or
    // direct `eval` might bind the name first, and it is looked up on the scope chain.
    if (!(declaring == top_scope())) {
        return is_static ? at_site() : of_kind(ResolutionClass::Kind::PlainResolve);
    }
    // Top-level `let`, `const` and `class` count as lexical, `var` and functions do not. In a
    // script with a static path, `let x` gives a global site with the flag true and `var x` one
    // with the flag false, the same as an unresolved name.
    bool const lexical = (scoping.symbol_flags(symbol) & (SymbolFlags::Var | SymbolFlags::FunctionName)) == 0;
    if (!is_static) {
        return of_kind(lexical ? ResolutionClass::Kind::PlainResolve : ResolutionClass::Kind::CachedResolve);
    }
    if (context.script_or_dynamic_function) {
        return of_kind(ResolutionClass::Kind::GlobalAtSite, lexical);
    }
    return lexical ? at_site() : of_kind(ResolutionClass::Kind::CachedResolve);
}

// Without an analysis or a reference record the answer is false, so a caller may rely on true but
// must read false as "not proven". A name declared by the program itself, even by a top-level
// `var`, has a symbol and also answers false.
bool resolves_to_global_binding(vellum::ast::Node const& identifier, CompileContext const& context)
{
    if (context.analysis == nullptr) {
        return false;
    }
    auto const reference_id = reference_of(identifier, *context.analysis);
    if (!reference_id) {
        return false;
    }
    Reference const& reference = context.analysis->scoping().reference(*reference_id);
    return !reference.symbol && context.analysis->scope_path_is_static(reference.scope, top_scope());
}

}
