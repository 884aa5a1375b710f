// Functions, arrow functions, parameter lists and classes in the semantic builder.
#include <algorithm>

#include "ozmin-safe/vellum/vellum_ast/ast_utilities.h"
#include "ozmin-safe/vellum/vellum_semantic/builder.h"
#include "ozmin-safe/vellum/vellum_semantic/edit_distance.h"

namespace vellum::semantic::detail {

namespace {

// The body kind of a function node: 1 when it holds a body with a directive prologue (a
// block body), 0 for none or an arrow's expression body.
std::uint8_t body_kind(Node const* function)
{
    // The null test comes first because a function may have no body at all. An arrow such as `()
    // => "use strict"` has a body node but carries ExpressionBody, so it yields 0 and its string
    // is a value, not a directive.
    return function->c != nullptr && !function->has(ast::NodeFlags::ExpressionBody) ? 1 : 0;
}

// Needed before the body is walked: the scope flags are fixed when the scope is entered, which
// comes ahead of visiting the parameters and the directives themselves.
bool body_has_use_strict(Node const* function)
{
    return ast::function_body_has_use_strict(body_kind(function), function->c);
}

// Maps the kind of a class method to the flags visit_function opens its scope with. The Function
// bit is in each result, so tests for "inside a function" hold for methods too; a plain method
// adds nothing to it.
std::uint16_t method_scope_flags(ast::MethodKind kind)
{
    switch (kind) {
    case ast::MethodKind::Constructor:
        return ScopeFlags::Function | ScopeFlags::Constructor;
    case ast::MethodKind::Get:
        return ScopeFlags::Function | ScopeFlags::GetAccessor;
    case ast::MethodKind::Set:
        return ScopeFlags::Function | ScopeFlags::SetAccessor;
    case ast::MethodKind::Method:
        break;
    }
    return ScopeFlags::Function;
}

}

// Walks a function declaration, function expression or method body. The order is fixed: bind a
// declaration's name outside, open the scope, visit the parameters, resolve their references,
// visit the body, settle the block functions, then close the scope. The context, scope and node
// entries must be undone in the reverse order, on interruption as well.
void SemanticBuilder::visit_function(Node* function, std::uint16_t flags)
{
    auto const id = enter_ast(function);
    auto const saved_function = m_current_function;
    m_current_function = id;
    bool const is_declaration = function->kind == AstKind::FunctionDeclaration;
    bool const is_async = function->has(ast::NodeFlags::Async);
    bool const is_generator = function->has(ast::NodeFlags::Generator);
    Node* name = function->a;

    // A declaration binds its name in the enclosing scope.
    OptionalId<SymbolId> symbol;
    if (is_declaration && name != nullptr) {
        // Read before enter_scope, so these are the flags of the scope around the function. A "use
        // strict" inside the function's own body has no say in how its name is bound outside.
        auto const outer_flags = scope_flags();
        // Sloppy code may have a function as the direct body of an `if`, as in `if (x) function
        // f() {}`. Such a declaration is bound with an empty exclusion set, so no existing binding
        // counts as a conflict.
        bool const exempt
            = (outer_flags & ScopeFlags::StrictMode) == 0 && kind_of(parent_of(id)) == from_ast(AstKind::IfStatement);
        auto const declared = declare_binding(name->span, name->text_view(), m_current_scope, SymbolFlags::FunctionName,
            exempt ? 0 : SymbolFlags::FunctionExcludes);
        symbol = declared;
        // The name node carries the symbol's number from here until visit_binding_pattern(name)
        // runs further down; keep the declaration ahead of that visit.
        name->node_id = declared.value();
        // ECMA-262 Annex B, Block-Level Function Declarations Web Legacy Compatibility
        // Semantics: decided when the var scope is left and all its names are known.
        if ((outer_flags & (ScopeFlags::StrictMode | ScopeFlags::VarScope)) == 0 && !is_async && !is_generator) {
            // The candidate belongs to the enclosing var scope, not to this function. It is pushed
            // before block_functions_start is taken below, so this function's own
            // decide_block_functions call leaves it in the list.
            m_block_functions.push_back({ declared, name->text_view(), m_current_scope });
        }
    }
    if (body_has_use_strict(function)) {
        flags |= ScopeFlags::StrictMode;
    }
    auto const scope = enter_scope(flags);
    m_use_contexts.push_back({ scope, false });
    // Marks where this function's candidates begin. If the list already holds 3 entries from outer
    // code, the inner ones start at index 3, and the first three stay untouched when this function
    // is finished.
    auto const block_functions_start = m_block_functions.size();
    // A named expression binds its name inside its own scope.
    if (!is_declaration && name != nullptr) {
        // Binding in the function's own scope keeps the name of `(function f() {})` out of the
        // enclosing scope while the parameters and the body can still refer to it.
        auto const declared = declare_binding(
            name->span, name->text_view(), scope, SymbolFlags::FunctionName, SymbolFlags::FunctionExcludes);
        name->node_id = declared.value();
    }
    if (name != nullptr) {
        visit_binding_pattern(name);
    }
    auto const saved_start = m_parameter_start;
    // Sets the start of the entries added to m_pending by this function's parameters. The old mark
    // is saved because a default value can itself contain a function, which moves the mark and
    // must put it back.
    m_parameter_start = m_pending.size();
    visit_formal_parameters(function->b);
    if (!function->b->list.empty() || function->b->a != nullptr) {
        // Has to run before the body is visited. In `function f(a = x) { var x; }` the body's `x`
        // is not declared yet at this point, so the default cannot be bound to it.
        resolve_parameter_references(scope, false);
    }
    m_parameter_start = saved_start;
    // An interrupted walk skips the body but still falls through to the cleanup below, which keeps
    // the stacks balanced.
    if (function->c != nullptr && !m_interrupted) {
        visit_function_body(function->c);
    }
    // Must come while the function's scope is still current, as that scope is the target for
    // hoisting, and after the body, when its names are complete.
    decide_block_functions(block_functions_start);
    m_use_contexts.pop_back();
    leave_scope();
    if (m_check && is_declaration && symbol) {
        // The same exemption as at the declaration, asked again after leave_scope so that the
        // enclosing scope is the current one. A function used as the body of a sloppy `if` is not
        // compared with earlier declarations.
        bool const exempt = !strict() && kind_of(parent_of(id)) == from_ast(AstKind::IfStatement);
        if (!exempt) {
            check_duplicate_function(function, *symbol);
        }
    }
    leave_node();
    m_current_function = saved_function;
}

// Marks the innermost function context with `own` and, for as long as the contexts are arrows, the
// ones around it with `enclosing`. With arrow B in arrow A in function F, B gets `own`, A and F
// get `enclosing`, and the walk ends at F because F is not an arrow. With `enclosing` zero only
// the innermost is marked.
void SemanticBuilder::note_environment_use(std::uint16_t own, std::uint16_t enclosing)
{
    // Each step outward sets a flag its scope lacked, or stops: a scope that already holds
    // `enclosing` passed it on to the scopes beyond it when it was set, so the work over a
    // whole walk is bounded by the number of scopes.
    std::uint16_t flags = own;
    for (std::size_t i = m_use_contexts.size(); i-- > 0;) {
        UseContext const& context = m_use_contexts[i];
        // An entry without a scope stands for a field initializer or a static block. The use ends
        // there and must not leak into a function around the class.
        if (!context.scope) {
            return;
        }
        auto& scope_flags = m_result.scoping.scope_flags_mut(*context.scope);
        // The early stop is not applied to the innermost context: that one is tested against
        // `own`, and holding `own` does not show that `enclosing` was already passed outward.
        if (i + 1 != m_use_contexts.size() && (scope_flags & flags) == flags) {
            return;
        }
        scope_flags = static_cast<std::uint16_t>(scope_flags | flags);
        if (!context.arrow || enclosing == 0) {
            return;
        }
        flags = enclosing;
    }
}

// Opens no scope, so the body's declarations land in the same scope as the parameters. `first`
// carries the position after the directives over to visit_statements, so that the prologue is not
// walked twice.
void SemanticBuilder::visit_function_body(Node* body)
{
    enter_ast(body);
    std::uint32_t first = 0;
    visit_directives(body->list, first);
    visit_statements(body->list, first);
    leave_node();
}

// Follows the same order as visit_function, without a name to bind. Its context is pushed with the
// arrow mark set, which lets note_environment_use go on to the enclosing function. Expression
// bodies also go through visit_function_body.
void SemanticBuilder::visit_arrow(Node* arrow)
{
    enter_ast(arrow);
    std::uint16_t flags = ScopeFlags::Function | ScopeFlags::Arrow;
    if (body_has_use_strict(arrow)) {
        flags |= ScopeFlags::StrictMode;
    }
    auto const scope = enter_scope(flags);
    m_use_contexts.push_back({ scope, true });
    auto const block_functions_start = m_block_functions.size();
    auto const saved_start = m_parameter_start;
    m_parameter_start = m_pending.size();
    visit_formal_parameters(arrow->b);
    if (!arrow->b->list.empty() || arrow->b->a != nullptr) {
        resolve_parameter_references(scope, true);
    }
    m_parameter_start = saved_start;
    if (!m_interrupted) {
        visit_function_body(arrow->c);
    }
    decide_block_functions(block_functions_start);
    m_use_contexts.pop_back();
    leave_scope();
    leave_node();
}

// Handles the parameters from left to right: each one's names are declared before its pattern and
// default are visited, and the rest parameter comes last. The exclusion set is worked out once for
// the whole list. Parameters are declared as Var symbols, which check_duplicate_function relies on
// to accept a body function of the same name.
void SemanticBuilder::visit_formal_parameters(Node* parameters)
{
    enter_ast(parameters);
    auto const excludes = parameter_excludes(parameters);
    for (Node* parameter : parameters->list) {
        if (m_interrupted) {
            break;
        }
        // A parameter with a default is its AssignmentPattern; its row is the parameter's.
        auto const id = enter_node(NodeKind::FormalParameter, parameter);
        declare_pattern_names(parameter, SymbolFlags::Var, excludes);
        if (parameter->kind == AstKind::AssignmentPattern) {
            // The pattern node gets the id of the FormalParameter row, since no separate row is
            // entered for the AssignmentPattern; its target and default become children of that
            // row.
            parameter->node_id = id.value();
            visit_binding_pattern(parameter->a);
            visit_expression(parameter->b);
        } else {
            visit_binding_pattern(parameter);
        }
        leave_node();
    }
    if (Node* rest = parameters->a; rest != nullptr && !m_interrupted) {
        enter_node(NodeKind::FormalParameterRest, rest);
        declare_pattern_names(rest, SymbolFlags::Var, excludes);
        visit_binding_rest(rest);
        leave_node();
    }
    leave_node();
}

// Reports a "use strict" directive in a function whose parameter list is not simple, such as
// `function f(a = 1) { "use strict"; }`. It finds the function through the node that owns the
// current scope, so it has to be called while that scope is current.
void SemanticBuilder::check_directive(Node* directive)
{
    if (directive->text_view() != "use strict" || (scope_flags() & ScopeFlags::Function) == 0) {
        return;
    }
    Node const* function = node_of(m_result.scoping.scope_node(m_current_scope));
    // The parameter list is read from `b` below, a layout that holds for these function kinds; a
    // scope owned by another kind of node is left alone.
    if (function->kind != AstKind::FunctionDeclaration && function->kind != AstKind::FunctionExpression
        && function->kind != AstKind::ArrowFunctionExpression) {
        return;
    }
    if (!has_simple_parameters(function->b)) {
        report(semantic_error_use_strict_non_simple(directive->span));
    }
}

// Decides whether a function declaration may share its name with the declaration just before it.
// It expects the enclosing scope to be current again, because the flags and strictness it reads
// are those of the place where the function is declared.
void SemanticBuilder::check_duplicate_function(Node* function, SymbolId symbol)
{
    auto const* records = m_result.scoping.redeclarations(symbol);
    if (records == nullptr || records->size() < 2) {
        return;
    }
    // The last record is the function being checked, so the one before it is the earlier
    // declaration: with 3 records, index 1. With fewer than 2 there is nothing to compare.
    auto const& previous = (*records)[records->size() - 2];
    if ((previous.flags & SymbolFlags::Lexical) != 0) {
        return;
    }
    auto const flags = scope_flags();
    if ((previous.flags & (SymbolFlags::Var | SymbolFlags::FunctionName)) != 0) {
        // Directly in a function body, a static block or at the top of a script, functions behave
        // like `var` and may repeat. In a block or at module top level the check goes on.
        bool const in_function_body = (flags & (ScopeFlags::Function | ScopeFlags::ClassStaticBlock)) != 0;
        bool const script_top = (flags & ScopeFlags::Top) != 0 && !m_is_module;
        if (in_function_body || script_top) {
            return;
        }
    }
    // The sloppy-mode exception for two plain function declarations (ECMA-262 Annex B,
    // Changes to Block Static Semantics: Early Errors).
    auto const is_plain = [](Node const* node) {
        return node->kind == AstKind::FunctionDeclaration && !node->has(ast::NodeFlags::Async)
            && !node->has(ast::NodeFlags::Generator);
    };
    // In sloppy code `{ function f() {} function f() {} }` passes here, while `{ function f() {}
    // async function f() {} }` is reported, since both declarations must be plain.
    if (!strict() && is_plain(function) && (previous.flags & SymbolFlags::FunctionName) != 0
        && is_plain(node_of(previous.declaration))) {
        return;
    }
    auto const name = function->a->text_view();
    report(semantic_error_redeclaration(name, previous.span, function->a->span));
}

// Hoists eligible block functions, from index `first` on, into the current scope. Source order
// matters: with `{ function f() {} } { function f() {} }` the first moves, and the second then
// finds the name taken and stays in its block.
void SemanticBuilder::decide_block_functions(std::size_t first)
{
    if (m_block_functions.size() <= first) {
        return;
    }
    auto const var_scope = m_current_scope;
    auto& scoping = m_result.scoping;
    for (std::size_t i = first; i < m_block_functions.size(); ++i) {
        auto const& candidate = m_block_functions[i];
        if (scoping.has_binding(var_scope, candidate.name)) {
            continue; // A parameter, var, lexical or earlier hoisted function of that name.
        }
        auto const own = scoping.get_binding(candidate.block, candidate.name);
        // The block must still bind the name to this very symbol; otherwise moving the binding
        // would carry off something else.
        if (!own || !(*own == candidate.symbol)) {
            continue;
        }
        // Replacing the function by a `var` must not conflict with any scope in between; a
        // simple catch parameter allows a `var` of its name (ECMA-262 B.3.4).
        bool conflict = false;
        // Starts at the block's parent and stops before the var scope, which was tested above. In
        // `{ let f; { function f() {} } }` the `let` lies between, so the function stays where it
        // is.
        for (auto scope = scoping.scope_parent(candidate.block); scope && !(*scope == var_scope);
             scope = scoping.scope_parent(*scope)) {
            auto const between = scoping.get_binding(*scope, candidate.name);
            if (between && !is_simple_catch_parameter(scoping.symbol_flags(*between))) {
                conflict = true;
                break;
            }
        }
        if (conflict) {
            continue;
        }
        scoping.move_binding(candidate.block, var_scope, candidate.name);
        // The binding table and the symbol's own scope are stored separately, so both have to
        // change together.
        scoping.set_symbol_scope(candidate.symbol, var_scope);
    }
    // Drops the handled candidates, hoisted or not, and leaves those of the enclosing var scope
    // for its own call.
    m_block_functions.resize(first);
}

// Walks a class in three stages: names, decorators and heritage; then registration of the class
// and its elements; then the elements themselves, followed by the checks. Decorators and heritage
// come before registration, so a class nested in them gets the outer class as parent, not this
// one.
void SemanticBuilder::visit_class(Node* class_node)
{
    auto const id = enter_ast(class_node);
    auto const saved_flags = m_node_flags;
    m_node_flags |= NodeFlagBits::Class;
    bool const is_declaration = class_node->kind == AstKind::ClassDeclaration;
    Node* name = class_node->a;
    if (is_declaration && name != nullptr) {
        auto const symbol = declare_binding(
            name->span, name->text_view(), m_current_scope, SymbolFlags::Class, SymbolFlags::ClassExcludes);
        name->node_id = symbol.value();
    }
    // Decorators are visited before the class scope is opened, so their expressions are resolved
    // from the enclosing scope and do not take on the class's strictness.
    if (Node* decorators = class_node->c) {
        for (Node* decorator : decorators->list) {
            enter_ast(decorator);
            visit_expression(decorator->a);
            leave_node();
        }
    }
    // Class code is strict whatever surrounds it. The heritage expression is visited inside this
    // scope too, where the name of a class expression is already bound.
    auto const scope = enter_scope(ScopeFlags::StrictMode);
    if (!is_declaration && name != nullptr) {
        auto const symbol
            = declare_binding(name->span, name->text_view(), scope, SymbolFlags::Class, SymbolFlags::ClassExcludes);
        name->node_id = symbol.value();
    }
    if (name != nullptr) {
        visit_binding_pattern(name);
    }
    if (class_node->b != nullptr) {
        visit_expression(class_node->b);
    }
    // Register the class.
    enter_node(NodeKind::ClassBody, class_node);
    auto& classes = m_result.classes;
    // The index, not a reference, identifies the class from here on: visiting the elements can
    // register nested classes, and growing the vector would invalidate references into it.
    // `record` below is therefore confined to its own block.
    auto const class_index = static_cast<std::uint32_t>(classes.classes.size());
    classes.classes.push_back({});
    classes.classes.back().node = id;
    bool const saved_in_class = m_in_class;
    auto const saved_class = m_current_class;
    if (m_in_class) {
        classes.parent.emplace(class_index, m_current_class);
    }
    m_in_class = true;
    m_current_class = class_index;
    // Record the elements before visiting them.
    {
        // Filling the table first matters for nested classes, which are checked as soon as they
        // end. In `class A { m() { class B { n(o) { o.#x; } } } #x; }`, B is checked before the
        // walk reaches `#x`, yet finds it in A's record.
        auto& record = classes.classes.back();
        record.elements.reserve(class_node->list.size);
        auto const elements = class_node->list;
        for (std::uint32_t i = 0; i < elements.size; ++i) {
            Node* element = elements[i];
            // A method's function node lies before its parameters and body in the arena, far
            // from the method's own record: two elements ahead the element, one ahead its function.
            elements.prefetch(i + 2);
            if (i + 1 < elements.size && elements[i + 1]->kind == AstKind::MethodDefinition) {
                __builtin_prefetch(elements[i + 1]->b);
            }
            std::uint8_t kind = 0;
            if (element->kind == AstKind::MethodDefinition) {
                auto const method = static_cast<ast::MethodKind>(element->op);
                // Constructors are handled in check_class. Methods without a body are signatures
                // and stay out, so they cannot clash with the implementation that bears their
                // name.
                if (method == ast::MethodKind::Constructor || element->b->c == nullptr) {
                    continue;
                }
                kind = method == ast::MethodKind::Get ? ElementKind::GetterMethod
                    : method == ast::MethodKind::Set  ? ElementKind::SetterMethod
                                                      : ElementKind::Method;
            } else if (element->kind == AstKind::PropertyDefinition) {
                kind = ElementKind::Property;
            } else if (element->kind == AstKind::AccessorProperty) {
                kind = ElementKind::AccessorProperty;
            } else {
                continue;
            }
            Node* key = element->a;
            bool const is_private = key->kind == AstKind::PrivateIdentifier;
            std::string name_text;
            if (is_private) {
                name_text = std::string(key->text_view());
            } else if (element->has(ast::NodeFlags::Computed)) {
                // The name of a computed key is not taken as known, so the element gets no record;
                // visit_class_elements still visits it.
                continue;
            } else if (auto static_name = ast::property_key_static_name(key)) {
                name_text = std::string(static_name->view());
            } else {
                continue;
            }
            auto const index = static_cast<std::uint32_t>(record.elements.size());
            record.elements.push_back(
                { std::move(name_text), key->span, is_private, element->has(ast::NodeFlags::Static), kind });
            if (is_private) {
                // Stores positions in `elements`, so that vector must not be reordered. The key is
                // taken from the node because name_text has been moved from by now.
                record.private_names[key->text_view()].push_back(index);
            }
        }
    }
    visit_class_elements(class_node);
    leave_node();
    leave_scope();
    if (m_check) {
        check_class(class_node, class_index);
    }
    leave_node();
    m_node_flags = static_cast<std::uint8_t>(saved_flags & ~NodeFlagBits::Class);
    m_in_class = saved_in_class;
    m_current_class = saved_class;
    (void)scope;
}

// Visits the elements in source order. The interruption test comes before enter_ast, so an early
// return leaves no node open.
void SemanticBuilder::visit_class_elements(Node* class_node)
{
    for (std::uint32_t i = 0; i < class_node->list.size; ++i) {
        if (m_interrupted) {
            return;
        }
        Node* element = class_node->list[i];
        class_node->list.prefetch(i + 1);
        enter_ast(element);
        switch (element->kind) {
        case AstKind::MethodDefinition:
        case AstKind::PropertyDefinition:
        case AstKind::AccessorProperty:
            if (Node* decorators = element->c) {
                for (Node* decorator : decorators->list) {
                    enter_ast(decorator);
                    visit_expression(decorator->a);
                    leave_node();
                }
            }
            visit_property_key(element->a, element->has(ast::NodeFlags::Computed));
            if (element->kind == AstKind::MethodDefinition) {
                visit_function(element->b, method_scope_flags(static_cast<ast::MethodKind>(element->op)));
            } else if (element->b != nullptr) {
                // A field initializer is code of its own, with its own `this` and no `arguments`.
                m_use_contexts.push_back({});
                visit_expression(element->b);
                m_use_contexts.pop_back();
            }
            break;
        case AstKind::StaticBlock: {
            enter_scope(ScopeFlags::ClassStaticBlock);
            m_use_contexts.push_back({});
            visit_statements(element->list);
            m_use_contexts.pop_back();
            leave_scope();
            break;
        }
        default:
            base::check_failed(unreachable_text);
        }
        leave_node();
    }
}

// Runs after the class scope is closed but with the class node still current, which the parent
// lookup for unnamed classes depends on. It checks private names, a missing class name, repeated
// constructors and a clash with an earlier function.
void SemanticBuilder::check_class(Node* class_node, std::uint32_t class_index)
{
    auto& classes = m_result.classes;
    // Private names used in this class.
    std::vector<std::string_view> candidates;
    bool candidates_built = false;
    bool stopped = false;
    for (std::size_t r = 0; r < classes.classes[class_index].private_references.size() && !stopped; ++r) {
        auto const reference = classes.classes[class_index].private_references[r];
        bool found = false;
        // Looks in this class first and then outward along the parent links, as private names of
        // enclosing classes are visible inside. The loop polls for interruption, because many
        // references times deep nesting can be a lot of steps.
        for (std::optional<std::uint32_t> index = class_index; index;) {
            if (m_countdown <= 1 && poll_interrupt()) {
                stopped = true;
                break;
            }
            --m_countdown;
            if (classes.classes[*index].private_names.contains(reference.name)) {
                found = true;
                break;
            }
            auto parent = classes.parent.find(*index);
            index = parent == classes.parent.end() ? std::nullopt : std::optional<std::uint32_t>(parent->second);
        }
        if (found || stopped || is_outer_private_name(reference.name)) {
            continue;
        }
        // The suggestion list is built on the first undeclared name and reused for later ones,
        // since it depends on the class and not on the reference. If its cost cannot be charged,
        // the remaining references go unreported.
        if (!candidates_built) {
            candidates_built = true;
            for (std::optional<std::uint32_t> index = class_index; index;) {
                for (auto const& element : classes.classes[*index].elements) {
                    if (element.is_private) {
                        candidates.push_back(element.name);
                    }
                }
                auto parent = classes.parent.find(*index);
                index = parent == classes.parent.end() ? std::nullopt : std::optional<std::uint32_t>(parent->second);
            }
            if (!charge_work(candidates.size())) {
                break;
            }
        }
        report(semantic_error_private_name_undeclared(
            reference.name, find_suggestion(reference.name, candidates), reference.span));
    }
    if (class_node->a == nullptr && class_node->kind == AstKind::ClassDeclaration
        && kind_of(parent_of(m_current_node)) != from_ast(AstKind::ExportDefaultDeclaration)) {
        // Covers five characters, the length of the keyword `class`: a class starting at offset 40
        // is reported at 40 to 45.
        report(semantic_error_class_name_required(Span { class_node->span.start, class_node->span.start + 5 }));
    }
    Node* first_constructor = nullptr;
    for (Node* element : class_node->list) {
        if (element->kind != AstKind::MethodDefinition
            || static_cast<ast::MethodKind>(element->op) != ast::MethodKind::Constructor) {
            continue;
        }
        if (first_constructor == nullptr) {
            first_constructor = element;
            continue;
        }
        // The first extra constructor ends the loop, so a class with three of them gets a single
        // report.
        report(semantic_error_multiple_constructors(first_constructor->a->span, element->a->span));
        break;
    }
    if (Node* name = class_node->a; name != nullptr && name->node_id != ast::no_node_id) {
        // By this time the name's node_id is read as a node id, no longer as the symbol number
        // visit_class put there, and the symbol is looked up through the node table.
        auto const symbol = m_result.nodes.symbol_of(NodeId::from_u32(name->node_id));
        if (symbol) {
            auto const* records = m_result.scoping.redeclarations(*symbol);
            if (records != nullptr && records->size() > 1) {
                auto const& previous = (*records)[records->size() - 2];
                if ((previous.flags & SymbolFlags::FunctionName) != 0) {
                    report(semantic_error_redeclaration(name->text_view(), previous.span, name->span));
                }
            }
        }
    }
}

// Works on the finished class records, so it needs nothing from the walk's scope state. For `get
// #x, set #x, get #x` the first two pair up, and the third is then a clash with the second,
// because a pair cannot take another member.
void SemanticBuilder::check_duplicate_private_names()
{
    // Only private elements can clash (a public name never conflicts), so each class is
    // checked through its private-name table: each element against the one before it of the
    // same name, a getter and a setter of the same placement pairing up once.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> clashes; // (later, earlier)
    for (auto const& record : m_result.classes.classes) {
        clashes.clear();
        for (auto const& [name, indexes] : record.private_names) {
            bool paired = false;
            for (std::size_t i = 1; i < indexes.size(); ++i) {
                auto const& earlier = record.elements[indexes[i - 1]];
                auto const& element = record.elements[indexes[i]];
                if (!paired && earlier.kind != element.kind && earlier.is_accessor_method()
                    && element.is_accessor_method() && earlier.is_static == element.is_static) {
                    paired = true;
                    continue;
                }
                paired = false;
                clashes.push_back({ indexes[i], indexes[i - 1] });
            }
        }
        // Clashes are gathered name by name; sorting by the later element's index puts a class's
        // reports in source order, whatever order the table is iterated in.
        std::sort(clashes.begin(), clashes.end());
        for (auto const& [later, earlier_index] : clashes) {
            auto const& earlier = record.elements[earlier_index];
            auto const name = earlier.span.text_in(m_source);
            report(semantic_error_redeclaration(name, earlier.span, record.elements[later].span));
        }
    }
}

}
