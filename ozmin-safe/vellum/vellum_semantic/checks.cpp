// The early-error checks of the semantic builder (ECMA-262 Static Semantics: Early Errors
// that the grammar alone does not catch).
#include <cstring>

#include "ozmin-safe/vellum/vellum_semantic/builder.h"

namespace vellum::semantic::detail {

namespace {

// Words that are reserved only in strict code. `yield` is not listed because check_reserved_word
// gives it a branch of its own: generators reserve it in sloppy code too. A word added here must
// also go into is_checked_word, or its uses as a reference are never checked.
bool is_strict_reserved(std::string_view name)
{
    switch (name.size()) {
    case 3:
        return name == "let";
    case 6:
        return name == "static" || name == "public";
    case 7:
        return name == "package" || name == "private";
    case 9:
        return name == "interface" || name == "protected";
    case 10:
        return name == "implements";
    default:
        return false;
    }
}

// Whether `name` is one of the words the reference checks look at: the reserved words of
// `check_reserved_word` and "arguments" and "eval"; most names are not, and leave at once.
bool is_checked_word(std::string_view name)
{
    switch (name.size()) {
    case 3:
        return name == "let";
    case 4:
        return name == "eval";
    case 5:
        return name == "await" || name == "yield";
    case 6:
        return name == "static" || name == "public";
    case 7:
        return name == "package" || name == "private";
    case 9:
        return name == "interface" || name == "protected" || name == "arguments";
    case 10:
        return name == "implements";
    default:
        return false;
    }
}

}

// ECMA-262 early errors of IdentifierReference, BindingIdentifier and LabelIdentifier for
// "await" and "yield" under the [Await] and [Yield] grammar parameters: the word is reserved
// in the parameters and body of an async function (generator), in the parameters of an arrow
// function nested there, in the body of an async arrow function, and directly inside a class static block. `asked` is
// the flag of the function kind that reserves the word.
SemanticBuilder::ContextWord SemanticBuilder::contextual_keyword_context(std::uint16_t asked) const
{
    // The walk carries each node together with its parent, because the answer depends on which
    // slot of the parent the word sits in. The loop tests `child`, so node 0 is still examined as
    // a parent before the walk ends.
    auto child = m_current_node;
    for (auto id = parent_of(child); child.value() != 0; child = id, id = parent_of(id)) {
        auto const kind = kind_of(id);
        Node const* node = node_of(id);
        if (kind == from_ast(AstKind::ArrowFunctionExpression)) {
            if (node->c == node_of(child)) {
                // An async arrow's body is an async function body; a plain arrow's body
                // takes neither parameter.
                return node->has(asked) ? ContextWord::Reserved : ContextWord::Free;
            }
            // The word is in the arrow's parameters. An async arrow reserves it itself; a plain
            // arrow passes the question outward, so in `async function f() { (x = await) => 1; }`
            // the walk goes on to `f` and answers Reserved.
            if (node->has(asked)) {
                return ContextWord::Reserved;
            }
            continue;
        }
        if (is_function_kind(kind)) {
            if (node->a == node_of(child) && kind == from_ast(AstKind::FunctionDeclaration)) {
                continue; // A declaration's name belongs to the enclosing context.
            }
            // The name of a function expression is judged here by the function's own flags, so
            // `(function* yield() {})` is refused while the declaration `function* yield() {}` is
            // judged by the code around it.
            return node->has(asked) ? ContextWord::Reserved : ContextWord::Free;
        }
        if (kind == from_ast(AstKind::StaticBlock)) {
            return asked == ast::NodeFlags::Async ? ContextWord::StaticBlock : ContextWord::Free;
        }
        if (kind == from_ast(AstKind::PropertyDefinition) || kind == from_ast(AstKind::AccessorProperty)) {
            // An initializer takes neither parameter from the code around the class. A computed
            // key does, so a walk that comes from the key goes on outward.
            if (node->b == node_of(child)) {
                return ContextWord::Free;
            }
        }
    }
    return ContextWord::Free;
}

void SemanticBuilder::check_reserved_word(std::string_view name, Span span)
{
    // The shortest word tested below is "let" and the longest is "implements", so a name of any
    // other length needs no comparison and no walk up the tree.
    if (name.size() < 3 || name.size() > 10) {
        return;
    }
    if (name == "await") {
        // A module reserves `await` everywhere, so no walk is needed to find the function around
        // it.
        if (m_is_module) {
            report(semantic_error_keyword_reserved(name, span));
            return;
        }
        switch (contextual_keyword_context(ast::NodeFlags::Async)) {
        case ContextWord::Reserved:
            report(semantic_error_keyword_reserved(name, span));
            return;
        case ContextWord::StaticBlock:
            report(semantic_error_await_in_static_block(span));
            return;
        case ContextWord::Free:
            return;
        }
        return;
    }
    if (name == "yield") {
        // The strict test comes first because it settles the case without a walk; only sloppy code
        // has to look for an enclosing generator.
        if (strict() || contextual_keyword_context(ast::NodeFlags::Generator) == ContextWord::Reserved) {
            report(semantic_error_keyword_reserved(name, span));
        }
        return;
    }
    if (strict() && is_strict_reserved(name)) {
        report(semantic_error_keyword_reserved(name, span));
    }
}

// Strict code refuses `eval` and `arguments` as binding names and leaves `let` to
// check_reserved_word. Sloppy code refuses only `let`, and only in a lexical declaration: `var let
// = 1` passes, `const [let] = x` does not.
void SemanticBuilder::check_binding_identifier(Node* identifier)
{
    auto const name = identifier->text_view();
    if (strict()) {
        if (name == "eval" || name == "arguments") {
            report(semantic_error_assign_in_strict(name, identifier->span));
        }
        return;
    }
    if (name != "let") {
        return;
    }
    // Patterns may nest to any depth between the name and its declarator, so the walk climbs until
    // it meets one. A function met first ends it: the parameter in `let f = function (let) {}` is
    // not a name that the declaration binds. With no loop condition, the test for node 0 is what
    // ends the walk at the program.
    for (auto id = parent_of(m_current_node);; id = parent_of(id)) {
        auto const kind = kind_of(id);
        if (kind == from_ast(AstKind::VariableDeclarator)) {
            auto const declaration = static_cast<ast::DeclarationKind>(node_of(id)->op);
            if (declaration != ast::DeclarationKind::Var) {
                report(semantic_error_let_in_lexical(ast::declaration_kind_text(declaration), identifier->span));
            }
            return;
        }
        if (is_function_kind(kind) || id.value() == 0) {
            return;
        }
    }
}

void SemanticBuilder::check_identifier_reference(Node* identifier, std::uint8_t flags)
{
    auto const name = identifier->text_view();
    // OPTIMIZATION: one length switch rules out every other name.
    if (!is_checked_word(name)) {
        return;
    }
    // The words refused here never include `eval` or `arguments`, so a name gets a report from
    // this call or from the tests below, not from both.
    check_reserved_word(name, identifier->span);
    bool const is_arguments = name == "arguments";
    if (!is_arguments && name != "eval") {
        return;
    }
    // DEVIATION: an assignment target is known by its Write flag, so a default value inside
    // a pattern (`[a = eval] = b`) is not taken for a target.
    if ((flags & ReferenceFlags::Write) != 0 && strict()) {
        report(semantic_error_assign_in_strict(name, identifier->span));
        // Leaving now gives one report where two rules apply: class code is strict, so `arguments
        // = 1` in a field initializer gets the assignment error and not the class one as well.
        return;
    }
    if (!is_arguments) {
        return;
    }
    // An arrow has no `arguments` of its own, so the walk passes through it, and `x = () =>
    // arguments` in a class is still refused. A function kind has its own and ends the walk. For a
    // field only slot `b`, the initializer, counts; a computed key belongs to the code around the
    // class.
    auto child = m_current_node;
    for (auto id = parent_of(child);; child = id, id = parent_of(id)) {
        auto const kind = kind_of(id);
        if (is_function_kind(kind) || id.value() == 0) {
            return;
        }
        if (kind == from_ast(AstKind::PropertyDefinition) || kind == from_ast(AstKind::AccessorProperty)) {
            if (node_of(id)->b == node_of(child)) {
                report(semantic_error_arguments_in_class_init(ClassInitPlace::FieldInitializer, identifier->span));
                return;
            }
        }
        if (kind == from_ast(AstKind::StaticBlock)) {
            report(semantic_error_arguments_in_class_init(ClassInitPlace::StaticBlock, identifier->span));
            return;
        }
    }
}

// Only enclosing labels clash: `a: { a: ; }` is reported, `a: ; a: ;` is not. The search starts
// above the current node, so the labelled statement must already have been entered, or it would
// skip its real parent. Function, arrow and static block boundaries end it, since labels do not
// reach across them.
void SemanticBuilder::check_duplicate_label(Node* statement)
{
    auto const name = statement->a->text_view();
    for (auto id = parent_of(m_current_node); id.value() != 0; id = parent_of(id)) {
        auto const kind = kind_of(id);
        if (is_function_kind(kind) || kind == from_ast(AstKind::ArrowFunctionExpression)
            || kind == from_ast(AstKind::StaticBlock)) {
            return;
        }
        if (kind == from_ast(AstKind::LabeledStatement) && node_of(id)->a->text_view() == name) {
            report(semantic_error_duplicate_label(name, node_of(id)->a->span, statement->a->span));
            return;
        }
    }
}

// Expects a labelled statement whose body is a function. Strict code refuses it outright. Sloppy
// code looks past any outer labels to the first other parent: `while (x) a: b: function f() {}`
// climbs from `b` to `a` to the loop and is reported, while the same labels directly in a block
// are allowed.
void SemanticBuilder::check_labelled_function(Node* statement)
{
    Node* function = statement->b;
    if (strict()) {
        report(semantic_error_function_in_strict_statement(function->span));
        return;
    }
    for (auto id = parent_of(m_current_node);; id = parent_of(id)) {
        auto const kind = kind_of(id);
        if (kind == from_ast(AstKind::LabeledStatement)) {
            continue;
        }
        if (is_loop_kind(kind) || kind == from_ast(AstKind::IfStatement) || kind == from_ast(AstKind::WithStatement)) {
            report(semantic_error_function_in_sloppy_statement(function->span));
        }
        return;
    }
}

// Gives at most one report for each loop head. The count is checked first, so `for (var a = 1, b
// of c)` gets the single-declaration error and its initializer is not mentioned.
void SemanticBuilder::check_for_in_of_declaration(Node* statement)
{
    Node* declaration = statement->a;
    auto const loop = statement->kind == AstKind::ForInStatement ? ForLoop::In : ForLoop::Of;
    if (declaration->list.size > 1) {
        report(semantic_error_for_single_declaration(loop, declaration->span));
        return;
    }
    if (declaration->list.empty()) {
        return;
    }
    Node* declarator = declaration->list[0];
    if (declarator->b == nullptr) {
        return;
    }
    if (loop == ForLoop::In && !strict()
        && static_cast<ast::DeclarationKind>(declaration->op) == ast::DeclarationKind::Var
        && declarator->a->kind == AstKind::BindingIdentifier) {
        return; // ECMA-262 Annex B, Initializers in ForIn Statement Heads.
    }
    report(semantic_error_for_initializer(loop, declaration->span));
}

// Decides whether `super` is allowed by walking the scopes outward until a construct settles it: a
// field initializer, a static block or a non-arrow function. It reads the current node as the
// `super` node and that node's parent as the call or member access, so it must run while `super`
// is current.
void SemanticBuilder::check_super(Node* super_node)
{
    auto const super_id = m_current_node;
    auto const parent = parent_of(super_id);
    auto const parent_kind = kind_of(parent);
    bool const is_call
        = parent_kind == from_ast(AstKind::CallExpression) || parent_kind == from_ast(AstKind::NewExpression);
    Span const call_span = node_of(parent)->span;
    // A misplaced call marks the whole call expression; any other misplaced use marks only the
    // word `super`.
    auto const report_a = [&] { report(semantic_error_super_call(call_span)); };
    auto const report_c = [&] { report(semantic_error_super_outside_member(super_node->span)); };

    auto& classes = m_result.classes;
    std::optional<std::uint32_t> tracked;
    if (m_in_class) {
        tracked = m_current_class;
    }
    auto const class_scope_of
        = [&](std::uint32_t index) { return m_result.nodes.scope_of(classes.classes[index].node); };
    auto const enclosing = [&](std::uint32_t index) -> std::optional<std::uint32_t> {
        auto found = classes.parent.find(index);
        return found == classes.parent.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
    };

    // `came_from` is the node through which the walk left the last scope. At a class scope it is
    // the starting point for finding which element of the class holds the `super`.
    NodeId came_from = super_id;
    for (OptionalId<ScopeId> scope = m_current_scope; scope; scope = m_result.scoping.scope_parent(*scope)) {
        auto const flags = m_result.scoping.scope_flags(*scope);
        // The tracked class's own scope.
        if (tracked && class_scope_of(*tracked) == OptionalId<ScopeId>(*scope)) {
            // Scopes alone do not tell an initializer from a computed key, so this climbs the tree
            // to the class element. For `x = () => super.y` it starts at the arrow and reaches the
            // property through slot `b`, which makes the access legal.
            auto child = came_from;
            bool through_initializer = false;
            bool is_field = false;
            for (auto id = parent_of(child); id.value() != 0; child = id, id = parent_of(id)) {
                auto const kind = kind_of(id);
                if (kind == from_ast(AstKind::PropertyDefinition) || kind == from_ast(AstKind::AccessorProperty)) {
                    is_field = true;
                    through_initializer = node_of(id)->b == node_of(child);
                    break;
                }
                if (kind == from_ast(AstKind::MethodDefinition) || kind == NodeKind::ClassBody) {
                    break;
                }
            }
            if (is_field && through_initializer) {
                if (is_call) {
                    report_a();
                }
                return;
            }
            // The `super` is in a computed key or elsewhere outside an initializer, so this class
            // does not give it a meaning. The walk goes on with the enclosing class, if there is
            // one, as the tracked class.
            tracked = enclosing(*tracked);
            came_from = m_result.scoping.scope_node(*scope);
            continue;
        }
        if ((flags & ScopeFlags::ClassStaticBlock) != 0) {
            if (is_call) {
                report_a();
            }
            return;
        }
        // Blocks and arrows have no `super` of their own; what lies around them decides.
        if ((flags & ScopeFlags::Function) == 0 || (flags & ScopeFlags::Arrow) != 0) {
            came_from = m_result.scoping.scope_node(*scope);
            continue;
        }
        // A non-arrow function: what holds it decides.
        auto const function_id = m_result.scoping.scope_node(*scope);
        Node* function = node_of(function_id);
        auto const holder_id = parent_of(function_id);
        auto const holder_kind = kind_of(holder_id);
        Node* holder = node_of(holder_id);
        // Object methods, getters and setters may use `super.x` but not `super()`. A plain `m:
        // function () {}` has kind Init and no Method flag, so it falls through to the errors
        // below.
        if (holder_kind == from_ast(AstKind::Property) && holder->b == function
            && (holder->has(ast::NodeFlags::Method)
                || static_cast<ast::PropertyKind>(holder->op) != ast::PropertyKind::Init)) {
            if (is_call) {
                report_a();
            }
            return;
        }
        if (holder_kind == from_ast(AstKind::MethodDefinition) && holder->b == function) {
            if (!is_call) {
                return;
            }
            if (static_cast<ast::MethodKind>(holder->op) != ast::MethodKind::Constructor) {
                report_a();
                return;
            }
            // No class scope lies between the constructor and this point, so `tracked` is still
            // the constructor's class. `super()` also needs that class to have a heritage, kept in
            // slot `b`.
            if (tracked) {
                Node* class_node = node_of(classes.classes[*tracked].node);
                if (class_node->b == nullptr) {
                    report(semantic_error_super_not_derived(super_node->span, class_node->span));
                }
            }
            return;
        }
        if (is_call) {
            report_a();
        } else {
            report_c();
        }
        return;
    }
    // No scope out to the program gave `super` a meaning.
    if (is_call) {
        report_a();
    } else {
        report_c();
    }
}

// Reports `word` when a formal parameter is nearer than any function or arrow. `async function f(a
// = await b) {}` is reported; in `function f(a = async () => await b) {}` the arrow is met first
// and ends the search.
void SemanticBuilder::check_in_formal_parameter(Node* expression, YieldOrAwait word)
{
    for (auto id = parent_of(m_current_node);; id = parent_of(id)) {
        auto const kind = kind_of(id);
        if (kind == NodeKind::FormalParameter) {
            report(semantic_error_in_formal_parameter(word, expression->span));
            return;
        }
        if (is_function_kind(kind) || kind == from_ast(AstKind::ArrowFunctionExpression) || id.value() == 0) {
            return;
        }
    }
}

void SemanticBuilder::check_await(Node* expression)
{
    check_in_formal_parameter(expression, YieldOrAwait::Await);
    for (auto scope = m_current_scope;;) {
        auto const flags = m_result.scoping.scope_flags(scope);
        if ((flags & ScopeFlags::ClassStaticBlock) != 0) {
            // The span covers just the keyword, five characters long: an expression that starts at
            // 40 is marked from 40 to 45.
            report(semantic_error_await_in_static_block(Span { expression->span.start, expression->span.start + 5 }));
            return;
        }
        auto const parent = m_result.scoping.scope_parent(scope);
        // Unlike in check_super, the Arrow flag makes no difference here: a scope with the
        // Function flag ends the search, so an async arrow inside a static block may await.
        if ((flags & ScopeFlags::Function) != 0 || !parent) {
            return;
        }
        scope = *parent;
    }
}

void SemanticBuilder::check_delete(Node* expression)
{
    // Parentheses do not change the rule, so `delete (x)` is judged like `delete x`.
    Node const* operand = skip_parentheses(expression->a);
    if (operand->kind == AstKind::IdentifierReference) {
        if (strict()) {
            report(semantic_error_delete_identifier(operand->span));
        }
    } else if (operand->kind == AstKind::PrivateFieldExpression) {
        report(semantic_error_delete_private(operand->span));
    } else if (operand->kind == AstKind::ChainExpression) {
        // In `delete a?.#b` the private access sits one level down, inside the chain, and the
        // report marks only the private name.
        Node const* element = operand->a;
        if (element->kind == AstKind::PrivateFieldExpression) {
            report(semantic_error_delete_private(element->b->span));
        }
    }
}

void SemanticBuilder::check_duplicate_proto(Node* object)
{
    Node const* previous = nullptr;
    for (Node const* property : object->list) {
        if (property->kind != AstKind::Property
            || static_cast<ast::PropertyKind>(property->op) != ast::PropertyKind::Init
            || property->has(ast::NodeFlags::Shorthand) || property->has(ast::NodeFlags::Method)
            || property->has(ast::NodeFlags::Computed)) {
            continue;
        }
        Node const* key = property->a;
        if ((key->kind != AstKind::IdentifierName && key->kind != AstKind::StringLiteral)
            || key->text_view() != "__proto__") {
            continue;
        }
        if (previous != nullptr) {
            report(semantic_error_redeclaration("__proto__", previous->span, key->span));
        }
        // Each key is compared with the one just before it, so three `__proto__: v` entries give
        // two reports: first with second, then second with third.
        previous = key;
    }
}

// Reports at most one bad escape, on the span of the whole literal. Sloppy code and text without a
// backslash leave before the scan.
void SemanticBuilder::check_string_literal(Node* /*literal*/, Span span, std::string_view raw)
{
    if (!strict() || std::memchr(raw.data(), '\\', raw.size()) == nullptr) {
        return;
    }
    for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
        if (raw[i] != '\\') {
            continue;
        }
        char const next = raw[i + 1];
        // An escaped backslash is consumed as a pair, so in `\\1` the digit is plain text and not
        // an octal escape.
        if (next == '\\') {
            ++i;
            continue;
        }
        // `\1` to `\7` are always octal. `\0` alone is the legal NUL escape and counts only with a
        // digit after it, so `\01` and `\08` are both reported here.
        bool const octal = (next >= '1' && next <= '7')
            || (next == '0' && i + 2 < raw.size() && raw[i + 2] >= '0' && raw[i + 2] <= '9');
        if (octal) {
            report(semantic_error_legacy_octal(span));
            return;
        }
        if (next == '8' || next == '9') {
            report(semantic_error_invalid_escape(span));
            return;
        }
        ++i;
    }
}

// There is no strict() test here, unlike in check_string_literal, so the choice of when to call it
// rests with the caller. `0`, `0.5` and `0x1F` leave at once because their second character is
// missing or not a digit.
void SemanticBuilder::check_numeric_literal(Node* literal)
{
    auto const raw = literal->span.text_in(m_source);
    if (raw.size() < 2 || raw[0] != '0' || raw[1] < '0' || raw[1] > '9') {
        return;
    }
    // One character outside 0 to 7 makes the number decimal: `017` is a legacy octal, while `089`
    // and `08.5` are decimals with a leading zero.
    bool legacy_octal = true;
    for (char const c : raw) {
        if (c < '0' || c > '7') {
            legacy_octal = false;
            break;
        }
    }
    report(
        legacy_octal ? semantic_error_legacy_octal(literal->span) : semantic_error_leading_zero_decimal(literal->span));
}

}
