/*
 * Builds the semantic tables of a program (nodes, scopes, symbols and references) in one walk over
 * its tree, then resolves names and runs the checks that need the whole program. semantic_build
 * creates a SemanticBuilder and calls build once, which moves the finished result out. During the
 * walk, scopes are entered and left around m_current_scope while references collect in m_pending.
 * The stop state is shared: m_interrupted records that the walk should end, and clearing m_check
 * turns off further checks.
 */
#include "ozmin-safe/vellum/vellum_semantic/builder.h"

#include <algorithm>
#include <cmath>

#include "ozmin-safe/vellum/vellum_ast/ast_utilities.h"
#include "ozmin-safe/vellum/vellum_semantic/edit_distance.h"

namespace vellum::semantic {

namespace detail {

// The zero ids are placeholders: node 0 and scope 0 do not exist until build creates them.
SemanticBuilder::SemanticBuilder(std::string_view source, bool is_module, SemanticOptions options)
    : m_source(source)
    , m_is_module(is_module)
    , m_check(options.check_syntax_error)
    , m_options(std::move(options))
    , m_current_node(NodeId::from_u32(0))
    , m_current_scope(ScopeId::from_u32(0))
    , m_current_function(NodeId::from_u32(0))
{
}

namespace {

// Scales a count and clamps it to the 32-bit range, because converting an out-of-range double to
// an integer is undefined. The fraction is dropped: 10 times 1.25 gives 12.
std::uint32_t scaled(std::uint32_t count, double factor)
{
    double const product = static_cast<double>(count) * factor;
    if (!(product > 0.0)) {
        return 0; // Negative products and NaN.
    }
    if (product >= 4294967295.0) {
        return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(product);
}

}

// The order of the phases matters. A name may be used before its declaration, so leftover
// references are resolved after the walk, and check_unresolved_exports must follow because it
// reads which references found a symbol.
SemanticBuildResult SemanticBuilder::build(Node& program, bool has_hashbang)
{
    // Counts for pre-sizing.
    Stats stats;
    if (m_options.preset_stats) {
        stats = *m_options.preset_stats;
    } else {
        stats = Stats::count(program, has_hashbang);
        // Spare capacity applies to counted sizes but not to preset ones, and the node count stays
        // exact. A spare_capacity of 0.5 turns 100 symbols into 150.
        double const factor = 1.0 + m_options.spare_capacity;
        stats.scopes = scaled(stats.scopes, factor);
        stats.symbols = scaled(stats.symbols, factor);
        stats.references = scaled(stats.references, factor);
    }
    // Reserve every column once.
    m_result.nodes.reserve(stats.nodes);
    m_result.scoping.reserve(stats.symbols, stats.references, stats.scopes);
    m_pending.reserve(stats.references);

    // The program node is node 0 and its own parent.
    if (m_result.nodes.size() != 0) {
        // Id 0 is hard-coded for the program below, so the node table must still be empty.
        base::check_failed(program_not_first_text);
    }
    program.node_id = 0;
    // The node and its scope refer to each other. The node is appended first, already naming scope
    // 0, and the scope added below then records the node.
    m_result.nodes.append(
        { NodeKind(from_ast(AstKind::Program)), &program, m_current_scope }, NodeId::from_u32(0), m_node_flags);
    m_current_node = NodeId::from_u32(0);

    // The program scope.
    std::uint16_t flags = ScopeFlags::Top;
    // Strictness has to be settled before any child scope is entered, because enter_scope copies
    // it from the parent at that moment.
    if (m_is_module || m_options.strict_program
        || ast::directives_contain_use_strict(program.list.items, program.list.size)) {
        flags |= ScopeFlags::StrictMode;
    }
    m_current_scope = m_result.scoping.add_scope({}, m_current_node, flags);
    m_result.nodes.set_cell(m_current_node, m_current_scope.raw());

    // The hashbang line.
    if (has_hashbang) {
        // The hashbang gets a node entry of its own, but the entry points at the program's tree
        // node.
        enter_node(from_ast(AstKind::Hashbang), &program);
        leave_node();
    }
    // Directives, then the statements.
    std::uint32_t first_statement = 0;
    visit_directives(program.list, first_statement);
    visit_statements(program.list, first_statement);
    m_result.nodes.close(NodeId::from_u32(0));

    // Block functions of the program's top level, now that its names are known.
    decide_block_functions(0);
    // Everything still pending.
    resolve_remaining_references();
    // End-of-program checks.
    if (m_check) {
        check_duplicate_private_names();
        if (m_is_module) {
            check_unresolved_exports(program);
            check_import_redeclarations();
        }
    }
    m_current_node = NodeId::from_u32(0);
    // Excessive nesting also sets m_interrupted to end the walk, but it is delivered as a
    // diagnostic, so just a stop requested by the caller counts as interrupted here.
    m_result.interrupted = m_interrupted && !m_too_deep;
    return std::move(m_result);
}

void SemanticBuilder::report_too_deep(Span span)
{
    // Reports at most once, and not at all if the walk was already stopping.
    if (!m_interrupted) {
        m_too_deep = true;
        m_interrupted = true;
        report(semantic_error_nesting_too_deep(span));
    }
}

void SemanticBuilder::poll_at_node()
{
    // poll_interrupt returns early when m_interrupted is already set, without touching m_check.
    // Clearing it here covers that case, for example after report_too_deep.
    if (poll_interrupt()) {
        m_check = false;
    }
}

ScopeId SemanticBuilder::enter_scope(std::uint16_t flags)
{
    // The mask lets strictness alone pass down; other parent flags, such as Top, stay behind. A
    // scope inside strict code is thus strict whatever flags the caller passes.
    auto const inherited = m_result.scoping.scope_flags(m_current_scope) & ScopeFlags::StrictMode;
    auto const scope
        = m_result.scoping.add_scope(m_current_scope, m_current_node, static_cast<std::uint16_t>(flags | inherited));
    m_result.nodes.set_cell(m_current_node, scope.raw());
    m_current_scope = scope;
    return scope;
}

void SemanticBuilder::leave_scope()
{
    auto const parent = m_result.scoping.scope_parent(m_current_scope);
    if (!parent) {
        return;
    }
    // The mark climbs one level per scope left, so a direct eval three scopes deep has reached all
    // its enclosing scopes once they are closed.
    if ((m_result.scoping.scope_flags(m_current_scope) & ScopeFlags::DirectEval) != 0) {
        m_result.scoping.scope_flags_mut(*parent) |= ScopeFlags::DirectEval;
    }
    m_current_scope = *parent;
}

bool SemanticBuilder::poll_interrupt()
{
    // Refilled before anything else, so the callback is asked again only after another 4096 units
    // are used up. Once stopped, the answer stays true and the callback is not called again.
    m_countdown = 4096;
    if (m_interrupted) {
        return true;
    }
    if (!m_options.interrupt || m_options.interrupt->should_stop == nullptr) {
        return false;
    }
    if (m_options.interrupt->should_stop(m_options.interrupt->data)) {
        m_interrupted = true;
        // The result is discarded; no check may look at nodes the walk no longer enters.
        m_check = false;
    }
    return m_interrupted;
}

// Charges a batch of work against the countdown and returns true to continue, the opposite sense
// of poll_interrupt. With 4096 left, 100 units leave 3996 without a poll; 5000 units poll at once,
// and the refill discards the excess.
bool SemanticBuilder::charge_work(std::size_t units)
{
    auto const charge = static_cast<std::uint32_t>(std::min<std::size_t>(units, 0xFFFFFFFFu));
    if (m_countdown > charge) {
        m_countdown -= charge;
        return !m_interrupted;
    }
    return !poll_interrupt();
}

void SemanticBuilder::report(Diagnostic diagnostic)
{
    // Guards the error list against a nested report while push_back is changing it.
    if (m_reporting) {
        base::check_failed(error_list_reentered_text);
    }
    m_reporting = true;
    m_result.errors.push_back(std::move(diagnostic));
    m_reporting = false;
}

void SemanticBuilder::check_unresolved_exports(Node& program)
{
    std::vector<std::string_view> candidates;
    bool candidates_built = false;
    for (Node* item : program.list) {
        if (item->kind != AstKind::ExportNamedDeclaration || item->b != nullptr) {
            continue;
        }
        for (Node* specifier : item->list) {
            Node* local = specifier->a;
            if (local->kind != AstKind::IdentifierReference || local->node_id == ast::no_node_id) {
                continue;
            }
            auto const reference = m_result.nodes.reference_of(NodeId::from_u32(local->node_id));
            if (!reference || m_result.scoping.reference(*reference).symbol) {
                continue;
            }
            // The suggestion list is built at the first undefined export and reused for later
            // ones, so a program without such exports does not pay for it.
            if (!candidates_built) {
                candidates_built = true;
                std::vector<std::pair<std::uint32_t, std::string_view>> bound;
                for (auto const& [name, symbol] : m_result.scoping.bindings(ScopeId::from_u32(0))) {
                    bound.push_back({ symbol.value(), name });
                }
                // Ordering by symbol id keeps suggestions independent of the binding table's
                // iteration order.
                std::sort(bound.begin(), bound.end());
                for (auto const& entry : bound) {
                    candidates.push_back(entry.second);
                }
                if (!charge_work(candidates.size())) {
                    return;
                }
            }
            auto const name = local->text_view();
            report(semantic_error_export_not_defined(name, find_suggestion(name, candidates), local->span));
        }
    }
}

// Relies on declare_binding merging a repeated name into one symbol by OR-ing the flags: a symbol
// with both Import and a declaration flag was imported and declared again. The first and last
// records supply the two spans. Sorting by id makes the order of errors stable.
void SemanticBuilder::check_import_redeclarations()
{
    std::vector<SymbolId> symbols;
    for (auto const& [name, symbol] : m_result.scoping.bindings(ScopeId::from_u32(0))) {
        symbols.push_back(symbol);
    }
    std::sort(symbols.begin(), symbols.end(), [](SymbolId a, SymbolId b) { return a.value() < b.value(); });
    constexpr std::uint32_t declarations
        = SymbolFlags::Var | SymbolFlags::Lexical | SymbolFlags::Class | SymbolFlags::FunctionName;
    for (auto const symbol : symbols) {
        auto const flags = m_result.scoping.symbol_flags(symbol);
        if ((flags & SymbolFlags::Import) == 0 || (flags & declarations) == 0) {
            continue;
        }
        auto const* records = m_result.scoping.redeclarations(symbol);
        if (records == nullptr || records->size() < 2) {
            continue;
        }
        report(semantic_error_redeclaration(
            m_result.scoping.symbol_name(symbol), records->front().span, records->back().span));
    }
}

bool is_simple_target(Node const* target)
{
    // Parentheses do not change the answer, so (a.b) is as simple as a.b.
    target = skip_parentheses(target);
    switch (target->kind) {
    case AstKind::IdentifierReference:
    case AstKind::StaticMemberExpression:
    case AstKind::ComputedMemberExpression:
    case AstKind::PrivateFieldExpression:
        return true;
    default:
        return false;
    }
}

bool is_function_kind(NodeKind kind)
{
    return kind == from_ast(AstKind::FunctionDeclaration) || kind == from_ast(AstKind::FunctionExpression);
}

bool is_loop_kind(NodeKind kind)
{
    switch (static_cast<AstKind>(kind)) {
    case AstKind::DoWhileStatement:
    case AstKind::WhileStatement:
    case AstKind::ForStatement:
    case AstKind::ForInStatement:
    case AstKind::ForOfStatement:
        return true;
    default:
        return false;
    }
}

// An empty list counts as simple; (x, y) does too, while (x, {y}) does not. parameter_excludes
// uses the answer to decide whether duplicate names are allowed.
bool has_simple_parameters(Node const* parameters)
{
    if (parameters->a != nullptr) {
        return false;
    }
    for (Node const* parameter : parameters->list) {
        if (parameter->kind != AstKind::BindingIdentifier) {
            return false;
        }
    }
    return true;
}

Node const* skip_parentheses(Node const* node)
{
    while (node->kind == AstKind::ParenthesizedExpression) {
        node = node->a;
    }
    return node;
}

}

// The tree is taken by mutable reference because the build writes ids into its nodes. Module mode
// comes from the program's own flag, not from the options.
SemanticBuildResult semantic_build(
    ast::Node& program, std::string_view source, bool has_hashbang, SemanticOptions options)
{
    bool const is_module = program.has(ast::NodeFlags::Module);
    detail::SemanticBuilder builder(source, is_module, std::move(options));
    return builder.build(program, has_hashbang);
}

SemanticBuildResult semantic_build(ParseResult& parse, std::string_view source, SemanticOptions options)
{
    // Dereferences the program without a test, so the parse must have produced one. Of the
    // hashbang, just its presence is passed on.
    return semantic_build(*parse.program, source, parse.hashbang.has_value(), std::move(options));
}

}
