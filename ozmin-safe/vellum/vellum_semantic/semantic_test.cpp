/*
 * Parses short JavaScript sources, runs the semantic build over the trees and compares the
 * recorded tables, flags and early-error messages with expected values. Most tests go through
 * analyse, which keeps the text, the string arena, the parse and the result together in one heap
 * object, because the result refers to the tree and the tree must outlive it. Tables of erroneous
 * sources go through expect_errors instead, which also takes an error that the parser reports
 * before any build. Many expectations rest on ids being dense numbers handed out from zero in walk
 * order, so scope 0 is the program and later scopes follow in source order. The remaining tests
 * drive the scoping tables, name comparison, suggestions and diagnostic constructors by hand,
 * without a parse.
 */
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_semantic/diagnostics.h"
#include "ozmin-safe/vellum/vellum_semantic/edit_distance.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"
#include "platform/thread.h"

namespace vellum::semantic {

namespace {

// One analysed source: the parse (which owns the tree) and the semantic result.
struct Analysis {
    // The member order matters: C++ destroys members in reverse, so the semantic tables go first,
    // then the parse they refer to, then the arena handed to that parse, and the text last. A new
    // member that refers to one of these belongs below it.
    std::string source;
    std::unique_ptr<StringArena> arena;
    ParseResult parse;
    SemanticBuildResult semantic;

    // Copies the texts in the order the walk recorded them, so comparing the result with an
    // expected list checks the number and the order of the errors as well as their wording.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (auto const& error : semantic.errors) {
            out.push_back(error.message);
        }
        return out;
    }
    // Gives an empty string when there is no error, so it can be streamed into a failure message
    // or compared without first testing the list.
    std::string first_message() const { return semantic.errors.empty() ? "" : semantic.errors.front().message; }
};

// Parses and analyses one source. The result sits behind a unique_ptr so that the object keeps its
// address: a short std::string stores its characters inside itself, and moving the Analysis would
// leave views into the text dangling. The sources given here must parse without a diagnostic; a
// source whose early error may come from the parser belongs in expect_errors.
std::unique_ptr<Analysis> analyse(std::string source, bool module = false, SemanticOptions options = {})
{
    auto analysis = std::make_unique<Analysis>();
    analysis->source = std::move(source);
    analysis->arena = std::make_unique<StringArena>();
    analysis->parse = parse(analysis->source, *analysis->arena, {}, module ? SourceType::Module : SourceType::Script);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list. The check is not fatal: a diagnostic marks the test as failed and control goes
    // on to the next statement.
    EXPECT_TRUE(analysis->parse.diagnostics.empty())
        << analysis->source << ": " << analysis->parse.diagnostics.front().message;
    // The text passed is the stored copy, not the parameter, which was moved from above. The build
    // thus sees the same characters as the parser did.
    analysis->semantic = semantic_build(analysis->parse, analysis->source, std::move(options));
    return analysis;
}

TEST(SemanticStats, counts_no_item_from_the_first_parse_error_on)
{
    // The error stands in the second item: only the first is counted, and nothing later.
    for (char const* source : { "a; b c; d;", "a; let = ; d;", "a; f(\"\\u{110000}\"); d;" }) {
        SCOPED_TRACE(source);
        StatsCounter counter;
        ParseOptions options;
        // The hook is a function with a context pointer, so the counter has to stay alive until
        // parse returns. It is declared before the parse for that reason.
        options.on_top_level_item = { &StatsCounter::add_item_of, &counter };
        StringArena arena;
        auto const parsed = parse(source, arena, options, SourceType::Script);
        EXPECT_FALSE(parsed.diagnostics.empty());
        // The fields are nodes, scopes, symbols and references. The first item `a;` gives two
        // nodes, the statement and the identifier, and the program makes three; there is one
        // scope, no declared symbol and one reference. Had the third item `d;` been counted, the
        // nodes and references would be higher.
        EXPECT_EQ(counter.result(false), (Stats { 3, 1, 0, 1 }));
    }
}

