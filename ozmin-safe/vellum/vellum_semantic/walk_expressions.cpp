// Expressions, assignment targets and binding patterns in the semantic builder.
#include <array>

#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"
#include "ozmin-safe/vellum/vellum_semantic/builder.h"

namespace vellum::semantic::detail {

// Prepares the flags that the visit of `target` works with. They live in a member, so this has to
// run right before that visit. A Write bit already present is kept together with its Read bit: for
// `a += 1` the flags arrive as Read and Write and stay so, while for `a = 1` they become Write
// alone.
void SemanticBuilder::mark_write_if_simple(Node* target)
{
    if (is_simple_target(target) && (m_reference_flags & ReferenceFlags::Write) == 0) {
        m_reference_flags = ReferenceFlags::Write;
    }
}

namespace {

// The kinds whose first child `a` continues a left-deep chain.
constexpr auto chain_link_kinds = [] {
    // A kind added here also needs a `visit_link` case in `visit_expression_kinds` and a case in
    // `leave_chain_link`, which stops the process on a kind it doesn't list.
    std::array<bool, ast::node_kind_count> table {};
    for (auto const kind : { AstKind::BinaryExpression, AstKind::LogicalExpression, AstKind::CallExpression,
             AstKind::ComputedMemberExpression, AstKind::StaticMemberExpression, AstKind::PrivateFieldExpression,
             AstKind::TaggedTemplateExpression }) {
        table[static_cast<std::size_t>(kind)] = true;
    }
    return table;
}();

bool is_chain_link(AstKind kind) { return chain_link_kinds[static_cast<std::size_t>(kind)]; }

}

// Walks a long chain without recursing per link. For `a.b.c` it enters the `.c` link, then the
// `.b` link, visits `a`, and then leaves `.b` before `.c`, which is the nesting that recursion
// would give.
void SemanticBuilder::visit_chain(Node* outermost)
{
    // `m_chain` is shared with chains nested in the base or in the operands, so this call unwinds
    // only down to the size it found.
    auto const base = m_chain.size();
    Node* link = outermost;
    // An interruption ends the descent, but the links entered so far are on the stack and still
    // get left, which keeps enters and leaves paired.
    while (is_chain_link(link->kind) && !m_interrupted) {
        enter_chain_link(link);
        m_chain.push_back(link);
        link = link->a;
    }
    visit_expression(link);
    while (m_chain.size() > base) {
        Node* done = m_chain.back();
        m_chain.pop_back();
        leave_chain_link(done);
    }
}

// The part of a link's visit that comes before its first operand. It opens the node that
// `leave_link` closes, so the two must be called as a pair.
template<AstKind Kind> inline void SemanticBuilder::enter_link(Node* link)
{
    enter_ast(link);
    if constexpr (Kind == AstKind::CallExpression) {
        // Only a plain call of the name `eval` counts as direct: `(eval)(x)` does, because
        // parentheses are skipped, while `eval?.(x)` and `o.eval(x)` don't.
        if (!link->has(ast::NodeFlags::Optional)) {
            Node const* callee = skip_parentheses(link->a);
            if (callee->kind == AstKind::IdentifierReference && callee->text_view() == "eval") {
                m_result.scoping.scope_flags_mut(m_current_scope) |= ScopeFlags::DirectEval;
                // The eval code may use `this`, `super`, `new.target` and `arguments`.
                constexpr std::uint16_t all
                    = ScopeFlags::NeedsThisEnvironment | ScopeFlags::UsesArguments | ScopeFlags::ArgumentsInArrow;
                note_environment_use(all, all);
            }
        }
    } else if constexpr (Kind == AstKind::ComputedMemberExpression || Kind == AstKind::StaticMemberExpression
        || Kind == AstKind::PrivateFieldExpression) {
        // Assigning to a member only reads its object. In `a.b += 1` the flags arrive as Read and
        // Write, and dropping Write here leaves `a` with Read alone.
        m_reference_flags &= static_cast<std::uint8_t>(~ReferenceFlags::Write);
    }
}

// What a link visits after its first operand lies past that operand's subtree in the arena:
// its load starts before the operand's walk.
template<AstKind Kind> inline void SemanticBuilder::prefetch_link_rest(Node* link)
{
    if constexpr (Kind == AstKind::CallExpression) {
        link->list.prefetch(0);
    } else {
        __builtin_prefetch(link->b);
    }
}

// Visits what follows the first operand and closes the link's node. It relies on `link->a` having
// been visited already, since it never visits that operand itself.
template<AstKind Kind> inline void SemanticBuilder::leave_link(Node* link)
{
    if constexpr (Kind == AstKind::BinaryExpression || Kind == AstKind::LogicalExpression
        || Kind == AstKind::ComputedMemberExpression) {
        visit_expression(link->b);
    } else if constexpr (Kind == AstKind::CallExpression) {
        for (std::uint32_t i = 0; i < link->list.size; ++i) {
            if (m_interrupted) {
                // Leaves the loop rather than the function, because the node opened by
                // `enter_link` must still be closed below.
                break;
            }
            Node* argument = link->list[i];
            link->list.prefetch(i + 1);
            if (argument->kind == AstKind::SpreadElement) {
                enter_ast(argument);
                visit_expression(argument->a);
                leave_node();
            } else {
                visit_expression(argument);
            }
        }
    } else if constexpr (Kind == AstKind::StaticMemberExpression) {
        // The property name gets a node but no reference: `a.b` refers to `a` only.
        enter_ast(link->b);
        leave_node();
    } else if constexpr (Kind == AstKind::PrivateFieldExpression) {
        visit_private_identifier(link->b);
        if (m_check && link->a->kind == AstKind::Super) {
            report(semantic_error_private_on_super(link->span));
        }
    } else if constexpr (Kind == AstKind::TaggedTemplateExpression) {
        visit_template_literal(link->b);
    }
    leave_node();
}

// OPTIMIZATION: a short chain (`a.b`, `f(x)`, `a + b`, `this.x.y()`) recurses, which costs no
// more native stack than the operands' own nesting; only a chain longer than
// `short_chain_links` takes the explicit stack.
constexpr int short_chain_links = 8;

// Counts the links from this one inwards and picks recursion or the explicit stack. The scan ends
// at the ninth link, so it stays cheap however long the chain is. `visit_chain` takes the whole
// rest of the chain at once, so its inner links don't come back here to be counted again.
template<AstKind Kind> void SemanticBuilder::visit_link(Node* link)
{
    Node* operand = link->a;
    // Starts at 1 for `link` itself: a chain of eight links recurses, and the ninth makes `links`
    // 9 and switches to `visit_chain`.
    int links = 1;
    for (Node const* next = operand; is_chain_link(next->kind); next = next->a) {
        if (++links > short_chain_links) [[unlikely]] {
            visit_chain(link);
            return;
        }
    }
    enter_link<Kind>(link);
    prefetch_link_rest<Kind>(link);
    visit_expression(operand);
    leave_link<Kind>(link);
}

// Turns the run-time kind into the template argument. Kinds that `enter_link` treats alike share
// one instantiation: the member kinds all drop Write, and the kinds under `default` only open
// their node. A kind that gains a step of its own in `enter_link` needs its own case here, or long
// chains would miss that step.
void SemanticBuilder::enter_chain_link(Node* link)
{
    switch (link->kind) {
    case AstKind::CallExpression:
        return enter_link<AstKind::CallExpression>(link);
    case AstKind::ComputedMemberExpression:
    case AstKind::StaticMemberExpression:
    case AstKind::PrivateFieldExpression:
        return enter_link<AstKind::StaticMemberExpression>(link);
    default:
        return enter_link<AstKind::BinaryExpression>(link);
    }
}

void SemanticBuilder::leave_chain_link(Node* link)
{
    switch (link->kind) {
    case AstKind::BinaryExpression:
    case AstKind::LogicalExpression:
    case AstKind::ComputedMemberExpression:
        // These three kinds have the same remainder, an expression in `b`, so one instantiation
        // serves them. The private and static member kinds stay apart because their `b` is a name
        // and not an expression.
        return leave_link<AstKind::BinaryExpression>(link);
    case AstKind::CallExpression:
        return leave_link<AstKind::CallExpression>(link);
    case AstKind::StaticMemberExpression:
        return leave_link<AstKind::StaticMemberExpression>(link);
    case AstKind::PrivateFieldExpression:
        return leave_link<AstKind::PrivateFieldExpression>(link);
    case AstKind::TaggedTemplateExpression:
        return leave_link<AstKind::TaggedTemplateExpression>(link);
    default:
        base::check_failed(unreachable_text);
    }
}

// OPTIMIZATION: the dispatch keeps nothing across its calls, so it saves no registers and
// sends the most frequent kind, the identifier reference, straight to its visit; the switch
// over the other kinds, whose cases need the saved registers, is a function of its own.
void SemanticBuilder::visit_expression(Node* expression)
{
    if (m_interrupted) {
        return;
    }
    // Guards the recursion. On refusal the expression gets no node, so nothing has to be left, and
    // the tables remain partial.
    if (!has_stack_for_level(expression->span)) {
        return;
    }
    if (expression->kind == AstKind::IdentifierReference) {
        visit_identifier_reference(expression);
        return;
    }
    visit_expression_kinds(expression);
}

// Expects its caller to have made the interruption and stack checks. A case that opens a node
// itself also closes it before returning, so the parent is the current node again afterwards.
// Checks that depend on `m_check` only add errors; the nodes are recorded with or without them.
void SemanticBuilder::visit_expression_kinds(Node* expression)
{
    switch (expression->kind) {
    case AstKind::NullLiteral:
    case AstKind::BooleanLiteral:
    case AstKind::BigIntLiteral:
        enter_ast(expression);
        leave_node();
        return;
    case AstKind::ThisExpression:
        enter_ast(expression);
        note_environment_use(0, ScopeFlags::NeedsThisEnvironment);
        leave_node();
        return;
    case AstKind::NumericLiteral:
        enter_ast(expression);
        if (m_check && strict()) {
            check_numeric_literal(expression);
        }
        leave_node();
        return;
    case AstKind::StringLiteral:
        enter_ast(expression);
        if (m_check) {
            check_string_literal(expression, expression->span, expression->span.text_in(m_source));
        }
        leave_node();
        return;
    case AstKind::RegExpLiteral:
        enter_ast(expression);
        if (m_check) {
            visit_regexp(expression);
        }
        leave_node();
        return;
    case AstKind::TemplateLiteral:
        visit_template_literal(expression);
        return;
    case AstKind::IdentifierReference:
        visit_identifier_reference(expression);
        return;
    case AstKind::MetaProperty:
        visit_meta_property(expression);
        return;
    case AstKind::Super:
        enter_ast(expression);
        note_environment_use(ScopeFlags::NeedsThisEnvironment, ScopeFlags::NeedsThisEnvironment);
        if (m_check) {
            check_super(expression);
        }
        leave_node();
        return;
    case AstKind::ArrayExpression:
        enter_ast(expression);
        for (std::uint32_t i = 0; i < expression->list.size; ++i) {
            if (m_interrupted) {
                break;
            }
            Node* element = expression->list[i];
            expression->list.prefetch(i + 1);
            // A hole has no syntax node, so its row is recorded against the array itself. `[a, ,
            // b]` thus gives three rows below the array: a reference, an `Elision` and a
            // reference. The null test has to come before `kind` is read.
            if (element == nullptr) {
                enter_node(NodeKind::Elision, expression);
                leave_node();
            } else if (element->kind == AstKind::SpreadElement) {
                enter_ast(element);
                visit_expression(element->a);
                leave_node();
            } else {
                visit_expression(element);
            }
        }
        leave_node();
        return;
    case AstKind::ArrowFunctionExpression:
        visit_arrow(expression);
        return;
    case AstKind::AssignmentExpression: {
        enter_ast(expression);
        bool const compound = static_cast<ast::AssignmentOperator>(expression->op) != ast::AssignmentOperator::Assign;
        // The flags for `+=` and its like must be set before `mark_write_if_simple`, which would
        // otherwise find no Write bit and set Write alone, losing the read of the old value. A
        // plain `=` sets nothing here and leaves the choice to that call.
        if (compound) {
            m_reference_flags = ReferenceFlags::Read | ReferenceFlags::Write;
        }
        mark_write_if_simple(expression->a);
        __builtin_prefetch(expression->b);
        visit_assignment_target(expression->a);
        visit_expression(expression->b);
        // A pattern is a valid target for plain `=` only, so `[a] += b` is reported, with the span
        // of the pattern. Both sides have been visited by then, so their nodes and references
        // exist in spite of the error.
        if (m_check && compound
            && (expression->a->kind == AstKind::ArrayPattern || expression->a->kind == AstKind::ObjectPattern)) {
            report(semantic_error_invalid_assignment_target(expression->a->span));
        }
        leave_node();
        return;
    }
    case AstKind::AwaitExpression:
        enter_ast(expression);
        visit_expression(expression->a);
        if (m_check) {
            check_await(expression);
        }
        leave_node();
        return;
    case AstKind::ChainExpression:
    case AstKind::ParenthesizedExpression:
        enter_ast(expression);
        visit_expression(expression->a);
        leave_node();
        return;
    case AstKind::ClassExpression:
        visit_class(expression);
        return;
    case AstKind::ConditionalExpression:
        enter_ast(expression);
        __builtin_prefetch(expression->b);
        __builtin_prefetch(expression->c);
        visit_expression(expression->a);
        visit_expression(expression->b);
        visit_expression(expression->c);
        leave_node();
        return;
    case AstKind::FunctionExpression:
        visit_function(expression, ScopeFlags::Function);
        return;
    case AstKind::ImportExpression:
        enter_ast(expression);
        visit_expression(expression->a);
        // The second argument is optional: `import('m')` has none.
        if (expression->b != nullptr) {
            visit_expression(expression->b);
        }
        leave_node();
        return;
    case AstKind::NewExpression:
        enter_ast(expression);
        expression->list.prefetch(0);
        visit_expression(expression->a);
        // There is no interruption test in this loop: once interrupted, `visit_expression` returns
        // at once and the loop merely runs out.
        for (std::uint32_t i = 0; i < expression->list.size; ++i) {
            Node* argument = expression->list[i];
            expression->list.prefetch(i + 1);
            if (argument->kind == AstKind::SpreadElement) {
                enter_ast(argument);
                visit_expression(argument->a);
                leave_node();
            } else {
                visit_expression(argument);
            }
        }
        leave_node();
        return;
    case AstKind::ObjectExpression:
        visit_object_expression(expression);
        return;
    case AstKind::SequenceExpression:
        enter_ast(expression);
        for (std::uint32_t i = 0; i < expression->list.size; ++i) {
            expression->list.prefetch(i + 1);
            visit_expression(expression->list[i]);
        }
        leave_node();
        return;
    case AstKind::UnaryExpression:
        enter_ast(expression);
        visit_expression(expression->a);
        if (m_check && static_cast<ast::UnaryOperator>(expression->op) == ast::UnaryOperator::Delete) {
            check_delete(expression);
        }
        leave_node();
        return;
    case AstKind::UpdateExpression:
        enter_ast(expression);
        // `i++` both reads and writes `i`. For `o.n++` the Write bit is dropped again in
        // `enter_link`, so `o` is only read.
        m_reference_flags = ReferenceFlags::Read | ReferenceFlags::Write;
        visit_assignment_target(expression->a);
        leave_node();
        return;
    case AstKind::YieldExpression:
        // The flag goes on the row of the enclosing function, not on that of the `yield`.
        m_result.nodes.or_flags(m_current_function, NodeFlagBits::HasYield);
        enter_ast(expression);
        if (expression->a != nullptr) {
            visit_expression(expression->a);
        }
        if (m_check) {
            check_in_formal_parameter(expression, YieldOrAwait::Yield);
        }
        leave_node();
        return;
    case AstKind::PrivateInExpression:
        enter_ast(expression);
        // The name in `#x in o` must be visited while this node is current, because
        // `visit_private_identifier` takes the parent's kind as proof that the name is used and
        // not declared.
        visit_private_identifier(expression->a);
        visit_expression(expression->b);
        leave_node();
        return;
    case AstKind::BinaryExpression:
        visit_link<AstKind::BinaryExpression>(expression);
        return;
    case AstKind::LogicalExpression:
        visit_link<AstKind::LogicalExpression>(expression);
        return;
    case AstKind::CallExpression:
        visit_link<AstKind::CallExpression>(expression);
        return;
    case AstKind::ComputedMemberExpression:
        visit_link<AstKind::ComputedMemberExpression>(expression);
        return;
    case AstKind::StaticMemberExpression:
        visit_link<AstKind::StaticMemberExpression>(expression);
        return;
    case AstKind::PrivateFieldExpression:
        visit_link<AstKind::PrivateFieldExpression>(expression);
        return;
    case AstKind::TaggedTemplateExpression:
        visit_link<AstKind::TaggedTemplateExpression>(expression);
        return;
    case AstKind::ObjectPattern:
    case AstKind::ArrayPattern:
        // A destructuring target reached as an expression (the left side of `=`).
        visit_assignment_target(expression);
        return;
    default:
        base::check_failed(unreachable_text);
    }
}

// Goes over the parts twice, the text elements first and the expressions second. For a template
// with texts `t`, `u`, `v` around `a` and `b`, rows are made in the order `t`, `u`, `v`, `a`, `b`.
// This differs from the source order of the generic walk, so the two numberings can't be matched
// by position.
void SemanticBuilder::visit_template_literal(Node* literal)
{
    enter_ast(literal);
    for (Node* part : literal->list) {
        if (part->kind == AstKind::TemplateElement) {
            enter_ast(part);
            leave_node();
        }
    }
    for (Node* part : literal->list) {
        if (part->kind != AstKind::TemplateElement) {
            visit_expression(part);
        }
    }
    leave_node();
}

void SemanticBuilder::visit_object_expression(Node* object)
{
    enter_ast(object);
    for (std::uint32_t i = 0; i < object->list.size; ++i) {
        if (m_interrupted) {
            break;
        }
        Node* property = object->list[i];
        object->list.prefetch(i + 1);
        enter_ast(property);
        if (property->kind == AstKind::SpreadElement) {
            visit_expression(property->a);
        } else {
            visit_property_key(property->a, property->has(ast::NodeFlags::Computed));
            Node* value = property->b;
            auto const kind = static_cast<ast::PropertyKind>(property->op);
            // Methods and accessors go straight to `visit_function`, since `visit_expression` has
            // no way to pass the accessor flags. `{ get d() { } }` gets Function and GetAccessor
            // and `{ m() { } }` gets Function, while `{ f: function () { } }` takes the ordinary
            // path below.
            if (value->kind == AstKind::FunctionExpression
                && (property->has(ast::NodeFlags::Method) || kind != ast::PropertyKind::Init)) {
                std::uint16_t flags = ScopeFlags::Function;
                if (kind == ast::PropertyKind::Get) {
                    flags |= ScopeFlags::GetAccessor;
                } else if (kind == ast::PropertyKind::Set) {
                    flags |= ScopeFlags::SetAccessor;
                }
                visit_function(value, flags);
            } else {
                visit_expression(value);
            }
        }
        leave_node();
    }
    if (m_check) {
        check_duplicate_proto(object);
    }
    leave_node();
}

// Separates keys that are evaluated from keys that are only names. The `a` in `{ [a]: 1 }` is an
// expression and makes a reference, whereas the `a` in `{ a: 1 }` gets a bare node. String and
// number keys take the last branch, so the checks on literals apply to them as well.
void SemanticBuilder::visit_property_key(Node* key, bool computed)
{
    if (computed) {
        visit_expression(key);
    } else if (key->kind == AstKind::PrivateIdentifier) {
        visit_private_identifier(key);
    } else if (key->kind == AstKind::IdentifierName) {
        enter_ast(key);
        leave_node();
    } else {
        visit_expression(key);
    }
}

bool SemanticBuilder::is_outer_private_name(std::string_view name) const
{
    // A direct eval sees the names of the few class bodies around it: a scan is enough.
    for (std::string const& outer : m_options.outer_private_names) {
        if (outer == name) {
            return true;
        }
    }
    return false;
}

void SemanticBuilder::visit_private_identifier(Node* identifier)
{
    // Has to be read before `enter_ast`, which makes the identifier itself the current node.
    auto const parent_kind = kind_of(m_current_node);
    enter_ast(identifier);
    // True for `o.#x` and `#x in o`. A name that declares a class element has another parent and
    // is not recorded as a reference.
    bool const used = parent_kind == from_ast(AstKind::PrivateFieldExpression)
        || parent_kind == from_ast(AstKind::PrivateInExpression);
    if (m_in_class) {
        if (used) {
            auto& record = m_result.classes.classes[m_current_class];
            PrivateNameReference reference;
            reference.name = identifier->text_view();
            reference.span = identifier->span;
            reference.node = m_current_node;
            // An unknown name is not reported at this point: the reference is still recorded, with
            // an empty `element_indexes`.
            if (auto found = record.private_names.find(reference.name); found != record.private_names.end()) {
                auto const first = found->second.front();
                reference.element_indexes.push_back(first);
                // A name can belong to two elements. If it is listed for elements 2 and 5 and
                // element 2 has the Method bit, the reference gets both indexes; without that bit
                // it gets 2 alone.
                if (record.elements[first].kind & ElementKind::Method && found->second.size() > 1) {
                    reference.element_indexes.push_back(found->second[1]);
                }
            }
            record.private_references.push_back(std::move(reference));
        }
    } else if (m_check && !is_outer_private_name(identifier->text_view())) {
        report(semantic_error_private_outside_class(identifier->text_view(), identifier->span));
    }
    leave_node();
}

// Handles `new.target` and `import.meta`, told apart by the text of the first word. Both words get
// nodes and neither makes a reference.
void SemanticBuilder::visit_meta_property(Node* meta)
{
    enter_ast(meta);
    if (meta->a->text_view() == "new") {
        note_environment_use(ScopeFlags::NeedsThisEnvironment, ScopeFlags::NeedsThisEnvironment);
    }
    enter_ast(meta->a);
    leave_node();
    enter_ast(meta->b);
    leave_node();
    if (m_check) {
        if (meta->a->text_view() == "import") {
            if (!m_is_module) {
                report(semantic_error_import_meta(meta->span));
            }
        } else {
            bool ok = false;
            // Looks for a field initializer around `new.target`, as in `class C { x = new.target;
            // }`, where it is allowed without a function. Both words have been left, so the
            // current node is the meta property and the search starts at its parent.
            for (auto id = parent_of(m_current_node);; id = parent_of(id)) {
                auto const kind = kind_of(id);
                if (kind == from_ast(AstKind::PropertyDefinition) || kind == from_ast(AstKind::AccessorProperty)) {
                    ok = true;
                    break;
                }
                // Reaching a function ends this search and leaves the decision to the scopes
                // below. The loop has no condition of its own, so the test for row 0, the program,
                // is what ends it at the top.
                if (is_function_kind(kind) || id.value() == 0) {
                    break;
                }
            }
            if (!ok) {
                for (auto scope = m_current_scope;;) {
                    auto const flags = m_result.scoping.scope_flags(scope);
                    // An arrow function has no `new.target` of its own, so its scope is passed
                    // over. Inside `function f() { return () => new.target; }` the search goes on
                    // from the arrow to `f` and succeeds; in an arrow at the top level it runs out
                    // of parents and the error is reported.
                    if ((flags & (ScopeFlags::Function | ScopeFlags::ClassStaticBlock)) != 0
                        && (flags & ScopeFlags::Arrow) == 0) {
                        ok = true;
                        break;
                    }
                    auto const parent = m_result.scoping.scope_parent(scope);
                    if (!parent) {
                        break;
                    }
                    scope = *parent;
                }
            }
            if (!ok) {
                report(semantic_error_new_target(meta->span));
            }
        }
    }
    leave_node();
}

void SemanticBuilder::visit_regexp(Node* literal)
{
    // Checked here, right after the parse, as ECMA-262's early errors for literals require.
    auto const text = literal->span.text_in(m_source);
    // Text that lacks an opening slash and a second slash after it is left alone, with no error
    // from here.
    if (text.size() < 2 || text.front() != '/' || text.find('/', 1) == std::string_view::npos) {
        return;
    }
    auto checked = regular_expression::check_regexp_literal(text, literal->span.start);
    if (!checked) {
        return;
    }
    auto const& error = *checked;
    Diagnostic diagnostic { error.message, {}, error.help, std::nullopt };
    if (error.labels) {
        for (auto const& label : *error.labels) {
            // The checker was given the literal's start, and its offsets are used as positions in
            // the whole source with nothing added. A label at offset 12 with length 3 becomes the
            // span from 12 to 15.
            auto const start = static_cast<std::uint32_t>(label.offset);
            diagnostic.labels.push_back(
                { Span { start, static_cast<std::uint32_t>(start + label.length) }, label.text, label.primary });
        }
    }
    report(std::move(diagnostic));
}

// Visits the left side of an assignment, or a part of it. The caller sets `m_reference_flags`
// beforehand; within a pattern that is done anew for the elements, since each of them is a target
// in its own right. Anything that is neither a name, parentheses, nor a pattern is visited as an
// expression.
void SemanticBuilder::visit_assignment_target(Node* target)
{
    if (m_interrupted) {
        return;
    }
    if (!has_stack_for_level(target->span)) {
        return;
    }
    switch (target->kind) {
    case AstKind::IdentifierReference:
        visit_identifier_reference(target);
        return;
    case AstKind::ParenthesizedExpression:
        enter_ast(target);
        visit_assignment_target(target->a);
        leave_node();
        return;
    case AstKind::ArrayPattern:
        enter_ast(target);
        for (Node* element : target->list) {
            // A hole in a pattern is skipped without a row, unlike a hole in an array expression,
            // which gets an `Elision`.
            if (element == nullptr) {
                continue;
            }
            mark_write_if_simple(element);
            visit_target_maybe_default(element);
        }
        // The rest element is held in `a`, outside the list, and comes last in the source: `[x,
        // ...y] = z` visits `x` and then `y`.
        if (Node* rest = target->a) {
            enter_ast(rest);
            mark_write_if_simple(rest->a);
            visit_assignment_target(rest->a);
            leave_node();
        }
        leave_node();
        return;
    case AstKind::ObjectPattern:
        enter_ast(target);
        for (Node* property : target->list) {
            enter_ast(property);
            Node* value = property->b;
            if (property->has(ast::NodeFlags::Shorthand)) {
                // In `({ a = 1 } = o)` the key and the target are one name, so only the target is
                // visited and the key gets no node. The default is unpacked here too: `a` is
                // written, `1` is visited as an expression, and no row is made for the
                // `AssignmentPattern`.
                Node* identifier = value->kind == AstKind::AssignmentPattern ? value->a : value;
                m_reference_flags = ReferenceFlags::Write;
                visit_identifier_reference(identifier);
                if (value->kind == AstKind::AssignmentPattern) {
                    visit_expression(value->b);
                }
            } else {
                visit_property_key(property->a, property->has(ast::NodeFlags::Computed));
                mark_write_if_simple(value);
                visit_target_maybe_default(value);
            }
            leave_node();
        }
        if (Node* rest = target->a) {
            enter_ast(rest);
            mark_write_if_simple(rest->a);
            visit_assignment_target(rest->a);
            leave_node();
        }
        leave_node();
        return;
    case AstKind::CallExpression:
        // ECMA-262 AssignmentTargetType: a call is a target (one that throws when assigned)
        // only in non-strict code of a web host; the parser lets it through for that.
        if (m_check && strict()) [[unlikely]] {
            report(semantic_error_invalid_assignment_target(target->span));
        }
        visit_expression(target);
        return;
    default:
        visit_expression(target);
        return;
    }
}

// Takes a target with or without a default, as in `[a = 1] = o`. The caller's marking was applied
// to the pattern as a whole, so the inner target is marked again here. The default follows its
// target, which keeps the references in source order.
void SemanticBuilder::visit_target_maybe_default(Node* target)
{
    if (target->kind != AstKind::AssignmentPattern) {
        visit_assignment_target(target);
        return;
    }
    enter_ast(target);
    mark_write_if_simple(target->a);
    visit_assignment_target(target->a);
    visit_expression(target->b);
    leave_node();
}

// Visits the names a declaration introduces. The names get nodes and checks here, but no
// references; those come only from defaults and computed keys. In `let { [k]: v = w } = o` the
// pattern contributes references to `k` and `w`, and none to `v`. Unlike an assignment target, a
// binding can't be an arbitrary expression, so an unexpected kind stops the process.
void SemanticBuilder::visit_binding_pattern(Node* pattern)
{
    if (!has_stack_for_level(pattern->span)) {
        return;
    }
    switch (pattern->kind) {
    case AstKind::BindingIdentifier:
        enter_ast(pattern);
        if (m_check) {
            check_reserved_word(pattern->text_view(), pattern->span);
            check_binding_identifier(pattern);
        }
        leave_node();
        return;
    case AstKind::ObjectPattern:
        enter_ast(pattern);
        for (Node* property : pattern->list) {
            enter_ast(property);
            visit_property_key(property->a, property->has(ast::NodeFlags::Computed));
            visit_binding_pattern(property->b);
            leave_node();
        }
        if (pattern->a != nullptr) {
            visit_binding_rest(pattern->a);
        }
        leave_node();
        return;
    case AstKind::ArrayPattern:
        enter_ast(pattern);
        for (Node* element : pattern->list) {
            if (element != nullptr) {
                visit_binding_pattern(element);
            }
        }
        if (pattern->a != nullptr) {
            visit_binding_rest(pattern->a);
        }
        leave_node();
        return;
    case AstKind::AssignmentPattern:
        enter_ast(pattern);
        visit_binding_pattern(pattern->a);
        visit_expression(pattern->b);
        leave_node();
        return;
    case AstKind::RestElement:
        visit_binding_rest(pattern);
        return;
    default:
        base::check_failed(unreachable_text);
    }
}

void SemanticBuilder::visit_binding_rest(Node* rest)
{
    enter_ast(rest);
    // What follows the dots may itself be a pattern, as in `[...[a, b]]`, hence the recursion.
    visit_binding_pattern(rest->a);
    leave_node();
}

void SemanticBuilder::visit_identifier_reference(Node* identifier)
{
    enter_ast(identifier);
    // Decided by the text alone, before the reference is created and whatever it may resolve to.
    if (identifier->text_view() == "arguments") [[unlikely]] {
        note_environment_use(ScopeFlags::UsesArguments, ScopeFlags::UsesArguments | ScopeFlags::ArgumentsInArrow);
    }
    // Must stay between the enter and the leave, while the identifier's own row is the current
    // node.
    create_reference(identifier);
    leave_node();
}

}
