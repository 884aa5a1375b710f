// Sources built to exhaust a recursive front end: chains and nests of a million operands or
// levels. Each must parse and analyse, or stop with the nesting error; none may crash. They
// run on threads of known stack size: 8 MiB (a widget thread) and 1 MiB (the smallest).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_ast/ast_dump.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"
#include "ozmin-safe/vellum/vellum_semantic/stats.h"
#include "platform/thread.h"

namespace vellum::semantic {
namespace {

constexpr std::string_view too_deep = "Source text nests too deeply to be parsed";

constexpr std::string_view type_assertion = "Type assertion expressions can only be used in TypeScript files.";
constexpr std::string_view parameter_modifier = "Parameter modifiers can only be used in TypeScript files.";

// What the source must give on the 8 MiB stack; on the 1 MiB one each may also stop with the
// nesting error. A refused source is read to its end and refused with the case's `refusal`
// (a type after `as`, for example).
enum class Expect { Ok, OkOrTooDeep, Refused, RefusedOrTooDeep };

struct HostileCase {
    std::string_view name;
    std::string_view prefix; // Repeated `count` times, then `middle`, then `suffix` as often.
    std::string_view middle;
    std::string_view suffix;
    Expect on_large_stack;
    std::string_view tail = {}; // Once, at the end.
    std::string_view head = {}; // Once, at the start.
    std::string_view refusal = type_assertion;
};

// clang-format off
HostileCase const hostile_cases[] = {
    { "binary", "a+", "a", "", Expect::Ok },
    { "mixed binary", "a*b-", "a", "", Expect::Ok },
    { "logical and", "a&&", "a", "", Expect::Ok },
    { "logical or", "a||", "a", "", Expect::Ok },
    { "coalesce", "a??", "a", "", Expect::Ok },
    { "comma", "a,", "a", "", Expect::Ok },
    { "in", "a in ", "a", "", Expect::Ok },
    { "exponent", "a**", "a", "", Expect::OkOrTooDeep },
    { "assignment", "a=", "a", "", Expect::OkOrTooDeep },
    { "compound assignment", "a+=", "a", "", Expect::OkOrTooDeep },
    { "member", "", "a", ".b", Expect::Ok },
    { "computed member", "", "a", "[0]", Expect::Ok },
    { "private member", "", "class C{#p;m(){this", ".#p", Expect::Ok, "}}" },
    { "call", "", "f", "()", Expect::Ok },
    { "call with argument", "", "f", "(a)", Expect::Ok },
    { "optional member", "", "a", "?.b", Expect::Ok },
    { "optional call", "", "a", "?.()", Expect::Ok },
    { "tagged template", "", "f", "``", Expect::Ok },
    { "member assignment target", "", "a", ".b", Expect::Ok, "=1" },
    { "nested arrows", "a=>", "0", "", Expect::OkOrTooDeep },
    { "nested templates", "`${", "a", "}`", Expect::OkOrTooDeep },
    { "nested objects", "({a:", "0", "})", Expect::OkOrTooDeep },
    { "nested arrays", "[", "", "]", Expect::OkOrTooDeep },
    { "nested parentheses", "(", "a", ")", Expect::OkOrTooDeep },
    { "new new", "new ", "a", "", Expect::OkOrTooDeep },
    { "unary minus", "- ", "a", "", Expect::OkOrTooDeep },
    { "logical not", "!", "a", "", Expect::OkOrTooDeep },
    { "typeof", "typeof ", "a", "", Expect::OkOrTooDeep },
    { "prefix increment", "++", "a", "", Expect::OkOrTooDeep },
    { "ternary alternates", "a?b:", "c", "", Expect::OkOrTooDeep },
    { "ternary consequents", "a?", "b", ":c", Expect::OkOrTooDeep },
    { "nested classes", "class A{m(){", "", "}}", Expect::OkOrTooDeep },
    { "nested class heritage", "class A extends ", "B", "{}", Expect::OkOrTooDeep },
    { "nested functions", "function f(){", "", "}", Expect::OkOrTooDeep },
    { "nested blocks", "{", "", "}", Expect::OkOrTooDeep },
    { "nested ifs", "if(a)", ";", "", Expect::OkOrTooDeep },
    { "nested labels", "l:", ";", "", Expect::OkOrTooDeep },
    { "nested array patterns", "[", "a", "]=0", Expect::OkOrTooDeep },
    { "union type", "A|", "A", "", Expect::Refused, {}, "x as " },
    { "intersection type", "A&", "A", "", Expect::Refused, {}, "x as " },
    { "array type suffixes", "", "A", "[]", Expect::Refused, {}, "x as " },
    { "dotted type name", "", "A", ".b", Expect::Refused, {}, "x as " },
    { "type operators", "keyof ", "A", "", Expect::Refused, {}, "x as " },
    { "nested parenthesized types", "(", "A", ")", Expect::RefusedOrTooDeep, {}, "x as " },
    { "nested type arguments", "A<", "A", ">", Expect::RefusedOrTooDeep, {}, "x as " },
    { "nested object types", "{a:", "A", "}", Expect::RefusedOrTooDeep, {}, "x as " },
    { "nested tuple types", "[", "A", "]", Expect::RefusedOrTooDeep, {}, "x as " },
    { "nested function types", "()=>", "A", "", Expect::RefusedOrTooDeep, {}, "x as " },
    { "nested conditional types", "A extends B?C:", "D", "", Expect::RefusedOrTooDeep, {}, "x as " },
    { "nested template types", "`${", "A", "}`", Expect::RefusedOrTooDeep, {}, "x as " },
    { "nested function type heads", "([", "A", "])", Expect::RefusedOrTooDeep, {}, "x as " },
    { "arrow heads with modifiers", "(a=", "0", ",public b)=>0", Expect::RefusedOrTooDeep, {}, {},
        parameter_modifier },
    { "async arrow heads with modifiers", "async(a=", "0", ",public b)=>0", Expect::RefusedOrTooDeep, {}, {},
        parameter_modifier },
};
// clang-format on

// A million operands or levels, fewer where the source would reach 16 MiB.
std::string build_source(HostileCase const& c)
{
    std::size_t const unit = c.prefix.size() + c.suffix.size();
    std::size_t count = 1000000;
    if (unit * count >= (16u << 20)) {
        count = (16u << 20) / unit - 1;
    }
    std::string source { c.head };
    source.reserve(unit * count + c.head.size() + c.middle.size() + c.tail.size());
    for (std::size_t i = 0; i < count; ++i) {
        source += c.prefix;
    }
    source += c.middle;
    for (std::size_t i = 0; i < count; ++i) {
        source += c.suffix;
    }
    source += c.tail;
    return source;
}

// What a parse and analysis gave: "ok", or the first diagnostic.
std::string parse_and_analyse(std::string const& source)
{
    StringArena arena;
    auto parsed = parse(source, arena, {}, SourceType::Script);
    if (!parsed.diagnostics.empty()) {
        return parsed.diagnostics.front().message;
    }
    auto const result = semantic_build(parsed, source);
    if (!result.errors.empty()) {
        return result.errors.front().message;
    }
    EXPECT_FALSE(result.interrupted);
    EXPECT_EQ(result.nodes.size(), Stats::count(*parsed.program, false).nodes);
    return "ok";
}

void run_on_thread(std::size_t stack_bytes, std::function<void()> body)
{
    auto thread = platform::Thread::spawn("hostile", stack_bytes, std::move(body));
    ASSERT_TRUE(thread.has_value()) << thread.error().text();
    thread->join();
}

TEST(HostileSource, every_chain_and_nest_parses_and_analyses_or_stops_with_the_nesting_error)
{
    for (std::size_t const stack_bytes : { std::size_t { 8 } << 20, std::size_t { 1 } << 20 }) {
        for (auto const& c : hostile_cases) {
            SCOPED_TRACE(std::string(c.name) + " on a stack of " + std::to_string(stack_bytes >> 20) + " MiB");
            auto const source = build_source(c);
            ASSERT_LT(source.size(), 16u << 20);
            std::string outcome;
            run_on_thread(stack_bytes, [&] { outcome = parse_and_analyse(source); });
            bool const refused = c.on_large_stack == Expect::Refused || c.on_large_stack == Expect::RefusedOrTooDeep;
            std::string_view const finished = refused ? c.refusal : std::string_view("ok");
            if ((c.on_large_stack == Expect::Ok || c.on_large_stack == Expect::Refused) && stack_bytes == (8u << 20)) {
                EXPECT_EQ(outcome, finished);
            } else if (outcome != finished) {
                EXPECT_EQ(outcome, too_deep);
            }
        }
    }
}

TEST(HostileSource, nesting_the_parser_admits_is_analysed_or_refused_by_the_stack_check)
{
    // Parsed on a large stack, analysed on a small one: the analysis's own frames outgrow a
    // 384 KiB stack at a depth the parser admits (the walk takes a few hundred bytes a level and
    // more), and its stack check stops it with the error; a 1 MiB one holds the shallow nests.
    struct Case {
        std::string_view prefix;
        std::string_view middle;
        std::string_view suffix;
    };
    Case const cases[] = { { "a=>", "0", "" }, { "[", "", "]" }, { "function f(){", "", "}" }, { "a?b:", "c", "" },
        { "class A{m(){", "", "}}" } };
    for (auto const& c : cases) {
        for (std::size_t const depth : { 100, 2900 }) {
            SCOPED_TRACE(std::string(c.prefix) + " x " + std::to_string(depth));
            std::string source;
            for (std::size_t i = 0; i < depth; ++i) {
                source += c.prefix;
            }
            source += c.middle;
            for (std::size_t i = 0; i < depth; ++i) {
                source += c.suffix;
            }
            StringArena arena;
            std::optional<ParseResult> parsed;
            run_on_thread(64u << 20, [&] { parsed.emplace(parse(source, arena, {}, SourceType::Script)); });
            ASSERT_TRUE(parsed->diagnostics.empty()) << parsed->diagnostics.front().message;
            std::string outcome;
            run_on_thread(depth == 100 ? (1u << 20) : (384u << 10), [&] {
                auto const result = semantic_build(*parsed, source);
                outcome = result.errors.empty() ? "ok" : result.errors.front().message;
                EXPECT_FALSE(result.interrupted);
            });
            EXPECT_EQ(outcome, depth == 100 ? std::string_view("ok") : too_deep);
        }
    }
}

TEST(HostileSource, a_long_chain_of_references_deep_in_nested_functions_resolves)
{
    // As deep as the parser admits functions, around a million uses of one outer name.
    std::string source = "var a;";
    for (int i = 0; i < 2000; ++i) {
        source += "function f(){";
    }
    source += "a";
    for (int i = 1; i < 1000000; ++i) {
        source += "+a";
    }
    source.append(2000, '}');
    std::string outcome;
    // A large stack, so that the depth is admitted in every build (sanitizers grow the frames).
    run_on_thread(64u << 20, [&] {
        StringArena arena;
        auto parsed = parse(source, arena, {}, SourceType::Script);
        ASSERT_TRUE(parsed.diagnostics.empty()) << parsed.diagnostics.front().message;
        auto const result = semantic_build(parsed, source);
        ASSERT_TRUE(result.errors.empty()) << result.errors.front().message;
        auto const a = result.scoping.get_binding(ScopeId::from_u32(0), "a");
        ASSERT_TRUE(a);
        EXPECT_EQ(result.scoping.resolved_reference_count(*a), 1000000u);
        EXPECT_TRUE(result.scoping.root_unresolved_references().empty());
        outcome = "ok";
    });
    EXPECT_EQ(outcome, "ok");
}

TEST(HostileSource, unresolved_references_deep_in_nested_class_methods_collect_at_the_root)
{
    // A fuzz input (a chain recipe): 85,510 uses of an undeclared name some 800 scopes deep, in
    // methods of nested classes. Walking each use up the whole chain took 20 s under ASan.
    std::string source;
    for (int i = 0; i < 401; ++i) {
        source += "class A{m(){";
    }
    for (int i = 0; i < 85510; ++i) {
        source += "a??";
    }
    source += "f";
    for (int i = 0; i < 401; ++i) {
        source += "}}";
    }
    std::string outcome;
    run_on_thread(64u << 20, [&] {
        StringArena arena;
        auto parsed = parse(source, arena, {}, SourceType::Script);
        ASSERT_TRUE(parsed.diagnostics.empty()) << parsed.diagnostics.front().message;
        auto const result = semantic_build(parsed, source);
        ASSERT_TRUE(result.errors.empty()) << result.errors.front().message;
        std::string unresolved;
        for (auto const& [name, references] : result.scoping.root_unresolved_references()) {
            unresolved += std::string(name) + '=' + std::to_string(references.size()) + ' ';
        }
        EXPECT_EQ(unresolved, "a=85510 f=1 ");
        outcome = "ok";
    });
    EXPECT_EQ(outcome, "ok");
}

TEST(HostileSource, the_tree_dump_walks_a_long_chain_without_recursing)
{
    std::string source = "a";
    for (int i = 0; i < 3000; ++i) {
        source += "+a";
    }
    StringArena arena;
    auto parsed = parse(source, arena, {}, SourceType::Script);
    ASSERT_TRUE(parsed.diagnostics.empty());
    std::string dump;
    // A recursive dump needs far more than this for 3,000 levels.
    run_on_thread(64u << 10, [&] { dump = ast::dump_tree(parsed.program); });
    std::size_t lines = 0;
    for (char const ch : dump) {
        lines += ch == '\n';
    }
    // Program, statement, 3,000 binary nodes and 3,001 identifiers, and the body heading.
    EXPECT_EQ(lines, 6004u);
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "Program (0, 6001)");
}

}
}