// Checks three ways of counting against one expected row: a recount of the finished tree, a
// running count fed by the parser, and the sizes of the tables the builder fills. They must agree
// exactly, since the count is what the builder reserves its tables by.
TEST(SemanticStats, counts_the_tables_of_small_programs)
{
    struct Case {
        char const* source;
        bool module;
        Stats expected;
    };
    // Some rows pin small differences. An empty program is already one node and one scope, and a
    // hashbang adds a node. The hole in `[a, , b];` is a node, giving 6, while in the assignment
    // target `[a, , b] = c;` it is not, giving 7 for program, statement, assignment, target, a, b
    // and c. In `x.y;` the property name is a node but no reference, so one reference is expected.
    Case const cases[] = {
        { "", false, { 1, 1, 0, 0 } },
        { "#!/usr/bin/env node\n", false, { 2, 1, 0, 0 } },
        { "'use strict';", false, { 3, 1, 0, 0 } },
        { "let a = b;", false, { 5, 1, 1, 1 } },
        { "function f(a) { return a; }", false, { 9, 2, 2, 1 } },
        { "try {} catch (e) {} finally {}", false, { 8, 5, 1, 0 } },
        { "class C { static {} m() {} }", false, { 10, 4, 1, 0 } },
        { "[a, , b] = c;", false, { 7, 1, 0, 3 } },
        { "[a, , b];", false, { 6, 1, 0, 2 } },
        { "x.y;", false, { 5, 1, 0, 1 } },
        { "for (let i = 0; i < n; i++) ;", false, { 12, 2, 1, 3 } },
        { "for (const x of xs) {}", false, { 7, 3, 1, 1 } },
        { "x => x;", false, { 9, 2, 1, 1 } },
        { "import d, { x as y } from 'm';", true, { 8, 1, 2, 0 } },
        { "#!x\n'use strict'; 'a'; let a = b; f(a);", false, { 14, 1, 1, 3 } },
        { "export const a = 1; export { a as b }; export default class {}", true, { 13, 2, 1, 1 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const analysis = analyse(c.source, c.module);
        bool const hashbang = analysis->parse.hashbang.has_value();
        EXPECT_EQ(Stats::count(*analysis->parse.program, hashbang), c.expected);
        // Counted item by item as the parser finishes each: the same counts.
        StatsCounter counter;
        ParseOptions options;
        options.on_top_level_item = { &StatsCounter::add_item_of, &counter };
        StringArena arena;
        auto const again = parse(c.source, arena, options, c.module ? SourceType::Module : SourceType::Script);
        // The hashbang is told to the counter at the end, as a flag, because the hook delivers
        // top-level items and a hashbang is none. For `#!/usr/bin/env node` this flag accounts for
        // the second of the two expected nodes.
        EXPECT_EQ(counter.result(again.hashbang.has_value()), c.expected);
        // The builder records exactly what was counted.
        auto const& result = analysis->semantic;
        EXPECT_EQ(result.nodes.size(), c.expected.nodes);
        EXPECT_EQ(result.scoping.scope_count(), c.expected.scopes);
        EXPECT_EQ(result.scoping.symbol_count(), c.expected.symbols);
        EXPECT_EQ(result.scoping.reference_count(), c.expected.references);
    }
}

// One row of an error table. The expected list is the complete list of semantic errors in order,
// and an empty list asserts that the source is accepted.
struct ErrorCase {
    char const* source;
    bool module;
    std::vector<std::string> expected;
};

// Some rows are early errors that the parser reports itself; for those the first of the
// parser's messages must be the expected first message.
void expect_errors(ErrorCase const* begin, ErrorCase const* end)
{
    for (auto const* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->source);
        // Builds the Analysis by hand because analyse would fail the test on a parser diagnostic,
        // which is a permitted outcome here.
        auto analysis = std::make_unique<Analysis>();
        analysis->source = c->source;
        analysis->arena = std::make_unique<StringArena>();
        analysis->parse
            = parse(analysis->source, *analysis->arena, {}, c->module ? SourceType::Module : SourceType::Script);
        if (!analysis->parse.diagnostics.empty()) {
            // Being fatal, this leaves the function and so skips the remaining rows. It also
            // guards the next statement, whose front() needs a non-empty expected list.
            ASSERT_FALSE(c->expected.empty()) << analysis->parse.diagnostics.front().message;
            EXPECT_EQ(analysis->parse.diagnostics.front().message, c->expected.front());
            // A parse that reported diagnostics must not reach semantic_build, whose contract asks
            // for a parse that ended without errors. For such a row the messages after the first
            // go unchecked.
            continue;
        }
        analysis->semantic = semantic_build(analysis->parse, analysis->source);
        EXPECT_EQ(analysis->messages(), c->expected);
    }
}

// Takes the bounds from the array itself, so tables of different lengths share one function. The
// argument must be a real array, whose std::begin is a plain pointer; an array that has decayed to
// a pointer does not compile.
#define EXPECT_ERROR_TABLE(cases) expect_errors(std::begin(cases), std::end(cases))

std::string const redeclared_a = "Identifier `a` has already been declared";
std::string const redeclared_f = "Identifier `f` has already been declared";

// Pairs of declarations are tried in both orders and across nested scopes, since a conflict may be
// found from either side. In `{ { var x; } let x; }` the var passes through the outer block on its
// way to the var scope, so the later let conflicts with it although no x is declared directly in
// that block.
TEST(SemanticBinder, reports_redeclarations_by_the_declaration_masks)
{
    // The same text may change its outcome with the mode. `function f(){} var f;` is fine in a
    // script, but a module treats a top-level function as lexical, so the row with true expects an
    // error. Repeated parameters pass only for a sloppy function with a plain list: strict code,
    // an arrow, a default, a rest element or a method turns them into an error. A catch parameter
    // may be redeclared by var when it is a plain name, not when it is a pattern.
    ErrorCase const cases[] = {
        { "var a; var a;", false, {} },
        { "function f(){} var f;", false, {} },
        { "let a; var a;", false, { redeclared_a } },
        { "var a; let a;", false, { redeclared_a } },
        { "let a; let a;", false, { redeclared_a } },
        { "class C {} let C;", false, { "Identifier `C` has already been declared" } },
        { "function f(){} let f;", false, { redeclared_f } },
        { "let f; function f(){}", false, { redeclared_f } },
        { "{ let x; { var x; } }", false, { "Identifier `x` has already been declared" } },
        { "{ { var x; } let x; }", false, { "Identifier `x` has already been declared" } },
        { "function f(){} var f;", true, { redeclared_f } },
        { "{ function f(){} var f; }", false, { redeclared_f } },
        { "var f; function f(){}", true, { redeclared_f } },
        { "function f(a, a) {}", false, {} },
        { "function f(a, a) { 'use strict' }", false, { redeclared_a } },
        { "(a, a) => 0", false, { redeclared_a } },
        { "function f(a, a = 1) {}", false, { redeclared_a } },
        { "function f(a, ...a) {}", false, { redeclared_a } },
        { "({ m(a, a) {} })", false, { redeclared_a } },
        { "(function f(f) {})", false, {} },
        { "(function f() { var f; })", false, {} },
        { "try {} catch (e) { var e; }", false, {} },
        { "try {} catch ([e]) { var e; }", false, { "Identifier `e` has already been declared" } },
        { "try {} catch (e) { let e; }", false, { "Identifier `e` has already been declared" } },
        { "try {} catch ({e, e}) {}", false, { "Identifier `e` has already been declared" } },
        { "let h; if (x) function h(){}", false, {} },
        { "import a from 'm'; import a from 'n';", true, { redeclared_a } },
        { "import a from 'm'; let a;", true, { redeclared_a } },
        { "import x from 'm'; var x;", true, { "Identifier `x` has already been declared" } },
        { "class A {} function A(){}", false, { "Identifier `A` has already been declared" } },
        { "function A(){} class A {}", false, { "Identifier `A` has already been declared" } },
        { "{ function f(){} function f(){} }", false, {} },
        { "'use strict'; { function f(){} function f(){} }", false, { redeclared_f } },
        { "{ async function f(){} function f(){} }", false, { redeclared_f } },
        { "function g(){} function g(){}", false, {} },
        { "'use strict'; function g(){} function g(){}", false, {} },
    };
    EXPECT_ERROR_TABLE(cases);
}

TEST(SemanticBinder, redeclaration_labels_the_earlier_and_the_later_declaration)
{
    auto const analysis = analyse("let a; var a;");
    // Fatal, as the next statement indexes the list; the same holds for the label count below.
    ASSERT_EQ(analysis->semantic.errors.size(), 1u);
    auto const& error = analysis->semantic.errors[0];
    ASSERT_EQ(error.labels.size(), 2u);
    // Spans are half-open offsets into the source. In `let a; var a;` the first a stands at offset
    // 4 and the second at 11, hence {4, 5} and {11, 12}. The earlier declaration comes first in
    // the labels.
    EXPECT_EQ(error.labels[0].span, (Span { 4, 5 }));
    EXPECT_EQ(error.labels[0].text, std::optional<std::string>("`a` has already been declared here"));
    EXPECT_EQ(error.labels[1].span, (Span { 11, 12 }));
    EXPECT_EQ(error.labels[1].text, std::optional<std::string>("It can not be redeclared here"));
}

TEST(SemanticBinder, hoists_sloppy_block_functions_once_the_var_scope_is_complete)
{
    // Mended: the decision waits for the var scope's own names, so a later lexical
    // declaration of the name keeps the function in its block instead of conflicting.
    ErrorCase const cases[] = {
        { "{ function f(){} } let f;", false, {} },
        { "if (x) function h(){} let h;", false, {} },
        { "if (x) function h(){} else function h(){} let h;", false, {} },
        { "function g() { { function f(){} } let f; }", false, {} },
        { "'use strict'; { function f(){} } let f;", false, {} },
    };
    EXPECT_ERROR_TABLE(cases);

    // States where a block function ends up: hoisted means that its symbol belongs to a var scope,
    // otherwise it stays in the block where it was written.
    struct Placement {
        char const* source;
        bool hoisted;
    };
    // The false rows each hold one obstacle: strict code, a lexical name in the var scope before
    // or after the block, a lexical name in a block on the way, an async function, or a parameter
    // of the same name. The last row shows that the body of an if, which gets a block scope of its
    // own, is hoisted like a function in braces.
    Placement const placements[] = {
        { "{ function f(){} }", true },
        { "'use strict'; { function f(){} }", false },
        { "{ function f(){} } let f;", false },
        { "let f; { function f(){} }", false },
        { "{ let f; { function f(){} } }", false },
        { "{ async function f(){} }", false },
        { "function g(f) { { function f(){} } }", false },
        { "if (x) function f(){}", true },
    };
    for (auto const& c : placements) {
        SCOPED_TRACE(c.source);
        auto const analysis = analyse(c.source);
        auto const& scoping = analysis->semantic.scoping;
        // The function symbol is the last symbol named f.
        OptionalId<SymbolId> function;
        // Keeps overwriting, so the last match wins. The flag test matters in `{ function f(){} }
        // let f;`: the let is the later symbol named f and sits in the program scope, so picking
        // it would report the function as hoisted.
        for (std::uint32_t i = 0; i < scoping.symbol_count(); ++i) {
            auto const id = SymbolId::from_u32(i);
            if (scoping.symbol_name(id) == "f" && (scoping.symbol_flags(id) & SymbolFlags::FunctionName) != 0) {
                function = id;
            }
        }
        ASSERT_TRUE(function);
        auto const scope = scoping.symbol_scope(*function);
        bool const in_var_scope = (scoping.scope_flags(scope) & ScopeFlags::VarScope) != 0;
        EXPECT_EQ(in_var_scope, c.hoisted);
        // Hoisting has to change two records, the scope stored with the symbol and the table of
        // names of that scope. This check fails if the symbol was moved without its binding, or
        // the binding without its symbol.
        EXPECT_EQ(scoping.get_binding(scope, "f"), OptionalId<SymbolId>(*function));
    }
}

// With braces absent, `if (x) function h(){}` still needs a scope for h; without it the function
// would meet the outer `let h` and be reported as a redeclaration.
TEST(SemanticBinder, gives_an_if_body_function_a_block_scope_of_its_own)
{
    auto const analysis = analyse("let h; if (x) function h(){}");
    auto const& result = analysis->semantic;
    // Program, the implicit block, the function.
    ASSERT_EQ(result.scoping.scope_count(), 3u);
    // Scope 1 is the implicit block, between the program 0 and the function 2. Flags of 0 say that
    // it is neither a var scope nor strict.
    EXPECT_EQ(result.scoping.scope_flags(ScopeId::from_u32(1)), 0);
    EXPECT_TRUE(result.scoping.has_binding(ScopeId::from_u32(1), "h"));
    // The statistics must count the implicit block as well, though no brace in the source shows
    // it, or the counted and the built scopes would differ by one.
    EXPECT_EQ(Stats::count(*analysis->parse.program, false).scopes, 3u);
}

struct ReferenceCase {
    char const* source;
    char const* name;
    std::vector<std::uint8_t> flags; // of every reference to `name`, in order
};

// Collects the flags of the references to one name. A reference record does not carry the name; it
// is read from the syntax node the record points to. Ids are visited upwards, so the result
// follows the order in which the references were made.
std::vector<std::uint8_t> reference_flags(Analysis const& analysis, std::string_view name)
{
    std::vector<std::uint8_t> out;
    auto const& result = analysis.semantic;
    for (std::uint32_t i = 0; i < result.scoping.reference_count(); ++i) {
        auto const& reference = result.scoping.reference(ReferenceId::from_u32(i));
        if (result.nodes.node(reference.node)->text_view() == name) {
            out.push_back(reference.flags);
        }
    }
    return out;
}

// Checks how the position of an identifier decides its flags. A plain assignment writes, while
// compound assignment, logical assignment and the update operators both read and write. In `x.y =
// 1` the property is what changes, so x is merely read.
TEST(SemanticReferences, flags_reads_and_writes)
{
    constexpr std::uint8_t r = ReferenceFlags::Read;
    constexpr std::uint8_t w = ReferenceFlags::Write;
    constexpr std::uint8_t rw = ReferenceFlags::Read | ReferenceFlags::Write;
    // Names inside a pattern are targets, but defaults, keys and member objects are not: `({ a, b:
    // c = 1 } = d)` writes a and c, `({ a = b } = d)` reads b, and `[a.b] = c` reads a. The row `x
    // = x` expects the write before the read, which pins that the target is visited before the
    // value.
    ReferenceCase const cases[] = {
        { "x = 1", "x", { w } },
        { "x += 1", "x", { rw } },
        { "x ||= 1", "x", { rw } },
        { "x++", "x", { rw } },
        { "--x", "x", { rw } },
        { "x.y = 1", "x", { r } },
        { "x.y += 1", "x", { r } },
        { "x[y] = 1", "x", { r } },
        { "x[y] = 1", "y", { r } },
        { "[a, , b] = c", "a", { w } },
        { "[a, , b] = c", "b", { w } },
        { "({ a, b: c = 1 } = d)", "a", { w } },
        { "({ a, b: c = 1 } = d)", "c", { w } },
        { "({ a = b } = d)", "b", { r } },
        { "[a.b] = c", "a", { r } },
        { "[...a] = c", "a", { w } },
        { "for (a in b);", "a", { w } },
        { "for (a of b);", "a", { w } },
        { "for ([a] of b);", "a", { w } },
        { "f(x)", "x", { r } },
        { "x = x", "x", { w, r } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const analysis = analyse(c.source);
        EXPECT_EQ(reference_flags(*analysis, c.name), c.flags);
    }
}

// A reference made by an export specifier starts as read and type together, and resolving it to a
// value declaration takes the type flag away. The first source declares a after the export, so the
// flag can be dropped only once resolution has run.
TEST(SemanticReferences, export_specifiers_are_read_type_until_resolved)
{
    auto const analysis = analyse("export { a }; let a;", true);
    EXPECT_EQ(reference_flags(*analysis, "a"), std::vector<std::uint8_t> { ReferenceFlags::Read });
    // This source also gives the early error for an undefined export; the test leaves that aside
    // and looks at the flags left on the unresolved reference.
    auto const unresolved = analyse("export { a };", true);
    EXPECT_EQ(
        reference_flags(*unresolved, "a"), std::vector<std::uint8_t> { ReferenceFlags::Read | ReferenceFlags::Type });
}

// The symbol a reference to `name` (the `index`th) resolves to: its declaring scope's
// depth in the scope tree (0 for the program scope), or -1 when it stays unresolved.
int resolved_depth(Analysis const& analysis, std::string_view name, std::size_t index = 0)
{
    auto const& result = analysis.semantic;
    std::size_t seen = 0;
    for (std::uint32_t i = 0; i < result.scoping.reference_count(); ++i) {
        auto const& reference = result.scoping.reference(ReferenceId::from_u32(i));
        // The counter is advanced behind the short circuit, so it moves only for references with
        // the wanted name. With index 1 the first match is passed over and the second is used.
        if (result.nodes.node(reference.node)->text_view() != name || seen++ != index) {
            continue;
        }
        if (!reference.symbol) {
            return -1;
        }
        int depth = 0;
        // Counts parent steps from the declaring scope. The program scope has no parent, so a
        // symbol declared there leaves the loop at once with depth 0; one declared in a top-level
        // function gives 1.
        for (auto scope = result.scoping.scope_parent(result.scoping.symbol_scope(*reference.symbol)); scope;
             scope = result.scoping.scope_parent(*scope)) {
            ++depth;
        }
        return depth;
    }
    // Distinct from -1, so that a misspelt name or too high an index in a table cannot pass as an
    // unresolved reference.
    return -2;
}

// Resolution has to wait until the scopes hold their final names. `function o() { function g(a =
// x) {} let x; }` expects depth 1: when the default is walked, x is not declared yet, and an early
// lookup would leave it unresolved.
TEST(SemanticReferences, resolves_after_the_scopes_are_complete)
{
    struct Case {
        char const* source;
        char const* name;
        int depth;
    };
    // Each row looks at the first reference to the name. Parameter defaults are the delicate part:
    // in `var b = 1; function g(a = b) { var b; }` the answer is the outer b at depth 0, not the
    // body's own, and without the outer declaration it is -1. An earlier parameter is visible to a
    // later default, as in `function g(a, b = a) {}`, and so is the name of a function expression.
    Case const cases[] = {
        { "f(); function f() {}", "f", 0 },
        { "var b = 1; function g(a = b) { var b; }", "b", 0 },
        // Mended: a parameter default never sees the body's declarations.
        { "function g(a = b) { var b; }", "b", -1 },
        { "function g(a = b) { let b = 2; return a; } var b = 1; g()", "b", 0 },
        { "let x; function h(a = x) { let x; }", "x", 0 },
        { "{ let y; } y;", "y", -1 },
        { "var b; (a = b) => { var b; }", "b", 0 },
        { "(a = b) => { var b; }", "b", -1 },
        { "function g(a, b = a) {}", "a", 1 },
        { "(function f(a = f) {})", "f", 1 },
        { "function o() { function g(a = x) {} let x; }", "x", 1 },
        { "try {} catch ({ a = b }) { let b; }", "b", -1 },
        { "function g(a = () => b) { var b; }", "b", -1 },
        { "function g() { return b; var b; }", "b", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const analysis = analyse(c.source);
        EXPECT_EQ(resolved_depth(*analysis, c.name), c.depth);
    }
}

// Repeats the resolution rules at nesting depths where walking up scope by scope would be long, so
// that a faster way of resolving must give the same answers as the plain walk.
TEST(SemanticReferences, resolve_through_deep_scope_chains_as_through_short_ones)
{
    // `levels` nested functions, the innermost using `use`; `at` declares `name` at that depth.
    auto const nest = [](int levels, std::string const& declarations, std::string const& use) {
        // The declarations land in the program scope ahead of the functions. Function i is
        // declared at depth i and its parameter at depth i + 1, which is what the expected depths
        // below are computed from.
        std::string source = declarations;
        for (int i = 0; i < levels; ++i) {
            source += "function f" + std::to_string(i) + "(p" + std::to_string(i) + ") {";
        }
        source += use;
        for (int i = 0; i < levels; ++i) {
            source += "}";
        }
        return source;
    };
    struct Case {
        std::string source;
        char const* name;
        std::size_t index;
        int depth;
    };
    // The program is depth 0, so p3 belongs to the fourth function and gives 4, and p97 gives 98.
    // The name f10 is declared in the body of f9 and gives 10. With 100 functions the innermost
    // body is depth 100 and a block inside it 101, which is where the first use of b resolves; the
    // second use, after the block, goes back to the program at 0.
    Case const cases[] = {
        // Far past any short walk: the program's binding, a parameter on the way, none.
        { nest(100, "var a;", "a + a;"), "a", 1, 0 },
        { nest(100, "", "p3 + p97;"), "p3", 0, 4 },
        { nest(100, "", "p3 + p97;"), "p97", 0, 98 },
        { nest(100, "", "g;"), "g", 0, -1 },
        // A block's lexical binding shadows the outer one only inside the block.
        { nest(100, "let b;", "{ let b; b; } b;"), "b", 0, 101 },
        { nest(100, "let b;", "{ let b; b; } b;"), "b", 1, 0 },
        // A function name is bound in the scope around it.
        { nest(60, "", "f10;"), "f10", 0, 10 },
    };
    for (auto const& c : cases) {
        // Shortens the source in the trace, since these texts run to a hundred functions, and adds
        // the name to tell rows with the same beginning apart.
        SCOPED_TRACE(c.source.substr(0, 40) + " " + c.name);
        auto const analysis = analyse(c.source);
        EXPECT_EQ(resolved_depth(*analysis, c.name, c.index), c.depth);
    }
    // Lists keep the order of use, whichever way each reference was resolved.
    auto const analysis = analyse(nest(50, "var a; a; z;", "a; z; y;") + " a; z;");
    // The source uses a and z three times each: before the functions, 50 levels down, and after
    // them. The three uses sit at very different distances from the program scope, yet the lists
    // must come out in source order.
    auto const& scoping = analysis->semantic.scoping;
    auto const& unresolved = scoping.root_unresolved_references();
    ASSERT_EQ(unresolved.size(), 2u);
    // Names are listed by their first unresolved use, so z precedes y, which appears only in the
    // innermost body.
    EXPECT_EQ(unresolved[0].first, "z");
    EXPECT_EQ(unresolved[0].second.size(), 3u);
    EXPECT_EQ(unresolved[1].first, "y");
    auto const a = scoping.get_binding(ScopeId::from_u32(0), "a");
    ASSERT_TRUE(a);
    auto const references = scoping.resolved_references(*a);
    ASSERT_EQ(references.size(), 3u);
    // Ids grow in the order the references are made, so rising ids in the list mean that the deep
    // use was placed between the two outer ones rather than appended when it was resolved.
    EXPECT_LT(references[0].value(), references[1].value());
    EXPECT_LT(references[1].value(), references[2].value());
}

TEST(SemanticReferences, collects_unresolved_names_in_source_order)
{
    auto const analysis = analyse("z; x = 1; z;");
    // One entry per name, placed at its first use and gathering later uses: z holds both of its
    // references and still comes before x. Writing to an undeclared name counts as an unresolved
    // use too.
    auto const& unresolved = analysis->semantic.scoping.root_unresolved_references();
    ASSERT_EQ(unresolved.size(), 2u);
    EXPECT_EQ(unresolved[0].first, "z");
    EXPECT_EQ(unresolved[0].second.size(), 2u);
    EXPECT_EQ(unresolved[1].first, "x");
    EXPECT_EQ(reference_flags(*analysis, "x"), std::vector<std::uint8_t> { ReferenceFlags::Write });
}

TEST(SemanticScopes, marks_direct_eval_and_yield)
{
    struct Case {
        char const* source;
        bool direct;
    };
    // A call is direct when the callee is the plain name eval, with or without parentheses around
    // it. An optional call, a member call and new are not direct. The last row shows that the mark
    // climbs from the block through the function to the program, whose scope is the one tested.
    Case const cases[] = {
        { "eval(x)", true },
        { "(eval)(x)", true },
        { "eval?.(x)", false },
        { "window.eval(x)", false },
        { "new eval(x)", false },
        { "function f() { { eval(x) } }", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const analysis = analyse(c.source);
        auto const& scoping = analysis->semantic.scoping;
        EXPECT_EQ((scoping.scope_flags(ScopeId::from_u32(0)) & ScopeFlags::DirectEval) != 0, c.direct);
    }
    // Scopes are numbered 0 for the program, 1 for f, 2 for the block and 3 for g. The mark goes
    // to the scopes around the call, so g, a sibling, must stay without it.
    auto const nested = analyse("function f() { { eval(x) } } function g() {}");
    auto const& scoping = nested->semantic.scoping;
    EXPECT_NE(scoping.scope_flags(ScopeId::from_u32(1)) & ScopeFlags::DirectEval, 0);
    EXPECT_NE(scoping.scope_flags(ScopeId::from_u32(2)) & ScopeFlags::DirectEval, 0);
    EXPECT_EQ(scoping.scope_flags(ScopeId::from_u32(3)) & ScopeFlags::DirectEval, 0);

    auto const generators = analyse("function* g() { yield 1; } function* h() {}");
    auto const& nodes = generators->semantic.nodes;
    auto const* program = generators->parse.program;
    // The flag sits on the row of the function node, found through the id that the build stored in
    // the tree. It records that a yield was met, not that the function is a generator: h has a
    // star and no yield, and stays unflagged.
    EXPECT_NE(nodes.flags(NodeId::from_u32(program->list[0]->node_id)) & NodeFlagBits::HasYield, 0);
    EXPECT_EQ(nodes.flags(NodeId::from_u32(program->list[1]->node_id)) & NodeFlagBits::HasYield, 0);
}

TEST(SemanticScopes, program_scope_and_strictness)
{
    // Module code is strict without a directive, so even an empty module has both flags, along
    // with its single program node.
    auto const module = analyse("", true);
    EXPECT_EQ(module->semantic.nodes.size(), 1u);
    EXPECT_EQ(module->semantic.scoping.scope_flags(ScopeId::from_u32(0)), ScopeFlags::Top | ScopeFlags::StrictMode);
    EXPECT_TRUE(module->semantic.errors.empty());
    auto const strict = analyse("'use strict'; { }");
    EXPECT_EQ(strict->semantic.scoping.scope_flags(ScopeId::from_u32(0)), ScopeFlags::Top | ScopeFlags::StrictMode);
    // A child of a strict scope is strict.
    EXPECT_EQ(strict->semantic.scoping.scope_flags(ScopeId::from_u32(1)), ScopeFlags::StrictMode);
    // The directive counts by its raw text. Here the source spells the space as an escape, so the
    // string's value equals `use strict` but the program remains sloppy.
    auto const escaped = analyse("'use\\x20strict';");
    EXPECT_EQ(escaped->semantic.scoping.scope_flags(ScopeId::from_u32(0)), ScopeFlags::Top);
    // Class bodies are strict even in a sloppy script, so the octal escape is an error although no
    // directive appears anywhere.
    auto const class_scope = analyse("class C { m() { '\\07'; } }");
    EXPECT_EQ(class_scope->first_message(), "'0'-prefixed octal literals and octal escape sequences are deprecated");
}

TEST(SemanticScopes, table_primitives)
{
    // Drives the tables by hand, with no tree behind them; the node ids are mere numbers here.
    Scoping scoping;
    auto const scope = scoping.add_scope({}, NodeId::from_u32(0), ScopeFlags::Top);
    auto const other = scoping.add_scope(scope, NodeId::from_u32(0), 0);
    EXPECT_FALSE(scoping.has_binding(scope, "a"));
    // Creating a symbol does not bind it. Two symbols named a can therefore exist in one scope,
    // and it is insert_binding that decides which one a lookup finds: the second insertion
    // replaces the first, leaving one binding.
    auto const first = scoping.create_symbol({ 0, 1 }, "a", SymbolFlags::Var, scope, NodeId::from_u32(0));
    auto const second = scoping.create_symbol({ 2, 3 }, "a", SymbolFlags::Var, scope, NodeId::from_u32(0));
    scoping.insert_binding(scope, "a", first);
    scoping.insert_binding(scope, "a", second);
    EXPECT_EQ(scoping.bindings(scope).size(), 1u);
    EXPECT_EQ(scoping.get_binding(scope, "a"), OptionalId<SymbolId>(second));
    // Moving a name that the source scope does not bind must change nothing, so callers need not
    // check for it first.
    scoping.move_binding(other, scope, "missing");
    EXPECT_EQ(scoping.bindings(scope).size(), 1u);
    scoping.move_binding(scope, other, "a");
    EXPECT_FALSE(scoping.has_binding(scope, "a"));
    EXPECT_TRUE(scoping.has_binding(other, "a"));
    // The first redeclaration also records the original declaration as entry 0, taken from the
    // symbol itself. Two calls therefore give three entries, the front one with the span {0, 1}
    // given at creation, while a symbol that was not redeclared has no list and yields a null
    // pointer.
    scoping.add_redeclaration(first, SymbolFlags::Var, NodeId::from_u32(1), { 4, 5 });
    scoping.add_redeclaration(first, SymbolFlags::Lexical, NodeId::from_u32(2), { 6, 7 });
    ASSERT_NE(scoping.redeclarations(first), nullptr);
    ASSERT_EQ(scoping.redeclarations(first)->size(), 3u);
    EXPECT_EQ(scoping.redeclarations(first)->front().span, (Span { 0, 1 }));
    EXPECT_EQ(scoping.redeclarations(second), nullptr);
    // Names are owned copies.
    std::string name = "temporary";
    auto const third = scoping.create_symbol({}, name, 0, scope, NodeId::from_u32(0));
    // Both texts are nine characters long, so the new one goes into the same storage. A table that
    // had kept a view of the caller's string would now read `overwrite`.
    name.assign("overwrite");
    EXPECT_EQ(scoping.symbol_name(third), "temporary");
}

TEST(SemanticScopes, name_equality_compares_every_byte)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    // The lengths lie at and around 8 and 16 bytes, where a comparison by words changes its path:
    // 7, 8, 9, 16, 17 and 26. The differing byte stands at the first, a middle or the last place,
    // so a word left out of the comparison would show.
    Case const cases[] = {
        { "", "", true },
        { "a", "a", true },
        { "a", "b", false },
        { "ab", "a", false },
        { "abcdefg", "abcdefh", false },
        { "abcdefgh", "abcdefgh", true },
        { "abcdefgh", "bbcdefgh", false },
        { "abcdefghi", "abcdefghi", true },
        { "abcdefghi", "xbcdefghi", false },
        { "abcdefghijklmnop", "abcdefghijklmnop", true },
        { "abcdefghijklmnop", "abcdefghXjklmnop", false },
        { "abcdefghijklmnopq", "abcdefghijklmnopq", true },
        { "abcdefghijklmnopq", "abcdefghiXklmnopq", false },
        { "abcdefghijklmnopqrstuvwxyz", "abcdeXghijklmnopqrstuvwxyz", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(NameEqual {}(c.a, c.b), c.equal);
        EXPECT_EQ(NameEqual {}(c.b, c.a), c.equal);
    }
}

// Names are read in fixed-size words, some overlapping: a change at any one byte of a name of
// any length must count, and two copies of one name in different buffers hash alike.
TEST(SemanticScopes, name_equality_and_hash_see_every_byte_of_every_length)
{
    // Starts at size 0, where the inner loop does not run and two empty names must still be equal
    // and hash alike. The upper limit of 20 passes two whole 8-byte words with a remainder.
    for (std::size_t size = 0; size <= 20; ++size) {
        std::string const name = std::string("qwertyuiopasdfghjklzxcvbnm").substr(0, size);
        std::string const copy = name;
        SCOPED_TRACE(name);
        EXPECT_TRUE(NameEqual::same(name, copy));
        EXPECT_EQ(NameHash {}(name), NameHash {}(copy));
        for (std::size_t at = 0; at < size; ++at) {
            SCOPED_TRACE(at);
            std::string changed = name;
            // The character does not occur in the base text, so the changed name is certain to
            // differ at this one place.
            changed[at] = '#';
            EXPECT_FALSE(NameEqual::same(name, changed));
            EXPECT_FALSE(NameEqual::same(changed, name));
        }
    }
}

// The name masks and the table arena against a plain map: every scope answers exactly for the
// names it binds, after removals, whole-table swaps and moves of the `Scoping` itself.
TEST(SemanticScopes, binding_tables_agree_with_a_model)
{
    Scoping scoping;
    constexpr std::uint32_t scope_count = 40;
    std::vector<ScopeId> scopes;
    // Builds a single chain, each scope the child of the one before, with scope 0 as the root.
    for (std::uint32_t i = 0; i < scope_count; ++i) {
        scopes.push_back(scoping.add_scope(
            i == 0 ? OptionalId<ScopeId> {} : OptionalId<ScopeId>(scopes[i - 1]), NodeId::from_u32(0), 0));
    }
    std::vector<std::map<std::string, std::uint32_t>> model(scope_count);
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same sequence in
    // each run, so a failure can be repeated. The result is 15 bits wide, from 0 to 32767.
    std::uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // Makes names of many lengths by putting n % 23 letters in front of the number: 25 gives
    // `nxx25`. The trailing number keeps two different n from producing the same name.
    auto name_of = [](std::uint32_t n) { return "n" + std::string(n % 23, 'x') + std::to_string(n); };
    for (int step = 0; step < 4000; ++step) {
        auto const scope = next() % scope_count;
        // Every fourth scope keeps to a few names, so its table stays small.
        auto const name = name_of(next() % (scope % 4 == 0 ? 6 : 300));
        // About one step in five removes. The name is often not bound at that time, and then the
        // removal must be as harmless as erase on the map.
        if (next() % 5 == 0) {
            scoping.remove_binding(scopes[scope], name);
            model[scope].erase(name);
            continue;
        }
        // A fresh symbol is made for each insertion, so inserting a name again must replace the
        // old symbol. The model does the same by assignment, and a table that kept the first one
        // would disagree.
        auto const symbol = scoping.create_symbol({}, name, 0, scopes[scope], NodeId::from_u32(0));
        scoping.insert_binding(scopes[scope], name, symbol);
        model[scope][name] = symbol.value();
    }
    // Scope 4 is one of those with few names and scope 3 is not, so the swap exchanges tables of
    // quite different sizes.
    scoping.swap_bindings(scopes[3], scopes[4]);
    std::swap(model[3], model[4]);
    // Moves twice, once into a new object and once onto one that already has a scope and a
    // binding. The assignment must drop the old contents: a surviving `gone` would appear in the
    // listing of scope 0 and differ from the model.
    Scoping moved(std::move(scoping));
    Scoping assigned;
    assigned.add_scope({}, NodeId::from_u32(0), 0);
    assigned.insert_binding(
        ScopeId::from_u32(0), "gone", assigned.create_symbol({}, "gone", 0, ScopeId::from_u32(0), NodeId::from_u32(0)));
    assigned = std::move(moved);
    for (std::uint32_t scope = 0; scope < scope_count; ++scope) {
        SCOPED_TRACE(scope);
        EXPECT_EQ(assigned.bindings(scopes[scope]).size(), model[scope].size());
        std::map<std::string, std::uint32_t> listed;
        for (auto const& [name, symbol] : assigned.bindings(scopes[scope])) {
            // The insertion into the map reports false for a name seen before, so a table listing
            // one name twice is caught here even if both entries hold the same symbol.
            EXPECT_TRUE(listed.emplace(std::string(name), symbol.value()).second) << name;
        }
        EXPECT_EQ(listed, model[scope]);
        // Asks for the whole range of names, not just the bound ones. For the scopes with few
        // names, numbers 6 to 299 must be reported as absent, which tests the quick rejection of
        // names as well as the lookup.
        for (std::uint32_t n = 0; n < 300; ++n) {
            auto const name = name_of(n);
            auto const found = model[scope].find(name);
            auto const expected = found == model[scope].end() ? OptionalId<SymbolId> {}
                                                              : OptionalId<SymbolId>(SymbolId::from_u32(found->second));
            EXPECT_EQ(assigned.get_binding(scopes[scope], name), expected) << name;
        }
    }
}

// `n` nested `open`s, `middle`, then `n` `close`s.
std::string nested(std::string_view open, int n, std::string_view middle, std::string_view close)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += open;
    }
    out += middle;
    for (int i = 0; i < n; ++i) {
        out += close;
    }
    return out;
}

// Recomputes each resolution with the simplest possible method, a walk up the parents over the
// finished tables, and compares it with what the build recorded.
TEST(SemanticScopes, references_resolve_to_the_innermost_binding_in_the_order_they_were_made)
{
    // Each reference's symbol is the first binding up its scope chain in the finished tables,
    // and each symbol lists its references, as the global names list theirs, in the order
    // they were made, whichever pass resolved them: chains into the program scope, block
    // functions, chains longer than the direct walk.
    struct Case {
        std::string source;
        bool module;
    };
    // The rows mix the situations that call for different handling: uses before and after a
    // declaration, class names, block functions that hoist or are held back by a let, loop
    // variables, and 40 nested functions or blocks. In the deep rows `shallow` and `outer` are
    // found near the top while `local` and `v` lie elsewhere on the chain.
    Case const cases[] = {
        { "let a = 1; function f(b) { let c = a + b; return () => c + b + a + g; } f(a); var g;", false },
        { "class C { m(x) { return x + C + D; } static s = C; } class D extends C {} new D().m(D);", true },
        { "x; { function x() { return x; } } x; if (y) function y() { return y; } y;", false },
        { "{ let q = 1; { q; } } function q() { q; } q; try { q; } catch (q) { q; } q;", false },
        { "for (let i = 0; i < n; i++) { for (const j of i) { i + j + n; } } n;", false },
        { "let deep = 0; " + nested("(function () { ", 40, "deep; shallow; let local; local;", " })();")
                + " var shallow;",
            false },
        { "let a = 0; " + nested("{ let b = a; ", 40, "a + b;", " }") + " a;", true },
        { "function outer(v) { v; " + nested("function inner() { ", 40, "v; outer; inner;", " } ") + "v; }", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const analysis = analyse(c.source, c.module);
        // Fatal, because a row with an early error would not be the plain program these
        // comparisons assume.
        ASSERT_TRUE(analysis->semantic.errors.empty()) << analysis->first_message();
        auto const& scoping = analysis->semantic.scoping;
        auto const& nodes = analysis->semantic.nodes;
        std::map<std::uint32_t, std::vector<std::uint32_t>> by_symbol;
        std::map<std::string, std::vector<std::uint32_t>> unresolved;
        for (std::uint32_t i = 0; i < scoping.reference_count(); ++i) {
            auto const id = ReferenceId::from_u32(i);
            auto const& reference = scoping.reference(id);
            auto const name = nodes.node(reference.node)->text_view();
            // Stays empty if the walk passes the program scope without a match, which is the
            // expected state of a global name. The loop stops at the first match, so an inner
            // binding hides an outer one.
            OptionalId<SymbolId> expected;
            for (OptionalId<ScopeId> scope = reference.scope; scope && !expected;
                 scope = scoping.scope_parent(*scope)) {
                expected = scoping.get_binding(*scope, name);
            }
            EXPECT_EQ(reference.symbol, expected) << name;
            if (expected) {
                // References are visited by rising id, so each list built here is in the order of
                // creation. Comparing whole vectors below therefore checks the order, and also
                // catches a reference listed twice or left out.
                by_symbol[(*expected).value()].push_back(i);
            } else {
                unresolved[std::string(name)].push_back(i);
            }
        }
        for (auto const& [symbol, expected] : by_symbol) {
            std::vector<std::uint32_t> listed;
            for (auto const id : scoping.resolved_references(SymbolId::from_u32(symbol))) {
                listed.push_back(id.value());
            }
            EXPECT_EQ(listed, expected) << scoping.symbol_name(SymbolId::from_u32(symbol));
        }
        // Gathered into a map because the order between names is of no concern here; the order
        // within each name still is.
        std::map<std::string, std::vector<std::uint32_t>> listed_unresolved;
        for (auto const& [name, references] : scoping.root_unresolved_references()) {
            for (auto const id : references) {
                listed_unresolved[std::string(name)].push_back(id.value());
            }
        }
        EXPECT_EQ(listed_unresolved, unresolved);
    }
}

TEST(SemanticScopes, reservation_follows_the_statistics)
{
    // The counts are 2 scopes, 4 symbols and 1 reference, and half is added to each. One reference
    // times 1.5 is 1.5, of which the fraction is dropped, so the capacity stays 1.
    SemanticOptions options;
    options.spare_capacity = 0.5;
    auto const spare = analyse("function f(a, b) { let c = a; }", false, options);
    // Counted scopes 2, symbols 4, references 1: reserved 3, 6 and 1.
    EXPECT_EQ(spare->semantic.scoping.scope_capacity_for_testing(), 3u);
    EXPECT_EQ(spare->semantic.scoping.symbol_capacity_for_testing(), 6u);
    EXPECT_EQ(spare->semantic.scoping.reference_capacity_for_testing(), 1u);
    SemanticOptions negative;
    // A factor of 1 - 2.0 would make a negative size. The build must come through it and still
    // record both scopes.
    negative.spare_capacity = -2.0;
    auto const none = analyse("function f(a, b) { let c = a; }", false, negative);
    EXPECT_EQ(none->semantic.scoping.scope_count(), 2u);
    SemanticOptions preset;
    // Preset counts are taken as they are: the source `x;` is not counted, and the spare fraction
    // is not applied to them. Otherwise the 7 scopes would become 28 with a spare of 3.0.
    preset.preset_stats = Stats { 40, 7, 9, 11 };
    preset.spare_capacity = 3.0;
    auto const given = analyse("x;", false, preset);
    EXPECT_EQ(given->semantic.scoping.scope_capacity_for_testing(), 7u);
    EXPECT_EQ(given->semantic.scoping.symbol_capacity_for_testing(), 9u);
    EXPECT_EQ(given->semantic.nodes.capacity_for_testing(), 40u);
}

// Runs nearly the whole range of syntax through the builder at once, then checks rules that hold
// for any tree. A new kind of node that the counter and the builder treat differently shows up
// here when the source contains it.
TEST(SemanticBuilder, the_tables_match_the_statistics_of_a_varied_program)
{
    char const* const source = R"(
        'use strict';
        import d, * as ns from 'm';
        export { d as e };
        export default class extends ns.Base { #p = 1; static #q() {} get x() { return this.#p; }
            static { var s = 1; } constructor(...a) { super(...a); new.target; } }
        export const [x1, , { y1 = 2, ...r1 }] = [1, 2, {}];
        label: for (let i = 0, j; i < 10; i++) { if (i) continue label; else break; }
        for (const k in {}) {} for (var v of [1, [2]]) ;
        switch (x1) { case 1: let z; break; default: }
        try { throw 1 } catch ({ message }) { } finally { }
        const o = { a, b: 1, [d]: 2, ...ns, m() {}, get g() { return 1; }, set g(v) {} };
        ({ a: o.p, b = 2, ...o.rest } = o); [o.q, ...o.r] = [1];
        async function* gen(p = 1, [q] = [], { r } = {}, ...rest) { yield* await p; for await (const t of q) {} }
        `t${1}e${2}`; tag`x${o}`; a?.b?.[c]?.(d); (0, eval)('1'); import('m'); import.meta;
        x1 = typeof a === 'b' ? void 0 : (-1) ** 2 || (a ?? b) && !c;
        var re = /ab+c/giu, big = 10n, fn = function named() { return named; }, arrow = async (u) => u;
        with_: { }
    )";
    auto const analysis = analyse(source, true);
    EXPECT_TRUE(analysis->semantic.errors.empty()) << analysis->first_message();
    auto const stats = Stats::count(*analysis->parse.program, false);
    auto const& result = analysis->semantic;
    EXPECT_EQ(result.nodes.size(), stats.nodes);
    EXPECT_EQ(result.scoping.scope_count(), stats.scopes);
    EXPECT_EQ(result.scoping.symbol_count(), stats.symbols);
    EXPECT_EQ(result.scoping.reference_count(), stats.references);
    // Every node row refers to its node, whose id cell holds the row.
    for (std::uint32_t i = 0; i < result.nodes.size(); ++i) {
        auto const id = NodeId::from_u32(i);
        // Rows with a kind outside the syntax tree's own range are left out of this check. For the
        // others the link must hold in both directions, from row to node and from node back to
        // row.
        if (static_cast<int>(result.nodes.kind(id)) < ast::node_kind_count) {
            EXPECT_EQ(result.nodes.node(id)->node_id, i);
        }
        // Rows are numbered parents first, so a parent's id is not greater than its child's. For
        // row 0 this leaves 0 as the sole possible parent, which makes the root its own.
        EXPECT_LE(result.nodes.parent(id).value(), i);
    }
    // Each row's subtree is the run of rows folded into it from its descendants' parents.
    std::vector<std::uint32_t> ends(result.nodes.size(), 0);
    // Walks the rows backwards so that a row's end is final before it is passed on to its parent.
    // The test comes before the decrement, so the unsigned index still visits 0 and then stops.
    // Example: with parents 0, 0, 1, 0 for rows 0 to 3, row 3 ends at 4, rows 2 and 1 at 3, and
    // row 0 at 4.
    for (std::uint32_t i = result.nodes.size(); i-- > 0;) {
        ends[i] = std::max(ends[i], i + 1);
        // The root is its own parent and has nowhere to pass its end.
        if (i != 0) {
            auto& parent_end = ends[result.nodes.parent(NodeId::from_u32(i)).value()];
            parent_end = std::max(parent_end, ends[i]);
        }
    }
    for (std::uint32_t i = 0; i < result.nodes.size(); ++i) {
        EXPECT_EQ(result.nodes.subtree_end(NodeId::from_u32(i)), ends[i]) << i;
    }
    // Every resolved reference is in its symbol's list exactly once.
    for (std::uint32_t i = 0; i < result.scoping.reference_count(); ++i) {
        auto const id = ReferenceId::from_u32(i);
        auto const& reference = result.scoping.reference(id);
        if (reference.symbol) {
            auto const& list = result.scoping.resolved_references(*reference.symbol);
            EXPECT_EQ(std::count(list.begin(), list.end(), id), 1);
        }
    }
}

TEST(SemanticBuilder, analyses_the_deepest_nesting_the_parser_accepts)
{
    struct Shape {
        char const* open;
        char const* close;
    };
    // Each source is the opening text repeated and then the closing text repeated, with nothing
    // between. Only the node counts are compared, so it does not matter that nested `l: ` repeats
    // a label and yields early errors.
    Shape const shapes[] = {
        { "[", "]" },
        { "{", "}" },
        { "(a) => ", "0" },
        { "function f() {", "}" },
        { "class C { m() {", "} }" },
        { "if (a) {", "}" },
        { "x = { a: ", "0 }" },
        { "l: ", ";" },
    };
    // On a stack ample for the deepest nesting, so that the parser's count decides and not the
    // stack check (whose floor the sanitizers' larger frames reach sooner).
    auto thread = platform::Thread::spawn("deepest", std::size_t { 512 } << 20, [&] {
        for (auto const& shape : shapes) {
            SCOPED_TRACE(shape.open);
            // Find the deepest nesting that still parses, then analyse it.
            std::size_t depth = max_nesting_depth;
            // Drops about an eighth per attempt, for example from 1000 to 874. The added 1
            // guarantees progress at small depths, and the step is not larger than the depth while
            // that is at least 1, so the unsigned value does not wrap. Depth 0 is the empty
            // program, which parses, so the search ends.
            for (;; depth -= depth / 8 + 1) {
                std::string source;
                for (std::size_t i = 0; i < depth; ++i) {
                    source += shape.open;
                }
                for (std::size_t i = 0; i < depth; ++i) {
                    source += shape.close;
                }
                StringArena arena;
                auto parsed = parse(source, arena, {}, SourceType::Script);
                if (!parsed.diagnostics.empty()) {
                    // Goes on to the next smaller depth through the loop's step. A tree from a
                    // failed parse is not analysed.
                    continue;
                }
                auto const result = semantic_build(parsed, source);
                EXPECT_EQ(result.nodes.size(), Stats::count(*parsed.program, false).nodes);
                break;
            }
        }
    });
    // Without a thread there is nothing to join, hence the fatal check. The join must happen in
    // this test, as the thread uses the shapes of this frame by reference.
    ASSERT_TRUE(thread.has_value());
    thread->join();
}

// Asks to stop at the first poll. The context pointer is unused, which is why the callback below
// is given a null one.
bool stop_at_once(void*) { return true; }

TEST(SemanticBuilder, an_interrupt_stops_the_walk_at_node_4096)
{
    // Each `a;` is a statement and an identifier, so 3000 of them with the program make 6001
    // nodes. That is well past the first poll at 4096, and without an interrupt all of them must
    // be recorded.
    std::string source;
    for (int i = 0; i < 3000; ++i) {
        source += "a;";
    }
    SemanticOptions options;
    options.interrupt = lexer::InterruptCallback { nullptr, stop_at_once };
    auto const analysis = analyse(source, false, options);
    EXPECT_TRUE(analysis->semantic.interrupted);
    // The bound leaves a little room for rows added around the poll. Polling less often, or
    // walking on after the stop, would go beyond it.
    EXPECT_LE(analysis->semantic.nodes.size(), 4097u + 2);
    auto const plain = analyse(source);
    EXPECT_FALSE(plain->semantic.interrupted);
    EXPECT_EQ(plain->semantic.nodes.size(), 6001u);
}

TEST(SemanticBuilder, module_export_and_import_checks)
{
    // A local export needs a declaration in the module, before or after it; `export { a } from
    // 'm'` names something in another module and is not checked. The script rows hold whether the
    // parser or the build reports the error, as expect_errors takes both.
    ErrorCase const cases[] = {
        { "export { a };", true, { "Export 'a' is not defined" } },
        { "export { a }; let b;", true, { "Export 'a' is not defined" } },
        { "export { a }; let abcd;", true, { "Export 'a' is not defined" } },
        { "export { a } from 'm';", true, {} },
        { "export { a }; function a() {}", true, {} },
        { "import 'm';", false, { "Cannot use import statement outside a module" } },
        { "export default 1;", false, { "Cannot use export statement outside a module" } },
        { "import.meta", false, { "Unexpected import.meta expression" } },
        { "import.meta", true, {} },
    };
    EXPECT_ERROR_TABLE(cases);
    auto const suggested = analyse("export { a }; let b;", true);
    // A suggestion is made for a near name only: b is one edit away from a, while abcd is three
    // away and gives no help text.
    EXPECT_EQ(suggested->semantic.errors[0].help, std::optional<std::string>("Did you mean 'b'?"));
    auto const far = analyse("export { a }; let abcd;", true);
    EXPECT_EQ(far->semantic.errors[0].help, std::nullopt);
}

std::string const reserved(char const* word) { return std::string("The keyword '") + word + "' is reserved"; }

// These rows check that a word's meaning follows the context around it, strict code, generator,
// async function, static block or module, and that the message names the right context.
TEST(SemanticEarlyErrors, identifiers_and_reserved_words)
{
    // One wording serves for assignments and for bindings: a parameter, a catch parameter or a
    // class of that name gets it too. Reading the name stays allowed, so `eval.x = 1` and
    // `f(eval)` pass in strict code.
    std::string const assign_eval = "Cannot assign to 'eval' in strict mode";
    std::string const assign_arguments = "Cannot assign to 'arguments' in strict mode";
    // Contexts end at different borders. A function inside a field initializer has its own
    // `arguments` and passes, while an arrow shares the outer one and fails. The name of a
    // generator expression belongs to the generator, so `function* yield() {}` fails as an
    // expression but passes as a declaration, whose name belongs to the code around it. `class
    // arguments {}` fails in a sloppy script because class code is strict.
    ErrorCase const cases[] = {
        { "'use strict'; var let;", false, { reserved("let") } },
        { "'use strict'; function f(static) {}", false, { reserved("static") } },
        { "'use strict'; implements;", false, { reserved("implements") } },
        { "var let;", false, {} },
        { "let [a] = [1]; var yield;", false, {} },
        { "'use strict'; var yield;", false, { reserved("yield") } },
        { "var await;", false, {} },
        { "var await;", true, { "Cannot use `await` as an identifier in an async context" } },
        { "function f() { var await; }", true, { reserved("await") } },
        { "await: ;", false, {} },
        { "class C { static { var await; } }", false, { "Cannot use await in class static initialization block" } },
        { "class C { static { class await {} } }", false, { "Cannot use await in class static initialization block" } },
        { "async function f() { var await; }", false, { "Cannot use `await` as an identifier in an async context" } },
        { "async function f() { function await() {} }", false,
            { "Cannot use `await` as an identifier in an async context" } },
        { "function await() {} async function f() { function g() { var await; } }", false, {} },
        { "async () => { var await; }", false, { "Cannot use `await` as an identifier in an async context" } },
        { "async (a = (await) => 0) => 0", false, { reserved("await") } },
        { "async function f() { () => { var await; } }", false, {} },
        { "function* g() { var yield; }", false, { "Cannot use `yield` as an identifier in a generator context" } },
        { "'use strict'; function g() { var yield; }", false, { reserved("yield") } },
        { "var g = function* yield() {};", false, { "Cannot use `yield` as an identifier in a generator context" } },
        { "function* yield() {}", false, {} },
        { "'use strict'; function f(eval) {}", false, { assign_eval } },
        { "'use strict'; try {} catch (arguments) {}", false, { assign_arguments } },
        { "function eval() {}", false, {} },
        { "class arguments {}", false, { assign_arguments } },
        { "let let = 1;", false, { "`let` cannot be declared as a variable name inside of a `let` declaration" } },
        { "const [let] = a;", false,
            { "`let` cannot be declared as a variable name inside of a `const` declaration" } },
        { "'use strict'; eval = 1;", false, { assign_eval } },
        { "'use strict'; [arguments] = a;", false, { assign_arguments } },
        { "'use strict'; eval++;", false, { assign_eval } },
        { "'use strict'; eval.x = 1; f(eval); [a = eval] = b;", false, {} },
        { "class C { x = arguments; }", false, { "'arguments' is not allowed in class field initializer" } },
        { "class C { static { arguments; } }", false, { "'arguments' is not allowed in static initialization block" } },
        { "class C { x = function () { arguments; }; }", false, {} },
        { "class C { x = () => arguments; }", false, { "'arguments' is not allowed in class field initializer" } },
        { "new.target", false, { "Unexpected new.target expression" } },
        { "function f() { new.target; () => new.target; }", false, {} },
        { "class C { x = new.target; static { new.target; } }", false, {} },
    };
    EXPECT_ERROR_TABLE(cases);
}

// Covers the targets of break and continue, where labels may stand, and which statements may have
// a function declaration as their body.
TEST(SemanticEarlyErrors, labels_and_jumps)
{
    std::string const undefined_label = "Use of undefined label";
    // For continue, the label must belong to the loop itself, possibly through further labels: `a:
    // b: while (1) continue a;` passes, but with a block between label and loop it fails. A switch
    // accepts break and lets continue through to the loop outside. A function ends the search, and
    // a label known beyond that border gets its own message instead of the one for an undefined
    // label. Three default clauses give a single error.
    ErrorCase const cases[] = {
        { "a: while (1) continue a;", false, {} },
        { "a: b: while (1) continue a;", false, {} },
        { "l: { continue l; }", false,
            { "A `continue` statement can only jump to a label of an enclosing `for`, `while` or `do while` "
              "statement." } },
        { "a: b: { while (1) continue a; }", false,
            { "A `continue` statement can only jump to a label of an enclosing `for`, `while` or `do while` "
              "statement." } },
        { "function f() { break; }", false, { "Illegal break statement" } },
        { "continue;", false, { "Illegal continue statement: no surrounding iteration statement" } },
        { "switch (1) { case 1: break; }", false, {} },
        { "while (1) { switch (1) { case 1: continue; } }", false, {} },
        { "a: { break b; }", false, { undefined_label } },
        { "l: for(;;) { (function(){ break l; }); }", false, { "Jump target cannot cross function boundary." } },
        { "while (1) { () => { break; }; }", false, { "Illegal break statement" } },
        { "a: a: ;", false, { "Label `a` has already been declared" } },
        { "a: { } a: { }", false, {} },
        { "a: function f() { a: ; }", false, {} },
        { "'use strict'; l: function f() {}", false, { "Invalid function declaration" } },
        { "if (x) l: function f() {}", false, { "Invalid function declaration" } },
        { "l: function f() {}", false, {} },
        { "while (x) function f() {}", false, { "Invalid function declaration" } },
        { "'use strict'; if (x) function f() {}", false, { "Invalid function declaration" } },
        { "switch (x) { default: default: default: }", false,
            { "A 'default' clause cannot appear more than once in a 'switch' statement." } },
    };
    EXPECT_ERROR_TABLE(cases);
    // The label abd is one edit from abc and earns a suggestion; xyz shares no letter with it and
    // gets none.
    auto const suggested = analyse("abc: { break abd; }");
    EXPECT_EQ(suggested->semantic.errors[0].help, std::optional<std::string>("Did you mean 'abc'?"));
    auto const far = analyse("abc: { break xyz; }");
    EXPECT_EQ(far->semantic.errors[0].help, std::nullopt);
    auto const continue_help = analyse("continue;");
    // Pins the help text by its length alone, so a change of its wording that alters the length
    // has to be repeated here.
    EXPECT_EQ(continue_help->semantic.errors[0].help->size(), 89u);
    // Label a is not named by a jump, while b is, so the list must hold just the first.
    auto const unused = analyse("a: ; b: while (1) break b;");
    ASSERT_EQ(unused->semantic.unreferenced_labels.size(), 1u);
    EXPECT_EQ(unused->semantic.nodes.node(unused->semantic.unreferenced_labels[0])->a->text_view(), "a");
    auto const two_defaults = analyse("switch (x) { default: default: }");
    EXPECT_EQ(two_defaults->semantic.errors[0].code, std::optional<std::string>("1113"));
}

TEST(SemanticEarlyErrors, loops_literals_and_statements)
{
    std::string const octal = "'0'-prefixed octal literals and octal escape sequences are deprecated";
    // The backslashes are doubled for C++, so the program sees half of them. `'\0'` is allowed in
    // strict code since no digit follows, `'\08'` is not, and `'\\0'` is an escaped backslash
    // followed by a plain 0. In `'\07'; 'use strict';` the escape stands before the directive and
    // is still an error, because the directive makes the whole body strict. After an ordinary
    // statement the same string is no directive, so `delete x; 'use strict';` stays sloppy.
    ErrorCase const cases[] = {
        { "for (var x = 1 in o);", false, {} },
        { "for (let x = 1 in o);", false, { "for-in loop variable declaration may not have an initializer" } },
        { "for (var [x] = 1 in o);", false, { "for-in loop variable declaration may not have an initializer" } },
        { "'use strict'; for (var x = 1 in o);", false,
            { "for-in loop variable declaration may not have an initializer" } },
        { "for (var x = 1 of o);", false, { "for-of loop variable declaration may not have an initializer" } },
        { "for (let a, b of o);", false, { "Only a single declaration is allowed in a `for...of` statement" } },
        { "class C { static { for await (x of y); } }", false,
            { "Cannot use 'for await' in class static initialization block" } },
        { "'use strict'; with (a) {}", false, { "'with' statements are not allowed" } },
        { "with (a) {}", false, {} },
        { "'use strict'; '\\08';", false, { octal } },
        { "'use strict'; '\\0';", false, {} },
        { "'use strict'; '\\\\0';", false, {} },
        { "'use strict'; '\\8';", false, { "Invalid escape sequence" } },
        { "'\\08';", false, {} },
        { "'use strict'; 010;", false, { octal } },
        { "'use strict'; 08;", false, { "Decimals with leading zeros are not allowed in strict mode" } },
        { "'use strict'; 0o10; 0; 0.5;", false, {} },
        { "function f() { '\\07'; 'use strict'; }", false, { octal } },
        { "function f(a = 1) { 'use strict'; }", false,
            { "Illegal 'use strict' directive in function with non-simple parameter list" } },
        { "function f(a) { 'use strict'; }", false, {} },
        { "([a]) => { 'use strict'; }", false,
            { "Illegal 'use strict' directive in function with non-simple parameter list" } },
        { "'use strict'; delete x;", false, { "Delete of an unqualified identifier in strict mode." } },
        { "'use strict'; delete (x);", false, { "Delete of an unqualified identifier in strict mode." } },
        { "delete x; 'use strict'; delete o.x;", false, {} },
        { "({ __proto__: a, __proto__: b })", false, { "Identifier `__proto__` has already been declared" } },
        { "({ '__proto__': a, __proto__: b })", false, { "Identifier `__proto__` has already been declared" } },
        { "({ __proto__: a, __proto__: b, __proto__: c })", false,
            { "Identifier `__proto__` has already been declared",
                "Identifier `__proto__` has already been declared" } },
        { "({ __proto__: a, __proto__ })", false, {} },
        { "({ __proto__: a, ['__proto__']: b })", false, {} },
        { "({ __proto__: a, __proto__() {} })", false, {} },
        { "/a(/;", false, { "Invalid regular expression: Unterminated capturing group" } },
        { "/[b-a]/;", false, { "Invalid regular expression: Character class atom range out of order" } },
        { "/a/gimsuy; /(?<n>a)\\k<n>/;", false, {} },
        // A call as an assignment target: only sloppy code of a web host takes one.
        { "f() = 1; f() += 1; f()++; --f(); for (f() in o); for (f() of o);", false, {} },
        { "'use strict'; f() = 1;", false, { "Invalid left-hand side in assignment" } },
        { "'use strict'; f() *= 1;", false, { "Invalid left-hand side in assignment" } },
        { "'use strict'; f()++;", false, { "Invalid left-hand side in assignment" } },
        { "'use strict'; for (f() of o);", false, { "Invalid left-hand side in assignment" } },
        { "function g() { 'use strict'; for (f() in o); }", false, { "Invalid left-hand side in assignment" } },
        { "class C { m() { ++f(); } }", false, { "Invalid left-hand side in assignment" } },
        { "f() = 1;", true, { "Invalid left-hand side in assignment" } },
        { "'use strict'; f(f() + 1); o.f = 1;", false, {} },
    };
    EXPECT_ERROR_TABLE(cases);
}

// Direct eval code inside a class body may use the private names declared around the call,
// in its own code and in classes it declares; every other private name stays an error.
TEST(SemanticEarlyErrors, eval_code_uses_the_private_names_around_it)
{
    // The outer names are written without the `#`, as the build option expects them.
    struct Case {
        char const* source;
        std::vector<std::string> outer;
        std::vector<std::string> expected;
    };
    // The message depends on where the use stands: outside a class body an unknown name is not
    // allowed there at all, inside one it must be declared in an enclosing class. An outer name
    // lifts these two errors but not the others, so deleting `this.#m` is rejected even though m
    // is known.
    Case const cases[] = {
        { "this.#m; #m in o; o?.#m; C.#s();", { "m", "s" }, {} },
        { "this.#x;", { "m" }, { "Private identifier '#x' is not allowed outside class bodies" } },
        { "this.#m;", {}, { "Private identifier '#m' is not allowed outside class bodies" } },
        { "class D { #d; f(o) { return o.#m + this.#d; } }", { "m" }, {} },
        { "class D { f(o) { return o.#y; } }", { "m" },
            { "Private field '#y' must be declared in an enclosing class" } },
        { "(() => function () { return this.#m; })();", { "m" }, {} },
        { "delete this.#m;", { "m" }, { "The operand of a 'delete' operator cannot be a private identifier." } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        // Lives on the stack and is filled in place. It is not moved afterwards, so views into its
        // text remain valid.
        Analysis analysis;
        analysis.source = c.source;
        analysis.arena = std::make_unique<StringArena>();
        analysis.parse = parse(analysis.source, *analysis.arena, {}, SourceType::Script);
        ASSERT_TRUE(analysis.parse.diagnostics.empty()) << analysis.parse.diagnostics.front().message;
        SemanticOptions options;
        // The option is a view, not a copy. It points into the table of cases, which outlives the
        // build.
        options.outer_private_names = c.outer;
        analysis.semantic = semantic_build(analysis.parse, analysis.source, std::move(options));
        EXPECT_EQ(analysis.messages(), c.expected);
    }
}

TEST(SemanticEarlyErrors, classes_super_and_private_names)
{
    // The first message is for a super call in the wrong kind of function, the second for a super
    // property outside methods, fields and static blocks. A super call in the constructor of a
    // class without `extends` has a third wording of its own.
    std::string const super_call
        = "Super calls are not permitted outside constructors or in nested functions inside constructors.";
    std::string const super_outside
        = "'super' can only be referenced in members of derived classes or object literal expressions.";
    // Several rules depend on what surrounds a use. Arrows keep the super of the constructor
    // around them, plain functions do not. A computed key is evaluated outside its class, so
    // `[super.x]` fails at the top level but passes in a class nested in a method. Private names
    // may be used before their declaration, so they can be checked only when the class is
    // complete. A getter and a setter share a name if both are static or both are not. In `async(x
    // = await)` await is a plain name until an arrow follows.
    ErrorCase const cases[] = {
        { "class {}", false, { "A class name is required." } },
        { "@d class {}", false, { "A class name is required." } },
        { "{ class extends B {} }", false, { "A class name is required." } },
        { "export default class {}", true, {} },
        { "class A { constructor() { super(); } }", false, { "'super' can only be referenced in a derived class." } },
        { "class A extends B { constructor() { super(); } }", false, {} },
        { "class A extends B { m() { super(); } }", false, { super_call } },
        { "class A extends B { constructor() { function f() { super(); } } }", false, { super_call } },
        { "class A extends B { constructor() { () => super(); } }", false, {} },
        { "class A extends B { x = super.y; }", false, {} },
        { "class A { static { super.y; } }", false, {} },
        { "({ m() { return super.y; } })", false, {} },
        { "({ get m() { return super.y; } })", false, {} },
        { "class A { x = super(); }", false, { super_call } },
        { "({ f: function () { super.y; } })", false, { super_outside } },
        { "super.y;", false, { super_outside } },
        { "class A extends B { [super.x]() {} }", false, { super_outside } },
        { "class A { m() { class B extends C { [super.x]() {} } } }", false, {} },
        { "class C { #x; m() { this.#x; #x in this; } }", false, {} },
        { "class C { #x; m() { delete this.#x; } }", false,
            { "The operand of a 'delete' operator cannot be a private identifier." } },
        { "class C { #x; m() { delete this?.#x; } }", false,
            { "The operand of a 'delete' operator cannot be a private identifier." } },
        { "class C extends D { #x; m() { super.#x; } }", false, { "Private fields cannot be accessed on super" } },
        { "this.#x;", false, { "Private identifier '#x' is not allowed outside class bodies" } },
        { "#x in o;", false, { "Private identifier '#x' is not allowed outside class bodies" } },
        { "class A { #b; m() { class B { m() { this.#b; } } } }", false, {} },
        { "class A { #a; m() { this.#c; } }", false, { "Private field '#c' must be declared in an enclosing class" } },
        { "class A { m() { this.#a; } #a; }", false, {} },
        { "class C { get #a() {} get #a() {} }", false, { "Identifier `#a` has already been declared" } },
        { "class C { get #a() {} set #a(v) {} }", false, {} },
        // Mended: a third accessor of a completed pair is a duplicate.
        { "class C { get #a() {} set #a(v) {} get #a() {} }", false, { "Identifier `#a` has already been declared" } },
        { "class C { static get #a() {} set #a(v) {} }", false, { "Identifier `#a` has already been declared" } },
        { "class C { #x; #x; }", false, { "Identifier `#x` has already been declared" } },
        { "class C { #x; x; #x; }", false, { "Identifier `#x` has already been declared" } },
        { "class C { x; x; static x() {} }", false, {} },
        { "class C { constructor() {} constructor() {} constructor() {} }", false,
            { "Multiple constructor implementations are not allowed." } },
        { "export default class {}", true, {} },
        { "class number {} class string {} class any {}", false, {} },
        { "async function f(a = await 1) {}", false, { "await expression not allowed in formal parameter" } },
        // Async arrows: the head is read as call arguments and checked once the arrow is seen.
        { "async (x = await) => x;", false, { "The keyword 'await' is reserved" } },
        { "async ({a = await}) => a;", false, { "The keyword 'await' is reserved" } },
        { "async ([a] = [await]) => a;", false, { "The keyword 'await' is reserved" } },
        { "async function f() { async (x = await 1) => x; }", false,
            { "await expression not allowed in formal parameter" } },
        { "async (x = await 1) => x;", true, { "await expression not allowed in formal parameter" } },
        { "async(x = await); async (x = function() { await; }) => x;", false, {} },
        { "async (x = async function() { await 1; }) => x;", false, {} },
        { "function* g(a = yield) {}", false, { "yield expression not allowed in formal parameter" } },
        { "class C { static { await 0; } }", true, { "Cannot use await in class static initialization block" } },
    };
    EXPECT_ERROR_TABLE(cases);
    // The suggestion is offered with its `#`: the unknown `#b` is one edit from the declared
    // `#bb`.
    auto const suggested = analyse("class A { #bb; m() { this.#b; } }");
    EXPECT_EQ(suggested->semantic.errors[0].help, std::optional<std::string>("Did you mean '#bb'?"));
    auto const not_derived = analyse("class A { constructor() { super(); } }");
    // The error points at two places, the super call and the class that lacks the `extends`
    // clause; the second label carries the explanation.
    ASSERT_EQ(not_derived->semantic.errors[0].labels.size(), 2u);
    EXPECT_EQ(
        not_derived->semantic.errors[0].labels[1].text, std::optional<std::string>("class does not have `extends`"));
    auto const call = analyse("class A extends B { m() { super(); } }");
    EXPECT_EQ(call->semantic.errors[0].code, std::optional<std::string>("2337"));
    // The class table records the elements and their private names.
    auto const table = analyse("class C { get #a() {} set #a(v) {} m() { this.#a; } x = 1; accessor y; }");
    // Elements are stored in source order: getter 0, setter 1, method 2, property 3 and accessor
    // 4. The single use `this.#a` is linked to two element indexes because the getter and the
    // setter declare the name together.
    auto const& record = table->semantic.classes.classes.at(0);
    ASSERT_EQ(record.elements.size(), 5u);
    EXPECT_EQ(record.elements[0].kind, ElementKind::GetterMethod);
    EXPECT_EQ(record.elements[1].kind, ElementKind::SetterMethod);
    EXPECT_EQ(record.elements[3].kind, ElementKind::Property);
    ASSERT_EQ(record.private_references.size(), 1u);
    EXPECT_EQ(record.private_references[0].element_indexes.size(), 2u);
}

TEST(SemanticSupport, edit_distance_and_suggestions)
{
    // Three edits: k to s, e to i, and a g added at the end. Against an empty text the distance is
    // the length of the other.
    EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
    EXPECT_EQ(edit_distance("", "abc"), 3u);
    // The first text is one letter encoded in two bytes. A distance of 1 shows that characters are
    // compared, not bytes, which would give 2.
    EXPECT_EQ(edit_distance("\xC3\xA9", "e"), 1u);
    std::vector<std::string_view> const labels { "ab", "ad" };
    // Both labels are one edit away, and the earlier one in the list wins.
    EXPECT_EQ(find_suggestion("ac", labels), std::optional<std::string_view>("ab"));
    std::vector<std::string_view> const wide { "x\xC3\xA9\xC3\xA9" };
    // Counted in characters the candidate is two edits away, one replacement and one addition,
    // which is too far for a name of two letters.
    EXPECT_EQ(find_suggestion("xy", wide), std::nullopt);
    std::vector<std::string_view> const exact { "ab", "ac" };
    // The list contains the very name asked for, and then nothing is suggested, although `ab` is
    // only one edit away.
    EXPECT_EQ(find_suggestion("ac", exact), std::nullopt);
}

TEST(SemanticSupport, parser_side_diagnostics)
{
    // The second and third spans are optional and add a label each when given, so the three calls
    // yield three, one and two labels. The long help text comes with the full set, the short one
    // with the two incomplete sets; both are pinned by length.
    auto const full = diagnostic_diff_marker({ 0, 7 }, Span { 10, 17 }, Span { 20, 27 });
    EXPECT_EQ(full.message, "Encountered diff marker");
    ASSERT_EQ(full.labels.size(), 3u);
    EXPECT_TRUE(full.labels[0].primary);
    EXPECT_EQ(full.help->size(), 584u);
    EXPECT_EQ(full.labels[2].text, std::optional<std::string>("this marker concludes the conflict region"));
    auto const start_only = diagnostic_diff_marker({ 0, 7 }, std::nullopt, std::nullopt);
    EXPECT_EQ(start_only.labels.size(), 1u);
    EXPECT_EQ(start_only.help->size(), 158u);
    auto const start_and_end = diagnostic_diff_marker({ 0, 7 }, std::nullopt, Span { 20, 27 });
    EXPECT_EQ(start_and_end.labels.size(), 2u);
    EXPECT_EQ(start_and_end.help->size(), 158u);
    // The first label is the primary one and names the token that was wanted; the second leads
    // back to the opening bracket. Code that shows a single place therefore has to look for the
    // primary flag.
    auto const expected = diagnostic_expected_token(")", "}", { 5, 6 }, { 1, 2 });
    EXPECT_EQ(expected.message, "Expected `)` but found `}`");
    EXPECT_EQ(expected.labels[0].text, std::optional<std::string>("`)` expected"));
    EXPECT_TRUE(expected.labels[0].primary);
    EXPECT_EQ(expected.labels[1].text, std::optional<std::string>("Opened here"));
    auto const exported = diagnostic_duplicated_export("a", { 9, 10 }, { 20, 21 });
    EXPECT_EQ(exported.message, "Duplicated export 'a'");
    EXPECT_EQ(exported.labels[1].text, std::optional<std::string>("It cannot be redeclared here"));
}

}

}
