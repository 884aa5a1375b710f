#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_semantic/ast_utilities.h"
#include "ozmin-safe/vellum/vellum_semantic/edit_distance.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"

namespace vellum::semantic {

namespace {

// One analysed source: the parse (which owns the tree) and the semantic result.
struct Analysis {
    std::string source;
    std::unique_ptr<StringArena> arena;
    ParseResult parse;
    SemanticBuildResult semantic;

    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (auto const& error : semantic.errors) {
            out.push_back(error.message);
        }
        return out;
    }
    std::string first_message() const { return semantic.errors.empty() ? "" : semantic.errors.front().message; }
};

std::unique_ptr<Analysis> analyse(std::string source, bool module = false, SemanticOptions options = {})
{
    auto analysis = std::make_unique<Analysis>();
    analysis->source = std::move(source);
    analysis->arena = std::make_unique<StringArena>();
    analysis->parse = parse(analysis->source, *analysis->arena, {}, module ? SourceType::Module : SourceType::Script);
    EXPECT_TRUE(analysis->parse.diagnostics.empty())
        << analysis->source << ": " << analysis->parse.diagnostics.front().message;
    analysis->semantic = semantic_build(analysis->parse, analysis->source, std::move(options));
    return analysis;
}

TEST(SemanticStats, counts_the_tables_of_small_programs)
{
    struct Case {
        char const* source;
        bool module;
        Stats expected;
    };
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
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const analysis = analyse(c.source, c.module);
        bool const hashbang = analysis->parse.hashbang.has_value();
        EXPECT_EQ(Stats::count(*analysis->parse.program, hashbang), c.expected);
        // The builder records exactly what was counted.
        auto const& result = analysis->semantic;
        EXPECT_EQ(result.nodes.size(), c.expected.nodes);
        EXPECT_EQ(result.scoping.scope_count(), c.expected.scopes);
        EXPECT_EQ(result.scoping.symbol_count(), c.expected.symbols);
        EXPECT_EQ(result.scoping.reference_count(), c.expected.references);
    }
}

}

}
