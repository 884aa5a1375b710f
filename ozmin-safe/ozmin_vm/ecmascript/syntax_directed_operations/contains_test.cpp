/*
 * Parses short sources and asks `statement_list_contains` one query about each, then repeats the
 * question on a chain a million operators long. The table pairs positions that are walked with
 * similar ones that are not, so a change to which children the walk enters shows up as a single
 * failing row.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/contains.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/testing/analysed_source.h"

namespace ozmin::vm {
namespace {

TEST(Contains, answers_each_query_without_entering_function_contexts)
{
    using Q = ContainsQuery;
    struct Case {
        std::string_view source;
        ContainsQuery query;
        bool expected;
    };
    // Several rows differ only in where the name stands. `[arguments]` as a computed key is
    // evaluated outside the method and counts, while `f = arguments` is a field initializer and
    // does not. `({ arguments: 1 })` holds a plain key, but `({ arguments } = o)` assigns to the
    // name.
    Case const cases[] = {
        { "() => arguments", Q::Arguments, true },
        { "(class extends arguments {})", Q::Arguments, true },
        { "(function () { arguments; })", Q::Arguments, false },
        { "({ m() { arguments; } })", Q::Arguments, false },
        { "({ get m() { return arguments; } })", Q::Arguments, false },
        // Mended: a call of eval is no reference to `arguments` (ECMA-262 ContainsArguments);
        // the nested eval's own code is checked when it runs.
        { "eval(x)", Q::Arguments, false },
        { "(eval)(x)", Q::Arguments, false },
        { "eval?.(x)", Q::Arguments, false },
        { "eval(arguments)", Q::Arguments, true },
        { "obj.eval(x)", Q::Arguments, false },
        { "evil(x)", Q::Arguments, false },
        { "({ [arguments]: 1 })", Q::Arguments, true },
        { "({ arguments: 1 })", Q::Arguments, false },
        // Mended: an identifier target is an identifier reference too (ECMA-262
        // ContainsArguments), so `arguments = 1` in a field initializer's eval is refused.
        { "arguments = 1", Q::Arguments, true },
        { "arguments++", Q::Arguments, true },
        { "({ arguments } = o)", Q::Arguments, true },
        { "(class { f = arguments; })", Q::Arguments, false },
        { "(class { static { arguments; } })", Q::Arguments, false },
        { "(class { [arguments]() {} })", Q::Arguments, true },
        { "var [a = arguments] = [];", Q::Arguments, true },
        { "try {} catch ({ a = arguments }) {}", Q::Arguments, true },
        { "for (var k in arguments);", Q::Arguments, true },
        { "super.x", Q::SuperProperty, true },
        { "super[k]", Q::SuperProperty, true },
        { "[super.x] = a", Q::SuperProperty, true },
        { "() => super.x", Q::SuperProperty, true },
        { "(function () { super.x; })", Q::SuperProperty, false },
        { "super()", Q::SuperCall, true },
        { "() => super()", Q::SuperCall, true },
        { "super.x()", Q::SuperCall, false },
        { "() => new.target", Q::NewTarget, true },
        { "import.meta", Q::NewTarget, false },
        { "(function () { new.target; })", Q::NewTarget, false },
        { "await x", Q::Await, true },
        { "async () => await x", Q::Await, false },
        { "x", Q::Await, false },
    };
    for (auto const& c : cases) {
        // The query is printed as its enum number, so `query 3` in a failure means `SuperCall`.
        SCOPED_TRACE(std::string(c.source) + " query " + std::to_string(static_cast<int>(c.query)));
        // Module code, so that `await` and `import.meta` parse; the walks ignore early errors.
        vellum::StringArena arena;
        auto const parsed = vellum::parse(c.source, arena, {}, vellum::SourceType::Module);
        ASSERT_TRUE(parsed.program != nullptr);
        // The message is evaluated only when the assertion fails, so `front()` is not called on an
        // empty list.
        ASSERT_TRUE(parsed.diagnostics.empty()) << parsed.diagnostics.front().message;
        EXPECT_EQ(statement_list_contains(parsed.program->list, c.query), c.expected);
    }
}

TEST(Contains, walks_a_million_long_chain_without_recursing)
{
    std::string source = "a";
    for (int i = 0; i < 1'000'000; ++i) {
        source += "+a";
    }
    // Addition groups to the left, so the tree is about a million levels deep on its left side and
    // a recursive walk would need a native frame for each.
    source += "+arguments";
    vellum::StringArena arena;
    auto const parsed = vellum::parse(source, arena, {}, vellum::SourceType::Script);
    ASSERT_TRUE(parsed.diagnostics.empty());
    EXPECT_TRUE(statement_list_contains(parsed.program->list, ContainsQuery::Arguments));
    // A negative answer has to visit the whole tree: 1,000,002 names and 1,000,001 additions. The
    // query above may stop as soon as it meets `arguments`.
    EXPECT_FALSE(statement_list_contains(parsed.program->list, ContainsQuery::NewTarget));
}

}
}
